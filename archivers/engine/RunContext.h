// What one running command reports to its caller: progress messages to the owner window, the
// enumeration procedure per member, the account for the output buffer and the result code.
#pragma once

#include <cstdint>
#include <string>

#include "DllInterface.h"
#include "Member.h"
#include "OutputText.h"
#include "ResultCodes.h"

namespace arc {

struct TCaller {
    HWND ownerWindow = nullptr;
    TEnumMembersProc enumProc = nullptr;
};

class TRunContext {
public:
    explicit TRunContext(const TCaller& caller);

    // State 0. False when the owner window asks to stop already.
    [[nodiscard]] bool Begin(const std::string& archivePath);
    // The enumeration procedure, then state 1 for a member about to be processed. False: stop
    // (the result is then "cancelled" and the reason is in the account).
    [[nodiscard]] bool Member(const TMember& member, const std::string& outputPath);
    // State 1 again while a member's data is written. False: stop.
    [[nodiscard]] bool Bytes(const TMember& member, const std::string& outputPath, uint64_t written);
    // State 2.
    void End(const std::string& archivePath);

    // Notes a result for a member or file, with a line in the account when there is a text.
    void Note(int code, const std::string& name, const std::string& text);
    void Fail(int code, const std::string& text);  // a failure of the whole command
    void Cancelled();

    [[nodiscard]] int Result() const { return result_.Value(); }
    [[nodiscard]] bool WasCancelled() const { return cancelled_; }
    // Whether anyone hears of each member: without a window or an enumeration procedure, Member and
    // Bytes only ever answer "go on".
    [[nodiscard]] bool FollowsMembers() const { return caller_.ownerWindow || caller_.enumProc; }
    TOutputText& Output() { return output_; }

private:
    [[nodiscard]] bool Send(WPARAM state, EXTRACTINGINFOEX& info);

    TCaller caller_;
    UINT message_ = 0;
    TOutputText output_;
    TResult result_;
    bool cancelled_ = false;
};

}  // namespace arc
