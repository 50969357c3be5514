#include "ArcApplication.h"
#include "ArcpeekUnit.h"
#include "FileTime.h"

int main(int argc, char** argv) {
    PinSystemTimeZone();
    TArcApplication app(argc, argv);
    app.setApplicationDisplayName("Arcpeek");
    ArcpeekUnit::TForm1 form;  // its own task-bar button: a top-level window
    form.show();
    const QStringList args = app.arguments();
    if (args.size() > 1) RunReportingErrors([&] { form.OpenArchive(args[1]); });
    return app.exec();
}
