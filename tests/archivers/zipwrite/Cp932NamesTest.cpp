// Changes of archives whose names are stored in CP932 without the UTF-8 flag (as Japanese Windows
// tools write them): members are found by the names the reader reports, so a change by name
// deletes or replaces them.
#include <gtest/gtest.h>
#include <zlib.h>

#include "ZipWriteKit.h"

namespace zipwrite {
namespace {

// "表" in CP932: its second byte is the one of "\".
const std::string kRawName = "\x95\x5c.txt";
const std::string kName = "表.txt";

void Put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

// Stored members made on MS-DOS, names as given, no flags.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out, directory;
    for (const auto& [name, data] : members) {
        const auto crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        const auto fixed = [&](std::string& h) {
            Put(h, 20, 2);              // version needed
            Put(h, 0, 2);               // flags
            Put(h, 0, 2);               // stored
            Put(h, 12 << 11, 2);        // time
            Put(h, (40 << 9) | 33, 2);  // date: 2020-01-01
            Put(h, crc, 4);
            Put(h, uint32_t(data.size()), 4);
            Put(h, uint32_t(data.size()), 4);
            Put(h, uint32_t(name.size()), 2);
            Put(h, 0, 2);  // extra
        };
        const auto offset = uint32_t(out.size());
        Put(out, 0x04034b50, 4);
        fixed(out);
        out += name + data;
        Put(directory, 0x02014b50, 4);
        Put(directory, 20, 2);  // made by MS-DOS
        fixed(directory);
        Put(directory, 0, 2);  // comment
        Put(directory, 0, 2);  // disk
        Put(directory, 0, 2);  // internal attributes
        Put(directory, 0x20, 4);
        Put(directory, offset, 4);
        directory += name;
    }
    const auto directoryStart = uint32_t(out.size());
    out += directory;
    Put(out, 0x06054b50, 4);
    Put(out, 0, 4);
    Put(out, uint32_t(members.size()), 2);
    Put(out, uint32_t(members.size()), 2);
    Put(out, uint32_t(directory.size()), 4);
    Put(out, directoryStart, 4);
    Put(out, 0, 2);
    return out;
}

class ZipCp932Names : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(archive, StoredZip({{"first.txt", "first"}, {kRawName, "old"}, {"last.txt", "last"}}));
    }
    TTempDir dir{"zipcp932"};
    std::string archive = dir / "jp.zip";
};

TEST_F(ZipCp932Names, DeletingByTheReportedNameRemovesTheMember) {
    const TRun run = RunZip32j("-d \"" + archive + "\" \"" + kName + "\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(Names(ReadRaw(archive)), (std::vector<std::string>{"first.txt", "last.txt"}));
}

TEST_F(ZipCp932Names, AddingAFileOfThatNameReplacesTheMemberInPlace) {
    MakeDir(dir / "base");
    WriteFile(dir / ("base/" + kName), "new");
    const TRun run = RunZip32j("-0 \"" + archive + "\" \"" + dir / "base/" + "\" \"" + kName + "\"");
    ASSERT_EQ(run.code, 0) << run.text;
    const TRawArchive raw = ReadRaw(archive);
    ASSERT_EQ(Names(raw), (std::vector<std::string>{"first.txt", kRawName, "last.txt"}));
    EXPECT_EQ(raw.entries[1].packed, "new");
    EXPECT_EQ(raw.entries[0].packed, "first");
}

}  // namespace
}  // namespace zipwrite
