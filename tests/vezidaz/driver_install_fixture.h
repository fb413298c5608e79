// The driver-install action on a machine: a booted kernel with no bus device
// yet, the installer package's driver folder holding the INF and the
// driver's image, and an installer session that hands the action the INF's
// path as its custom-action data.
#pragma once

#include "platform/kernel/kernel.h"
#include "sim/machine.h"

#include <msi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class DriverInstallTest : public ::testing::Test {
protected:
    static constexpr const wchar_t* kDriverFolder = L"D:\\Setup\\Driver\\";
    static constexpr const wchar_t* kInfPath = L"D:\\Setup\\Driver\\Vizizov.inf";
    static constexpr const wchar_t* kBusHardwareId = L"{5B2E7C41-93D8-4F06-A1C5-7E34D9B2F810}\\Vizizov";

    DriverInstallTest();
    ~DriverInstallTest() override;

    sim::Machine& machine() { return machine_; }
    standin::kernel::Kernel& kernel() { return *kernel_; }

    // Runs the install entry with "CustomActionData" set to `data` (unset
    // when nullopt); the uninstall entry.
    UINT Install(const std::optional<std::wstring>& data = std::wstring(kInfPath));
    UINT Uninstall();

    // Registers a root-enumerated node with these IDs through SetupAPI, as an
    // earlier install did; its instance ID.
    std::wstring AddNode(const std::vector<std::wstring>& hardwareIds,
                         const std::vector<std::wstring>& compatibleIds = {});
    // Instance IDs of the present device nodes.
    std::vector<std::wstring> PresentNodes();
    bool Present(const std::wstring& instanceId);
    // The node's driver is loaded and the device started.
    bool Running(const std::wstring& instanceId);
    // A value of the node's Enum key, as text.
    std::optional<std::wstring> EnumValue(const std::wstring& instanceId, const std::wstring& name);

    // The raw value of the node's Enum key, as the registry holds it.
    std::optional<sim::RegistryValue> EnumData(const std::wstring& instanceId, const std::wstring& name);
    void SetEnumData(const std::wstring& instanceId, const std::wstring& name, sim::RegistryValue value);

    static std::wstring BusInstance(int number, const wchar_t* className = L"SYSTEM");

    sim::Machine machine_;
    std::unique_ptr<standin::kernel::Kernel> kernel_;
    // Restored afterwards: a test may run the action as another installer program.
    std::wstring installerImage_;
    uint64_t heapOverruns_;
};

} // namespace test_support
