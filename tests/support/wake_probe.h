// A look into the running driver's wake and idle state, and a hand on it,
// for the wait-wake and idle power-down tests and scenarios (no platform
// header here).
#pragma once

#include "tests/support/driver_backend.h"

#include <cstdint>

namespace test_support {

// A root bus whose capabilities let the device wake the system from S3:
// device state D2 for S1-S3, D3 for S4 and S5, wake from D2.
inline standin::kernel::PowerCapabilities WakeCapableBus() {
    standin::kernel::PowerCapabilities caps;
    caps.deviceState = {0, 1, 3, 3, 3, 4, 4};
    caps.systemWake = 4; // S3
    caps.deviceWake = 3; // D2
    return caps;
}

// WakeState: 1 disarmed, 2 requested, 3 request cancelled, 4 armed, 5 arm
// cancelled, 7 completing.
enum { kWakeDisarmed = 1, kWakeRequested = 2, kWakeRequestCancelled = 3, kWakeArmed = 4 };
int WakeStateOf(DriverBackend& driver);
// The driver's DevicePowerState (1 D0 ... 4 D3).
int DevicePowerStateOf(DriverBackend& driver);
// Both idle time-outs, in milliseconds.
void SetIdleTimeouts(DriverBackend& driver, uint32_t acMilliseconds, uint32_t dcMilliseconds);
bool OnBattery(DriverBackend& driver);

// ArmForWake and DisarmWake as plug and play or WMI call them.
bool ArmForWake(DriverBackend& driver, bool setAllow);
void DisarmWake(DriverBackend& driver, bool clearAllow);
// As ArmForWake leaves the state just before the power manager delivers its
// request: WakeRequested, WakeCompletedEvent not signalled.
void MarkWakeRequested(DriverBackend& driver);
// Asks the power manager for the wait-wake request that MarkWakeRequested
// announced, with the driver's own completion.
void RequestMarkedWaitWake(DriverBackend& driver, int systemState);
// The outstanding wait-wake request's Cancel flag.
bool WaitWakeCancelFlag(DriverBackend& driver);

// Keeps the DPC thread busy until ReleaseDpcThread, so that DPCs queued
// meanwhile run only then.
void BlockDpcThread();
void ReleaseDpcThread();

} // namespace test_support
