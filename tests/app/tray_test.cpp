// The panel behind its notification-area icon: what hides it, what brings
// it back, the balloon, the taskbar coming back, and a shell that refuses.
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/support/panel_fixture.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace standin::test;
using test_support::PanelTest;

// Every test starts from a hidden panel with exactly one icon in the notification area.
class TrayTest : public PanelTest {
protected:
    void SetUp() override {
        process_ = StartPanel();
        panel_ = Panel(process_);
        ASSERT_NE(panel_, nullptr);
        ASSERT_FALSE(IsShown(panel_));
        ASSERT_EQ(TrayIcons().size(), 1u);
    }

    // The panel shown without its icon, as a double click leaves it.
    void ShowWithoutIcon() {
        ASSERT_TRUE(DoubleClickTrayIcon(panel_, TRAY_ICON_UID));
        RunUntilIdle();
        ASSERT_TRUE(IsShown(panel_));
        ASSERT_TRUE(TrayIcons().empty());
    }

    // Posts the notification straight to the panel, with the icon id as wParam and the mouse
    // message as lParam, so a test can send a message that a real click sequence would not send
    // alone.
    void Notify(UINT iconId, UINT mouseMessage) {
        PostMessageW(panel_, WM_TRAYNOTIFY, iconId, mouseMessage);
        RunUntilIdle();
    }

    // Exactly one icon, and it belongs to this panel; a second icon or one for another window
    // fails.
    bool IconShown() const { return TrayIcons().size() == 1 && TrayIcons()[0].hwnd == panel_; }

    standin::Process* process_ = nullptr;
    HWND panel_ = NULL;
};

// name becomes the test's suffix through the name generator below; act performs the hide on the
// panel window.
struct HideWay {
    const char* name;
    std::function<void(HWND)> act;
};

class TrayHideTest : public TrayTest, public ::testing::WithParamInterface<HideWay> {};

TEST_P(TrayHideTest, HidesBehindTheIconWithItsBalloonAndKeepsRunning) {
    ShowWithoutIcon();
    // Cleared so that the single balloon expected afterwards comes from this hide.
    ClearTrayBalloons();

    GetParam().act(panel_);
    RunUntilIdle();

    EXPECT_FALSE(IsShown(panel_));
    EXPECT_TRUE(IconShown());
    ASSERT_EQ(TrayBalloons().size(), 1u);
    EXPECT_EQ(TrayBalloons()[0].text, L"Display HDMI / DVI / VGA Control Panel");
    EXPECT_EQ(TrayBalloons()[0].title, L"Dededero Redoder Ivira Vudidav");
    EXPECT_FALSE(process_->ended);
    // The same window is still the process's panel, so hiding does not destroy or recreate it.
    EXPECT_EQ(Panel(process_), panel_);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TrayHideTest,
    ::testing::Values(HideWay{"MinimizeBox", [](HWND p) { ASSERT_TRUE(PressMinimizeBox(p)); }},
                      HideWay{"CloseBox", [](HWND p) { ASSERT_TRUE(PressCloseBox(p)); }},
                      HideWay{"CancelButton", [](HWND p) { ASSERT_TRUE(Click(p, IDCANCEL)); }},
                      HideWay{"Escape", [](HWND p) { ASSERT_TRUE(PressEscape(p)); }},
                      // Alt+F4 arrives as the close command; the system may use
                      // the command's low four bits.
                      HideWay{"AltF4", [](HWND p) { PostMessageW(p, WM_SYSCOMMAND, SC_CLOSE | 0x2, 0); }},
                      // The hidden OK button's command, as Enter gives it.
                      HideWay{"OkCommand", [](HWND p) { PostMessageW(p, WM_COMMAND, IDOK, 0); }}),
    [](const ::testing::TestParamInfo<HideWay>& param) { return std::string(param.param.name); });

// A single button down shows the panel but keeps its icon, unlike the double click.
TEST_F(TrayTest, OneClickShowsThePanelAndLeavesTheIcon) {
    ASSERT_TRUE(ClickTrayIcon(panel_, TRAY_ICON_UID, WM_LBUTTONDOWN));
    RunUntilIdle();
    EXPECT_TRUE(IsShown(panel_));
    EXPECT_FALSE(IsIconic(panel_));
    EXPECT_TRUE(IconShown());
}

TEST_F(TrayTest, DoubleClickShowsThePanelAndRemovesTheIcon) {
    ShowWithoutIcon();
    EXPECT_FALSE(IsIconic(panel_));
}

