// Creating and changing archives: what the headers say, the order of members after an update,
// the stub and the junk, refused names, aborts and sources that change under the writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>

#include "LzhTestKit.h"

namespace {

using namespace lzhkit;
using namespace arc::lzh;

// Both slots, access and modification, get the same time. ASSERT_EQ returns only from this helper,
// so after a failure the calling test runs on with the failure recorded.
void SetTimes(const std::string& path, int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The mask drops the file type bits, so the result compares directly with a chmod value such as
// 0604. A failed stat gives 0, which looks the same as a file with no permission bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Keeps the order in which the members were read, so a comparison with a list checks the order as
// well as the names.
std::vector<std::string> Names(const TReadResult& r) {
    std::vector<std::string> names;
    for (const auto& m : r.members) names.push_back(m.member.name);
    return names;
}

// Each test gets a new fixture and with it a new directory. Sources and archive share that
// directory, so comparing dir_.List() before and after a call shows whatever the writer left
// beside the archive.
class ArclzhWriter : public ::testing::Test {
protected:
    // The file is written at once, so a dir_.List() snapshot has to be taken after the last
    // Source() call, or the source itself would count as a leftover. The name becomes part of a
    // file name and must hold no slash.
    std::string Source(const std::string& name, const std::string& content) {
        const std::string path = dir_ / ("src-" + name);
        WriteFile(path, content);
        return path;
    }
    std::string ArchivePath() const { return dir_ / "test.lzh"; }

    TTempDir dir_;
};

TEST_F(ArclzhWriter, CreateStoresContentsMethodsAndMetadata) {
    const std::string text = SampleText(50000, 1);
    const std::string noise = RandomBytes(20000, 2);
    const std::string textPath = Source("text", text);
    // Contents go in before the chmod to 0444 below; written afterwards, the file would refuse an
    // ordinary user.
    const std::string readOnly = Source("ro", "read only");
    ::chmod(textPath.c_str(), 0640);
    ::chmod(readOnly.c_str(), 0444);
    // Set after the contents, since writing moves the modification time. The nanoseconds are a
    // multiple of 100, so even a field that counts in 100 ns steps can return them exactly.
    SetTimes(textPath, 1600000000, 123456700);
    std::filesystem::create_directory(dir_ / "folder");
    ::chmod((dir_ / "folder").c_str(), 0750);
    // An entry created inside the folder would move this time again. The later Source() calls
    // write beside it, into dir_, so 1500000000 stands until the archive is made.
    SetTimes(dir_ / "folder", 1500000000, 0);

    // Each entry is the name in the archive, the source path and whether it is a directory. "docs"
    // is given without a slash and "new/" with one and without a source; both come back ending in
    // a slash.
    const std::vector<TNewMember> members{
        {"docs", dir_ / "folder", true},
        {"docs/text.txt", textPath, false},
        {"docs/empty", Source("empty", ""), false},
        {"noise.bin", Source("noise", noise), false},
        {"ro.txt", readOnly, false},
        {"new/", "", true},
    };
    TWriteReport report;
    ASSERT_TRUE(CreateArchive(ArchivePath(), members, {}, &report).Ok());

    const TReadResult read = ReadArchiveFile(ArchivePath());
    ASSERT_TRUE(read.status.Ok()) << read.status.Message();
    EXPECT_EQ(Names(read), (std::vector<std::string>{"docs/", "docs/text.txt", "docs/empty", "noise.bin",
                                                     "ro.txt", "new/"}));
    ASSERT_EQ(read.members.size(), 6u);
    // Indexed like the members above. Only the text is worth packing: the directories carry no
    // data, and the empty file, the noise and the nine bytes of "read only" are stored.
    const std::vector<std::string> methods{"-lhd-", "-lh5-", "-lh0-", "-lh0-", "-lh0-", "-lhd-"};
    const std::vector<std::string> contents{"", text, "", noise, "read only", ""};
    for (size_t i = 0; i < 6; ++i) {
        const TLzhMember& m = read.members[i].member;
        EXPECT_EQ(m.method, methods[i]) << m.name;
        EXPECT_TRUE(read.members[i].decodeStatus.Ok()) << m.name;
        EXPECT_TRUE(read.members[i].data == contents[i]) << m.name;
        EXPECT_EQ(m.headerLevel, 2) << m.name;
        EXPECT_EQ(m.osId, kOsUnix) << m.name;
        EXPECT_TRUE(m.hasUnixMode) << m.name;
        ASSERT_EQ(report.members[i].method, methods[i]);
        // The report is checked against what the reader finds in the finished file, so the two
        // can't drift apart.
        EXPECT_EQ(report.members[i].packedSize, m.packedSize);
        EXPECT_EQ(report.members[i].crc, m.crc);
        EXPECT_EQ(report.members[i].action, TMemberAction::Add);
    }
    const TLzhMember& folder = read.members[0].member;
    EXPECT_TRUE(folder.isDirectory);
    // Only the permission bits are compared here; the text file below is compared whole, where
    // 0100640 is the regular file type 0100000 plus 0640.
    EXPECT_EQ(folder.unixMode & 0777, 0750);
    EXPECT_EQ(folder.modificationTime.seconds, 1500000000);
    // 0x10 is the DOS directory attribute, set beside the Unix mode.
    EXPECT_NE(folder.dosAttributes & 0x10, 0);
    const TLzhMember& textMember = read.members[1].member;
    EXPECT_LT(textMember.packedSize, text.size() / 2);
    EXPECT_EQ(textMember.unixMode, 0100640);
    EXPECT_EQ(textMember.modificationTime.seconds, 1600000000);
    EXPECT_EQ(textMember.modificationTime.nanoseconds, 123456700u);
    EXPECT_EQ(read.members[4].member.dosAttributes & 0x01, 0x01);  // read-only
    EXPECT_EQ(read.members[3].member.packedSize, noise.size());    // incompressible: stored
}

TEST_F(ArclzhWriter, WithoutCompressionEverythingIsStored) {
    TWriteOptions options;
    // Ten thousand equal bytes would pack very well, so -lh0- below can only come from this
    // option.
    options.compress = false;
    ASSERT_TRUE(
        CreateArchive(ArchivePath(), {{"a", Source("a", std::string(10000, 'a')), false}}, options).Ok());
    const TReadResult read = ReadArchiveFile(ArchivePath());
    ASSERT_EQ(read.members.size(), 1u);
    EXPECT_EQ(read.members[0].member.method, "-lh0-");
    EXPECT_EQ(read.members[0].data, std::string(10000, 'a'));
}

TEST_F(ArclzhWriter, StoredNameEncodings) {
    // In CP932 the character 表 is the bytes 95 5C, and 5C alone is a backslash. Code that looked
    // for separators byte by byte would cut dir表/表.txt in the middle of a character.
    const struct {
        const char* name;
        TStoredNameEncoding encoding;
        uint8_t osId;
        // The encoding the reader took the name from, which need not be the one asked for: the
        // Korean name is written with Cp932 and read back from UTF-16.
        TNameEncoding readAs;
        std::string rawName;  // empty: not checked
    } cases[] = {
        {"dir表/表.txt", TStoredNameEncoding::Default, kOsUnix, TNameEncoding::Utf8, "dir表/表.txt"},
        {"plain/ascii.txt", TStoredNameEncoding::Default, kOsUnix, TNameEncoding::Utf8, "plain/ascii.txt"},
        {"dir表/表.txt", TStoredNameEncoding::Cp932, kOsMsDos, TNameEncoding::Cp932,
         "dir\x95\x5C/\x95\x5C.txt"},
        // No CP932 form: "_" in 0x01/0x02, the true name in UTF-16.
        {"한글/emoji😀.txt", TStoredNameEncoding::Cp932, kOsMsDos, TNameEncoding::Utf16, ""},
        {"Ünïcödé.txt", TStoredNameEncoding::Utf8, kOsUnix, TNameEncoding::Utf8, "Ünïcödé.txt"},
    };
    // Every case writes to the same path, so from the second one on CreateArchive meets the
    // archive of the case before. Finding exactly one member shows that it was replaced and not
    // added to.
    for (const auto& c : cases) {
        TWriteOptions options;
        options.nameEncoding = c.encoding;
        ASSERT_TRUE(CreateArchive(ArchivePath(), {{c.name, Source("n", "name test"), false}}, options).Ok())
            << c.name;
        const TReadResult read = ReadArchiveFile(ArchivePath());
        ASSERT_EQ(read.members.size(), 1u) << c.name;
        const TLzhMember& m = read.members[0].member;
        // Whatever form was stored, the reader must hand back the UTF-8 name that was given.
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.osId, c.osId) << c.name;
        EXPECT_EQ(m.nameEncoding, c.readAs) << c.name;
        if (!c.rawName.empty()) {
            EXPECT_EQ(m.rawName, c.rawName) << c.name;
        }
    }
}

TEST_F(ArclzhWriter, RefusedNamesAreErrorsAndLeaveNothingBehind) {
    const std::string source = Source("x", "x");
    // The name with a NUL is built with its length of 3; from a plain literal it would end at the
    // NUL and become "a", a valid name. The last one is not valid UTF-8.
    const std::string names[] = {"",       "/",           "..",   "a/../b", "./a",
                                 ".",      "/etc/pw",     "a//b", "a\\b",   std::string("a\0b", 3),
                                 "dir/..", "\xFF\xFE.txt"};
    const auto before = dir_.List();
    for (const auto& name : names) {
        const TLzhStatus st = CreateArchive(ArchivePath(), {{name, source, false}});
        EXPECT_EQ(st.Code(), TLzhErrorCode::InvalidName) << name;
        EXPECT_FALSE(st.Message().empty());
    }
    // One look after the loop is enough, as a file left by one of the names would still be lying
    // here.
    EXPECT_EQ(dir_.List(), before);

    // Either entry would be accepted alone; it is the second use of the name that is refused.
    const TLzhStatus twice = CreateArchive(ArchivePath(), {{"same", source, false}, {"same", source, false}});
    EXPECT_EQ(twice.Code(), TLzhErrorCode::InvalidName);
    EXPECT_EQ(dir_.List(), before);
}

// [stub] a b/ c d [end] [junk]: keep drops c, replaces a and b/, adds e and f.
TEST_F(ArclzhWriter, UpdateKeepsPlacesStubAndRawBytesAndDropsJunk) {
    // The stub is 2 + 4000 = 4002 bytes long, which is where the first member's header must be
    // found again after the update.
    const std::string stub = "MZ" + std::string(4000, '\x90');
    const std::string memberC = StoredMember("c", "old c");
    const std::string memberD = StoredMember("sub/d", "old d");
    // The directory is built by hand: an empty file name in extension 0x01 and the path in 0x02,
    // where LHA uses the byte FF as separator. It reads as "b/".
    THeaderFields folder;
    folder.method = "-lhd-";
    folder.osId = 'U';
    folder.exts = {{0x01, ""}, {0x02, "b\xFF"}};
    // '\0' is added as a char and so appends the end mark; as a string literal "\0" it would
    // append nothing.
    const std::string archive =
        stub + StoredMember("a", "old a") + Level2(folder) + memberC + memberD + '\0' + "JUNK JUNK";
    WriteFile(ArchivePath(), archive);
    ::chmod(ArchivePath().c_str(), 0604);

    TArchiveUpdate update;
    // The old "a" and "b/" pass this filter too. They are replaced because update.add holds the
    // same names, not because they are dropped here.
    update.keep = [](const TLzhMember& m) { return m.name != "c"; };
    // The order here differs from the result on purpose: "a" and "b" take the places of the old
    // members, while "e" and "c2" have no namesake and go to the end in this order. "b" matches
    // "b/" without its slash, and "c2" must not be taken for the dropped "c".
    update.add = {{"e", Source("e", "new e"), false},
                  {"a", Source("a", "new a"), false},
                  {"b", "", true},
                  {"c2", Source("c2", SampleText(3000, 3)), false}};
    TWriteReport report;
    ASSERT_TRUE(UpdateArchive(ArchivePath(), update, {}, &report).Ok());

    const std::string bytes = ReadFile(ArchivePath());
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    // The search is for the whole member, header included, so a header written anew with other
    // bytes would fail here.
    EXPECT_NE(bytes.find(memberD), std::string::npos) << "a kept member is copied as it was";
    EXPECT_EQ(bytes.find("JUNK"), std::string::npos);
    // With the junk gone, the end mark is the last byte of the file.
    EXPECT_EQ(bytes.back(), '\0');
    // A newly created file would hardly get 0604 by itself, so finding it shows that the mode was
    // carried over from the old archive.
    EXPECT_EQ(ModeOf(ArchivePath()), 0604u);

    const TReadResult read = ReadArchiveFile(ArchivePath());
    ASSERT_TRUE(read.status.Ok()) << read.status.Message();
    EXPECT_EQ(Names(read), (std::vector<std::string>{"a", "b/", "sub/d", "e", "c2"}));
    ASSERT_EQ(read.members.size(), 5u);
    EXPECT_EQ(read.members[0].data, "new a");
    EXPECT_EQ(read.members[2].data, "old d");
    EXPECT_EQ(read.members[3].data, "new e");
    EXPECT_EQ(read.members[4].data, SampleText(3000, 3));
    EXPECT_EQ(read.members[0].member.headerOffset, stub.size());

    ASSERT_EQ(report.members.size(), 5u);
    // The report follows the order of the new archive, not that of update.add, and the dropped "c"
    // has no entry in it.
    const TMemberAction actions[] = {TMemberAction::Replace, TMemberAction::Replace, TMemberAction::Copy,
                                     TMemberAction::Add, TMemberAction::Add};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(report.members[i].action, actions[i]) << report.members[i].name;

    // A second opinion from an independent reader, asked only where the tool is installed.
    if (OnPath("lhasa")) {
        EXPECT_EQ(RunTool("lhasa t " + Quote(ArchivePath())).exitCode, 0);
    }
}

TEST_F(ArclzhWriter, AFailedUpdateLeavesTheArchiveAsItWas) {
    const std::string archive = StoredMember("a", "old a") + StoredMember("b", "old b") + '\0';
    struct TFailure {
        const char* what;
        std::string archiveBytes;
        TArchiveUpdate update;
        TWriteOptions options;
        TLzhErrorCode code;
    };
    // Every Source() call runs while this list is built, so the sources exist before the loop
    // takes its first directory snapshot.
    std::vector<TFailure> failures;
    // The update's first braces leave keep empty, the second fill add. The same form is used in
    // the cases below.
    failures.push_back({"refused new name",
                        archive,
                        {{}, {{"../x", Source("x", "x"), false}}},
                        {},
                        TLzhErrorCode::InvalidName});
    failures.push_back(
        {"missing source", archive, {{}, {{"x", dir_ / "no such file", false}}}, {}, TLzhErrorCode::Io});
    // The archive ends in "old b" and the end mark, six bytes. Without the last five only the "o"
    // is left, so the data of b is shorter than its header says.
    failures.push_back({"damaged archive",
                        archive.substr(0, archive.size() - 5),
                        {{}, {{"x", Source("x", "x"), false}}},
                        {},
                        TLzhErrorCode::Truncated});
    TWriteOptions aborting;
    // "b" is an old member, so the abort comes while existing members are being carried over,
    // before the new "z" has its turn. It also needs progress to be reported for members that are
    // only copied.
    aborting.progress = [](const TProgressInfo& info) {
        return info.name == "b" ? TProgressAnswer::Abort : TProgressAnswer::Continue;
    };
    failures.push_back(
        {"aborted", archive, {{}, {{"z", Source("z", "z"), false}}}, aborting, TLzhErrorCode::Aborted});
    for (const auto& f : failures) {
        // Written anew for each case and before the snapshot, so that the archive itself belongs
        // to the expected listing.
        WriteFile(ArchivePath(), f.archiveBytes);
        const auto before = dir_.List();
        const TLzhStatus st = UpdateArchive(ArchivePath(), f.update, f.options);
        EXPECT_EQ(st.Code(), f.code) << f.what << ": " << st.Message();
        EXPECT_EQ(ReadFile(ArchivePath()), f.archiveBytes) << f.what;
        EXPECT_EQ(dir_.List(), before) << f.what << ": a temporary file was left";
    }
}

TEST_F(ArclzhWriter, ProgressBeginsDataAndEndsEveryMember) {
    const std::string big = SampleText(3u << 20, 4);
    std::vector<std::pair<TProgressStage, std::string>> seen;
    uint64_t lastData = 0;
    TWriteOptions options;
    options.progress = [&](const TProgressInfo& info) {
        seen.emplace_back(info.stage, std::string(info.name));
        if (info.stage == TProgressStage::Data) lastData = info.bytesDone;
        return TProgressAnswer::Continue;
    };
    ASSERT_TRUE(
        CreateArchive(ArchivePath(), {{"big", Source("big", big), false}, {"d", "", true}}, options).Ok());
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), std::make_pair(TProgressStage::Begin, std::string("big")));
    size_t data = 0;
    // The comparison counts as 0 or 1, so this adds up the Data calls.
    for (const auto& s : seen) data += s.first == TProgressStage::Data;
    // Only a lower bound, so that the step between two calls can change without breaking the test.
    EXPECT_GE(data, 2u);
    EXPECT_LE(lastData, big.size());
    // Begin directly before End shows that a directory gets no Data call; its name is reported
    // with the slash already added.
    EXPECT_EQ(seen[seen.size() - 2], std::make_pair(TProgressStage::Begin, std::string("d/")));
    EXPECT_EQ(seen.back(), std::make_pair(TProgressStage::End, std::string("d/")));

    // An abort in the middle of a new archive leaves no file at all.
    std::filesystem::remove(ArchivePath());
    // Taken after the finished archive has been removed, otherwise its absence after the abort
    // would look like a difference.
    const auto before = dir_.List();
    options.progress = [](const TProgressInfo& info) {
        return info.stage == TProgressStage::Data ? TProgressAnswer::Abort : TProgressAnswer::Continue;
    };
    EXPECT_EQ(CreateArchive(ArchivePath(), {{"big", dir_ / "src-big", false}}, options).Code(),
              TLzhErrorCode::Aborted);
    EXPECT_EQ(dir_.List(), before);
}

