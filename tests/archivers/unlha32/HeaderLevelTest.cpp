// The -h<n> switch of the LHA dialect: new members get headers of that level, and a level the
// format does not write is refused before anything is written.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <vector>

#include "LzhTestSupport.h"

using namespace arckit;

using namespace lzhtest;

namespace {

// The level byte of every LZH header sits at offset 20, whatever the level.
int FirstHeaderLevel(const std::string& archive) {
    const std::string bytes = ReadFile(archive);
    return bytes.size() > 20 ? static_cast<unsigned char>(bytes[20]) : -1;
}

}  // namespace

TEST(HeaderLevel, NewMembersGetTheLevelAskedFor) {
    struct TCase {
        std::string switches;
        int level;
    };
    const std::vector<TCase> cases{{"", 2}, {"-h0", 0}, {"-h1", 1}, {"-h2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches.empty() ? "no switch" : c.switches);
        TTempDir dir;
        WriteFile(dir / "a.txt", "alpha alpha alpha");
        const std::string archive = dir / "a.lzh";
        const auto run =
            RunLine("a " + c.switches + " \"" + archive + "\" \"" + dir.Path() + "/\" \"a.txt\"");
        ASSERT_EQ(run.code, 0) << run.text;
        EXPECT_EQ(FirstHeaderLevel(archive), c.level);
        TTempDir out;
        ASSERT_EQ(RunLine("x \"" + archive + "\" \"" + out.Path() + "/\"").code, 0);
        EXPECT_EQ(ReadFile(out / "a.txt"), "alpha alpha alpha");
    }
}

TEST(HeaderLevel, ALevelTheFormatDoesNotWriteIsRefusedBeforeAnythingIsWritten) {
    TTempDir dir;
    WriteFile(dir / "a.txt", "alpha");
    const std::string archive = dir / "a.lzh";
    const auto fresh = RunLine("a -h3 \"" + archive + "\" \"" + dir.Path() + "/\" \"a.txt\"");
    EXPECT_EQ(fresh.code, kErrCommandName);
    EXPECT_NE(fresh.text.find("header level 3"), std::string::npos) << fresh.text;
    EXPECT_FALSE(Exists(archive));

    ASSERT_EQ(RunLine("a \"" + archive + "\" \"" + dir.Path() + "/\" \"a.txt\"").code, 0);
    const std::string before = ReadFile(archive);
    WriteFile(dir / "b.txt", "beta");
    EXPECT_EQ(RunLine("a -h3 \"" + archive + "\" \"" + dir.Path() + "/\" \"b.txt\"").code, kErrCommandName);
    EXPECT_EQ(ReadFile(archive), before);
}
