// A control panel that still runs is told to end and the new program takes
// its place; the desktop command; the uninstall entry.
#include "tests/rederodi/setup_action_fixture.h"

#include "rederodi.h"
#include "shell_command.h"

#include "platform/user/installer_session.h"
#include "platform/user/process_table.h"
#include "platform/user/registry_editor.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::SetupActionTest;

const wchar_t MutexName[] = L"Global\\DE6718MediaControl";
const UINT ExitCommand = 32776;

class RunningPanelTest : public SetupActionTest {};

TEST_F(RunningPanelTest, TheRunningPanelEndsAndTheNewProgramRunsInItsPlace) {
    standin::Process* old = StartPanel();
    ASSERT_NE(Panel(old), nullptr);
    PutSetupFiles();
    PutProgram();

    EXPECT_EQ(InstallFrom(kSource, kProgramFolder), 0u);

    EXPECT_TRUE(old->ended);
    const auto started = Started(L"Razevez.exe");
    ASSERT_EQ(started.size(), 2u); // the old panel, then the new program
    standin::Process* fresh = started[1];
    EXPECT_EQ(fresh->imagePath, L"C:\\Apps\\Panel\\Razevez.exe");
    EXPECT_EQ(fresh->CurrentDirectory(), L"D:\\Setup");
    // The new program found the mutex free: it runs and holds it.
    EXPECT_FALSE(fresh->ended);
    EXPECT_NE(Panel(fresh), nullptr);
    EXPECT_TRUE(standin::test::NamedMutexExists(MutexName));
}

// A stand-in for a running panel: it may hold the mutex, shows top-level
// dialog windows with the given titles and notes the commands they receive;
// told to end, it takes its time before it lets go of the mutex.
struct Received {
    std::wstring title;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<std::wstring> g_titles;
bool g_holdsMutex = true;
DWORD g_endingMilliseconds = 0;
std::vector<Received> g_received;

int RunOldPanel() {
    HANDLE mutex = g_holdsMutex ? CreateMutexW(NULL, FALSE, MutexName) : NULL;
    for (const auto& title : g_titles)
        CreateWindowExW(0, L"#32770", title.c_str(), WS_POPUP, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (msg.message == WM_COMMAND) {
            WCHAR title[128] = L"";
            GetWindowTextW(msg.hwnd, title, 128);
            g_received.push_back({title, msg.wParam, msg.lParam});
            if (msg.wParam == ExitCommand)
                break;
        }
        DispatchMessageW(&msg);
    }
    Sleep(g_endingMilliseconds);
    if (mutex)
        CloseHandle(mutex);
    return 0;
}

struct OldPanelCase {
    const char* name;
    std::vector<std::wstring> titles;
    bool holdsMutex;
    DWORD endingMilliseconds;
    const wchar_t* receiver;   // the window told to end, null when none is
    bool newProgramFindsMutex; // still held when the new program starts
};

void PrintTo(const OldPanelCase& c, std::ostream* os) {
    *os << c.name;
}

class OldPanelTest : public SetupActionTest, public ::testing::WithParamInterface<OldPanelCase> {};

TEST_P(OldPanelTest, IsToldToEndAndTheNewProgramStartsOnceItHasEnded) {
    const OldPanelCase& c = GetParam();
    g_titles = c.titles;
    g_holdsMutex = c.holdsMutex;
    g_endingMilliseconds = c.endingMilliseconds;
    g_received.clear();
    standin::RegisterImage(L"OldPanel.exe", RunOldPanel);
    standin::StartProcess(L"C:\\Old\\OldPanel.exe");
    standin::test::RunUntilIdle();
    UseProgramStub();
    PutSetupFiles();
    PutProgram();

    EXPECT_EQ(InstallFrom(kSource, kProgramFolder), 0u);

    if (c.receiver) {
        ASSERT_EQ(g_received.size(), 1u);
        EXPECT_EQ(g_received[0].title, c.receiver);
        EXPECT_EQ(g_received[0].wParam, static_cast<WPARAM>(ExitCommand));
        EXPECT_EQ(g_received[0].lParam, 0);
    } else {
        EXPECT_TRUE(g_received.empty());
    }
    // The new program is started whether or not the old one could be told
    // or has ended.
    EXPECT_EQ(Started(L"Razevez.exe").size(), 1u);
    EXPECT_EQ(stubFoundMutexHeld_, std::vector<bool>{c.newProgramFindsMutex});
}

const std::wstring FirstTitle = L"Redoder Ivira Vudidav";
const std::wstring SecondTitle = L"HDMI / DVI / VGA Control";
const std::wstring OtherTitle = L"HDMI / DVI / VGA Control ";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, OldPanelTest, ::testing::Values(
    //          name                      windows' titles           mutex  ends in ms  told to end                    finds mutex
    OldPanelCase{"FirstTitle",            {FirstTitle},              true,  0,          L"Redoder Ivira Vudidav",      false},
    OldPanelCase{"SecondTitle",           {SecondTitle},             true,  0,          L"HDMI / DVI / VGA Control",   false},
    OldPanelCase{"BothTitles",            {SecondTitle, FirstTitle}, true,  0,          L"Redoder Ivira Vudidav",      false},
    OldPanelCase{"SlowToEnd",             {SecondTitle},             true,  3000,       L"HDMI / DVI / VGA Control",   false},
    OldPanelCase{"TooSlowToEnd",          {SecondTitle},             true,  60000,      L"HDMI / DVI / VGA Control",   true},
    OldPanelCase{"NoTitleMatches",        {OtherTitle},              true,  0,          nullptr,                       true},
    OldPanelCase{"WindowWithoutTheMutex", {SecondTitle},             false, 0,          nullptr,                       false}),
    test_support::CaseName());
