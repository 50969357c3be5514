// Listing ZIP archives through the handle entries: names in their encodings, the member record,
// where archives start, CheckArchive, and the corpus against bsdtar.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "ZipTestSupport.h"

using namespace arckit;

using namespace ziptest;

namespace {

struct TListed {
    std::string name;
    TArcMemberInfo info{};
    uint64_t size = 0, packed = 0;
};

std::vector<TListed> List(const std::string& archive) {
    std::vector<TListed> out;
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    if (!h) return out;
    TListed m;
    for (int r = Dll().FindFirst(h, "*", m.info); r == 0; r = Dll().FindNext(h, m.info)) {
        m.name = m.info.Info.szFileName;
        EXPECT_TRUE(Dll().GetOriginalSizeEx(h, m.size));
        EXPECT_TRUE(Dll().GetCompressedSizeEx(h, m.packed));
        out.push_back(m);
    }
    Dll().CloseArchive(h);
    return out;
}

// Debian's zip, run in the folder; the archive ends up at dir/name.
void Zip(const TTempDir& dir, const std::string& arguments) {
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && zip -q -X " + arguments).exitCode, 0) << arguments;
}

}  // namespace

TEST(ZipListing, RecordOfMembersWrittenByZip) {
    if (!OnPath("zip")) GTEST_SKIP() << "zip is not installed";
    TTempDir dir;
    WriteFile(dir / "a.txt", std::string(4000, 'a'));
    ::mkdir((dir / "sub").c_str(), 0755);
    WriteFile(dir / "sub/b.bin", "bee");
    Zip(dir, "-r t.zip a.txt sub");
    const auto members = List(dir / "t.zip");
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "a.txt");
    EXPECT_STREQ(members[0].info.Info.szMode, "Defl:N");
    EXPECT_EQ(members[0].size, 4000u);
    EXPECT_LT(members[0].packed, 100u);
    EXPECT_EQ(members[0].info.Info.dwCRC, 0x7885beebu);
    EXPECT_EQ(members[0].info.Info.uOSType, UINT('U'));
    EXPECT_EQ(members[1].name, "sub/");
    EXPECT_STREQ(members[1].info.Info.szAttribute, "-d----");
    EXPECT_EQ(members[2].name, "sub/b.bin");
    EXPECT_STREQ(members[2].info.Info.szMode, "Stored");
    EXPECT_EQ(members[2].info.Info.dwCRC, 0x9140cc69u);
}

// Info-ZIP on Unix stores the locale's UTF-8 names without the UTF-8 flag: made on Unix, a name
// that is valid UTF-8 is read so, not as CP932 (which would turn 表 into 陦ｨ).
TEST(ZipListing, UnflaggedUtf8NamesFromUnix) {
    if (!OnPath("zip")) GTEST_SKIP() << "zip is not installed";
    TTempDir dir;
    ::mkdir((dir / "資料").c_str(), 0755);
    WriteFile(dir / "資料/表.txt", "x");
    Zip(dir, "-r t.zip 資料");
    EXPECT_EQ(ListNames(dir / "t.zip"), (std::vector<std::string>{"資料/", "資料/表.txt"}));
}

// Zip64 fields on small members, sizes after the data (written to a pipe), a member read from
// standard input: the directory and the local headers still agree.
TEST(ZipListing, LayoutsThatZipWrites) {
    if (!OnPath("zip")) GTEST_SKIP() << "zip is not installed";
    TTempDir dir;
    WriteFile(dir / "a.txt", std::string(3000, 'a'));
    struct TCase {
        const char* archive;
        const char* command;
    };
    for (const auto& c :
         {TCase{"z64.zip", "zip -q -X -fz z64.zip a.txt"}, TCase{"pipe.zip", "zip -q -X - a.txt > pipe.zip"},
          TCase{"stdin.zip", "zip -q -X stdin.zip - < a.txt"}}) {
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && " + c.command).exitCode, 0) << c.command;
        const auto members = List(dir / c.archive);
        ASSERT_EQ(members.size(), 1u) << c.archive;
        EXPECT_EQ(members[0].size, 3000u) << c.archive;
        EXPECT_LT(members[0].packed, 100u) << c.archive;
        EXPECT_STREQ(members[0].info.Info.szMode, "Defl:N") << c.archive;
        EXPECT_TRUE(Dll().CheckArchive((dir / c.archive).c_str(), 2)) << c.archive;
    }
}

