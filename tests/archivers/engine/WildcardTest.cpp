#include <gtest/gtest.h>

#include "Selection.h"
#include "Wildcard.h"

TEST(Wildcard, DosStyleMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "README", true},  // everything, also without a dot
        {"*", "a/b/c", true},
        {"*.txt", "doc/readme.txt", true},  // "*" crosses folders
        {"*.txt", "readme.txt.bak", false},
        {"?.txt", "漢.txt", true},  // "?" is one character, not one byte
        {"??.txt", "漢.txt", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"File1", "file1", false},  // case-sensitive, as Linux names are
        {"**a", "bbba", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arc::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// No b occurs in the name, so a matcher that retries each star at each position would go through a
// huge number of combinations before giving up.
TEST(Wildcard, PathologicalPatternStaysFast) {
    const std::string name(5000, 'a');
    EXPECT_FALSE(arc::MatchWildcard("*a*a*a*a*a*a*a*a*a*a*b", name));
}

TEST(Selection, NamesFoldersWildcardsAndExclusions) {
    arc::TSelection selection({"doc", "*.c", "missing"}, {"*.bak", "doc/private/*"});
    // A plain name such as doc covers the folder itself and what lies below it, but not docs.
    EXPECT_TRUE(selection.Selects("doc/readme.txt"));
    EXPECT_TRUE(selection.Selects("doc/"));
    EXPECT_TRUE(selection.Selects("src/main.c"));
    EXPECT_FALSE(selection.Selects("docs/x"));
    EXPECT_FALSE(selection.Selects("doc/old.bak"));  // an exclusion without "/" applies in every folder
    EXPECT_FALSE(selection.Selects("doc/private/key"));
    // This depends on the calls above: doc and *.c count as matched because Selects has seen
    // members for them.
    EXPECT_EQ(selection.Unmatched(), std::vector<std::string>{"missing"});
    // Without wanted names everything is selected.
    arc::TSelection all({}, {});
    EXPECT_TRUE(all.Selects("anything/at/all"));
}

// Names taken as written ("--literal-names"): * and ? match themselves, a folder still selects its
// content, exclusions stay wildcards.
TEST(Selection, LiteralNamesMatchOnlyThemselves) {
    arc::TSelection selection({"a*b", "d?r"}, {"*.bak"}, true);
    EXPECT_TRUE(selection.Selects("a*b"));
    EXPECT_FALSE(selection.Selects("axb"));
    EXPECT_TRUE(selection.Selects("d?r/inside.txt"));
    EXPECT_FALSE(selection.Selects("dir/inside.txt"));
    EXPECT_FALSE(selection.Selects("d?r/old.bak"));
    EXPECT_TRUE(selection.Unmatched().empty());
}
