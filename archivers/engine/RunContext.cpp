/*
 * Connects a running command with its caller: progress goes to an owner window and an enumeration
 * procedure, results and text into the context. Begin, Member and Bytes return false when the
 * caller wants to stop, and by then the cancellation is recorded, so a command only has to return.
 * Begin comes before the members and End after them.
 */
#include "RunContext.h"

#include <arckit/platform/WindowMessages.h>

#include <cstring>

#include "MemberRecords.h"

namespace arc {

TRunContext::TRunContext(const TCaller& caller) : caller_(caller) {
    if (caller_.ownerWindow) message_ = RegisterWindowMessage(kProgressMessageName);
}

bool TRunContext::Send(WPARAM state, EXTRACTINGINFOEX& info) {
    if (!caller_.ownerWindow) return true;
    // A window that handles the message answers 0 to go on; anything else stops the command.
    const LRESULT answer = SendMessage(caller_.ownerWindow, message_, state, reinterpret_cast<LPARAM>(&info));
    if (answer != 0) {
        Cancelled();
        return false;
    }
    return true;
}

bool TRunContext::Begin(const std::string& archivePath) {
    EXTRACTINGINFOEX info{};
    CopyField(archivePath, info.exinfo.szSourceFileName, sizeof info.exinfo.szSourceFileName);
    return Send(ARCEXTRACT_BEGIN, info);
}

// The enumeration procedure is asked first, and if it answers 0 the window hears nothing of the
// member. Without either, every member is accepted.
bool TRunContext::Member(const TMember& member, const std::string& outputPath) {
    if (caller_.enumProc) {
        TEnumMemberInfo64 record;
        FillEnumInfo(member, record);
        if (caller_.enumProc(&record) == 0) {
            output_.About(member.name, "stopped by the enumeration procedure at");
            Cancelled();
            return false;
        }
    }
    if (!caller_.ownerWindow) return true;
    EXTRACTINGINFOEX info;
    FillProgressInfo(member, outputPath, info);
    return Send(ARCEXTRACT_INPROCESS, info);
}

bool TRunContext::Bytes(const TMember& member, const std::string& outputPath, uint64_t written) {
    if (!caller_.ownerWindow) return true;
    EXTRACTINGINFOEX info;
    FillProgressInfo(member, outputPath, info);
    // The message field has 32 bits, so the count wraps for members of 4 GiB and more.
    info.exinfo.dwWriteSize = Low32(written);
    return Send(ARCEXTRACT_INPROCESS, info);
}

void TRunContext::End(const std::string& archivePath) {
    EXTRACTINGINFOEX info{};
    CopyField(archivePath, info.exinfo.szSourceFileName, sizeof info.exinfo.szSourceFileName);
    // Sent directly and not through Send: the command is over, so the answer cannot cancel it.
    if (caller_.ownerWindow)
        SendMessage(caller_.ownerWindow, message_, ARCEXTRACT_END, reinterpret_cast<LPARAM>(&info));
}

void TRunContext::Note(int code, const std::string& name, const std::string& text) {
    result_.Note(code);
    if (!text.empty()) output_.About(name, text);
}

void TRunContext::Fail(int code, const std::string& text) {
    result_.Note(code);
    output_.Line(text);
}

// Only the first call counts, so "cancelled" appears once.
void TRunContext::Cancelled() {
    if (cancelled_) return;
    cancelled_ = true;
    result_.Note(kErrUserCancel);
    output_.Line("cancelled");
}

}  // namespace arc
