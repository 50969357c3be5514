/*
 * Catches exceptions at the edge of Qt's event handling and turns them into messages for the user.
 * Both notify and RunReportingErrors send the text through MessageOf to ReportError, which uses
 * the replaceable reporter or else a message box. The reporter is shared by the whole process, not
 * kept per application object.
 */
#include "ArcApplication.h"

#include <arckit/controls/ShellIcons.h>
#include <arckit/platform/Exceptions.h>

#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <exception>

#include "Translations.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

// Made at its first use, so a reporter can be set before the application object exists. Empty
// means the message box.
TArcApplication::TErrorReporter& Reporter() {
    static TArcApplication::TErrorReporter reporter;
    return reporter;
}

QString MessageOf(const std::exception& e) {
    // The library's own exceptions carry text that may have an English form; what() of any other
    // is shown as it stands.
    if (auto* ours = dynamic_cast<const Exception*>(&e)) return LibraryTextForUser(ours->Message);
    return QString::fromUtf8(e.what());
}

// Families with Japanese glyphs that Debian's CJK font packages install.
const QStringList kJapaneseFallbacks = {"Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic",         "IPAGothic",
                                        "VL PGothic",       "TakaoPGothic", "Droid Sans Fallback"};

}  // namespace

TArcApplication::TArcApplication(int& argc, char** argv) : QApplication(argc, argv) {
    UseFreedesktopIconThemeWhenNoneIsSet();
}

void TArcApplication::PresentAs(const QString& displayName, const QString& desktopName) {
    setApplicationDisplayName(displayName);
    setDesktopFileName(desktopName);
    // The built-in icon serves only when the theme has none of that name.
    setWindowIcon(QIcon::fromTheme(desktopName, QIcon(":/icons/" + desktopName + ".svg")));
    InstallUiTranslations(QLocale::system());
}

bool TArcApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportError(MessageOf(e));
    } catch (...) {
        ReportError(QStringLiteral("Unknown error"));
    }
    // After an exception the event counts as not handled, and the loop goes on.
    return false;
}

void TArcApplication::SetErrorReporter(TErrorReporter reporter) { Reporter() = std::move(reporter); }

void TArcApplication::ReportError(const QString& message) {
    if (Reporter()) {
        Reporter()(message);
        return;
    }
    QMessageBox::critical(DialogParent(), QApplication::applicationDisplayName(), message);
}

QFont TArcApplication::FormFont(const QString& family, int pixelHeight) {
    // Qt adds only families not yet in the list, so repeated calls do not lengthen it.
    QFont::insertSubstitutions(family, kJapaneseFallbacks);
    QFont font(family);
    font.setPixelSize(pixelHeight);
    return font;
}

// Unlike notify, this lets through anything not derived from std::exception.
void RunReportingErrors(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        TArcApplication::ReportError(MessageOf(e));
    }
}

}  // namespace arckit::apps
