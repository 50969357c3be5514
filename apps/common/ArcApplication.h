// The application object of both viewers. Qt does not carry exceptions through its event loop, so
// this is the one boundary where they are caught: the message goes to a message box, as the
// platform's default handler does, and the program goes on.
#pragma once

#include <QApplication>
#include <functional>

namespace arckit::apps {

class TArcApplication : public QApplication {
public:
    // Also gives both viewers the freedesktop icon theme where the platform names none.
    TArcApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Names the program to the desktop (title, desktop file, icon from the theme or our own
    // :/icons/<desktopName>.svg) and loads the translation of the system's language.
    void PresentAs(const QString& displayName, const QString& desktopName);

    // Shows an error message; tests replace it so that nothing blocks.
    using TErrorReporter = std::function<void(const QString& message)>;
    static void SetErrorReporter(TErrorReporter reporter);
    static void ReportError(const QString& message);

    // The font of the forms: the named family at a pixel height, falling back to a font with
    // Japanese glyphs when the family is not on this machine.
    static QFont FormFont(const QString& family, int pixelHeight);
};

// Runs f and reports an exception the way the event loop's boundary does (for code that runs
// outside an event, e.g. at start-up).
void RunReportingErrors(const std::function<void()>& f);

}  // namespace arckit::apps
