// A look into the running driver for tests that otherwise stay on the
// program's side (no platform header here).
#pragma once

#include "tests/support/driver_backend.h"

#include <cstddef>

namespace test_support {

// Device-control requests now held in the driver's queue.
size_t HeldRequests(DriverBackend& driver);
long OutstandingRequests(DriverBackend& driver);
// The driver's plug-and-play state (0 NotStarted ... 6 Deleted).
int PnpStateOf(DriverBackend& driver);
enum { kNotStarted = 0, kStarted = 1, kStopPending = 2, kStopped = 3, kRemovePending = 4 };
// Holds the device's bus mutex on the calling thread, as a transaction does.
void AcquireDeviceBusMutex(DriverBackend& driver);
void ReleaseDeviceBusMutex(DriverBackend& driver);
// Until `threads` threads wait for the bus mutex: a request that does so is
// inside the driver's chip access, past its queue. (A request count says
// less: a request is counted before the driver looks at its queue.)
void WaitUntilWaitingForTheBus(DriverBackend& driver, int threads = 1);
// Until a power-down waits for the requests in progress to finish.
void WaitUntilPowerDownWaits(DriverBackend& driver);
// System power requests now holding a count until their device request is
// back.
long SystemPowerCounts(DriverBackend& driver);

} // namespace test_support
