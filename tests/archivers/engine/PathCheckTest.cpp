/*
 * Pins the judgement on member names before they become paths, and on where symbolic links may
 * point. A name is taken apart into components, and a verdict other than Safe leaves no path to
 * use. Links are followed component by component from the folder they lie in.
 */
#include <gtest/gtest.h>

#include "PathCheck.h"
#include "SafeExtractor.h"

using arc::CheckMemberPath;
using arc::TPathVerdict;

TEST(PathCheck, Verdicts) {
    struct Case {
        const char* name;
        bool folder;
        TPathVerdict verdict;
        const char* joined;
    };
    // Empty and "." components vanish, while ".." is refused even where it would stay inside, as
    // in a/.. here. Two dots within a longer component, as in a..b, are ordinary characters.
    const Case cases[] = {
        {"a/b/c.txt", false, TPathVerdict::Safe, "a/b/c.txt"},
        {"./a//b/./c.txt", false, TPathVerdict::Safe, "a/b/c.txt"},
        {"dir/", true, TPathVerdict::Safe, "dir/"},
        {"a..b/..c", false, TPathVerdict::Safe, "a..b/..c"},
        {"/etc/passwd", false, TPathVerdict::Absolute, ""},
        {"../x", false, TPathVerdict::ParentReference, ""},
        {"a/../../x", false, TPathVerdict::ParentReference, ""},
        {"a/..", true, TPathVerdict::ParentReference, ""},
        {"", false, TPathVerdict::Empty, ""},
        {"./", true, TPathVerdict::Empty, ""},
    };
    for (const auto& c : cases) {
        const auto check = CheckMemberPath(c.name, c.folder);
        EXPECT_EQ(check.verdict, c.verdict) << c.name;
        if (check.Safe()) {
            EXPECT_EQ(check.path.Joined(), c.joined) << c.name;
        }
    }
}

TEST(PathCheck, SymlinkTargetsAreJudgedFromTheLinksFolder) {
    EXPECT_TRUE(arc::SymlinkStaysInside({"dir2"}, "../file1"));
    EXPECT_TRUE(arc::SymlinkStaysInside({}, "sub/./x"));
    EXPECT_FALSE(arc::SymlinkStaysInside({}, "../x"));
    EXPECT_FALSE(arc::SymlinkStaysInside({"a"}, "../../x"));
    EXPECT_FALSE(arc::SymlinkStaysInside({"a"}, "/etc"));
    EXPECT_FALSE(arc::SymlinkStaysInside({"a"}, ""));
    // From a/b the two steps up reach the root, c goes down, ".." returns to the root and d ends
    // inside. Unlike member names, targets may use ".." as long as the depth does not fall below
    // zero.
    EXPECT_TRUE(arc::SymlinkStaysInside({"a", "b"}, "../../c/../d"));
}