// Noise that the encoder only finds incompressible at its end is read a second time to be stored;
// a byte changed in between (here from the progress callback, after the first MiB) must not end
// in a header whose CRC belongs to other data.
TEST_F(ArclzhWriter, ASourceThatChangesBetweenThePassesIsRefused) {
    // 1.5 MiB puts the first Data call, after one MiB, inside the first pass, with half a MiB
    // still to be read.
    const std::string noise = RandomBytes(1536 * 1024, 5);
    const std::string path = Source("noise", noise);
    TWriteOptions options;
    bool changed = false;
    options.progress = [&](const TProgressInfo& info) {
        // The flag limits the change to a single one; without it a later Data call would write to
        // the source again.
        if (info.stage == TProgressStage::Data && !changed) {
            changed = true;
            std::string altered = noise;
            // Flipping one bit is sure to give another byte. Byte 0 has already been read by the
            // first pass at this point, so only the second pass can see the new value.
            altered[0] = char(altered[0] ^ 1);
            // Opened without O_TRUNC, so the length stays the same and can't give the change away.
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd >= 0) {
                EXPECT_EQ(::pwrite(fd, altered.data(), 1, 0), 1);
                ::close(fd);
            }
        }
        return TProgressAnswer::Continue;
    };
    const auto before = dir_.List();
    const TLzhStatus st = CreateArchive(ArchivePath(), {{"noise", path, false}}, options);
    ASSERT_TRUE(changed) << "no Data progress during the first pass";
    EXPECT_EQ(st.Code(), TLzhErrorCode::SourceChanged) << st.Message();
    EXPECT_EQ(dir_.List(), before);

    // Unchanged, the same file is simply stored.
    changed = true;
    // The file still holds the flipped bit from the run above. That doesn't matter, as only a
    // change during the run is refused; with the flag already set the callback leaves the source
    // alone.
    ASSERT_TRUE(CreateArchive(ArchivePath(), {{"noise", path, false}}, options).Ok());
    const TReadResult read = ReadArchiveFile(ArchivePath());
    ASSERT_EQ(read.members.size(), 1u);
    EXPECT_EQ(read.members[0].member.method, "-lh0-");
    EXPECT_TRUE(read.members[0].decodeStatus.Ok());
}

}  // namespace
