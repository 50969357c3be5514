// What a damaged or unreadable member means, alike for every verb: one table over the verbs, the
// members a command selects and three kinds of damage, run through the real UNLHA32.DLL.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <vector>

#include "LzhTestSupport.h"

using namespace arckit;

using namespace lzhtest;

namespace {

// Three archives, each with a whole member "good.txt" in front of the damage.
enum class TDamage {
    Broken,  // a symlink stored without its target: libarchive refuses it, our reader reads it
    Fatal,   // a header cut short: nothing after it can be read
    Method,  // a member of a method nobody decodes (-lh9-)
};

std::string ArchiveBytes(TDamage damage) {
    TRawLzh archive;
    archive.Level2("good.txt", "good");
    switch (damage) {
        case TDamage::Broken:
            archive.Level2("bad", "", 1700000000, 0120777).Level2("after.txt", "after");
            break;
        case TDamage::Fatal:
            return archive.Bytes().substr(0, archive.Bytes().size() - 1) +
                   std::string("\x30\x00-lh0-\x05", 8);
        case TDamage::Method:
            archive.Level2("odd.bin", "odd", 1700000000, 0100644, "-lh9-").Level2("after.txt", "after");
            break;
    }
    return archive.Bytes();
}

// The listing through a handle: the names found and the code that ended it.
struct THandleListing {
    std::vector<std::string> names;
    int end = 0;
    bool operator==(const THandleListing&) const = default;
};

THandleListing ListHandle(const std::string& archive, const std::string& wildcard) {
    THandleListing listing;
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    EXPECT_NE(h, nullptr) << archive;
    if (!h) return listing;
    TArcMemberInfo info{};
    int r = Dll().FindFirst(h, wildcard, info);
    for (; r == 0; r = Dll().FindNext(h, info)) listing.names.push_back(info.Info.szFileName);
    listing.end = r;
    Dll().CloseArchive(h);
    return listing;
}

int ExtractToMemory(const std::string& archive, const std::string& name) {
    std::vector<BYTE> buffer(64);
    DWORD written = 0;
    const std::string line = "\"" + archive + "\" \"" + name + "\"";
    return Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                            &written);
}

std::ostream& operator<<(std::ostream& out, const THandleListing& listing) {
    for (const auto& name : listing.names) out << name << " ";
    return out << "end " << std::hex << listing.end;
}

struct TSelectionCase {
    TDamage damage;
    std::string selected;  // "" every member; ExtractMem and FindFirst are given "*" then
    int list, extract, test, memory;
    THandleListing handles;
};

const char* Name(TDamage damage) {
    return damage == TDamage::Broken ? "broken member" : damage == TDamage::Fatal ? "fatal damage" : "-lh9-";
}

}  // namespace

