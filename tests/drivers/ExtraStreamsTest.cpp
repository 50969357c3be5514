#include <arckit/core/ArchiveFile.h>
#include <arckit/core/ExtStrms.h>
#include <arckit/platform/DynamicLibrary.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ArchiverDoubleControl.h"

using namespace arckit;

namespace fs = std::filesystem;

namespace {

std::string Attribute(const std::string& path, const std::string& name) {
    char buffer[4096];
    const ssize_t n = getxattr(path.c_str(), name.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string("<none>") : std::string(buffer, size_t(n));
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Extraction through the component over the double, which reports the collected files as a DLL
// would after writing them; the test writes the files itself.
class ExtraStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("arckit-streams-" + std::to_string(getpid()));
        fs::create_directories(dir);
        // Skipping here returns before the double and the component exist, and the test body is
        // not run. TearDown still runs, which works because resetting an empty unique_ptr does
        // nothing.
        if (!SupportsNamedStreams(dir.string()))
            GTEST_SKIP() << "THE FILE SYSTEM OF " << dir
                         << " TAKES NO USER EXTENDED ATTRIBUTES: extra streams untested";
        dbl = std::make_unique<ScopedArchiverDouble>("lha", "UNLHA32.DLL");
        file = std::make_unique<TArchiveFile>(nullptr);
        file->SetFileName("/data/a.lzh");
        // The LHA driver raises an assertion when it builds an extraction line while either of
        // these is unset.
        file->Options()->jso = 1;
        file->Options()->jse = 1;
    }
    void TearDown() override {
        // Reverse of the creation order, so that the double is still installed while the component
        // is destroyed.
        file.reset();
        dbl.reset();
        fs::remove_all(dir);
    }
    void Report(const std::string& stored, const fs::path& written) {
        dbl->AddProgress(1, stored, written.string());
    }
    void Extract() { file->Extract(nullptr, nullptr, dir.string(), {}); }

    fs::path dir;
    std::unique_ptr<ScopedArchiverDouble> dbl;
    std::unique_ptr<TArchiveFile> file;
};

}  // namespace

