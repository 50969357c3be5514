// Window messages within one process: registered message ids, hidden utility windows whose messages
// go to a callback, and synchronous SendMessage. The archiver DLLs report progress through this same
// table, so it lives in the one shared platform library that the programs and the DLLs both link.
#pragma once

#include <arckit/platform/WinTypes.h>

#include <functional>
#include <string>

namespace arckit {

using TWindowHandler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// Same name (case-insensitive) gives the same id, from 0xC000 upwards; 0 for an empty name.
UINT RegisterWindowMessage(const std::string& name);

// A hidden window whose messages all go to the handler (the class library's AllocateHWnd).
HWND AllocateHWnd(TWindowHandler handler);
void DeallocateHWnd(HWND window);

// Calls the window's handler at once and returns its answer; 0 for a window that does not exist.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The default answer of a window to a message it does not handle.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool IsWindow(HWND window);

}  // namespace arckit
