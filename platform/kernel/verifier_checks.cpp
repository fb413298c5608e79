// The verifier's checks for kernel objects left queued in memory that is
// about to go: a timer still set or a DPC still queued inside a device
// object or its extension when the device is deleted, or inside the pool a
// driver still holds when it unloads. The platform stops the machine for
// these; the stand-in records the finding and takes the object out of its
// queue, so that the kernel never touches freed memory.
#include "kernel_internal.h"

#include <algorithm>

namespace standin::kernel {

namespace {

bool Inside(const void* object, const uint8_t* begin, size_t size) {
    const auto* p = static_cast<const uint8_t*>(object);
    return size && p >= begin && p < begin + size;
}

} // namespace

void Kernel::Impl::FindQueuedIn(const void* memory, size_t size, const char* ruleName,
                                const std::string& what) {
    const auto* begin = static_cast<const uint8_t*>(memory);
    std::vector<std::string> found;
    {
        std::lock_guard lock(dispatcherLock);
        for (auto it = timers.begin(); it != timers.end();) {
            if (Inside(*it, begin, size)) {
                found.push_back("timer " + Hex(reinterpret_cast<uintptr_t>(*it)) + " still set when " + what);
                (*it)->Header.Inserted = 0;
                it = timers.erase(it);
            } else {
                ++it;
            }
        }
        RecomputeNextDueLocked();
    }
    {
        std::lock_guard lock(dpcLock);
        for (auto it = dpcQueue.begin(); it != dpcQueue.end();) {
            if (Inside(*it, begin, size)) {
                found.push_back("DPC " + Hex(reinterpret_cast<uintptr_t>(*it)) + " still queued when " +
                                what);
                (*it)->DpcData = nullptr;
                it = dpcQueue.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& detail : found)
        Find(ruleName, detail);
}

// A device object goes: what lives in it and its extension must be idle,
// and no device may still sit on top of it or point below itself.
void CheckDeviceDeletion(Kernel::Impl& k, PDEVICE_OBJECT device) {
    const std::string what = "device " + Hex(reinterpret_cast<uintptr_t>(device)) + " was deleted";
    k.FindQueuedIn(device, sizeof(DEVICE_OBJECT), rule::kQueuedAtDeviceDeletion, what);
    if (device->DeviceExtension)
        k.FindQueuedIn(device->DeviceExtension, device->Size - sizeof(DEVICE_OBJECT),
                       rule::kQueuedAtDeviceDeletion, what);
    {
        std::lock_guard lock(k.workLock);
        for (WorkItemImpl* item : k.workQueue)
            if (item->device == device && item->queued)
                k.Find(rule::kQueuedAtDeviceDeletion, "work item still queued when " + what);
    }
    std::lock_guard lock(k.objectLock);
    for (PDEVICE_OBJECT other : k.devices)
        if (other != device && other->AttachedDevice == device && !ExtraOf(other).deleted) {
            k.Find(rule::kDeletedWhileAttached, "device " + Hex(reinterpret_cast<uintptr_t>(device)) +
                                                    " deleted while attached above device " +
                                                    Hex(reinterpret_cast<uintptr_t>(other)));
            // The device below must not lead to memory that goes.
            other->AttachedDevice = nullptr;
        }
    if (device->AttachedDevice && k.devices.count(device->AttachedDevice) &&
        !ExtraOf(device->AttachedDevice).deleted)
        k.Find(rule::kDeletedWhileAttached, "device " + Hex(reinterpret_cast<uintptr_t>(device)) +
                                                " deleted under device " +
                                                Hex(reinterpret_cast<uintptr_t>(device->AttachedDevice)));
}

} // namespace standin::kernel
