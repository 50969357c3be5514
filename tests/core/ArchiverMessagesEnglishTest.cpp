/*
 * Checks the way back from a finished Japanese library message to an English sentence: texts are
 * formatted from the catalogue, then looked up, and their arguments have to reappear in the
 * result. Another test goes over the whole translation table, and the last one covers the wording
 * of DLL result codes. Input that matches nothing gives nullopt.
 */
#include <arckit/abi/ResultCodes.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverMessagesEnglish.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace arckit;

namespace {

// Collects the distinct placeholders of a pattern, for example {"%0:s", "%1:s"}. As a set it
// ignores order and repeats, which a translation may change. The expression takes one digit per
// index.
std::set<std::string> Arguments(const std::string& pattern) {
    std::set<std::string> found;
    const std::regex argument(R"(%\d:s)");
    for (std::sregex_iterator it(pattern.begin(), pattern.end(), argument), end; it != end; ++it)
        found.insert(it->str());
    return found;
}

TEST(ArchiverMessagesEnglish, FormattedTextsComeBackInEnglishWithTheirArguments) {
    namespace M = ArchiverMessages;
    const struct {
        std::string raised;
        const char* english;
    } cases[] = {
        {Format(M::NoArchiverDll, {M::LhaDescription, "UNLHA32.DLL"}),
         "LHA archives need UNLHA32.DLL, which cannot be loaded."},
        {M::ArchiverTypeUnknown, "The archive's format cannot be determined."},
        // An argument may hold what a regular expression or a pattern would read.
        {Format(M::NameNotOnCommandLine, {"a(b)*.[c]%0:s"}),
         "A name holding a character no command line can carry (\", CR, LF) cannot be used: a(b)*.[c]%0:s"},
        {Format(M::SfxNoRequiredFile, {"LHA", "Win32", "sfx.dat"}),
         "A Win32 self-extracting archive made from a LHA archive needs the file 'sfx.dat'."},
    };
    for (const auto& c : cases) EXPECT_EQ(EnglishForLibraryText(c.raised), c.english) << c.raised;
    EXPECT_EQ(EnglishForLibraryText("something else"), std::nullopt);
    // The whole text has to match: a known message with something after it is not recognised.
    EXPECT_EQ(EnglishForLibraryText(std::string(M::ArchiverTypeUnknown) + " more"), std::nullopt);
}

// A translation that loses or invents an argument would show the wrong name or none.
TEST(ArchiverMessagesEnglish, EveryRowKeepsItsArguments) {
    for (const TEnglishMessage& m : EnglishMessages())
        EXPECT_EQ(Arguments(m.japanese), Arguments(m.english)) << m.key;
}

TEST(ArchiverMessagesEnglish, ResultCodesAreSentences) {
    EXPECT_EQ(DllResultMeaning(kWarnBufferFull), "the member is larger than the buffer");
    EXPECT_EQ(DllResultMeaning(kErrHeaderBroken), "the archive is damaged");
    EXPECT_EQ(DllResultMeaning(0x1234), std::nullopt);
}

}  // namespace
