// The language the programs speak. Their texts are written in Japanese, so a Japanese user gets
// them as they stand; any other user gets the English translation. Qt's own texts (file dialogs,
// standard buttons) follow the user's language in both cases. The library raises its texts in
// Japanese whatever the language (callers compare them); the programs show them to an English
// user through the English catalogue, by the catalogue's keys.
#pragma once

#include <QLocale>
#include <QString>
#include <string>

namespace arckit {
class TCustomArcListView;
}  // namespace arckit

namespace arckit::apps {

enum class TUiLanguage { Japanese, English };

TUiLanguage UiLanguageFor(const QLocale& locale);

// Installs the translators for the locale on the application, replacing those of an earlier call.
// Call before the forms are built: they take their texts when they are made.
void InstallUiTranslations(const QLocale& locale);

// The list view's column captions in the user's language (the view's own are Japanese).
void TranslateListColumns(TCustomArcListView& list);

// The language the translators were installed for (Japanese until they are).
TUiLanguage InstalledUiLanguage();

// A text the library raised, in the user's language: the English catalogue's form for an English
// user, the text as it stands otherwise and for a text the catalogue does not know.
QString LibraryTextForUser(const std::string& text);

// A DLL result as a sentence part with its code ("the archive is damaged (0x8017)"); the bare code
// only for a result the DLLs do not define.
QString ResultForUser(int result);
}  // namespace arckit::apps
