// The password question a driver asks when its DLL reports a member it cannot read without one and
// the DLL has no dialog of its own. The library shows no window: a program installs the prompt
// (a Qt dialog, a terminal question); without one the question is answered "cancelled".
#pragma once

#include <arckit/platform/WinTypes.h>

#include <functional>
#include <mutex>
#include <utility>

namespace arckit {

// Writes the password, null-terminated, into buffer (size bytes) and answers 0 or more; a negative
// answer means that no password was entered. owner is the window the archive was opened with.
using TPasswordPrompt = std::function<int(HWND owner, char* buffer, DWORD size)>;

namespace password_prompt_detail {
struct TSlot {
    std::mutex lock;
    TPasswordPrompt prompt;
};
inline TSlot& Slot() {
    static TSlot slot;
    return slot;
}
}  // namespace password_prompt_detail

// Installs the prompt (an empty one removes it) and answers the one it replaces.
inline TPasswordPrompt SetPasswordPrompt(TPasswordPrompt prompt) {
    auto& slot = password_prompt_detail::Slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    std::swap(slot.prompt, prompt);
    return prompt;
}

// Asks the installed prompt; -1 without one. The prompt runs outside the lock, so it may install
// another.
inline int AskPassword(HWND owner, char* buffer, DWORD size) {
    TPasswordPrompt prompt;
    {
        auto& slot = password_prompt_detail::Slot();
        std::lock_guard<std::mutex> guard(slot.lock);
        prompt = slot.prompt;
    }
    return prompt ? prompt(owner, buffer, size) : -1;
}

}  // namespace arckit
