// The application shell: one panel per machine, a second start showing the
// first, the exit command and the exit hot key.
#include "device_channel.h"
#include "machine_settings.h"
#include "resource.h"
#include "user_settings.h"

#include "platform/user/registry_hooks.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/support/panel_fixture.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace standin::test;
using test_support::PanelTest;

// The single-instance mutex; the tests expect it to exist while an instance runs and to be gone
// after exit. The Global prefix makes it visible across logon sessions.
const wchar_t MutexName[] = L"Global\\DE6718MediaControl";

class AppShellTest : public PanelTest {
protected:
    // Nothing the program opened is left open once it has ended.
    void ExpectEndedClean(const standin::Process* process) {
        // Every registry key the program opened is closed, its settings key handles and bus device
        // pointers are reset, and no bus file stays open.
        EXPECT_TRUE(process->ended);
        EXPECT_TRUE(OpenRegistryKeys().empty());
        EXPECT_EQ(RegistryBadCloses(), 0);
        EXPECT_EQ(UserSettingsKey, (HKEY)NULL);
        EXPECT_EQ(MachineSettingsKey, (HKEY)NULL);
        EXPECT_EQ(CurrentBusDevice, nullptr);
        EXPECT_EQ(ProcessBusDevice, nullptr);
        EXPECT_EQ(bus().OpenFiles(), 0);
    }
};

TEST_F(AppShellTest, StartsHiddenBehindItsTrayIcon) {
    standin::Process* process = StartPanel();
    ASSERT_FALSE(process->ended);
    HWND panel = Panel(process);
    ASSERT_NE(panel, nullptr);
    // A first start leaves the panel hidden, with one tray icon, one info balloon, and Alt+F1 and
    // Alt+F10 registered.
    EXPECT_FALSE(IsShown(panel));
    EXPECT_TRUE(NamedMutexExists(MutexName));
    ASSERT_EQ(TrayIcons().size(), 1u);
    EXPECT_EQ(TrayIcons()[0].hwnd, panel);
    EXPECT_EQ(TrayIcons()[0].id, (UINT)TRAY_ICON_UID);
    EXPECT_EQ(TrayIcons()[0].tip, L"HDMI / DVI / VGA Control");
    EXPECT_NE(TrayIcons()[0].icon, (HICON)NULL);
    ASSERT_EQ(TrayBalloons().size(), 1u);
    EXPECT_EQ(TrayBalloons()[0].text, L"Display HDMI / DVI / VGA Control Panel");
    EXPECT_EQ(TrayBalloons()[0].title, L"Dededero Redoder Ivira Vudidav");
    EXPECT_EQ(TrayBalloons()[0].flags, (DWORD)NIIF_INFO);
    EXPECT_TRUE(IsHotKeyRegistered(MOD_ALT, VK_F1));
    EXPECT_TRUE(IsHotKeyRegistered(MOD_ALT, VK_F10));
}

TEST_F(AppShellTest, SecondStartShowsTheRunningPanelAndEnds) {
    standin::Process* first = StartPanel();
    HWND panel = Panel(first);
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(IsShown(panel));

    standin::Process* second = StartPanel();

    // The second instance ends on its own after showing the first instance's panel, which removes
    // the tray icon, without any message box.
    EXPECT_TRUE(second->ended);
    EXPECT_EQ(Panel(second), nullptr);
    EXPECT_FALSE(first->ended);
    EXPECT_TRUE(IsShown(panel));
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(MessageBoxesShown().size(), 0u);
    // The first instance still holds the mutex.
    EXPECT_TRUE(NamedMutexExists(MutexName));
}

TEST_F(AppShellTest, SecondStartThatCannotSeeThePanelPostsNothing) {
    standin::Process* first = StartPanel(1);
    HWND panel = Panel(first);
    ASSERT_NE(panel, nullptr);

    // Another logon session shares the global mutex but not the windows.
    standin::Process* second = StartPanel(2);

    // The second start still ends because it sees the mutex, but it cannot reach the panel, so the
    // panel stays hidden and the tray icon stays.
    EXPECT_TRUE(second->ended);
    EXPECT_FALSE(IsShown(panel));
    EXPECT_EQ(TrayIcons().size(), 1u);
    EXPECT_EQ(MessageBoxesShown().size(), 0u);
}

TEST_F(AppShellTest, ShowCommandFromAnotherProcessBringsThePanelBack) {
    standin::Process* process = StartPanel();
    HWND panel = Panel(process);
    // Showing the panel removes the tray icon while the program keeps running.
    PostCommand(panel, ID_SHOW_PANEL);
    EXPECT_TRUE(IsShown(panel));
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_FALSE(process->ended);
}

// The exit command and the exit hot key end the program the same way.
enum class ExitBy { Command, HotKey };

class AppExitTest : public AppShellTest, public ::testing::WithParamInterface<ExitBy> {};

TEST_P(AppExitTest, EndsTheProgramInOrder) {
    standin::Process* process = StartPanel();
    HWND panel = Panel(process);
    ASSERT_NE(panel, nullptr);

    // The command path posts ID_EXIT_PANEL; the hot key path runs the message loop until idle
    // before the checks.
    if (GetParam() == ExitBy::Command) {
        PostCommand(panel, ID_EXIT_PANEL);
    } else {
        ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F10));
        RunUntilIdle();
    }

    ExpectEndedClean(process);
    // Exit releases everything the first start set up: hot keys, timers, tray icon, window and
    // mutex.
    EXPECT_FALSE(IsHotKeyRegistered(MOD_ALT, VK_F1));
    EXPECT_FALSE(IsHotKeyRegistered(MOD_ALT, VK_F10));
    EXPECT_TRUE(Timers().empty());
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(Panel(), nullptr);
    EXPECT_FALSE(NamedMutexExists(MutexName));
    // The framework's profile key is named but never written.
    EXPECT_FALSE(
        machine().Registry().KeyExists(sim::Hive::CurrentUser, L"Software\\Dededero\\DE6718MediaControl"));
    EXPECT_EQ(MessageBoxesShown().size(), 0u);
}

// The name generator gives the instances the names Command and HotKey.
INSTANTIATE_TEST_SUITE_P(Ways, AppExitTest, ::testing::Values(ExitBy::Command, ExitBy::HotKey),
                         [](const ::testing::TestParamInfo<ExitBy>& param) {
                             return param.param == ExitBy::Command ? std::string("Command")
                                                                   : std::string("HotKey");
                         });

// Because exit releases the mutex, a later start does not see a running instance and keeps running
// with its own panel.
TEST_F(AppShellTest, ProgramCanStartAgainAfterItEnded) {
    standin::Process* first = StartPanel();
    PostCommand(Panel(first), ID_EXIT_PANEL);
    ASSERT_TRUE(first->ended);

    standin::Process* second = StartPanel();
    EXPECT_FALSE(second->ended);
    EXPECT_NE(Panel(second), nullptr);
}

} // namespace
