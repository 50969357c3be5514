/*
 * Checks a read-only registry backed by a .reg text file in the user's configuration folder, with
 * a built-in default for the 7-Zip path. The fixture points XDG_CONFIG_HOME at a temporary folder,
 * a test writes its settings there, and a TRegistry then opens a key and reads values. A key named
 * in the file hides the default key entirely, even if it lacks the value asked for.
 */
#include <arckit/platform/Registry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScopedEnvironment.h"
#include "ScratchFiles.h"

using namespace arckit;

using testsupport::TScopedEnv;
using testsupport::TTempDir;
using testsupport::WriteFile;
using namespace std::string_literals;

namespace {

// A configuration folder of the test's own, with or without a settings file.
class RegistryTest : public ::testing::Test {
protected:
    void Settings(const std::string& content) {
        std::filesystem::create_directories(config / "arckit");
        WriteFile(config / "arckit/registry.reg", content);
    }

    // Reads a value under HKEY_LOCAL_MACHINE; "<no key>" when the key does not open.
    static std::string Read(const std::string& key, const std::string& name) {
        // A new object for each read, so a settings file rewritten in the middle of a test is what
        // the next read sees.
        TRegistry registry(KEY_READ);
        registry.RootKey = HKEY_LOCAL_MACHINE;
        if (!registry.OpenKey(key, false)) return "<no key>";
        return registry.ReadString(name);
    }

    // Must stay declared before xdg, which takes its path when constructed; in reverse order, the
    // variable is dealt with before the folder goes.
    TTempDir config;
    TScopedEnv xdg{"XDG_CONFIG_HOME", config.Path()};
};

}  // namespace

TEST(RegistrySettingsFile, FollowsXdgConfigHomeThenHome) {
    const struct {
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/arckit/registry.reg"},
        {"", "/home/u", "/home/u/.config/arckit/registry.reg"},
        {"relative/cfg", "/home/u", "/home/u/.config/arckit/registry.reg"},  // ignored, as XDG says
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both variables are set for each row, so the machine's own values cannot leak in. With
        // both empty there is no file to name and the result is empty.
        TScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
        EXPECT_EQ(RegistrySettingsFile(), c.expected) << c.xdg << " " << c.home;
    }
}

TEST_F(RegistryTest, WithoutASettingsFileTheSevenZipPathIsTheFolderFoundOnTheMachine) {
    // The outcome depends on what is installed, so the test asks the same lookup and checks
    // whichever branch applies.
    const std::string found = DefaultSevenZipFolder();
    if (found.empty()) {
        EXPECT_EQ(Read("SOFTWARE\\7-ZIP", "Path"), "<no key>");
    } else {
        EXPECT_EQ(Read("SOFTWARE\\7-ZIP", "Path"), found);
        EXPECT_EQ(Read("software\\7-zip\\", "path"), found);  // case and a trailing "\" do not count
        EXPECT_EQ(Read("SOFTWARE", "Path"), "");              // the key above exists, without values
    }
    EXPECT_EQ(Read("SOFTWARE\\Other", "Path"), "<no key>");
}

TEST(DefaultSevenZipFolder, IsDebiansFolderOfTheConsoleModule) {
    const std::string found = DefaultSevenZipFolder();
    if (found.empty()) GTEST_SKIP() << "no 7zCon.sfx installed (p7zip-full)";
    EXPECT_TRUE(found == "/usr/lib/7zip" || found == "/usr/lib/p7zip") << found;
}

TEST_F(RegistryTest, AKeyOfTheSettingsFileReplacesTheDefaultWhole) {
    Settings(
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; the user's own 7-Zip\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\7-Zip]\r\n"
        "\"Path\"=\"/opt/7-zip \\\"new\\\" \\\\ here\"\r\n");
    EXPECT_EQ(Read("SOFTWARE\\7-ZIP", "Path"), "/opt/7-zip \"new\" \\ here");

    // Named without the value: the key is the file's, so there is no "Path" at all.
    Settings("[HKLM\\Software\\7-Zip]\n\"Other\"=\"x\"\n");
    EXPECT_EQ(Read("SOFTWARE\\7-ZIP", "Path"), "");
    EXPECT_EQ(Read("SOFTWARE\\7-ZIP", "other"), "x");
}

TEST_F(RegistryTest, ValuesOfOtherTypesRaiseAndBrokenLinesAreSkipped) {
    Settings(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\7-Zip]\n"
        "\"Path\"=dword:0000001f\n"
        "\"Bin\"=hex:01,02\n"
        "\"Open\"=\"no closing quote\n"
        "no value line at all\n"
        "@=\"the default value\"\n"
        "\"Nul\"=\"/usr/lib\0/../etc\"\n"
        "\"Gone\"=\"x\"\n"
        "\"Gone\"=-\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Deleted]\n"
        "\"Path\"=\"/never\"\n"
        "[HKEY_NOWHERE\\SOFTWARE\\7-Zip]\n"
        "\"Path\"=\"/never\"\n"s);  // whole, with the NUL inside
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKeyReadOnly("SOFTWARE\\7-Zip"));
    // Still the dword: the string "Path" under the unknown root at the end of the file must not
    // land in this key.
    EXPECT_EQ(registry.GetDataType("Path"), TRegDataType::rdInteger);
    EXPECT_EQ(registry.GetDataType("Bin"), TRegDataType::rdBinary);
    // Caught by hand rather than with EXPECT_THROW because the message text is checked as well.
    try {
        registry.ReadString("Path");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message, "Invalid data type for 'Path'");
    }
    EXPECT_THROW(registry.ReadString("Bin"), ERegistryException);
    EXPECT_FALSE(registry.ValueExists("Open"));
    // The line with "=-" deletes the value set on the line before it.
    EXPECT_FALSE(registry.ValueExists("Gone"));
    // The "@" line is stored under the empty name.
    EXPECT_EQ(registry.ReadString(""), "the default value");
    // The value ends at the embedded NUL, so the "/../etc" behind it never becomes part of a path.
    EXPECT_EQ(registry.ReadString("Nul"), "/usr/lib");
    // A "[-key]" header opens no key, so the value below it is dropped as well.
    EXPECT_EQ(Read("SOFTWARE\\Deleted", "Path"), "<no key>");

    // Only the keys of the root asked for.
    registry.RootKey = HKEY_CURRENT_USER;
    EXPECT_FALSE(registry.OpenKey("SOFTWARE\\7-Zip", true));  // nothing is ever created
    // After the failed open, nothing may be read from the HKEY_LOCAL_MACHINE key that was open
    // before.
    EXPECT_EQ(registry.ReadString("Path"), "");
}
