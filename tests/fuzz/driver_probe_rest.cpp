/*
 * Takes a snapshot of the driver's state at rest: its outstanding-I/O count, the queued requests
 * counted under the queue lock, the kernel's live requests counted under its object lock, pool
 * bytes by tag, and open files.
 */
#include "vizizov.h"

#include "driver_probe_rest.h"
#include "platform/kernel/kernel_internal.h"

namespace fuzz {

DriverRest RestOf(test_support::DriverBackend& driver) {
    PVizizovFdoData fdo = static_cast<PVizizovFdoData>(driver.Fdo());
    DriverRest rest{};
    rest.outstanding = VizizovGetOutstandingIo(fdo);
    KIRQL irql;
    KeAcquireSpinLock(&fdo->QueueLock, &irql);
    for (PLIST_ENTRY e = fdo->RequestQueue.Flink; e != &fdo->RequestQueue; e = e->Flink)
        ++rest.held;
    KeReleaseSpinLock(&fdo->QueueLock, irql);
    auto& kernel = driver.Kernel().Internals();
    {
        std::lock_guard lock(kernel.objectLock);
        rest.liveRequests = kernel.liveIrps.size();
    }
    rest.driverPool = driver.Kernel().PoolBytes(VIZIZOV_POOL_TAG);
    rest.openFiles = driver.Node().OpenFiles();
    return rest;
}

} // namespace fuzz
