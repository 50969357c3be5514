/*
 * Keeps one process-wide table of message ids and window handlers, and delivers messages by
 * calling the handler directly on the sender's thread. Every access to the table takes its mutex,
 * but handlers run after it is released.
 */
#include <arckit/platform/WindowMessages.h>
#include <strings.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace arckit {

namespace {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct WindowTable {
    std::mutex mutex;
    std::map<std::string, UINT, CaseInsensitiveLess> messageIds;
    // Handlers are shared so that a call in progress can outlast its table entry.
    std::map<uintptr_t, std::shared_ptr<TWindowHandler>> windows;
    uintptr_t nextWindow = 0x10000;
};

WindowTable& Table() {
    static WindowTable table;
    return table;
}

}  // namespace

UINT RegisterWindowMessage(const std::string& name) {
    if (name.empty()) return 0;
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    // The size is read before insertion, so the first name gets 0xC000 and the second 0xC001. A
    // known name keeps its id, and ids stay distinct because names are never removed.
    auto [it, inserted] = t.messageIds.try_emplace(name, UINT(0xC000 + t.messageIds.size()));
    return it->second;
}

HWND AllocateHWnd(TWindowHandler handler) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    const uintptr_t id = t.nextWindow;
    // Handles only move forward, 0x10000 then 0x10010, so a destroyed window's handle is not given
    // to a later one.
    t.nextWindow += 0x10;
    t.windows.emplace(id, std::make_shared<TWindowHandler>(std::move(handler)));
    return reinterpret_cast<HWND>(id);
}

void DeallocateHWnd(HWND window) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    t.windows.erase(reinterpret_cast<uintptr_t>(window));
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<TWindowHandler> handler;
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(reinterpret_cast<uintptr_t>(window));
        if (it == t.windows.end()) return 0;
        // This copy keeps the handler alive if its window is deallocated during the call.
        handler = it->second;
    }
    // Called outside the lock: the handler may send messages or destroy windows itself.
    return (*handler)(message, wParam, lParam);
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool IsWindow(HWND window) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    return t.windows.count(reinterpret_cast<uintptr_t>(window)) != 0;
}

}  // namespace arckit