TEST_F(TrayTest, OtherMouseMessagesAndOtherIconsChangeNothing) {
    for (UINT mouse :
         {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_MOUSEMOVE, WM_LBUTTONUP, WM_CONTEXTMENU}) {
        SCOPED_TRACE(mouse);
        Notify(TRAY_ICON_UID, mouse);
        EXPECT_FALSE(IsShown(panel_));
        EXPECT_TRUE(IconShown());
    }
    // Another icon's id is ignored even for the left button down and double click that show the
    // panel on its own icon.
    Notify(TRAY_ICON_UID + 1, WM_LBUTTONDOWN);
    Notify(TRAY_ICON_UID + 1, WM_LBUTTONDBLCLK);
    EXPECT_FALSE(IsShown(panel_));
    EXPECT_TRUE(IconShown());
    // The right button offers no menu.
    EXPECT_TRUE(TrackedMenus().empty());
}

// Unlike a hide from the icon-less state, a hide with the icon already in place brings no balloon.
TEST_F(TrayTest, HidingWhileTheIconIsThereAddsNoSecondBalloon) {
    ASSERT_TRUE(ClickTrayIcon(panel_, TRAY_ICON_UID, WM_LBUTTONDOWN));
    RunUntilIdle();
    ASSERT_TRUE(IsShown(panel_));
    ClearTrayBalloons();

    ASSERT_TRUE(PressMinimizeBox(panel_));
    RunUntilIdle();

    EXPECT_FALSE(IsShown(panel_));
    EXPECT_TRUE(IconShown());
    EXPECT_TRUE(TrayBalloons().empty());
}

TEST_F(TrayTest, TheIconComesBackWithItsBalloonWhenTheTaskbarReturns) {
    // After the first pass the panel is hidden behind its icon, and the second pass shows it
    // without the icon first. In both states the shell's restart brings the icon back with one
    // balloon and leaves the panel's visibility alone.
    for (bool shownWithoutIcon : {false, true}) {
        SCOPED_TRACE(shownWithoutIcon);
        if (shownWithoutIcon) {
            ShowWithoutIcon();
        }
        ClearTrayBalloons();
        StopShell();
        RestartShell();
        RunUntilIdle();
        EXPECT_TRUE(IconShown());
        EXPECT_EQ(TrayBalloons().size(), 1u);
        EXPECT_EQ(IsShown(panel_), shownWithoutIcon);
    }
}

// A hide takes effect only when the icon is added: when the shell refuses the add, the panel stays
// shown, not minimized, and without an icon.
TEST_F(TrayTest, RefusedAddLeavesThePanelAsItWas) {
    ShowWithoutIcon();
    FailNotifyIcon(NIM_ADD);
    ASSERT_TRUE(PressMinimizeBox(panel_));
    RunUntilIdle();
    EXPECT_TRUE(IsShown(panel_));
    EXPECT_FALSE(IsIconic(panel_));
    EXPECT_TRUE(TrayIcons().empty());

    FailNotifyIcon(NIM_ADD);
    ASSERT_TRUE(PressCloseBox(panel_));
    RunUntilIdle();
    EXPECT_TRUE(IsShown(panel_));

    // The next hide that the shell accepts goes through.
    ASSERT_TRUE(PressCloseBox(panel_));
    RunUntilIdle();
    EXPECT_FALSE(IsShown(panel_));
    EXPECT_TRUE(IconShown());
}

// The icon lost on the taskbar's return is added at the next hide, and its balloon with it.
TEST_F(TrayTest, RefusedAddAfterTheTaskbarReturnsIsMadeUpAtTheNextHide) {
    ShowWithoutIcon();
    StopShell();
    FailNotifyIcon(NIM_ADD);
    RestartShell();
    RunUntilIdle();
    EXPECT_TRUE(TrayIcons().empty());

    ClearTrayBalloons();
    ASSERT_TRUE(PressMinimizeBox(panel_));
    RunUntilIdle();
    EXPECT_FALSE(IsShown(panel_));
    EXPECT_TRUE(IconShown());
    EXPECT_EQ(TrayBalloons().size(), 1u);
}

TEST_F(TrayTest, RefusedDeleteKeepsThePanelHiddenBehindItsIcon) {
    // The double-click message alone (a real double click's first button
    // down already shows the panel).
    FailNotifyIcon(NIM_DELETE);
    // When the icon cannot be removed, the panel stays hidden, so it is never shown while its icon
    // remains.
    Notify(TRAY_ICON_UID, WM_LBUTTONDBLCLK);
    EXPECT_FALSE(IsShown(panel_));
    EXPECT_TRUE(IconShown());

    // The show command takes the same way.
    FailNotifyIcon(NIM_DELETE);
    PostCommand(panel_, ID_SHOW_PANEL);
    EXPECT_FALSE(IsShown(panel_));
    EXPECT_TRUE(IconShown());
}

} // namespace
