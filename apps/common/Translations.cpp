/*
 * Chooses between the Japanese source texts and their English translation, and keeps the choice
 * for the whole process. InstallUiTranslations sets the language and swaps both translators; the
 * functions that give texts to the user depend on that state, so it has to run first. Window texts
 * and column captions go through Qt's translators, while library texts and result codes are looked
 * up in the library's own English tables.
 */
#include "Translations.h"

#include <arckit/controls/ArcListView.h>
#include <arckit/core/ArchiverMessagesEnglish.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace arckit::apps {

namespace {

// The captions that the list view's columns come with, listed for the translation tools.
const char* const kColumnCaptions[] = {
    QT_TRANSLATE_NOOP("TArcListView", "ファイル名"), QT_TRANSLATE_NOOP("TArcListView", "ファイルの種類"),
    QT_TRANSLATE_NOOP("TArcListView", "サイズ"),     QT_TRANSLATE_NOOP("TArcListView", "圧縮サイズ"),
    QT_TRANSLATE_NOOP("TArcListView", "圧縮率"),     QT_TRANSLATE_NOOP("TArcListView", "更新日時"),
};

// Owns the translators on the application: Qt keeps only pointers to them, so they must live as
// long as they are installed.
struct TInstalledTranslators {
    std::unique_ptr<QTranslator> programs;
    std::unique_ptr<QTranslator> qt;
};

TUiLanguage& Language() {
    static TUiLanguage language = TUiLanguage::Japanese;
    return language;
}

TInstalledTranslators& Installed() {
    static TInstalledTranslators installed;
    return installed;
}

// The old translator is taken off the application before the assignment deletes it. A null next
// just leaves the slot empty.
void Replace(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> next) {
    if (slot) QCoreApplication::removeTranslator(slot.get());
    slot = std::move(next);
    if (slot) QCoreApplication::installTranslator(slot.get());
}

std::unique_ptr<QTranslator> ProgramsTranslator(TUiLanguage language) {
    // The sources are Japanese already; null makes Replace drop an English translator from an
    // earlier call.
    if (language == TUiLanguage::Japanese) return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/arckit_en.qm"))) return nullptr;
    return translator;
}

std::unique_ptr<QTranslator> QtTranslator(const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    return translator;
}

}  // namespace

TUiLanguage UiLanguageFor(const QLocale& locale) {
    return locale.language() == QLocale::Japanese ? TUiLanguage::Japanese : TUiLanguage::English;
}

void InstallUiTranslations(const QLocale& locale) {
    TInstalledTranslators& installed = Installed();
    Language() = UiLanguageFor(locale);
    Replace(installed.programs, ProgramsTranslator(UiLanguageFor(locale)));
    // Qt asks the translator installed last first, so its own texts are looked up here before the
    // programs' catalogue.
    Replace(installed.qt, QtTranslator(locale));
}

void TranslateListColumns(TCustomArcListView& list) {
    std::vector<TArcListColumn> columns = list.Columns();
    bool changed = false;
    // Captions are matched by their Japanese source, so columns renamed or already translated to
    // English stay as they are, and a second call changes nothing.
    for (TArcListColumn& column : columns)
        for (const char* caption : kColumnCaptions)
            if (column.caption == QString::fromUtf8(caption)) {
                const QString translated = QCoreApplication::translate("TArcListView", caption);
                changed = changed || translated != column.caption;
                column.caption = translated;
            }
    // The columns are a working copy; the view is set again only when a caption differs.
    if (changed) list.SetColumns(std::move(columns));
}

TUiLanguage InstalledUiLanguage() { return Language(); }

QString LibraryTextForUser(const std::string& text) {
    // A text that the catalogue does not know falls through to the return below, still in
    // Japanese.
    if (Language() == TUiLanguage::English)
        if (const auto english = EnglishForLibraryText(text)) return QString::fromStdString(*english);
    return QString::fromStdString(text);
}

QString ResultForUser(int result) {
    // 32791 becomes 0x8017. Only the digits are put in upper case, so the x stays small, and the
    // cast shows a negative result as its 32-bit pattern: -1 gives 0xFFFFFFFF.
    const QString code = QStringLiteral("0x%1").arg(QString::number(unsigned(result), 16).toUpper());
    const TResultMeaning* meaning = FindResultMeaning(result);
    if (!meaning) return code;
    const char* words = Language() == TUiLanguage::English ? meaning->english : meaning->japanese;
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(words), code);
}
}  // namespace arckit::apps
