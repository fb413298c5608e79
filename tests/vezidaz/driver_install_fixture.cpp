/*
 * Gives each install-action test a simulated machine with a booted kernel, the INF and driver
 * image on its disk, and helpers that run the install and uninstall entries through an installer
 * session. After each entry the kernel is run until idle, so the test sees the settled device
 * state. AddNode registers earlier nodes through SetupAPI, and the Enum helpers read and write the
 * node's registry key. On teardown the fixture checks for leaked device-information lists, newdev
 * references and heap overruns, removes the remaining nodes, shuts the kernel down and reports
 * verifier findings.
 */
#include "driver_install_fixture.h"

#include "vezidaz.h"

#include "platform/user/device_registry.h"
#include "platform/user/installer_session.h"
#include "platform/user/process.h"
#include "platform/user/test_hooks.h"
#include "tests/support/driver_backend.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <fstream>
#include <iterator>

namespace test_support {

namespace {

// The System setup class, in which AddNode creates its list and element.
const GUID SystemClass = {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// Relative to HKEY_LOCAL_MACHINE; an instance ID appended gives the node's key.
const std::wstring EnumKey = L"SYSTEM\\CurrentControlSet\\Enum\\";

std::vector<uint8_t> DriverInf() {
    std::ifstream file(DE_DRIVER_INF, std::ios::binary);
    // A file that cannot be opened yields an empty vector, not an error.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

// kernel_ is built on machine_, which is declared earlier and so already constructed. The
// heap-overrun count is a snapshot, so the destructor flags only overruns made by this test.
DriverInstallTest::DriverInstallTest()
    : kernel_(std::make_unique<standin::kernel::Kernel>(machine_)),
      installerImage_(standin::InitialProcess().imagePath),
      heapOverruns_(standin::test::HeapBlocksOverrun()) {
    RegisterVizizovImage();
    // The boxes an earlier test in this process showed are not this test's.
    standin::test::ClearMessageBoxes();
    // The INF and image must be on the disk before any Install reads them.
    machine_.Files().Write(kInfPath, DriverInf());
    machine_.Files().WriteText(std::wstring(kDriverFolder) + L"Vizizov.sys", "driver image");
}

DriverInstallTest::~DriverInstallTest() {
    // Every device-information list is destroyed and newdev freed, whatever the way out.
    EXPECT_EQ(standin::test::OpenDeviceInfoLists(), 0);
    EXPECT_EQ(standin::test::LibraryReferences(L"newdev.dll"), 0);
    // No buffer was written past its end.
    EXPECT_EQ(standin::test::HeapBlocksOverrun(), heapOverruns_);
    standin::InitialProcess().imagePath = installerImage_;
    // Nodes that are still present are removed before the shutdown; nodes the test already removed
    // are skipped.
    for (const auto& instance : PresentNodes())
        if (auto* node = kernel_->Device(instance); node && !node->Removed())
            node->Remove();
    kernel_->Shutdown();
    // Read after Shutdown, so rule breaks during teardown are also reported.
    for (const auto& finding : kernel_->Findings())
        ADD_FAILURE() << "verifier: " << finding.rule << ": " << finding.detail;
    // Injected faults are reset last, so none carries over into the next test in this process.
    standin::test::ResetDeviceInstallFaults();
    standin::test::ResetLibraryFaults();
}

UINT DriverInstallTest::Install(const std::optional<std::wstring>& data) {
    std::map<std::wstring, std::wstring> properties;
    // With nullopt the property is absent, which differs from being set to an empty string.
    if (data)
        properties[L"CustomActionData"] = *data;
    const MSIHANDLE session = standin::test::OpenInstallerSession(properties);
    const UINT result = VezidazInstall(session);
    standin::test::CloseInstallerSession(session);
    // Lets the kernel finish the work the action queued, such as starting the device, before the
    // result is returned.
    kernel_->RunUntilIdle();
    return result;
}

UINT DriverInstallTest::Uninstall() {
    const MSIHANDLE session = standin::test::OpenInstallerSession({});
    const UINT result = VezidazUninstall(session);
    standin::test::CloseInstallerSession(session);
    kernel_->RunUntilIdle();
    return result;
}

std::wstring DriverInstallTest::AddNode(const std::vector<std::wstring>& hardwareIds,
                                        const std::vector<std::wstring>& compatibleIds) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&SystemClass, NULL);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    EXPECT_TRUE(
        SetupDiCreateDeviceInfoW(set, L"System", &SystemClass, NULL, NULL, DICD_GENERATE_ID, &device));
    const std::pair<DWORD, const std::vector<std::wstring>*> properties[] = {
        {SPDRP_HARDWAREID, &hardwareIds}, {SPDRP_COMPATIBLEIDS, &compatibleIds}};
    // Empty lists are skipped, so the property is not set at all.
    for (const auto& [property, ids] : properties) {
        if (ids->empty())
            continue;
        std::wstring multiSz;
        for (const auto& id : *ids)
            multiSz += id + L'\0';
        // Each ID keeps its own terminator and one more ends the list: {"A","B"} gives "A\0B\0\0",
        // which is 5 WCHARs or 10 bytes.
        multiSz += L'\0';
        EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(set, &device, property,
                                                      reinterpret_cast<const BYTE*>(multiSz.data()),
                                                      static_cast<DWORD>(multiSz.size() * sizeof(WCHAR))));
    }
    // Only a registered element becomes a node that has a device instance ID.
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device));
    // If the call fails, EXPECT only records the failure; the buffer stays zeroed and an empty ID
    // is returned.
    WCHAR instance[MAX_DEVICE_ID_LEN] = {};
    EXPECT_EQ(CM_Get_Device_ID_ExW(device.DevInst, instance, MAX_DEVICE_ID_LEN, 0, NULL),
              static_cast<CONFIGRET>(CR_SUCCESS));
    // Destroyed here, so the destructor's count of open lists stays zero.
    SetupDiDestroyDeviceInfoList(set);
    return instance;
}

std::vector<std::wstring> DriverInstallTest::PresentNodes() {
    return standin::devices::PresentDevices();
}

bool DriverInstallTest::Present(const std::wstring& instanceId) {
    return standin::devices::IsPresent(instanceId);
}

bool DriverInstallTest::Running(const std::wstring& instanceId) {
    auto* node = kernel_->Device(instanceId);
    // A removed node can still be returned by the kernel, so every condition is checked.
    return node != nullptr && !node->Removed() && node->DriverLoaded() && node->Started();
}

std::optional<std::wstring> DriverInstallTest::EnumValue(const std::wstring& instanceId,
                                                         const std::wstring& name) {
    return machine_.Registry().GetString(sim::Hive::LocalMachine, EnumKey + instanceId, name);
}

std::optional<sim::RegistryValue> DriverInstallTest::EnumData(const std::wstring& instanceId,
                                                              const std::wstring& name) {
    return machine_.Registry().GetValue(sim::Hive::LocalMachine, EnumKey + instanceId, name);
}

void DriverInstallTest::SetEnumData(const std::wstring& instanceId, const std::wstring& name,
                                    sim::RegistryValue value) {
    EXPECT_TRUE(machine_.Registry().SetValue(sim::Hive::LocalMachine, EnumKey + instanceId, name, value));
}

std::wstring DriverInstallTest::BusInstance(int number, const wchar_t* className) {
    wchar_t text[64];
    // %04d pads the number to four digits: 3 with L"SYSTEM" gives ROOT\SYSTEM\0003.
    std::swprintf(text, 64, L"ROOT\\%ls\\%04d", className, number);
    return text;
}

} // namespace test_support
