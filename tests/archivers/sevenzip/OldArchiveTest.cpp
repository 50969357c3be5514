// What a change reads of an existing archive to copy its folders by: the folders where they lie
// and the entries they hold of a sound header, and hostile counts and sizes refused before
// anything is allocated or read for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "SevenZipKit.h"
#include "SevenZipOldArchive.h"

namespace sevenziptest {
namespace {

using arc::sevenzip::ReadOldArchive;
using arc::sevenzip::TOldArchive;
using arc::sevenzip::TOldArchiveStatus;

std::string Hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The plain header of two stored members of 10 bytes in folders of their own ("a.txt" holding
// 0123456789, "b.txt" abcdefghij), as `a -mx0 -ms=off -mhc=off` writes it.
const std::string kPacked = "0123456789abcdefghij";
const std::string kHeader =
    Hex("01"  // Header
        "04"  // MainStreamsInfo
        "06"
        "00"
        "02"
        "09"
        "0a"
        "0a"
        "00"  // PackInfo: at 0, 2 streams of 10
        "07"
        "0b"
        "02"
        "00"
        "010100"
        "010100"  // UnpackInfo: 2 folders of one Copy coder
        "0c"
        "0a"
        "0a"
        "00"  // their sizes
        "08"
        "0a"
        "01"
        "c6c784a6"
        "3a708139"
        "00"  // SubStreamsInfo: the CRCs
        "00"
        "05"
        "02"  // FilesInfo: 2 files
        "1119"
        "00"
        "61002e00740078007400"
        "0000"
        "62002e00740078007400"
        "0000"  // names
        "00"
        "00");

TOldArchiveStatus Read(const std::string& header, TOldArchive& archive) {
    TTempDir dir{"sevenzip-old"};
    const std::string path = dir / "a.7z";
    WriteFile(path, Raw7z(header, kPacked));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const TOldArchiveStatus result = ReadOldArchive(fd, archive);
    ::close(fd);
    return result;
}

TEST(SevenZipOldArchive, ReadsFoldersWhereTheyLieAndTheEntriesTheyHold) {
    TOldArchive archive;
    ASSERT_EQ(Read(kHeader, archive), TOldArchiveStatus::Ok);
    ASSERT_EQ(archive.folders.size(), 2u);
    EXPECT_EQ(archive.folders[0].packOffset, 32u);
    EXPECT_EQ(archive.folders[1].packOffset, 42u);
    EXPECT_EQ(archive.folders[1].packBytes, 10u);
    EXPECT_EQ(archive.folders[1].folder.substreamCrcs[0], 0x3981703Au);
    ASSERT_EQ(archive.entries.size(), 2u);
    EXPECT_EQ(archive.entries[1].entry.name, "b.txt");
    EXPECT_EQ(archive.entries[1].folder, 1);
}

TEST(SevenZipOldArchive, HostileCountsAndSizesAreDamage) {
    struct TCase {
        const char* what;
        std::string from, to;
    };
    const std::string huge = Number(uint64_t(1) << 40);
    for (const TCase& t : {
             TCase{"a packed size past the file's end",
                   Hex("0209"
                       "0a0a"),
                   Hex("0209") + huge + Hex("0a")},
             TCase{"a pack position past the file's end",
                   Hex("0600"
                       "02"),
                   Hex("06") + huge + Hex("02")},
             TCase{"more folders than bytes",
                   Hex("0b"
                       "02"
                       "00"),
                   Hex("0b") + huge + Hex("00")},
             TCase{"more files than bytes",
                   Hex("05"
                       "02"),
                   Hex("05") + huge},
             // A third file named "c", with data: no folder is left to hold it.
             TCase{"more streams than folders hold",
                   Hex("0502"
                       "1119"
                       "00"
                       "61002e00740078007400"
                       "0000"),
                   Hex("0503"
                       "111d"
                       "00"
                       "63000000"
                       "61002e00740078007400"
                       "0000")},
             TCase{"a coder with more outputs than inputs to bind them",
                   Hex("010100"
                       "010100"),
                   Hex("01"
                       "1100"
                       "01"
                       "02"
                       "010100")},
         }) {
        std::string header = kHeader;
        const size_t at = header.find(t.from);
        ASSERT_NE(at, std::string::npos) << t.what;
        header.replace(at, t.from.size(), t.to);
        TOldArchive archive;
        EXPECT_EQ(Read(header, archive), TOldArchiveStatus::Damaged) << t.what;
    }
}

}  // namespace
}  // namespace sevenziptest
