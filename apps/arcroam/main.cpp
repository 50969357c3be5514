#include <arckit/platform/FileTime.h>

#include <QSettings>

#include "ArcApplication.h"
#include "ArcroamDesktop.h"
#include "FileManagerActions.h"
#include "Unit1.h"
#include "UserDialogs.h"
#include "WhenShown.h"

namespace arckit::apps {
namespace {

int RunArcroam(int argc, char** argv) {
    PinSystemTimeZone();
    TArcApplication app(argc, argv);
    app.PresentAs("Arcroam", "arcroam");
    QSettings settings("ArcKit", "Arcroam");
    Unit1::TForm1 form;
    const QStringList args = app.arguments();
    if (IsFileManagerAction(args)) {
        // Called from a file manager's menu: the program's own dialogs, password prompt and error
        // boxes, but no window of its own; a report of work done needs no box to click away.
        form.ChangeHooks(
            [](TWindowHooks& hooks) { hooks.dialogs.passingNoticeShower = [](const TNotice&) {}; });
        return RunFileManagerAction(form, args);
    }
    new TArcroamDesktop(&form, &settings);  // belongs to the form
    form.show();
    if (args.size() > 1)
        RunWhenShown(form,
                     [&form, name = args[1]] { RunReportingErrors([&] { form.FileOpen1Accept(name); }); });
    return app.exec();
}

}  // namespace
}  // namespace arckit::apps

int main(int argc, char** argv) { return arckit::apps::RunArcroam(argc, argv); }
