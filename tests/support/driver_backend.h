// The real Vizizov driver on the stand-in kernel, on a simulated machine:
// the kernel boots, plug and play loads the driver for the root-enumerated
// device node, adds and starts it, and its device interface appears to
// SetupAPI. Includes no platform header, so tests on either side may use it.
#pragma once

#include "platform/kernel/kernel.h"
#include "sim/machine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _VizizovFdoData;

namespace test_support {

enum class Backend { ModelBusDriver, RealDriver };

// The backend the program's tests run on: the model bus driver, unless the
// environment variable DE_TEST_BACKEND is "driver".
Backend BackendFromEnvironment();

struct DriverParameters {
    // Values in the device's driver key, set before the driver loads.
    std::vector<std::pair<std::wstring, uint32_t>> dwords;
    struct Raw {
        std::wstring name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    std::vector<Raw> raw;
    // What the root bus reports in its capabilities, set before the start.
    std::optional<standin::kernel::PowerCapabilities> capabilities;
};

class DriverBackend {
public:
    // Boots the kernel on `machine` and installs the driver (DriverEntry and
    // AddDevice); `start` also starts the device.
    explicit DriverBackend(sim::Machine& machine, const DriverParameters& parameters = {}, bool start = true);
    ~DriverBackend();
    DriverBackend(const DriverBackend&) = delete;
    DriverBackend& operator=(const DriverBackend&) = delete;

    standin::kernel::Kernel& Kernel() { return *kernel_; }
    standin::kernel::DeviceNode& Node() { return *node_; }
    bool Installed() const { return node_ != nullptr; }
    int32_t InstallStatus() const { return installStatus_; }
    int32_t StartStatus() const { return startStatus_; }

    // The driver's device extension (the top of the device stack); once the
    // device is removed, a copy of it as it was when the removal reached the
    // driver (null if none did).
    _VizizovFdoData* Fdo() const;

    // Adds the device again after its removal, as plug and play does when it
    // finds it anew (the driver loads again when it had unloaded); `start`
    // also starts it. A node still in the tree, its stack torn down by a
    // failed start, is started again instead. Returns the status of adding,
    // then of starting.
    int32_t AddAgain(bool start = true);

    // Removes the device if it is still there, shuts the kernel down and
    // returns the verifier's findings as "rule: detail" lines.
    std::vector<std::string> Shutdown();

    static const wchar_t* InstanceId() { return L"ROOT\\SYSTEM\\0000"; }

private:
    void Install(bool start);
    void KeepFdoAtRemoval();

    std::optional<standin::kernel::PowerCapabilities> capabilities_;
    // Sized at install, filled once by the removal, then flagged.
    std::vector<unsigned char> removedFdo_;
    std::atomic<bool> removedFdoTaken_{false};
    std::unique_ptr<standin::kernel::Kernel> kernel_;
    standin::kernel::DeviceNode* node_ = nullptr;
    int32_t installStatus_ = 0;
    int32_t startStatus_ = 0;
    bool shutDown_ = false;
};

// The driver's entry point, as the kernel calls it.
standin::kernel::DriverEntryRoutine VizizovDriverEntry();
// Makes "Vizizov.sys" a driver image the kernel can load for a service.
void RegisterVizizovImage();

} // namespace test_support