TEST(ZipListing, NamesInTheEncodingEachWasWrittenIn) {
    TTempDir dir;
    const std::string sjis = "\x95\x5c\x2f\x88\xea\x97\x97.txt";  // 表/一覧.txt in CP932
    const std::string utf8 = "表/一覧.txt";
    TRawMember flagged = Member(utf8, "u");
    flagged.flags = 0x0800;
    // A Unicode path whose CRC belongs to another name is not believed.
    TRawMember staleUnicode = Member("old.txt", "s");
    staleUnicode.centralExtra = UnicodePathExtra("older.txt", "new.txt");
    TRawMember unicode = Member("a?.txt", "p");
    unicode.centralExtra = UnicodePathExtra("a?.txt", "aé.txt");
    TRawZip().File(sjis, "s").Add(flagged).Add(unicode).Add(staleUnicode).Save(dir / "n.zip");
    EXPECT_EQ(ListNames(dir / "n.zip"), (std::vector<std::string>{utf8, utf8, "aé.txt", "old.txt"}));
}

// Without the UTF-8 flag a name is converted from CP932 only when it was made on DOS or Windows and
// the whole name reads in CP932 and converts back to the same bytes; every other name keeps its
// bytes, and no two names become one.
TEST(ZipListing, UnflaggedNamesThatAreNoCp932KeepTheirBytes) {
    struct Case {
        std::string stored;
        uint8_t host;
        std::string listed;
    } cases[] = {
        {"a\xFE", 3, "a\xFE"},
        {"a\xFF", 3, "a\xFF"},
        {"\x8F\x90\x88\x82\x85\x92", 3, "\x8F\x90\x88\x82\x85\x92"},  // CP866 from Unix: no CP932 guess
        {"\x95\x5C.txt", 0, "表.txt"},
        {"caf\x82", 0, "caf\x82"},  // CP437 é: a lead byte at the end is no CP932
        {"\x80\x81\x82\x83"
         "b",
         0,
         "\x80\x81\x82\x83"
         "b"},
    };
    TTempDir dir;
    TRawZip zip;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        TRawMember member = Member(c.stored, "x");
        member.host = c.host;
        zip.Add(member);
        expected.push_back(c.listed);
    }
    zip.Save(dir / "bytes.zip");
    EXPECT_EQ(ListNames(dir / "bytes.zip"), expected);
}

TEST(ZipListing, EmptyArchiveAndArchivesBehindStubs) {
    TTempDir dir;
    TRawZip().Save(dir / "empty.zip");
    int end = 0;
    EXPECT_EQ(ListNames(dir / "empty.zip", &end), std::vector<std::string>{});
    EXPECT_EQ(end, -1);
    EXPECT_TRUE(Dll().CheckArchive((dir / "empty.zip").c_str(), 1));
    // Offsets left as they were (a stub put in front) or not: the end record says where it starts.
    const std::string stub = "MZ" + std::string(3000, '\x90');
    TRawZip().File("in.txt", "x").Save(dir / "sfx.exe", stub);
    EXPECT_EQ(ListNames(dir / "sfx.exe"), std::vector<std::string>{"in.txt"});
    TRawZip().File("in.txt", "x").Save(dir / "junk.bin", std::string(3000, 'j'));
    EXPECT_EQ(ListNames(dir / "junk.bin"), std::vector<std::string>{"in.txt"});
    EXPECT_TRUE(Dll().CheckArchive((dir / "sfx.exe").c_str(), 24));
    EXPECT_TRUE(Dll().CheckArchive((dir / "junk.bin").c_str(), 16));
}

