/*
 * Gives tests a view into the running driver's wake and idle state, and a hand on it, by casting
 * the backend's Fdo() to the driver's PVizizovFdoData and working on its fields directly. Shared
 * fields are read with an interlocked compare-exchange so that a read never races the driver's own
 * updates. The wake helpers call the driver's own ArmForWake, DisarmWake and completion routine,
 * so tests drive the real code paths. BlockDpcThread and ReleaseDpcThread must be called in pairs
 * to hold back queued DPCs.
 */
#include "vizizov.h"

#include "wake_probe.h"

#include <atomic>
#include <thread>

namespace test_support {

static PVizizovFdoData FdoOf(DriverBackend& driver) {
    return static_cast<PVizizovFdoData>(driver.Fdo());
}

int WakeStateOf(DriverBackend& driver) {
    // Comparing with 0 and exchanging 0 reads the value atomically and never changes it: a 0 is
    // only replaced by 0.
    return InterlockedCompareExchange(&FdoOf(driver)->WakeState, 0, 0);
}

int DevicePowerStateOf(DriverBackend& driver) {
    return InterlockedCompareExchange((LONG volatile*)&FdoOf(driver)->DevicePowerState, 0, 0);
}

void SetIdleTimeouts(DriverBackend& driver, uint32_t acMilliseconds, uint32_t dcMilliseconds) {
    // Milliseconds become 100-nanosecond units, negated as relative kernel intervals are; 5000 ms
    // gives -50,000,000.
    VizizovWriteIdleTimeout(&FdoOf(driver)->IdleTimeoutAc, -10'000LL * acMilliseconds);
    VizizovWriteIdleTimeout(&FdoOf(driver)->IdleTimeoutDc, -10'000LL * dcMilliseconds);
}

bool OnBattery(DriverBackend& driver) {
    return InterlockedCompareExchange(&FdoOf(driver)->OnBattery, 0, 0) != 0;
}

bool ArmForWake(DriverBackend& driver, bool setAllow) {
    return ::ArmForWake(FdoOf(driver), setAllow ? TRUE : FALSE) != FALSE;
}

void DisarmWake(DriverBackend& driver, bool clearAllow) {
    ::DisarmWake(FdoOf(driver), clearAllow ? TRUE : FALSE);
}

void MarkWakeRequested(DriverBackend& driver) {
    PVizizovFdoData fdo = FdoOf(driver);
    // The event is cleared before the state is published, so a waiter that sees WakeRequested
    // finds the event not yet signalled.
    KeClearEvent(&fdo->WakeCompletedEvent);
    InterlockedExchange(&fdo->WakeState, WakeRequested);
}

void RequestMarkedWaitWake(DriverBackend& driver, int systemState) {
    PVizizovFdoData fdo = FdoOf(driver);
    POWER_STATE state;
    state.SystemState = static_cast<SYSTEM_POWER_STATE>(systemState);
    // The driver's completion routine gets the FDO as its context, as it would for the request
    // ArmForWake makes.
    PoRequestPowerIrp(fdo->UnderlyingPdo, IRP_MN_WAIT_WAKE, state, WaitWakePoCompletionRoutine, fdo, NULL);
}

bool WaitWakeCancelFlag(DriverBackend& driver) {
    PIRP irp =
        (PIRP)InterlockedCompareExchangePointer((PVOID volatile*)&FdoOf(driver)->WaitWakeIrp, NULL, NULL);
    // False when no wait-wake request is outstanding.
    return irp != NULL && irp->Cancel;
}

namespace {
KDPC g_blockingDpc;
std::atomic<bool> g_dpcRunning{false};
std::atomic<bool> g_dpcRelease{false};

// Spinning here occupies the DPC thread, so DPCs queued after this one wait until the release.
VOID NTAPI BlockingDpc(PKDPC, PVOID, PVOID, PVOID) {
    g_dpcRunning = true;
    while (!g_dpcRelease)
        std::this_thread::yield();
}
} // namespace

void BlockDpcThread() {
    // Both flags are reset before queueing, so a release left over from an earlier block does not
    // let this DPC finish at once.
    g_dpcRunning = false;
    g_dpcRelease = false;
    KeInitializeDpc(&g_blockingDpc, BlockingDpc, NULL);
    KeInsertQueueDpc(&g_blockingDpc, NULL, NULL);
    // Returns only once the DPC is actually running, so the thread is held when the caller goes
    // on.
    while (!g_dpcRunning)
        std::this_thread::yield();
}

void ReleaseDpcThread() {
    g_dpcRelease = true;
}

} // namespace test_support
