// Archives of many folders, decoded ahead on worker threads: the same bytes as one folder after the
// other whatever order the folders are asked for, a damaged folder failing only its own member, and
// a cancel in the middle leaving no thread behind.
#include <arckit/abi/ResultCodes.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "FileHandle.h"
#include "SevenZipFolder.h"
#include "SevenZipFolderPipeline.h"
#include "SevenZipKit.h"
#include "SevenZipParse.h"

using namespace arckit;

namespace sevenziptest {
namespace {

using arc::sevenzip::OpenFolder;
using arc::sevenzip::TArchiveModel;
using arc::sevenzip::TFolderPipeline;
using arc::sevenzip::TKeyCache;
using arc::sevenzip::TPipelineLimits;
using arc::sevenzip::TStage;

std::string ReadAll(TStage& stage) {
    std::string all;
    char buffer[70000];  // not a multiple of the pipeline's chunks
    for (size_t n; (n = stage.Read(reinterpret_cast<uint8_t*>(buffer), sizeof buffer)) > 0;)
        all.append(buffer, n);
    return all;
}

size_t ThreadsOfThisProcess() {
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(tasks))
            if (e->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

class SevenZipManyFolders : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
        // Twenty files: text of several chunks, noise, a few bytes, and empty ones.
        MakeDir(dir / "src");
        std::mt19937 random(11);
        for (int i = 0; i < kFiles; ++i) {
            std::string data;
            if (i % 4 == 0)
                for (int line = 0; data.size() < size_t(1 + i / 4) * 700000; ++line)
                    data += "file " + std::to_string(i) + " line " + std::to_string(line) + "\n";
            else if (i % 4 == 1)
                for (size_t k = 0; k < size_t(150000 + 1000 * i); ++k) data += char(random());
            else if (i % 4 == 2)
                data = std::string(size_t(i), char('a' + i));
            WriteFile(dir / ("src/" + Name(i)), data);
        }
    }
    static std::string Name(int i) { return "f" + std::to_string(100 + i) + ".dat"; }

    TArchiveModel Model(const std::string& archive) {
        arc::TFileHandle file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
        TKeyCache keys("");
        auto parsed = arc::sevenzip::ParseArchive(file.Get(), 0, keys);
        EXPECT_EQ(parsed.status, arc::sevenzip::TParseStatus::Ok) << parsed.error;
        return std::move(parsed.archive);
    }
    TRun Extract(const std::string& archive, const std::string& out) {
        return RunLine("x " + Dq("-o" + out + "/") + " " + Dq(archive));
    }

    static constexpr int kFiles = 20;
    TTempDir dir{"sevenzip-folders"};
};

// Folders asked for ahead, passed over, again from the start and out of order, under buffers so
// small that every worker waits on the reader: each reads as it does decoded alone.
TEST_F(SevenZipManyFolders, PipelineGivesEachFolderAsDecodedAlone) {
    const std::string archive = dir / "a.7z";
    ASSERT_TRUE(Make7z(archive, dir / "src", "-ms=off", "*"));
    const TArchiveModel model = Model(archive);
    const size_t folders = model.streams.folders.size();
    ASSERT_EQ(folders, size_t(kFiles * 3 / 4));  // the empty files have none
    arc::TFileHandle file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    TKeyCache keys("");
    std::vector<std::string> alone;
    for (const auto& folder : model.streams.folders)
        alone.push_back(ReadAll(*OpenFolder(file.Get(), model, folder, keys, 1)));

    struct TCase {
        const char* what;
        TPipelineLimits limits;
    };
    TPipelineLimits oneDictionaryAtATime{4, 4, uint64_t{64} << 20, uint64_t{256} << 20, 0};
    oneDictionaryAtATime.decoderMemory = 1;
    const TCase cases[] = {{"roomy", {4, 4, uint64_t{64} << 20, uint64_t{256} << 20, 0}},
                           {"one byte of room", {3, 3, 1, 1, 0}},
                           {"one worker", {1, 2, 1, 1, 1}},
                           {"one declared dictionary ahead", oneDictionaryAtATime}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TFolderPipeline pipeline(file.Get(), model, keys, c.limits);
        for (size_t f : {size_t(0), size_t(1), size_t(4), size_t(2), folders - 1, size_t(3), size_t(3)})
            EXPECT_EQ(ReadAll(*pipeline.Open(f)), alone[f]) << "folder " << f;
        // Left half read, with workers busy ahead: the pipeline still ends cleanly.
        auto stage = pipeline.Open(0);
        uint8_t some[1000];
        EXPECT_EQ(stage->Read(some, sizeof some), sizeof some);
    }
}

// What a folder ahead may take is its coders' declared dictionaries, each cut to what that coder
// unpacks: a header that declares 4 GiB for a kilobyte holds a kilobyte back, and one that
// declares it for 4 GiB holds the whole budget.
TEST(SevenZipDecoderMemory, IsTheDeclaredDictionariesCutToWhatEachCoderUnpacks) {
    using arc::sevenzip::TCoder;
    using arc::sevenzip::TFolder;
    namespace method = arc::sevenzip::method;
    const auto coder = [](const std::string& id, std::string properties) {
        TCoder c;
        c.methodId = id;
        c.properties = std::move(properties);
        return c;
    };
    // A chain of coders, each feeding the one before it, with what each unpacks.
    const auto chain = [](std::vector<TCoder> coders, std::vector<uint64_t> unpackSizes) {
        TFolder f;
        for (uint64_t i = 1; i < coders.size(); ++i) f.bindPairs.push_back({i - 1, i});
        f.packedStreams = {coders.size() - 1};
        f.coders = std::move(coders);
        f.unpackSizes = std::move(unpackSizes);
        return f;
    };
    const TCoder bcj = coder(method::kX86, "");
    const TCoder lzma64m = coder(method::kLzma, std::string("\x5d\x00\x00\x00\x04", 5));
    const uint64_t gib = uint64_t{1} << 30;
    struct TCase {
        const char* what;
        TFolder folder;
        uint64_t memory;
    };
    const TCase cases[] = {
        {"LZMA2 4 GiB for 1 KiB", chain({coder(method::kLzma2, "\x28")}, {1024}), 1024},
        {"LZMA2 16 MiB for 1 GiB", chain({coder(method::kLzma2, "\x18")}, {gib}), uint64_t{16} << 20},
        {"LZMA 64 MiB behind BCJ", chain({bcj, lzma64m}, {gib, gib}), uint64_t{64} << 20},
        {"a filter alone", chain({bcj}, {100}), 0},
    };
    for (const TCase& c : cases) EXPECT_EQ(arc::sevenzip::DecoderMemory(c.folder), c.memory) << c.what;
}

struct TMaker {
    const char* label;
    bool ours;
};

class SevenZipManyFoldersBy : public SevenZipManyFolders, public ::testing::WithParamInterface<TMaker> {};

TEST_P(SevenZipManyFoldersBy, ExtractByteForByte) {
    const std::string archive = dir / "m.7z";
    if (GetParam().ours) {
        const TRun made =
            RunLine("a -ms=off " + Dq("-o" + (dir / "src") + "/") + " " + Dq(archive) + " \"*\"");
        ASSERT_EQ(made.code, 0) << made.text;
    } else {
        ASSERT_TRUE(Make7z(archive, dir / "src", "-ms=off -mmt=4", "*"));
    }
    ASSERT_EQ(Model(archive).streams.folders.size(), size_t(kFiles * 3 / 4));
    const TRun run = Extract(archive, dir / "out");
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(FilesBelow(dir / "out"), FilesBelow(dir / "src"));
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));
}