TEST(ZipListing, CheckArchiveModes) {
    TTempDir dir;
    TRawZip().File("a.txt", "alpha").Add(Member("b.txt", std::string(500, 'b'), true)).Save(dir / "ok.zip");
    for (int mode : {0, 1, 2, 16, 24})
        EXPECT_TRUE(Dll().CheckArchive((dir / "ok.zip").c_str(), mode)) << mode;
    // A member whose data does not match its CRC: the headers are fine, the data is not.
    TRawMember bad = Member("c.txt", "data");
    std::string bytes = TRawZip().Add(bad).Bytes();
    bytes[30 + 5] = 'X';  // inside the stored data
    WriteFile(dir / "crc.zip", bytes);
    EXPECT_TRUE(Dll().CheckArchive((dir / "crc.zip").c_str(), 1));
    EXPECT_FALSE(Dll().CheckArchive((dir / "crc.zip").c_str(), 2));
    WriteFile(dir / "text.txt", std::string(200, 't'));
    for (const char* path : {"text.txt", "missing.zip"})
        EXPECT_FALSE(Dll().CheckArchive((dir / path).c_str(), 24)) << path;
    EXPECT_EQ(Dll().OpenArchive(nullptr, dir / "text.txt", 0), nullptr);
}

// Damage that reads two ways, or no way: the archive is damaged, never half listed.
TEST(ZipListing, DamagedArchives) {
    TTempDir dir;
    const std::string whole = TRawZip().File("a.txt", "alpha").File("b.txt", "beta").Bytes();
    WriteFile(dir / "truncated.zip", whole.substr(0, whole.size() - 30));
    TRawMember renamed = Member("b.txt", "beta");
    renamed.localName = "../evil";
    TRawZip().File("a.txt", "alpha").Add(renamed).Save(dir / "renamed.zip");
    TRawMember resized = Member("b.txt", "beta");
    resized.declaredSize = 2;
    std::string resizedBytes = TRawZip().File("a.txt", "alpha").Add(resized).Bytes();
    // The local header says 4 bytes while the directory says 2.
    const size_t local = resizedBytes.find(std::string("PK\x03\x04", 4), 1);
    resizedBytes[local + 22] = 4;
    WriteFile(dir / "resized.zip", resizedBytes);
    // Two directory entries on one local header (as overlapping "zip bombs" are built).
    std::string twice = TRawZip().File("a.txt", "alpha").Bytes();
    const size_t entry = twice.find(std::string("PK\x01\x02", 4)),
                 end = twice.find(std::string("PK\x05\x06", 4));
    twice.insert(end, twice.substr(entry, end - entry));
    twice[end + (end - entry) + 8] = twice[end + (end - entry) + 10] = 2;  // entries
    twice[end + (end - entry) + 12] = char(2 * (end - entry));             // directory size
    WriteFile(dir / "twice.zip", twice);
    // Overlapping members: the local header of b.txt lies inside the stored data of a.txt, at
    // its start or further in (a.txt's data is b.txt's local record, then more bytes).
    const TRawMember inner = Member("b.txt", "beta");
    const std::string innerRecord = LocalRecord(inner);
    for (const auto& [file, before, after] :
         {std::tuple{"overlap.zip", "", ""}, std::tuple{"overlap-inside.zip", "head", "tail"}}) {
        TRawMember shared = inner;
        shared.headerAt = uint32_t(30 + 5 + std::string(before).size());
        TRawZip().File("a.txt", before + innerRecord + after).Add(shared).Save(dir / file);
    }
    struct TCase {
        const char* file;
        const char* why;  // in the text of the failure
    };
    for (const auto& c : {TCase{"truncated.zip", ""}, TCase{"renamed.zip", ""}, TCase{"resized.zip", ""},
                          TCase{"twice.zip", ""}, TCase{"overlap.zip", "a.txt overlaps b.txt"},
                          TCase{"overlap-inside.zip", "a.txt overlaps b.txt"}}) {
        int end = 0;
        const auto names = ListNames(dir / c.file, &end);
        EXPECT_EQ(end, kErrHeaderBroken) << c.file;
        EXPECT_FALSE(Dll().CheckArchive((dir / c.file).c_str(), 1)) << c.file;
        const TRun run = RunLine("-x \"" + dir / c.file + "\" \"" + dir / "out/\"");
        EXPECT_EQ(run.code, kErrHeaderBroken) << c.file << ": " << run.text;
        EXPECT_NE(run.text.find(c.why), std::string::npos) << c.file << ": " << run.text;
    }
}

