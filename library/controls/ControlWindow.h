// The window handle a view hands to the archive file component: a hidden window of the platform
// layer, so that a DLL that sends it a message gets the default answer instead of a stray handle.
#pragma once

#include <arckit/platform/WindowMessages.h>

namespace arckit {

class TControlWindow {
public:
    TControlWindow() = default;
    ~TControlWindow() {
        if (handle_) DeallocateHWnd(handle_);
    }
    TControlWindow(const TControlWindow&) = delete;
    TControlWindow& operator=(const TControlWindow&) = delete;

    HWND Handle() {
        if (!handle_) {
            handle_ = AllocateHWnd([this](UINT message, WPARAM wParam, LPARAM lParam) {
                return DefWindowProc(handle_, message, wParam, lParam);
            });
        }
        return handle_;
    }

private:
    HWND handle_ = nullptr;
};

}  // namespace arckit
