// The driver on a root bus of given capabilities (WakeCapableBus in most
// tests); wait-wake and idle power-down as the driver key says.
#pragma once

#include "driver_fixture.h"
#include "tests/support/wake_probe.h"

#include <cstdint>
#include <vector>

namespace test_support {

class WakeIdleTest : public DriverTest {
protected:
    // Loads the driver, sets the bus's capabilities and starts the device.
    void BootWith(const standin::kernel::PowerCapabilities& caps) {
        Boot(false);
        Node().SetPowerCapabilities(caps);
        ASSERT_EQ(Node().Start(), 0);
        Kernel().RunUntilIdle();
    }
    void BootWakeCapable() { BootWith(WakeCapableBus()); }

    uint64_t Now() { return machine_.Clock().NowMicroseconds(); }
    int PowerState() { return DevicePowerStateOf(*driver_); }
    // Leaves the machine alone (kernel timers run) until the device is in
    // `state`, at most `seconds` of virtual time.
    bool WaitForPowerState(int state, uint32_t seconds = 120) {
        return Kernel().WaitFor([&] { return PowerState() == state; }, uint64_t(seconds) * 1'000'000);
    }
    std::optional<uint32_t> DriverDword(const wchar_t* name) {
        auto value = Kernel().DriverValue(DriverBackend::InstanceId(), name);
        if (!value || value->data.size() != 4)
            return std::nullopt;
        return uint32_t(value->data[0]) | uint32_t(value->data[1]) << 8 | uint32_t(value->data[2]) << 16 |
               uint32_t(value->data[3]) << 24;
    }

    static constexpr int kD0 = 1, kD2 = 3, kD3 = 4;
    static constexpr uint8_t kQueryStop = 0x05, kCancelStop = 0x06, kStop = 0x04;
};

} // namespace test_support
