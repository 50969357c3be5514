#include "ArcApplication.h"
#include "FileTime.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    PinSystemTimeZone();
    TArcApplication app(argc, argv);
    app.setApplicationDisplayName("Arcroam");
    Unit1::TForm1 form;
    form.show();
    const QStringList args = app.arguments();
    if (args.size() > 1) RunReportingErrors([&] { form.FileOpen1Accept(args[1]); });
    return app.exec();
}