// clang-format on

class DesktopCommandTest : public SetupActionTest {};

TEST_F(DesktopCommandTest, ReplacesAnEarlierCommandWithTheInstalledProgram) {
    machine().Registry().PutString(sim::Hive::ClassesRoot, SHELL_COMMAND_KEY_PATH, L"",
                                   L"\"C:\\Old\\Razevez.exe\"");
    UseProgramStub();

    EXPECT_EQ(Install(std::nullopt), 0u);

    const std::wstring expected = L"\"C:\\Program Files\\Dededero\\De6718 Control Center\\Razevez.exe\"";
    auto value = machine().Registry().GetValue(
        sim::Hive::ClassesRoot, L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command", L"");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, sim::kRegSz);
    // The quotes and the terminator count.
    EXPECT_EQ(value->data, sim::Utf16Bytes(expected, true));
    EXPECT_TRUE(machine()
                    .Registry()
                    .ValueNames(sim::Hive::ClassesRoot, L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control")
                    .empty());
}

TEST_F(DesktopCommandTest, WithoutTheRightToWriteItTheActionGoesOn) {
    machine().Registry().SetReadOnly(sim::Hive::ClassesRoot, true);
    UseProgramStub();
    PutSetupFiles();
    PutProgram();

    EXPECT_EQ(InstallFrom(kSource, kProgramFolder), 0u);

    EXPECT_FALSE(DesktopCommand().has_value());
    EXPECT_EQ(Started(L"Razevez.exe").size(), 1u);
}

class UninstallTest : public SetupActionTest {};

TEST_F(UninstallTest, ChangesNothing) {
    standin::Process* running = StartPanel();
    PutSetupFiles();
    PutProgram();
    EXPECT_EQ(InstallFrom(kSource, kProgramFolder), 0u);
    const auto filesBefore = machine().Files().List();
    const auto commandBefore = DesktopCommand();
    const size_t processesBefore = standin::Processes().size();
    ASSERT_TRUE(commandBefore.has_value());

    const MSIHANDLE session =
        standin::test::OpenInstallerSession({{L"CustomActionData", L"D:\\Setup\\:|:C:\\Apps\\Panel\\"}});
    EXPECT_EQ(RederodiUninstall(session), 0u);
    standin::test::CloseInstallerSession(session);
    standin::test::RunUntilIdle();

    EXPECT_EQ(machine().Files().List(), filesBefore);
    EXPECT_EQ(DesktopCommand(), commandBefore);
    EXPECT_EQ(standin::Processes().size(), processesBefore);
    EXPECT_TRUE(running->ended); // ended by the install, not the uninstall
    EXPECT_FALSE(standin::Processes().back()->ended);
}

} // namespace