TEST(MemberWalk, EveryVerbJudgesDamageBySelection) {
    constexpr int kEnd = -1;
    const std::vector<TSelectionCase> cases{
        // A broken member fails the commands that select it, and only those; handles list it.
        {TDamage::Broken,
         "",
         kErrHeaderBroken,
         kErrHeaderBroken,
         kErrHeaderBroken,
         0,
         {{"good.txt", "bad", "after.txt"}, kEnd}},
        {TDamage::Broken, "good.txt", 0, 0, 0, 0, {{"good.txt"}, kEnd}},
        {TDamage::Broken, "after.txt", 0, 0, 0, 0, {{"after.txt"}, kEnd}},
        {TDamage::Broken,
         "bad",
         kErrHeaderBroken,
         kErrHeaderBroken,
         kErrHeaderBroken,
         kErrHeaderBroken,
         {{"bad"}, kEnd}},
        // Fatal damage may hide any selected member: it fails every command that reaches it; the
        // first match of ExtractMem comes before it.
        {TDamage::Fatal,
         "",
         kErrHeaderBroken,
         kErrHeaderBroken,
         kErrHeaderBroken,
         0,
         {{"good.txt"}, kErrHeaderBroken}},
        {TDamage::Fatal,
         "good.txt",
         kErrHeaderBroken,
         kErrHeaderBroken,
         kErrHeaderBroken,
         0,
         {{"good.txt"}, kErrHeaderBroken}},
        {TDamage::Fatal,
         "after.txt",
         kErrHeaderBroken,
         kErrHeaderBroken,
         kErrHeaderBroken,
         kErrHeaderBroken,
         {{}, kErrHeaderBroken}},
        // A member nobody decodes is listed, and refused when its data is wanted.
        {TDamage::Method, "", 0, kWarnMethod, kWarnMethod, 0, {{"good.txt", "odd.bin", "after.txt"}, kEnd}},
        {TDamage::Method, "good.txt", 0, 0, 0, 0, {{"good.txt"}, kEnd}},
        {TDamage::Method, "odd.bin", 0, kWarnMethod, kWarnMethod, kWarnMethod, {{"odd.bin"}, kEnd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Name(c.damage)) +
                     ", selected: " + (c.selected.empty() ? "all" : c.selected));
        TTempDir dir;
        const std::string archive = dir / "a.lzh";
        WriteFile(archive, ArchiveBytes(c.damage));
        const std::string names = c.selected.empty() ? "" : "\"" + c.selected + "\"";
        const auto list = RunLine("l \"" + archive + "\" " + names);
        EXPECT_EQ(list.code, c.list) << list.text;
        const auto extract = RunLine("x -+ -jse1 \"" + archive + "\" \"" + dir.Path() + "/out/\" " + names);
        EXPECT_EQ(extract.code, c.extract) << extract.text;
        const auto test = RunLine("t \"" + archive + "\" " + names);
        EXPECT_EQ(test.code, c.test) << test.text;
        EXPECT_EQ(ExtractToMemory(archive, c.selected.empty() ? "*" : c.selected), c.memory);
        EXPECT_EQ(ListHandle(archive, c.selected.empty() ? "*" : c.selected), c.handles);
        // A command that fails a damaged member says which.
        if (c.damage == TDamage::Broken && list.code != 0) {
            EXPECT_NE(list.text.find("bad"), std::string::npos) << list.text;
        }
        // The members before and beside the damage come out whatever the damage.
        if (c.selected.empty() || c.selected == "good.txt") {
            EXPECT_EQ(ReadFile(dir / "out/good.txt"), "good");
        }
    }
}

// Changes and CheckArchive use no damaged archive at all, selected or not; the stub, which
// selects everything, fails on any damage and still extracts what it can.
TEST(MemberWalk, ChangesCheckAndTheStubRefuseEveryDamage) {
    struct TCase {
        TDamage damage;
        int add, remove;
        bool checked;
        int stubExit;
    };
    const std::vector<TCase> cases{
        {TDamage::Broken, kErrHeaderBroken, kErrHeaderBroken, false, 1},
        {TDamage::Fatal, kErrHeaderBroken, kErrHeaderBroken, false, 1},
        {TDamage::Method, 0, 0, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.damage));
        TTempDir dir;
        const std::string archive = dir / "a.lzh";
        WriteFile(archive, ArchiveBytes(c.damage));
        EXPECT_EQ(Dll().CheckArchive(archive.c_str(), 1) != 0, c.checked);

        const std::string sfxFolder = dir / "sfx";
        MakeDirs(sfxFolder);
        ASSERT_EQ(RunLine("s \"" + archive + "\" \"" + sfxFolder + "/\"").code, 0);
        MakeDirs(dir / "run");
        EXPECT_EQ(RunTool("cd " + Quote(dir / "run") + " && " + Quote(sfxFolder + "/a.run")).exitCode,
                  c.stubExit);
        EXPECT_EQ(ReadFile(dir / "run/good.txt"), "good");

        WriteFile(dir / "new.txt", "new");
        const std::string before = ReadFile(archive);
        EXPECT_EQ(RunLine("a \"" + archive + "\" \"" + dir.Path() + "/\" \"new.txt\"").code, c.add);
        EXPECT_EQ(RunLine("d \"" + archive + "\" \"good.txt\"").code, c.remove);
        if (c.add != 0) {
            EXPECT_EQ(ReadFile(archive), before);
        }
    }
}
