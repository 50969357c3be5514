// The times ZIP32J.DLL writes: exact seconds and dates before 1980 (the DOS time holds neither),
// as our UNZIP32.DLL, unzip, 7zz and bsdtar read them back.
#include <arckit/core/ArchiverDll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "OurDll.h"
#include "ZipWriteKit.h"

using namespace arckit;

namespace zipwrite {
namespace {

int64_t Mtime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
}

TEST(ZipExactTimes, OddSecondsAndDatesBefore1980ReadBackEverywhere) {
    TTempDir dir{"ziptimes"};
    MakeDir(dir / "base");
    const struct {
        const char* name;
        int64_t mtime;
    } files[] = {{"odd.txt", 1600000001}, {"1975.txt", 165000001}, {"now.txt", 1700000000}};
    std::string names;
    for (const auto& f : files) {
        WriteFile(dir / ("base/" + std::string(f.name)), f.name);
        SetMtime(dir / ("base/" + std::string(f.name)), f.mtime);
        names += " \"" + std::string(f.name) + "\"";
    }
    const std::string archive = dir / "t.zip";
    const TRun created = RunZip32j("\"" + archive + "\" \"" + dir / "base/\"" + names);
    ASSERT_EQ(created.code, 0) << created.text;
    ASSERT_EQ(OutsideReadersRefusal(archive), "");

    // Our own reader, through the handle entries.
    // Bound once for the process, as the library keeps a DLL.
    static TArchiverDll& unzip32 = testsupport::BindOurDll("ZIP 形式書庫", "UNZIP32.DLL", "UnZip");
    HARC h = unzip32.OpenArchive(nullptr, archive, 0);
    ASSERT_NE(h, nullptr);
    TArcMemberInfo info{};
    size_t i = 0;
    for (int r = unzip32.FindFirst(h, "*", info); r == 0; r = unzip32.FindNext(h, info), ++i) {
        ASSERT_LT(i, std::size(files));
        FILETIME ft{};
        ASSERT_TRUE(unzip32.GetWriteTimeEx(h, ft));
        EXPECT_EQ(int64_t(FileTimeToUInt64(ft)), 116444736000000000 + files[i].mtime * 10000000)
            << files[i].name;
        EXPECT_TRUE(unzip32.GetAccessTimeEx(h, ft)) << files[i].name;  // the local header has it
    }
    unzip32.CloseArchive(h);
    EXPECT_EQ(i, std::size(files));

    // Each outside reader sets the times it reads on the files it extracts.
    const struct {
        const char* tool;
        const char* command;
    } readers[] = {{"unzip", "unzip -q -o %a -d %d"},
                   {"7zz", "7zz x -bd -y -o%d %a >/dev/null"},
                   {"bsdtar", "mkdir -p %d && bsdtar -xf %a -C %d"}};
    for (const auto& reader : readers) {
        std::string line = reader.command;
        const std::string out = dir / reader.tool;
        for (size_t at; (at = line.find("%a")) != std::string::npos;) line.replace(at, 2, Quote(archive));
        for (size_t at; (at = line.find("%d")) != std::string::npos;) line.replace(at, 2, Quote(out));
        ASSERT_EQ(RunTool("TZ=America/New_York " + line).exitCode, 0) << line;
        for (const auto& f : files)
            EXPECT_EQ(Mtime(out + "/" + f.name), f.mtime) << reader.tool << " " << f.name;
    }
    // bsdtar's listing shows the exact time too (to the minute, in the zone given).
    const auto listed = RunTool("TZ=UTC bsdtar -tvf " + Quote(archive));
    EXPECT_NE(listed.out.find("1975"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace zipwrite
