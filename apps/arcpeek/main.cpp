/*
 * Shows the viewer's form first and then hands it the first command-line argument, if there is
 * one, as the archive to open.
 */
#include <arckit/platform/FileTime.h>

#include "ArcApplication.h"
#include "ArcpeekUnit.h"
#include "WhenShown.h"

namespace arckit::apps {
namespace {

int RunArcpeek(int argc, char** argv) {
    PinSystemTimeZone();
    TArcApplication app(argc, argv);
    app.PresentAs("Arcpeek", "arcpeek");
    ArcpeekUnit::TForm1 form;  // its own task-bar button: a top-level window
    form.show();
    const QStringList args = app.arguments();
    // args[0] is the program itself; further names after args[1] are ignored.
    if (args.size() > 1)
        RunWhenShown(form, [&form, name = args[1]] { RunReportingErrors([&] { form.OpenArchive(name); }); });
    return app.exec();
}

}  // namespace
}  // namespace arckit::apps

int main(int argc, char** argv) { return arckit::apps::RunArcpeek(argc, argv); }
