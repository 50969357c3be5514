// The scripted archiver DLL that tests load through the real loading path. Every variant exports the
// common entry set under its prefix (some variants leave entries out) and these control functions,
// which the tests reach through GetProcAddress on the same module.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

#include <cstdint>
#include <string>
#include <vector>

struct DoubleMember {
    char name[arckit::kArchiverNameLength];
    arckit::DWORD size32;
    arckit::DWORD packed32;
    arckit::WORD ratio;
    arckit::WORD dosDate;
    arckit::WORD dosTime;
    char attribute[8];
    char mode[8];
    // Answers of the Ex entries for this member; hasEx = 0 makes them answer 0.
    int hasEx;
    arckit::FILETIME writeTime;
    arckit::FILETIME accessTime;
    arckit::FILETIME createTime;
    uint64_t size64;
    uint64_t packed64;
};

// One "wm_arcextract" message the command entry sends to the owner window before it returns.
struct DoubleProgress {
    arckit::WPARAM state;
    char sourceName[arckit::kArchiverNameLength];
    char destName[arckit::kArchiverNameLength];
};

extern "C" {
using DoubleResetProc = void (*)();
using DoubleAddMemberProc = void (*)(const DoubleMember*);
// entry: "Command", "OpenArchive" (0 gives a null handle), "FindFirst", "FindNext", "CheckArchive",
// "GetArchiveType", "ExtractMem", "SetOwnerWindowEx", "KillOwnerWindowEx".
using DoubleSetResultProc = void (*)(const char* entry, int result);
using DoubleSetTextProc = void (*)(const char* text);
using DoubleSetDataProc = void (*)(const void* data, arckit::DWORD size);
using DoubleSetWriteProc = void (*)(const char* path, const void* data, arckit::DWORD size);
using DoubleAddProgressProc = void (*)(const DoubleProgress*);
using DoubleCallLogProc = const char* (*)();
using DoubleProgressAnswersProc = const char* (*)();
}

// A test's handle on a loaded double.
class ArchiverDouble {
public:
    // Loads (again) the double of that file name through LoadLibrary, so its state is the one the
    // binding under test sees.
    explicit ArchiverDouble(const std::string& dllFileName);
    ~ArchiverDouble();
    ArchiverDouble(const ArchiverDouble&) = delete;
    ArchiverDouble& operator=(const ArchiverDouble&) = delete;

    void Reset();
    void AddMember(const DoubleMember& member);
    // A member with the given name and sizes, dated 2024-05-06 07:08:10 local time.
    static DoubleMember Member(const std::string& name, arckit::DWORD size = 100, arckit::DWORD packed = 50);
    void SetResult(const std::string& entry, int result);
    // Text the command entry writes into the output buffer (cut to its size).
    void SetOutputText(const std::string& text);
    // What ExtractMem copies into the caller's buffer.
    void SetMemoryData(const std::string& data);
    // A file the command entry writes before it returns (as if it had extracted it).
    void SetWriteOnCommand(const std::string& path, const std::string& content);
    void AddProgress(arckit::WPARAM state, const std::string& source, const std::string& dest);
    // One line per entry call, e.g. "OpenArchive(/abs/a.lzh,0x0)".
    std::string CallLog() const;
    bool Called(const std::string& entryPrefix) const;
    // Answers of the owner window to the progress messages, e.g. "0,0,1".
    std::string ProgressAnswers() const;

private:
    arckit::HMODULE module_ = nullptr;
    template <typename Proc>
    Proc Control(const char* name) const;
};

// Directory of a variant in the build tree (set by CMake).
std::string DoubleDirectory(const std::string& variant);

// Points the DLL search at the directories for the time it lives (emptied again afterwards).
class ScopedSearchDirs {
public:
    explicit ScopedSearchDirs(std::vector<std::string> dirs);
    ~ScopedSearchDirs();
    ScopedSearchDirs(const ScopedSearchDirs&) = delete;
    ScopedSearchDirs& operator=(const ScopedSearchDirs&) = delete;
};

// One test's double: the search points at the variant's directory, then the double is loaded.
class ScopedArchiverDouble : private ScopedSearchDirs, public ArchiverDouble {
public:
    ScopedArchiverDouble(const std::string& variant, const std::string& dllFileName)
        : ScopedSearchDirs({DoubleDirectory(variant)}), ArchiverDouble(dllFileName) {}
};
