// The listing walk of the central directory against the full reader (libarchive completed by our
// reading of the directory): every field of every member the same, on archives of other programs,
// of Info-ZIP in its modes, of Python, and raw ones for the fields few tools write; and the same
// outcome where the directory is damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "ArchiveReader.h"
#include "MemberWalk.h"
#include "ZipFormat.h"
#include "ZipTestSupport.h"

using namespace ziptest;

namespace {

std::string Record(const arc::TMember& m) { return testsupport::MemberRecord(m, true, false); }

struct TWalked {
    std::vector<std::string> records;
    std::string outcome;    // how the walk ended, and why
    bool dataRead = false;  // the first member's data could be read: libarchive was behind it
};

TWalked Walk(const std::string& path, bool listingOnly) {
    static const arc::TZipFormat format;
    TWalked walked;
    arc::TOpenRequest request;
    request.listingOnly = listingOnly;
    arc::TOpenFailure failure;
    auto reader = arc::TArchiveReader::Open(path, format, request, failure);
    if (!reader) {
        walked.outcome = "open " + std::to_string(failure.code) + " " + failure.text;
        return walked;
    }
    for (arc::TMember m;;) {
        const arc::TNextResult r = reader->Next(m);
        if (r == arc::TNextResult::Member) {
            if (walked.records.empty() && m.kind == arc::TMemberKind::File && !m.encrypted) {
                const void* data;
                size_t size;
                int64_t offset;
                const auto block = reader->ReadBlock(data, size, offset);
                walked.dataRead = block == arc::TBlockResult::Data || block == arc::TBlockResult::End;
            }
            walked.records.push_back(Record(m));
            continue;
        }
        walked.outcome = std::to_string(int(r)) + " " + reader->ErrorText() + " " + reader->ArchiveWarning();
        if (r != arc::TNextResult::BrokenMember) break;
    }
    return walked;
}

// What both readers make of the archive; whether the listing took the walk (no data behind it).
void ExpectSameListing(const std::string& path, bool walked = true) {
    SCOPED_TRACE(path);
    const TWalked full = Walk(path, false), listing = Walk(path, true);
    EXPECT_EQ(listing.outcome, full.outcome);
    EXPECT_EQ(listing.records, full.records);
    if (walked && !full.records.empty() && full.dataRead) {
        EXPECT_FALSE(listing.dataRead) << "not walked";
    }
}

void Shell(const TTempDir& dir, const std::string& command) {
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && " + command).exitCode, 0) << command;
}

}  // namespace

TEST(ZipListingWalk, CorpusArchives) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name :
         {"test_compat_zip_1.zip", "test_compat_zip_2.zip", "test_compat_zip_3.zip", "test_compat_zip_4.zip",
          "test_compat_zip_5.zip", "test_compat_zip_6.zip", "test_compat_zip_8.zip",
          "test_read_format_zip_filename_cp866.zip", "test_read_format_zip_filename_utf8_jp.zip",
          "test_read_format_zip_7075_utf8_paths.zip", "test_read_format_zip_filename_cp932.zip"})
        ExpectSameListing(CorpusFile("peer/" + std::string(name)));
}

// Info-ZIP in the ways it writes: extended timestamps with access times, symlinks, Zip64 records,
// sizes after the data, traditional encryption, a stub in front (adjusted or not), a split set;
// Python's zipfile without any extra field.
TEST(ZipListingWalk, ArchivesOfInfoZipAndPython) {
    if (!OnPath("zip") || !OnPath("python3")) GTEST_SKIP() << "zip or python3 is not installed";
    TTempDir dir;
    Shell(dir,
          "mkdir -p d/sub 'd/資料' && printf hello > d/a.txt && head -c 300000 /dev/urandom > d/sub/r.bin"
          " && printf x > 'd/資料/表.txt' && ln -s a.txt d/link && ln -s sub d/dirlink"
          " && chmod 444 d/a.txt && touch -a -d 2001-02-03 d/a.txt");
    // zip -y stores the links; -fz writes Zip64 records; "-" to a pipe puts the sizes after the data.
    Shell(dir,
          "zip -q -r -y plain.zip d && zip -q -r -y -fz z64.zip d && zip -q -r -X -0 stored.zip d"
          " && zip -q -P pw enc.zip d/a.txt d/sub/r.bin && zip -q -r - d > pipe.zip"
          " && head -c 5000 /dev/urandom > stub && cat stub plain.zip > sfx.zip"
          " && cp sfx.zip adjusted.zip && zip -q -A adjusted.zip"
          " && zip -q -r -s 100k split.zip d");
    Shell(dir,
          "python3 -c \"import zipfile\n"
          "with zipfile.ZipFile('py.zip', 'w') as z:\n"
          "    [z.writestr('f%03d/x.txt' % i, 'y' * i) for i in range(50)]\n"
          "    z.writestr('deflated.txt', 'a' * 9999, zipfile.ZIP_DEFLATED)\n"
          "    z.writestr(zipfile.ZipInfo('folder/'), '')\"");
    for (const char* name : {"plain.zip", "z64.zip", "stored.zip", "enc.zip", "pipe.zip", "sfx.zip",
                             "adjusted.zip", "split.zip", "py.zip"})
        ExpectSameListing(dir / name);
}