INSTANTIATE_TEST_SUITE_P(Makers, SevenZipManyFoldersBy,
                         ::testing::Values(TMaker{"7zz", false}, TMaker{"ours", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The packed bytes of one folder in the middle overwritten: that member fails as damaged, the
// members before and after it come out whole.
TEST_F(SevenZipManyFolders, ADamagedFolderFailsOnlyItsMember) {
    const std::string archive = dir / "d.7z";
    ASSERT_TRUE(Make7z(archive, dir / "src", "-ms=off", "*"));
    const TArchiveModel model = Model(archive);
    const int damaged = 8;  // text of three chunks
    const auto& file = *std::find_if(model.files.begin(), model.files.end(),
                                     [&](const auto& f) { return f.name == Name(damaged); });
    const auto& folder = model.streams.folders[size_t(file.folder)];
    const uint64_t at = model.PackStreamOffset(folder.firstPackStream);
    const uint64_t packed = model.streams.packSizes[size_t(folder.firstPackStream)];
    std::string bytes = ReadFile(archive);
    for (uint64_t i = at + packed / 3; i < at + packed / 3 + 64; ++i)
        bytes[size_t(i)] = char(bytes[size_t(i)] ^ 0x5A);
    WriteFile(archive, bytes);

    const TRun run = Extract(archive, dir / "out");
    EXPECT_EQ(run.code, kWarnFileCrc) << run.text;
    EXPECT_NE(run.text.find(Name(damaged)), std::string::npos) << run.text;
    auto expected = FilesBelow(dir / "src");
    expected.erase(Name(damaged));
    EXPECT_EQ(FilesBelow(dir / "out"), expected);
}

int g_members = 0;
int32_t StopAtTheSeventhMember(void*) { return ++g_members == 7 ? 0 : 1; }

// Stopped by the enumeration procedure in the middle: the members before it whole, and no worker
// left running once the command has returned.
TEST_F(SevenZipManyFolders, ACancelInTheMiddleLeavesNoThread) {
    const std::string archive = dir / "c.7z";
    ASSERT_TRUE(Make7z(archive, dir / "src", "-ms=off", "*"));
    const size_t threadsBefore = ThreadsOfThisProcess();
    ASSERT_TRUE(Dll().SetEnumMembersProc64(StopAtTheSeventhMember, sizeof(TEnumMemberInfo64)));
    g_members = 0;
    const TRun run = Extract(archive, dir / "out");
    EXPECT_TRUE(Dll().ClearEnumMembersProc64());
    EXPECT_EQ(run.code, kErrUserCancel) << run.text;
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    const auto source = FilesBelow(dir / "src");
    const auto out = FilesBelow(dir / "out");
    EXPECT_EQ(out.size(), 6u);
    for (const auto& [name, data] : out) EXPECT_EQ(data, source.at(name)) << name;
}

}  // namespace
}  // namespace sevenziptest