TEST(ZipListing, CorpusNamesAndSizesAsBsdtarListsThem) {
    SKIP_WITHOUT_CORPUS();
    if (!OnPath("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
    struct TCase {
        const char* file;
        const char* charset;  // what bsdtar must be told for names without the UTF-8 flag
    };
    for (const auto& c :
         {TCase{"test_compat_zip_1.zip", ""}, TCase{"test_compat_zip_2.zip", ""},
          TCase{"test_compat_zip_3.zip", ""}, TCase{"test_compat_zip_4.zip", ""},
          TCase{"test_compat_zip_5.zip", ""}, TCase{"test_compat_zip_6.zip", ""},
          TCase{"test_compat_zip_8.zip", ""}, TCase{"test_read_format_zip_filename_utf8_jp.zip", ""},
          TCase{"test_read_format_zip_filename_cp932.zip", "CP932"}}) {
        const std::string path = CorpusFile(c.file);
        const std::string options = *c.charset ? std::string(" --options hdrcharset=") + c.charset : "";
        const auto tool = RunTool("LC_ALL=C.UTF-8 bsdtar" + options + " -tf " + Quote(path));
        ASSERT_EQ(tool.exitCode, 0) << c.file;
        std::vector<std::string> expected;
        std::istringstream lines(tool.out);
        for (std::string line; std::getline(lines, line);) expected.push_back(line);
        int end = 0;
        EXPECT_EQ(ListNames(path, &end), expected) << c.file;
        EXPECT_EQ(end, -1) << c.file;
        EXPECT_TRUE(Dll().CheckArchive(path.c_str(), 2)) << c.file;
    }
}

// The local headers hold placeholders ("xx"); the directory's Unicode path counts only where its
// CRC is that of the directory's own name (the fourth member), as unzip and 7-Zip read it. bsdtar
// reads the local headers' names instead.
TEST(ZipListing, UnicodePathsOfTheDirectoryBelongToItsNames) {
    SKIP_WITHOUT_CORPUS();
    int end = 0;
    const auto names = ListNames(CorpusFile("test_read_format_zip_7075_utf8_paths.zip"), &end);
    EXPECT_EQ(end, -1);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "File 1.txt");
    EXPECT_EQ(names[3], "File 4 - å.txt");
    EXPECT_TRUE(Dll().CheckArchive(CorpusFile("test_read_format_zip_7075_utf8_paths.zip").c_str(), 2));
}

TEST(ZipListing, ArchivesMadeBy7zz) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    TTempDir dir;
    ::mkdir((dir / "d").c_str(), 0755);
    WriteFile(dir / "d/日本語.txt", std::string(3000, 'j'));
    WriteFile(dir / "d/plain.txt", "plain");
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && 7zz a -tzip -bd -y s.zip d >/dev/null").exitCode, 0);
    auto names = ListNames(dir / "s.zip");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d/", "d/plain.txt", "d/日本語.txt"}));
    EXPECT_TRUE(Dll().CheckArchive((dir / "s.zip").c_str(), 2));
}