// With the separator ";#" a semicolon turns into a colon even without the "#" behind it, as
// "ends;" shows, and a "#" following it turns into the byte \x05. So "a;;#b" gives two colons,
// then \x05, then b.
TEST(StreamNameFromFileName, ConvertsEverySeparator) {
    struct Case {
        const char *name, *separator, *expected;
    } cases[] = {
        {"/out/doc.txt;#info", ";#", "/out/doc.txt:\x05info"},
        {"a;b", ";", "a:b"},
        {"ends;", ";", "ends:"},
        {"ends;", ";#", "ends:"},
        {"/d;#x/f;#y", ";#", "/d:\x05x/f:\x05y"},
        {"a;;#b", ";#",
         "a::\x05"
         "b"},
        {"plain", "", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(StreamNameFromFileName(c.name, c.separator), c.expected) << c.name;
}

TEST(SupportsNamedStreams, AFileSystemWithoutUserAttributes) { EXPECT_FALSE(SupportsNamedStreams("/proc")); }

TEST_F(ExtraStreamsTest, CollectedFileBecomesTheStreamOfItsBaseFile) {
    Write(dir / "doc.txt", "body");
    Write(dir / "doc.txt;#info", "stream data");
    Report("doc.txt", dir / "doc.txt");
    Report("doc.txt;#info", dir / "doc.txt;#info");
    Report("doc.txt;#info", dir / "doc.txt;#info");  // reported twice: copied once
    Extract();
    // Linux keeps ordinary users' attributes under the "user." prefix; what follows is the
    // converted name after the colon.
    EXPECT_EQ(Attribute((dir / "doc.txt").string(), "user.\x05info"), "stream data");
    EXPECT_FALSE(fs::exists(dir / "doc.txt;#info"));
    std::ifstream in(dir / "doc.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "body");
}

TEST_F(ExtraStreamsTest, SingleCharacterSeparator) {
    // With ";" alone the text after it is the stream name as it stands, so "a;b" becomes the
    // attribute user.b of a, without the \x05 byte.
    file->Options()->StreamSeparator = ";";
    Write(dir / "a", "A");
    Write(dir / "a;b", "B");
    Write(dir / "ends;", "E");
    Report("a;b", dir / "a;b");
    Report("ends;", dir / "ends;");
    Extract();
    EXPECT_EQ(Attribute((dir / "a").string(), "user.b"), "B");
    EXPECT_FALSE(fs::exists(dir / "a;b"));
    // "ends:" names no stream: the file keeps its contents where they are.
    EXPECT_TRUE(fs::exists(dir / "ends;"));
}

TEST_F(ExtraStreamsTest, ExistingStreamIsNotReplacedAndTheFileStays) {
    Write(dir / "doc.txt", "body");
    // The length of 3 stores "old" without a null, and flags of 0 let the call create the
    // attribute.
    ASSERT_EQ(setxattr((dir / "doc.txt").c_str(), "user.\x05info", "old", 3, 0), 0);
    Write(dir / "doc.txt;#info", "new");
    Report("doc.txt;#info", dir / "doc.txt;#info");
    file->Options()->c = 1;  // the overwrite flag does not make it replace
    Extract();
    EXPECT_EQ(Attribute((dir / "doc.txt").string(), "user.\x05info"), "old");
    EXPECT_TRUE(fs::exists(dir / "doc.txt;#info"));
}

TEST_F(ExtraStreamsTest, StreamTooLargeForAnAttributeKeepsItsFile) {
    Write(dir / "big.bin", "x");
    // 8 << 20 is 8388608 bytes, while Linux allows at most 65536 for one attribute value, so
    // storing it fails on whatever file system holds the folder.
    Write(dir / "big.bin;#data", std::string(8 << 20, 'z'));  // beyond what an attribute holds
    Report("big.bin;#data", dir / "big.bin;#data");
    Extract();
    EXPECT_EQ(fs::file_size(dir / "big.bin;#data"), size_t(8 << 20));
    // The literal is split because d and a are hex digits and would otherwise be read as part of
    // the \x05 escape.
    EXPECT_EQ(Attribute((dir / "big.bin").string(),
                        "user.\x05"
                        "data"),
              "<none>");
}

TEST_F(ExtraStreamsTest, NothingHappensWhenStreamsAreOff) {
    for (int variant = 0; variant < 2; ++variant) {
        Write(dir / "doc.txt", "body");
        Write(dir / "doc.txt;#info", "s");
        Report("doc.txt;#info", dir / "doc.txt;#info");
        if (variant == 0) file->Options()->IncludeExtraStreams = false;
        if (variant == 1) file->Options()->StreamSeparator = "";
        Extract();
        EXPECT_TRUE(fs::exists(dir / "doc.txt;#info")) << variant;
        EXPECT_EQ(Attribute((dir / "doc.txt").string(), "user.\x05info"), "<none>");
    }
}

TEST_F(ExtraStreamsTest, ReportedPathsOutsideTheDestinationAreLeftAlone) {
    // The text of this path begins with the whole text of dir, so a plain prefix comparison would
    // take it for a path inside.
    const fs::path outside = dir.string() + "-outside";
    fs::create_directories(outside);
    Write(outside / "doc.txt", "body");
    Write(outside / "doc.txt;#info", "s");
    Report("doc.txt;#info", outside / "doc.txt;#info");
    // Starts with dir followed by a separator, yet the ".." leads back out to the same outside
    // file. Only a resolved path shows that.
    Report("x;#y", dir / ".." / (outside.filename().string() + "/doc.txt;#info"));
    Extract();
    EXPECT_TRUE(fs::exists(outside / "doc.txt;#info"));
    // This folder is a sibling of dir, so TearDown does not remove it.
    fs::remove_all(outside);
}
