// The notification area: icons, balloons, failures and a shell restart.
#include "windowing_fixture.h"

#include <shellapi.h>

#include <cwchar>

using namespace standin::test;

namespace {

class TrayTest : public WindowingTest {
protected:
    // ClickTrayIcon reports uCallbackMessage back to the window, with uID in wParam. NIF_INFO
    // makes the add show the balloon from szInfo and szInfoTitle.
    TrayTest() {
        nid.cbSize = sizeof nid;
        nid.hWnd = hwnd;
        nid.uID = 100;
        nid.uFlags = NIF_MESSAGE | NIF_INFO | NIF_TIP;
        nid.uCallbackMessage = WM_APP + 1;
        std::wcscpy(nid.szTip, L"Tip");
        std::wcscpy(nid.szInfo, L"Balloon text");
        std::wcscpy(nid.szInfoTitle, L"Balloon title");
        nid.dwInfoFlags = NIIF_INFO;
        nid.uTimeout = 4;
    }
    HWND hwnd = MakeWindow();
    NOTIFYICONDATAW nid = {};
};

} // namespace

TEST_F(TrayTest, AnAddedIconShowsItsBalloonAndReportsClicks) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid)); // already there
    ASSERT_EQ(TrayIcons().size(), 1u);
    EXPECT_EQ(TrayIcons()[0].tip, L"Tip");
    ASSERT_EQ(TrayBalloons().size(), 1u);
    EXPECT_EQ(TrayBalloons()[0].text, L"Balloon text");
    EXPECT_EQ(TrayBalloons()[0].title, L"Balloon title");
    // The click comes back as WM_APP + 1, with the icon id in wParam and the mouse message in
    // lParam.
    ASSERT_TRUE(ClickTrayIcon(hwnd, 100, WM_LBUTTONDOWN));
    MSG msg = Pump();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
    EXPECT_EQ(msg.wParam, 100u);
    EXPECT_EQ(msg.lParam, WM_LBUTTONDOWN);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
    // Modifying an icon that was deleted fails as well.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    EXPECT_TRUE(TrayIcons().empty());
}

TEST_F(TrayTest, InjectedFailuresFailTheNamedOperationOnly) {
    // The injected failure hits one NIM_ADD only. The failed add shows no balloon, and the next
    // add succeeds.
    FailNotifyIcon(NIM_ADD);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_TRUE(TrayBalloons().empty());
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    // A failed delete leaves the icon in place.
    FailNotifyIcon(NIM_DELETE);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
    EXPECT_EQ(TrayIcons().size(), 1u);
}

TEST_F(TrayTest, AShellRestartDropsTheIconsAndAnnouncesTheNewTaskbar) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // While the shell is stopped, its icons are gone and adds fail. RestartShell then sends the
    // registered "TaskbarCreated" message to the window.
    StopShell();
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
    RestartShell();
    MSG msg = Pump();
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, taskbarCreated);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
}
