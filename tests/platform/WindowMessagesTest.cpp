#include <arckit/platform/WindowMessages.h>
#include <gtest/gtest.h>

using namespace arckit;

TEST(WindowMessages, RegisteredIdsAreSharedAndCaseInsensitive) {
    const UINT id = RegisterWindowMessage("wm_arcextract");
    // Registered messages start at 0xC000 in Win32; 0 is left to mean failure, as for the empty
    // name.
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage("WM_ArcExtract"), id);
    EXPECT_NE(RegisterWindowMessage("another message"), id);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(WindowMessages, SendMessageCallsTheHandlerSynchronously) {
    UINT seenMessage = 0;
    WPARAM seenW = 0;
    LPARAM seenL = 0;
    HWND w = AllocateHWnd([&](UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        seenMessage = m;
        seenW = wp;
        seenL = lp;
        return 42;
    });
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(SendMessage(w, 0xC123, 1, 77), 42);
    EXPECT_EQ(seenMessage, 0xC123u);
    EXPECT_EQ(seenW, 1u);
    EXPECT_EQ(seenL, 77);
    DeallocateHWnd(w);
    EXPECT_FALSE(IsWindow(w));
    // A destroyed window gives 0, not the handler's 42.
    EXPECT_EQ(SendMessage(w, 0xC123, 1, 77), 0);
    EXPECT_EQ(DefWindowProc(w, 0xC123, 0, 0), 0);
}

TEST(WindowMessages, AHandlerMayDestroyItsOwnWindow) {
    HWND w = nullptr;
    // Captures w by reference because it is assigned only after AllocateHWnd returns. The handler
    // must still be able to finish and return 5 after removing its own window.
    w = AllocateHWnd([&](UINT, WPARAM, LPARAM) -> LRESULT {
        DeallocateHWnd(w);
        return 5;
    });
    EXPECT_EQ(SendMessage(w, 1, 0, 0), 5);
    EXPECT_FALSE(IsWindow(w));
}
