#include "ArchiverDoubleControl.h"

#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/FileTime.h>

#include <cstring>
#include <stdexcept>

using namespace arckit;

ArchiverDouble::ArchiverDouble(const std::string& dllFileName) : module_(LoadLibrary(dllFileName)) {
    if (!module_)
        throw std::runtime_error("test double not found: " + dllFileName + " (" + LastLoadError() + ")");
    // A module that is already loaded keeps its state, so a second double on the same DLL would
    // otherwise start with the old script and log.
    Reset();
}

ArchiverDouble::~ArchiverDouble() {
    // Gives back this object's reference; the module stays loaded while others hold theirs.
    if (module_) FreeLibrary(module_);
}

template <typename Proc>
Proc ArchiverDouble::Control(const char* name) const {
    auto proc = reinterpret_cast<Proc>(GetProcAddress(module_, name));
    if (!proc) throw std::runtime_error(std::string("test double lacks ") + name);
    return proc;
}

void ArchiverDouble::Reset() { Control<DoubleResetProc>("DoubleReset")(); }
void ArchiverDouble::AddMember(const DoubleMember& m) { Control<DoubleAddMemberProc>("DoubleAddMember")(&m); }
void ArchiverDouble::SetResult(const std::string& entry, int result) {
    Control<DoubleSetResultProc>("DoubleSetResult")(entry.c_str(), result);
}
void ArchiverDouble::SetOutputText(const std::string& text) {
    Control<DoubleSetTextProc>("DoubleSetOutput")(text.c_str());
}
void ArchiverDouble::SetMemoryData(const std::string& data) {
    Control<DoubleSetDataProc>("DoubleSetMemoryData")(data.data(), DWORD(data.size()));
}
void ArchiverDouble::SetWriteOnCommand(const std::string& path, const std::string& content) {
    Control<DoubleSetWriteProc>("DoubleSetWriteOnCommand")(path.c_str(), content.data(),
                                                           DWORD(content.size()));
}
void ArchiverDouble::AddProgress(WPARAM state, const std::string& source, const std::string& dest) {
    DoubleProgress p{};
    p.state = state;
    // The struct starts zeroed and the last byte is left alone, so a name that is too long is cut
    // but still terminated.
    std::strncpy(p.sourceName, source.c_str(), sizeof p.sourceName - 1);
    std::strncpy(p.destName, dest.c_str(), sizeof p.destName - 1);
    Control<DoubleAddProgressProc>("DoubleAddProgress")(&p);
}
std::string ArchiverDouble::CallLog() const { return Control<DoubleCallLogProc>("DoubleCallLog")(); }
bool ArchiverDouble::Called(const std::string& entryPrefix) const {
    // The added newline ties the match to the start of a line: "Command(" is not found in
    // "PackCommand(".
    const std::string log = "\n" + CallLog();
    return log.find("\n" + entryPrefix) != std::string::npos;
}
std::string ArchiverDouble::ProgressAnswers() const {
    return Control<DoubleProgressAnswersProc>("DoubleProgressAnswers")();
}

DoubleMember ArchiverDouble::Member(const std::string& name, DWORD size, DWORD packed) {
    DoubleMember m{};
    std::strncpy(m.name, name.c_str(), sizeof m.name - 1);
    m.size32 = size;
    m.packed32 = packed;
    // Per mille: 50 of 100 gives 500. The product is formed in 64 bits so that it cannot overflow,
    // and size 0 avoids the division.
    m.ratio = size ? WORD(uint64_t(packed) * 1000 / size) : 0;
    // The DOS date holds the years since 1980 above bit 9, then month and day: 44, 5 and 6 give
    // 22694.
    m.dosDate = WORD(((2024 - 1980) << 9) | (5 << 5) | 6);
    // DOS time counts seconds in twos, so the 5 stands for 10 seconds.
    m.dosTime = WORD((7 << 11) | (8 << 5) | 5);
    std::strcpy(m.attribute, "--a--");
    std::strcpy(m.mode, "-lh5-");
    m.size64 = size;
    m.packed64 = packed;
    return m;
}

std::string DoubleDirectory(const std::string& variant) {
    return std::string(ARCKIT_DOUBLE_ROOT) + "/" + variant;
}

ScopedSearchDirs::ScopedSearchDirs(std::vector<std::string> dirs) { SetLibrarySearchDirs(std::move(dirs)); }
// Empties the list instead of restoring an earlier one, so nested scopes would leave the outer one
// without its directories.
ScopedSearchDirs::~ScopedSearchDirs() { SetLibrarySearchDirs({}); }