// The fields few tools write, in raw archives: legacy and flagged names, the Unicode path with a
// current and a stale CRC, DOS attributes from other hosts, NTFS and extended times, Zip64.
TEST(ZipListingWalk, RawArchivesWithRareFields) {
    TTempDir dir;
    const std::string ntfs = std::string("\x0a\x00\x20\x00\0\0\0\0\x01\x00\x18\x00", 12) +
                             std::string("\x00\x80\x3e\xd5\xde\xb1\x9d\x01", 8) +
                             std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8) +
                             std::string("\x00\x80\x3e\xd5\xde\xb1\x9d\x01", 8);
    const std::string stamp =
        std::string("\x55\x54\x05\x00\x03\x00\x00\x00\x5f", 9);  // central copy: mtime only
    TRawZip zip;
    TRawMember sjis = Member("\x95\x5c.txt", "table");  // 表 in CP932, its second byte "\"
    TRawMember flagged = Member("日本.txt", "utf8", true);
    flagged.flags = 0x0800;
    TRawMember unicode = Member("?.txt", "u");
    unicode.centralExtra = UnicodePathExtra("?.txt", "ユ.txt");
    TRawMember stale = Member("renamed.txt", "s");
    stale.centralExtra = UnicodePathExtra("old.txt", "古い.txt");
    TRawMember readOnly = Member("ro.txt", "r");
    readOnly.externalAttributes = 0x01 | 0x02 | 0x20;
    TRawMember ntfsHost = Member("ntfs\\sub\\n.txt", "n");
    ntfsHost.host = 10;
    ntfsHost.centralExtra = ntfs;
    TRawMember dosFolder = Member("dosdir", "");
    dosFolder.externalAttributes = 0x10;
    TRawMember unixFile = Member("exec.sh", "#!/bin/sh\n", true);
    unixFile.host = 3;
    unixFile.externalAttributes = 0100755u << 16;
    unixFile.centralExtra = stamp;
    unixFile.localExtra = std::string("\x55\x54\x09\x00\x03\x00\x00\x00\x5f\x00\x00\x00\x60", 13);
    TRawMember fifo = Member("fifo", "");
    fifo.host = 3;
    fifo.externalAttributes = 0010644u << 16;
    zip.Add(sjis)
        .Add(flagged)
        .Add(unicode)
        .Add(stale)
        .Add(readOnly)
        .Add(ntfsHost)
        .Add(dosFolder)
        .Add(unixFile)
        .Add(fifo)
        .Symlink("up", "../x");
    zip.Save(dir / "rare.zip");
    TRawZip wide = zip;
    wide.Zip64().Save(dir / "rare64.zip");
    TRawZip().Save(dir / "empty.zip");
    for (const char* name : {"rare.zip", "rare64.zip", "empty.zip"}) ExpectSameListing(dir / name);
}

// Where the directory does not read, or its members cannot be taken in its order, the full reader
// decides: the same outcome and the same members as before.
TEST(ZipListingWalk, DamageReadsAsBefore) {
    TTempDir dir;
    TRawZip zip;
    zip.File("a.txt", "aaaa").File("b.txt", "bb");
    const std::string good = zip.Bytes();
    const size_t directory = good.find("PK\x01\x02");
    const size_t end = good.find("PK\x05\x06");
    struct TCase {
        const char* name;
        std::string bytes;
    };
    std::string badSignature = good, badCount = good, cut = good.substr(0, good.size() - 4);
    badSignature[directory + 1] = 'X';
    badCount[end + 10] = 3;
    badCount[end + 8] = 3;
    TRawMember overlapping = Member("c.txt", "c");
    overlapping.headerAt = 0;  // the local header of a.txt again
    TRawZip shared = zip;
    shared.Add(overlapping);
    std::string sizeOff = good;
    sizeOff[end + 12] = char(sizeOff[end + 12] + 3);  // the directory's size 3 bytes off
    for (const TCase& c :
         {TCase{"badsig.zip", badSignature}, TCase{"badcount.zip", badCount}, TCase{"cut.zip", cut},
          TCase{"shared.zip", shared.Bytes()}, TCase{"sizeoff.zip", sizeOff}}) {
        WriteFile(dir / c.name, c.bytes);
        ExpectSameListing(dir / c.name, false);
    }
}