// An end record that claims far more entries, or a far larger directory, than the file holds: the
// archive is damaged, and nothing is allocated or walked for what is not there.
TEST(ZipListing, ADirectoryClaimingMoreThanTheFileHolds) {
    TTempDir dir;
    const std::string whole = TRawZip().File("a.txt", "hi").Bytes();
    auto patched = [&](size_t offsetInEnd, uint32_t value, int bytes) {
        std::string b = whole;
        const size_t end = b.size() - 22;
        for (int i = 0; i < bytes; ++i) b[end + offsetInEnd + size_t(i)] = char(value >> (8 * i));
        return b;
    };
    struct TCase {
        const char* label;
        std::string bytes;
    };
    const TCase cases[] = {
        {"65535 entries on this disk and in all", patched(8, 0xFFFFFFFF, 4)},
        {"a directory of 4 GiB", patched(12, 0xFFFFFFF0, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / "many.zip", c.bytes);
        const TRun run = RunLine("-x \"" + dir / "many.zip" + "\" \"" + dir / "out/\" ");
        EXPECT_EQ(run.code, kErrHeaderBroken) << run.text;
        int end = 0;
        EXPECT_TRUE(ListNames(dir / "many.zip", &end).empty());
    }
}

// A member whose stored name is empty is listed as it is; the member beside it reads.
TEST(ZipListing, AMemberWithAnEmptyName) {
    TTempDir dir;
    TRawZip().File("", "x").File("b.txt", "beta").Save(dir / "e.zip");
    int end = 0;
    EXPECT_EQ(ListNames(dir / "e.zip", &end), (std::vector<std::string>{"", "b.txt"}));
    EXPECT_EQ(end, -1);
    const TRun run = RunLine("-x \"" + dir / "e.zip" + "\" \"" + dir / "out/\" \"b.txt\"");
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/b.txt"), "beta");
}

// Zip64 records behind a stub (a program, or a shell script as in Python's test data), the offsets
// counting from the start of the archive (a stub copied in front) or of the file ("zip -A"), as
// unzip, 7zz and Python's zipfile read them. Info-ZIP's "zip -fz" leaves only the directory's offset
// to the Zip64 record: without the stub-aware start, libarchive read no member there and the test
// passed.
TEST(ZipListing, Zip64ArchivesBehindAStub) {
    TTempDir dir;
    const std::string program = "MZ" + std::string(3000, '\x90');
    const std::string script = "#!/bin/sh\necho hello\nexit 0\n";
    const std::string archive =
        TRawZip().Zip64().File("a.txt", "alpha").Add(Member("b.txt", std::string(900, 'b'), true)).Bytes();
    struct TCase {
        const char* file;
        std::string bytes;
    };
    std::vector<TCase> cases = {
        {"plain.zip", archive},
        {"program.exe", program + archive},
        {"script.bin", script + archive},
        {"adjusted.bin", script + TRawZip()
                                      .Zip64()
                                      .File("a.txt", "alpha")
                                      .Add(Member("b.txt", std::string(900, 'b'), true))
                                      .Bytes(uint32_t(script.size()))},
    };
    if (OnPath("zip")) {
        WriteFile(dir / "a.txt", "alpha");
        WriteFile(dir / "b.txt", std::string(900, 'b'));
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && zip -q -X -fz z.zip a.txt b.txt").exitCode, 0);
        cases.push_back({"zip-fz.bin", script + ReadFile(dir / "z.zip")});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        WriteFile(path, c.bytes);
        for (const auto& [dllName, dll] : ListingDlls()) {
            int end = 0;
            EXPECT_EQ(testsupport::ListDllNames(*dll, path, &end),
                      (std::vector<std::string>{"a.txt", "b.txt"}))
                << dllName;
            EXPECT_EQ(end, -1) << dllName;
        }
        EXPECT_TRUE(Dll().CheckArchive(path.c_str(), 2 | 16));  // every member's data, behind a stub
        const std::string out = dir / (std::string(c.file) + ".out");
        const TRun run = RunLine("-x \"" + path + "\" \"" + out + "/\"");
        EXPECT_EQ(run.code, 0) << run.text;
        EXPECT_EQ(ReadFile(out + "/b.txt"), std::string(900, 'b'));
    }
}

// An end record whose directory size is a few bytes off, the offset right: the members read with a
// warning, as unzip (for a size too small) and 7zz read them.
TEST(ZipListing, ADirectorySizeFieldAFewBytesOff) {
    TTempDir dir;
    const std::string whole = TRawZip().File("a.txt", "alpha").File("b.txt", "beta").Bytes();
    const size_t sizeField = whole.size() - 22 + 12;
    for (const int delta : {-4, -2, 2, 4}) {
        SCOPED_TRACE(delta);
        std::string bytes = whole;
        bytes[sizeField] = char(uint8_t(bytes[sizeField]) + delta);
        const std::string path = dir / "off.zip";
        WriteFile(path, bytes);
        for (const auto& [dllName, dll] : ListingDlls()) {
            int end = 0;
            EXPECT_EQ(testsupport::ListDllNames(*dll, path, &end),
                      (std::vector<std::string>{"a.txt", "b.txt"}))
                << dllName;
            EXPECT_EQ(end, -1) << dllName;
        }
        EXPECT_TRUE(Dll().CheckArchive(path.c_str(), 2));
        const TRun run = RunLine("-x -o \"" + path + "\" \"" + dir / "out/\"");
        EXPECT_EQ(run.code, 0) << run.text;
        EXPECT_NE(run.text.find("warning: the end record gives the central directory's size " +
                                std::to_string(delta) + " bytes off"),
                  std::string::npos)
            << run.text;
        EXPECT_EQ(ReadFile(dir / "out/b.txt"), "beta");
    }
}

namespace {

struct TTimes {
    std::optional<int64_t> write, access, creation;  // 100 ns since 1601, as the Ex entries give them
};

std::vector<TTimes> MemberTimes(const std::string& archive) {
    std::vector<TTimes> out;
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    if (!h) return out;
    TArcMemberInfo info{};
    for (int r = Dll().FindFirst(h, "*", info); r == 0; r = Dll().FindNext(h, info)) {
        TTimes t;
        FILETIME ft{};
        if (Dll().GetWriteTimeEx(h, ft)) t.write = int64_t(FileTimeToUInt64(ft));
        if (Dll().GetAccessTimeEx(h, ft)) t.access = int64_t(FileTimeToUInt64(ft));
        if (Dll().GetCreateTimeEx(h, ft)) t.creation = int64_t(FileTimeToUInt64(ft));
        out.push_back(t);
    }
    Dll().CloseArchive(h);
    return out;
}

constexpr int64_t kTicksTo1970 = 116444736000000000;
int64_t Ticks(int64_t unixSeconds, int64_t hundredNs = 0) {
    return kTicksTo1970 + unixSeconds * 10000000 + hundredNs;
}

std::string Le(uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
}

// NTFS's extra block (0x000a): reserved bytes, then tag 1 with three FILETIMEs.
std::string NtfsExtra(int64_t write, int64_t access, int64_t creation) {
    return Le(0x000a, 2) + Le(32, 2) + Le(0, 4) + Le(1, 2) + Le(24, 2) + Le(uint64_t(write), 8) +
           Le(uint64_t(access), 8) + Le(uint64_t(creation), 8);
}

// Info-ZIP's extended timestamp (0x5455): flags, then the flagged times as far as given.
std::string UtExtra(uint8_t flags, const std::vector<int64_t>& times) {
    std::string body(1, char(flags));
    for (int64_t t : times) body += Le(uint64_t(t), 4);
    return Le(0x5455, 2) + Le(body.size(), 2) + body;
}

}  // namespace

// The DOS time (2020-01-01 12:00 in the writer's zone) stands in only where no extra field holds
// the exact times: NTFS's (7-Zip, WinRAR, WinZip) or Info-ZIP's extended timestamp (the local
// header's has the access time, the directory's the modification time alone).
TEST(ZipListing, TimesOfTheExtraFields) {
    TTempDir dir;
    TRawMember ntfs = Member("ntfs.txt", "n");
    ntfs.host = 0;
    ntfs.centralExtra = NtfsExtra(Ticks(1600000001, 1234567), Ticks(1600000100), Ticks(1500000000, 5));
    TRawMember ut = Member("ut.txt", "u");
    ut.host = 3;
    ut.externalAttributes = 0100644u << 16;
    ut.localExtra = UtExtra(3, {1600000001, 1600000200});
    ut.centralExtra = UtExtra(3, {1600000001});
    TRawMember old = Member("1975.txt", "o");
    old.centralExtra = UtExtra(1, {165000001});
    TRawZip().Add(ntfs).Add(ut).Add(old).File("dos.txt", "d").Save(dir / "t.zip");
    const auto times = MemberTimes(dir / "t.zip");
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[0].write, Ticks(1600000001, 1234567));
    EXPECT_EQ(times[0].access, Ticks(1600000100));
    EXPECT_EQ(times[0].creation, Ticks(1500000000, 5));
    EXPECT_EQ(times[1].write, Ticks(1600000001));
    EXPECT_EQ(times[1].access, Ticks(1600000200));
    EXPECT_EQ(times[2].write, Ticks(165000001));
    // No access time stored: "not stored", not 1970.
    EXPECT_EQ(times[2].access, std::nullopt);
    EXPECT_EQ(times[3].access, std::nullopt);
    EXPECT_TRUE(times[3].write.has_value());
}
