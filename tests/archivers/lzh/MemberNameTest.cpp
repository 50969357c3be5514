// The member's path from a header's name fields. Names of ASCII bytes take a short way that must
// give what splitting into parts and joining them gives: separators at either end, doubled, a
// folder entry at level 0/1 and at level 2, a file field beside a base name.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "MemberName.h"

using namespace arc::lzh;
using namespace arc::lzh::detail;

namespace {

struct TNameCase {
    const char* label;
    // An unset field and a present but empty one are different inputs: {} leaves the optional
    // without a value, so the row with an empty file field has to spell out std::string().
    std::optional<std::string> baseName, fileName, folderName;
    bool isDirectory;
    // The two differ only in the folder rows, where name ends in "/" and rawName does not.
    std::string rawName, name;
};

}  // namespace

TEST(LzhMemberName, FieldsJoinIntoOnePath) {
    const TNameCase cases[] = {
        {"level 0 name", "dir\\a.txt", {}, {}, false, "dir/a.txt", "dir/a.txt"},
        {"level 0/1 folder entry", "dir\\", {}, {}, true, "dir", "dir/"},
        {"level 2 folder and file", {}, "a.txt", "dir\\sub\\", false, "dir/sub/a.txt", "dir/sub/a.txt"},
        {"level 2 folder entry", {}, std::string(), "dir\\", true, "dir", "dir/"},
        {"level 2 folder entry, no file field", {}, {}, "dir\\", true, "dir", "dir/"},
        {"folder field of one separator", {}, "x", "\\", false, "x", "x"},
        {"folder field with a doubled separator at its end", {}, "x", "a\\\\", false, "a//x", "a//x"},
        {"doubled separator inside", "a\\\\b", {}, {}, false, "a//b", "a//b"},
        {"leading separator", "\\abs", {}, {}, false, "/abs", "/abs"},
        {"file field ending in a separator", {}, "f/", "d", false, "d/f/", "d/f/"},
        {"file field wins over the base name", "base", "file", {}, false, "file", "file"},
        {"nothing at all", {}, {}, {}, false, "", ""},
        {"only separators", "\\\\", {}, {}, false, "/", "/"},
    };
    for (const TNameCase& c : cases) {
        TNameFields fields;
        fields.baseName = c.baseName;
        fields.fileName = c.fileName;
        fields.folderName = c.folderName;
        // A fresh member for each row, with the folder flag set before the call because the naming
        // depends on it.
        TLzhMember m;
        m.isDirectory = c.isDirectory;
        AssignMemberName(fields, m);
        EXPECT_EQ(m.rawName, c.rawName) << c.label;
        EXPECT_EQ(m.name, c.name) << c.label;
    }
}

TEST(LzhMemberName, AsciiNamesKeepTheEncodingGuessAndSymlinkSplit) {
    TNameFields fields;
    fields.fileName = "link|../target";
    TLzhMember link;
    link.isSymlink = true;
    // With no code page in the fields, the OS id decides the encoding, even for pure ASCII names:
    // 'U' gives UTF-8 here and 'M' gives CP932 below.
    link.osId = 'U';
    AssignMemberName(fields, link);
    EXPECT_EQ(link.name, "link");
    EXPECT_EQ(link.rawName, "link");
    EXPECT_EQ(link.linkTarget, "../target");
    EXPECT_EQ(link.nameEncoding, TNameEncoding::Utf8);

    TLzhMember dos;
    dos.osId = 'M';
    fields.fileName = "A.TXT";
    AssignMemberName(fields, dos);
    EXPECT_EQ(dos.nameEncoding, TNameEncoding::Cp932);

    // 65001 is the UTF-8 code page. It must win over OS id 'M' and replace the Cp932 left in the
    // same member by the previous call.
    fields.codePage = 65001u;
    AssignMemberName(fields, dos);
    EXPECT_EQ(dos.nameEncoding, TNameEncoding::Utf8);
}
