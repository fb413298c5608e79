#include "vizizov.h"

#include "driver_probe.h"

#include <thread>

namespace test_support {

static PVizizovFdoData FdoOf(DriverBackend& driver) {
    return static_cast<PVizizovFdoData>(driver.Fdo());
}

size_t HeldRequests(DriverBackend& driver) {
    PVizizovFdoData fdo = FdoOf(driver);
    size_t n = 0;
    KIRQL irql;
    KeAcquireSpinLock(&fdo->QueueLock, &irql);
    for (PLIST_ENTRY e = fdo->RequestQueue.Flink; e != &fdo->RequestQueue; e = e->Flink)
        ++n;
    KeReleaseSpinLock(&fdo->QueueLock, irql);
    return n;
}

long OutstandingRequests(DriverBackend& driver) {
    return VizizovGetOutstandingIo(FdoOf(driver));
}

int PnpStateOf(DriverBackend& driver) {
    // A compare-exchange of 0 with 0 returns the current state atomically and writes back only the
    // 0 already there.
    return static_cast<int>(InterlockedCompareExchange((LONG volatile*)&FdoOf(driver)->PnpState, 0, 0));
}

void AcquireDeviceBusMutex(DriverBackend& driver) {
    AcquireBusMutex(FdoOf(driver));
}

void ReleaseDeviceBusMutex(DriverBackend& driver) {
    ReleaseBusMutex(FdoOf(driver));
}

void WaitUntilWaitingForTheBus(DriverBackend& driver, int threads) {
    PVizizovFdoData fdo = FdoOf(driver);
    while (standin::kernel::Kernel::Current().WaitersOn(&fdo->BusMutex) < threads)
        std::this_thread::yield();
}

void WaitUntilPowerDownWaits(DriverBackend& driver) {
    PVizizovFdoData fdo = FdoOf(driver);
    while (standin::kernel::Kernel::Current().WaitersOn(&fdo->PowerDownEvent) == 0)
        std::this_thread::yield();
}

long SystemPowerCounts(DriverBackend& driver) {
    PVizizovFdoData fdo = FdoOf(driver);
    KIRQL irql;
    KeAcquireSpinLock(&fdo->PowerCountLock, &irql);
    const long counts = fdo->SystemPowerCounts;
    KeReleaseSpinLock(&fdo->PowerCountLock, irql);
    return counts;
}

} // namespace test_support
