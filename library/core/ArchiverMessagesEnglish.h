// English for the library's fixed texts, by the catalogue's keys (ArchiverMessages.h), and a
// sentence for each result code of the archiver DLLs. The library itself keeps raising its
// Japanese texts, which callers compare; a program shows these where its user reads English.
// No Qt here, so that every program can use it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace arckit {

struct TEnglishMessage {
    const char* key;       // the constant's name in ArchiverMessages
    const char* japanese;  // the catalogue's text, a Format pattern
    const char* english;   // the same pattern in English, the same arguments
};

const std::vector<TEnglishMessage>& EnglishMessages();

// The English form of a text the library raised, its arguments kept (a format's name among them
// in English too); nothing for a text that is not in the catalogue.
std::optional<std::string> EnglishForLibraryText(const std::string& text);

// What a DLL result code means, in both languages of the programs, as sentence parts that a
// message finishes ("書庫が壊れている", "the archive is damaged").
struct TResultMeaning {
    int code;
    const char* japanese;
    const char* english;
};

// Nothing for a code that is not one of the DLLs' results.
const TResultMeaning* FindResultMeaning(int code);

// What a DLL result code means, as a sentence part ("the archive is damaged"); nothing for a code
// that is not one of the DLLs' results.
std::optional<std::string> DllResultMeaning(int code);

// Whether the locale's messages are Japanese (LC_ALL, else LC_MESSAGES, else LANG, as setlocale
// reads them): the library's own texts are shown then, English otherwise.
bool LocaleWantsJapanese();

}  // namespace arckit
