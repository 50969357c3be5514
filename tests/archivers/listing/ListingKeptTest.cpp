// The listing a DLL keeps for the next handle on the same file (a viewer lists each archive twice)
// is never served once the file has changed, in any format that keeps one: rewritten in place or
// replaced by a rename, to the same size and modification time.
#include <arckit/core/ArchiverDll.h>
#include <arckit/platform/DynamicLibrary.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LzhBytes.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

using namespace arckit;

using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

constexpr time_t kOldTime = 1700000000;

void SetWriteTime(const std::string& path) {
    const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The archive of two members of equal content named names[0] and names[1], made by the format's
// own tool from files of a fixed time (so that two name sets of one length give one size).
using TMaker = std::function<std::string(const TTempDir& dir, const std::vector<std::string>& names)>;

std::string FromTool(const TTempDir& dir, const std::vector<std::string>& names, const std::string& output,
                     const std::string& command) {
    const std::string source = dir / ("src-" + names[0]);
    mkdir(source.c_str(), 0755);
    std::string quoted;
    for (const std::string& name : names) {
        WriteFile(source + "/" + name, "the same content\n");
        SetWriteTime(source + "/" + name);
        quoted += " " + Quote(name);
    }
    const std::string archive = source + "/" + output;
    const auto run = RunTool("cd " + Quote(source) + " && " + command + " " + Quote(output) + quoted);
    EXPECT_EQ(run.exitCode, 0) << command;
    return ReadFile(archive);
}

struct TFormatCase {
    const char* label;
    const char* dll;
    const char* prefix;
    const char* extension;
    TMaker make;
};

const std::vector<TFormatCase>& FormatCases() {
    static const std::vector<TFormatCase> cases = {
        {"LZH", "UNLHA32.DLL", "Unlha", ".lzh",
         [](const TTempDir&, const std::vector<std::string>& names) {
             lzhbytes::TRawLzh lzh;
             for (const std::string& name : names) lzh.Level2(name, "the same content\n");
             return lzh.Bytes();
         }},
        {"ZIP", "UNZIP32.DLL", "UnZip", ".zip",
         [](const TTempDir& dir, const std::vector<std::string>& names) {
             return FromTool(dir, names, "out.zip", "zip -q -X");
         }},
        {"7z", "7-zip32.dll", "SevenZip", ".7z",
         [](const TTempDir& dir, const std::vector<std::string>& names) {
             return FromTool(dir, names, "out.7z", "7zz a -bd -bso0 -mhc=off -mtc=off -mta=off");
         }},
        {"CAB", "CAB32.DLL", "Cab", ".cab",
         [](const TTempDir& dir, const std::vector<std::string>& names) {
             return FromTool(dir, names, "out.cab", "gcab -c");
         }},
        {"TAR", "TAR32.DLL", "Tar", ".tar",
         [](const TTempDir& dir, const std::vector<std::string>& names) {
             return FromTool(dir, names, "out.tar", "tar --format=ustar --owner=0 --group=0 -cf");
         }},
    };
    return cases;
}

TArchiverDll& Dll(const TFormatCase& c) {
    static std::map<std::string, std::unique_ptr<TArchiverDll>> bindings;
    auto& binding = bindings[c.dll];
    if (!binding) {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        binding = std::make_unique<TArchiverDll>(c.label, c.dll, c.prefix);
    }
    return *binding;
}

std::vector<std::string> Names(const TFormatCase& c, const std::string& archive) {
    std::vector<std::string> names;
    HARC h = Dll(c).OpenArchive(nullptr, archive, 0);
    if (!h) return names;
    TArcMemberInfo info{};
    for (int r = Dll(c).FindFirst(h, "*", info); r == 0; r = Dll(c).FindNext(h, info))
        names.push_back(info.Info.szFileName);
    Dll(c).CloseArchive(h);
    return names;
}

}  // namespace

TEST(ListingKept, ACachedListingIsNeverServedOnceTheFileChanged) {
    const std::vector<std::string> oldNames{"old-1.txt", "old-2.txt"}, newNames{"new-1.txt", "new-2.txt"};
    struct TArchive {
        const TFormatCase* format;
        bool byRename;  // replaced by another file (a new inode), else rewritten in place (a new change time)
        std::string path, before, after;
    };
    TTempDir dir;
    std::vector<TArchive> archives;
    for (const TFormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.label);
        const std::string before = c.make(dir, oldNames), after = c.make(dir, newNames);
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(after.size(), before.size()) << "the change must keep the size";
        for (bool byRename : {false, true}) {
            const std::string path = dir / (std::string(byRename ? "renamed" : "in-place") + c.extension);
            WriteFile(path, before);
            SetWriteTime(path);
            archives.push_back({&c, byRename, path, before, after});
        }
    }
    // Only a file left alone for a few seconds has its listing kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    for (const TArchive& a : archives) {
        SCOPED_TRACE(a.path);
        ASSERT_EQ(Names(*a.format, a.path), oldNames);
        ASSERT_EQ(Names(*a.format, a.path), oldNames);  // the kept listing is the file's
    }
    for (const TArchive& a : archives) {
        if (a.byRename) {
            WriteFile(a.path + ".new", a.after);
            SetWriteTime(a.path + ".new");
            ASSERT_EQ(std::rename((a.path + ".new").c_str(), a.path.c_str()), 0);
        } else {
            WriteFile(a.path, a.after);
            SetWriteTime(a.path);
        }
    }
    for (const TArchive& a : archives) {
        SCOPED_TRACE(a.path);
        EXPECT_EQ(Names(*a.format, a.path), newNames);
    }
}
