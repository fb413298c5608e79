// A whole installation on the simulated notebook, as an installer package
// runs it: from a machine with nothing installed, the driver-install action
// and then the program setup action, each with the custom-action data the
// package composes; then an upgrade over the running control panel, and an
// uninstall.
#include "tests/vezidaz/driver_install_fixture.h"

#include "rederodi.h"
#include "vezidaz.h"

#include "de6718_firmware.h"

#include "platform/user/installer_session.h"
#include "platform/user/process_table.h"
#include "platform/user/registry_editor.h"
#include "platform/user/registry_hooks.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/support/panel_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

namespace {

const wchar_t SetupFolder[] = L"D:\\Setup\\";
const wchar_t ProgramFolder[] = L"C:\\Program Files\\Dededero\\De6718 Control Center\\";
const UINT ExitCommand = 32776;

class InstallationTest : public test_support::DriverInstallTest {
protected:
    InstallationTest() {
        test_support::RegisterRazevezImage();
        standin::InstallRegistryEditor();
        auto& files = machine().Files();
        files.WriteText(std::wstring(SetupFolder) + L"company.ico", "icon");
        files.WriteText(std::wstring(SetupFolder) + L"company.BMP", "logo");
        files.WriteText(std::wstring(SetupFolder) + L"Configuration.reg",
                        "Windows Registry Editor Version 5.00\r\n"
                        "\r\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez]\r\n"
                        "\"VGA_Enable\"=dword:00000001\r\n"
                        "\"Auto_Detect_Output\"=dword:00000001\r\n");
        processesBefore_ = standin::Processes().size();
    }
    ~InstallationTest() override {
        standin::test::EndAllProcesses();
        kernel().RunUntilIdle();
    }

    // The package's two custom actions in its order: the files are in place
    // (the package copies the program before it runs them), then Vezidaz
    // with the INF's path, then Rederodi with the two folders.
    void RunPackage() {
        machine().Files().WriteText(std::wstring(ProgramFolder) + L"Razevez.exe", "MZ");
        EXPECT_EQ(RunAction(VezidazInstall, kInfPath), 0u);
        EXPECT_TRUE(standin::test::MessageBoxesShown().empty());
        EXPECT_EQ(RunAction(RederodiInstall, std::wstring(SetupFolder) + L":|:" + ProgramFolder), 0u);
        standin::test::RunUntilIdle();
        kernel().RunUntilIdle();
    }

    UINT RunAction(UINT(WINAPI* action)(MSIHANDLE), const std::wstring& data) {
        const MSIHANDLE session = standin::test::OpenInstallerSession({{L"CustomActionData", data}});
        const UINT result = action(session);
        standin::test::CloseInstallerSession(session);
        return result;
    }

    // Control panels started since the machine was set up, in order.
    std::vector<standin::Process*> Panels() const {
        std::vector<standin::Process*> panels;
        const auto all = standin::Processes();
        for (size_t i = processesBefore_; i < all.size(); ++i)
            if (all[i]->ImageName() == L"Razevez.exe")
                panels.push_back(all[i]);
        return panels;
    }
    HWND PanelWindow(const standin::Process* process) const {
        return standin::test::FindTopLevel(L"#32770", test_support::PanelTitle, process->Id());
    }

    // The nodes whose driver runs, and the handles open on each.
    std::map<std::wstring, int> RunningNodes() {
        std::map<std::wstring, int> nodes;
        for (const auto& instance : PresentNodes())
            if (Running(instance))
                nodes[instance] = kernel().Device(instance)->OpenFiles();
        return nodes;
    }

    bool FirmwareLoaded() {
        const auto memory = machine().ChipFirmware().ProgramMemory();
        return memory.size() >= FIRMWARE_ARRAY_SIZE &&
               std::equal(FirmwareArray, FirmwareArray + FIRMWARE_ARRAY_SIZE, memory.begin());
    }

    size_t processesBefore_ = 0;
};

TEST_F(InstallationTest, InstallUpgradeAndUninstall) {
    ASSERT_TRUE(PresentNodes().empty());

    // Install: the bus device runs on the real driver, and the control panel
    // started by the setup opens it and programs the chip.
    RunPackage();
    const auto installed = RunningNodes();
    ASSERT_EQ(installed.size(), 1u);
    const std::wstring firstNode = installed.begin()->first;
    EXPECT_EQ(installed.begin()->second, 1); // the panel's one handle
    auto panels = Panels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_FALSE(panels[0]->ended);
    EXPECT_NE(PanelWindow(panels[0]), static_cast<HWND>(NULL));
    EXPECT_EQ(standin::test::TrayIcons().size(), 1u);
    EXPECT_TRUE(FirmwareLoaded());
    EXPECT_EQ(
        machine().Registry().GetDword(sim::Hive::LocalMachine, L"SOFTWARE\\Dededero\\Razevez", L"VGA_Enable"),
        1u);
    const auto keysOfOnePanel = standin::test::OpenRegistryKeys();

    // Upgrade over the running panel: the old node cannot go while the old
    // panel holds it open, so its removal waits for the restart; the new
    // node runs, the old panel ends and the new one starts on the driver.
    RunPackage();
    panels = Panels();
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_TRUE(panels[0]->ended);
    EXPECT_FALSE(panels[1]->ended);
    EXPECT_NE(PanelWindow(panels[1]), static_cast<HWND>(NULL));
    EXPECT_EQ(standin::test::TrayIcons().size(), 1u);
    const auto upgraded = RunningNodes();
    ASSERT_EQ(upgraded.size(), 2u);
    int handles = 0;
    for (const auto& [instance, open] : upgraded)
        handles += open;
    EXPECT_EQ(handles, 1); // the new panel's; the old one closed its own
    EXPECT_EQ(standin::test::OpenRegistryKeys(), keysOfOnePanel);
    const auto log = standin::test::InstallationLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        L"Remove device " + firstNode + L": vetoed, the removal needs a restart"),
              log.end());

    // Uninstall: the panel is ended, then every bus node goes with its driver.
    PostMessageW(PanelWindow(panels[1]), WM_COMMAND, ExitCommand, 0);
    standin::test::RunUntilIdle();
    EXPECT_TRUE(panels[1]->ended);
    const MSIHANDLE session = standin::test::OpenInstallerSession({});
    EXPECT_EQ(VezidazUninstall(session), 0u);
    standin::test::CloseInstallerSession(session);
    kernel().RunUntilIdle();
    EXPECT_TRUE(PresentNodes().empty());
    EXPECT_TRUE(standin::test::OpenRegistryKeys().empty());
}

} // namespace
