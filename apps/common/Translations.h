// The language the programs speak. Their texts are written in Japanese, so a Japanese user gets
// them as they stand; any other user gets the English translation. Qt's own texts (file dialogs,
// standard buttons) follow the user's language in both cases. The library's messages are never
// translated: they are the same words whatever the language of the window around them.
#pragma once

#include <QLocale>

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

}  // namespace arckit::apps
