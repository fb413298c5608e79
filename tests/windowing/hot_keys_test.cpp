// System-wide hot keys: one owner per key, WM_HOTKEY to the owner.
#include "windowing_fixture.h"

using namespace standin::test;

TEST_F(WindowingTest, AHotKeyGoesToTheWindowThatRegisteredIt) {
    HWND hwnd = MakeWindow();
    // Registers id 0x9001 for Alt+F1 on this window, and that id comes back as the wParam of the
    // WM_HOTKEY.
    ASSERT_TRUE(RegisterHotKey(hwnd, 0x9001, MOD_ALT, VK_F1));
    // PressHotKey reports whether some window owns the combination; Alt+F2 at the end has no
    // owner, so it returns false.
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
    MSG msg = Pump();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_HOTKEY));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 0x9001u);
    // WM_HOTKEY packs the modifiers in the low word and the virtual key in the high word, so
    // MOD_ALT and VK_F1 give MAKELPARAM(MOD_ALT, VK_F1).
    EXPECT_EQ(msg.lParam, MAKELPARAM(MOD_ALT, VK_F1));
    EXPECT_FALSE(PressHotKey(MOD_ALT, VK_F2));
}

TEST_F(WindowingTest, ASecondRegistrationOfTheSameKeyFails) {
    HWND first = MakeWindow(L"first"), second = MakeWindow(L"second");
    ASSERT_TRUE(RegisterHotKey(first, 0x9002, MOD_ALT, VK_F10));
    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(second, 1, MOD_ALT, VK_F10));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
    // Adding MOD_NOREPEAT does not make another key: even the owner's own second registration of
    // Alt+F10 under the same id fails.
    EXPECT_FALSE(RegisterHotKey(first, 0x9002, MOD_ALT | MOD_NOREPEAT, VK_F10));
    // Another modifier is another key.
    EXPECT_TRUE(RegisterHotKey(second, 1, MOD_CONTROL, VK_F10));
    ASSERT_TRUE(UnregisterHotKey(first, 0x9002));
    // The id is already gone after the first call, so a second unregister fails; after that
    // Alt+F10 is free for the second window.
    EXPECT_FALSE(UnregisterHotKey(first, 0x9002));
    EXPECT_TRUE(RegisterHotKey(second, 2, MOD_ALT, VK_F10));
}

TEST_F(WindowingTest, AHotKeyIsReleasedWithItsWindow) {
    HWND hwnd = MakeWindow();
    ASSERT_TRUE(RegisterHotKey(hwnd, 1, MOD_ALT, VK_F1));
    DestroyWindow(hwnd);
    // Destroying the window frees its hot keys without any UnregisterHotKey, so another window can
    // take Alt+F1 at once.
    EXPECT_FALSE(IsHotKeyRegistered(MOD_ALT, VK_F1));
    EXPECT_TRUE(RegisterHotKey(MakeWindow(), 1, MOD_ALT, VK_F1));
}

TEST_F(WindowingTest, RegisteredMessagesAreStableAndIgnoreCase) {
    const UINT taskbar = RegisterWindowMessageW(L"TaskbarCreated");
    // Registered messages start at 0xC000, a name gets the same number in any letter case, and an
    // empty name gets 0.
    EXPECT_GE(taskbar, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(L"TASKBARCREATED"), taskbar);
    EXPECT_NE(RegisterWindowMessageW(L"Other"), taskbar);
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}
