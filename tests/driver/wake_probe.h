// A look into the running driver's wake and idle state, and a hand on it,
// for the wait-wake and idle power-down tests (no platform header here).
#pragma once

#include "tests/support/driver_backend.h"

#include <cstdint>

namespace test_support {

// WakeState: 1 disarmed, 2 requested, 3 request cancelled, 4 armed, 5 arm
// cancelled, 7 completing.
enum { kWakeDisarmed = 1, kWakeRequested = 2, kWakeRequestCancelled = 3, kWakeArmed = 4 };
int WakeStateOf(DriverBackend& driver);
// The driver's DevicePowerState (1 D0 ... 4 D3).
int DevicePowerStateOf(DriverBackend& driver);
// Both idle time-outs, in seconds.
void SetIdleTimeouts(DriverBackend& driver, uint32_t acSeconds, uint32_t dcSeconds);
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
