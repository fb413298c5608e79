// Driver and device objects, device stacks, and work items on the system's
// worker threads.
#include "kernel_internal.h"
#include "power_manager.h"

namespace standin::kernel {

namespace {
constexpr CSHORT kIoTypeDevice = 3;
}

// Reinterprets a driver object as the DriverBlock that embeds it; this is valid only because the
// driver object is the block's first member, which the assertion below checks at compile time.
DriverBlock& BlockOf(PDRIVER_OBJECT driver) { return *reinterpret_cast<DriverBlock*>(driver); }
static_assert(offsetof(DriverBlock, driver) == 0);

// Releases a device whose last reference has gone: the power manager hears of it while the device
// is still in the device set, then the device leaves the set, its DeviceExtra and block are
// deleted, and the owning driver's live count drops, which may queue the driver's unload.
void Kernel::Impl::FreeDevice(PDEVICE_OBJECT device) {
    // objectLock held.
    DriverBlock& driver = BlockOf(device->DriverObject);
    power->DeviceFreed(device);
    devices.erase(device);
    auto* block = reinterpret_cast<DeviceBlock*>(device);
    delete block->extra;
    delete block;
    // The driver was looked up before the block was deleted, so the count is reached through it
    // and never through the freed device.
    --driver.liveDevices;
    UnloadIfUnused(driver);
}

// A linear search over the loaded drivers; anything that is not one of their embedded driver
// objects gives null.
DriverBlock* Kernel::Impl::DriverOfObject(PVOID object) {
    for (const auto& block : drivers)
        if (&block->driver == object)
            return block.get();
    return nullptr;
}

void Kernel::Impl::UnloadIfUnused(DriverBlock& driver) {
    // Unload waits until no device objects and no references remain, the driver asked to be
    // unloaded when empty, and it has not been unloaded already.
    if (driver.liveDevices != 0 || driver.references != 0 || !driver.unloadWhenEmpty || driver.unloaded)
        return;
    std::lock_guard lock(workLock);
    // An item with no device and the driver as its context is what WorkerMain treats as an unload,
    // so the unload runs on a worker thread and not under the caller's objectLock.
    auto* item = new WorkItemImpl{nullptr, nullptr, &driver, true, {}};
    workQueue.push_back(item);
    workQueued.notify_one();
}

bool Kernel::Impl::Defer(std::function<void()> call) {
    {
        std::lock_guard lock(workLock);
        // Once shutdown has set stopping, no call is accepted, and the false return tells the
        // caller it will never run.
        if (stopping)
            return false;
        auto* item = new WorkItemImpl;
        item->deferred = std::move(call);
        item->queued = true;
        workQueue.push_back(item);
    }
    // Notified after workLock is released so the woken worker does not block straight away on it.
    workQueued.notify_one();
    return true;
}

// Each worker takes items from the shared queue in order and runs one of three kinds: a deferred
// call, a driver unload (no device) or a driver's work item; workLock is held only around the
// queue and counters, never while an item runs.
void Kernel::Impl::WorkerMain() {
    ThreadState& t = CurrentThread();
    t.systemThread = true;
    std::unique_lock lock(workLock);
    for (;;) {
        workQueued.wait(lock, [&] { return stopping || !workQueue.empty(); });
        // Stopping also wakes the wait, but the queue is drained first: the loop ends only when
        // stopping is set and nothing is queued.
        if (workQueue.empty())
            break;
        WorkItemImpl* item = workQueue.front();
        workQueue.pop_front();
        // Counted under the same lock that popped the item, so there is no moment when the item is
        // neither queued nor counted as active.
        ++activeSystemThreads;
        lock.unlock();
        if (item->deferred) {
            const ThreadSnapshot before = Snapshot();
            item->deferred();
            CheckBoundary(before, "deferred kernel work", true);
            delete item;
        } else if (!item->device) {
            // A driver to unload once its last device object went.
            UnloadDriver(*static_cast<DriverBlock*>(item->context));
            delete item;
        } else {
            // Device, routine and context are copied out first, because once queued is cleared the
            // driver may free or requeue the item, and the routine itself may free it.
            PDEVICE_OBJECT device = item->device;
            PIO_WORKITEM_ROUTINE routine = item->routine;
            PVOID context = item->context;
            {
                // queued is cleared before the routine runs so that a routine that frees or
                // requeues its own item is not reported as doing so while queued.
                std::lock_guard itemLock(workLock);
                item->queued = false;
            }
            const ThreadSnapshot before = Snapshot();
            routine(device, context); // may free the item
            CheckBoundary(before, "work item routine", true);
            // Balances the reference IoQueueWorkItem took on the device.
            ObDereferenceObject(device);
        }
        // The active count drops under workLock, but NotifyIdle is called with the lock released
        // and the lock is retaken for the next wait.
        lock.lock();
        --activeSystemThreads;
        lock.unlock();
        NotifyIdle();
        lock.lock();
    }
}

} // namespace standin::kernel

using namespace standin::kernel;

extern "C" {

NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                              DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                              PDEVICE_OBJECT* DeviceObject) {
    auto& k = K();
    // Only reported: creation goes on at any IRQL.
    if (CurrentThread().irql != PASSIVE_LEVEL)
        k.Find(rule::kIrqlTooHigh, "IoCreateDevice above PASSIVE_LEVEL");
    {
        std::lock_guard lock(k.poolLock);
        // Injected pool failures also hit device creation; the out parameter is cleared so the
        // caller never sees a stale pointer.
        if (k.PoolShouldFail()) {
            *DeviceObject = nullptr;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    auto* block = new DeviceBlock{};
    block->extra = new DeviceExtra;
    PDEVICE_OBJECT device = &block->device;
    // With a size of zero, DeviceExtension stays as the value-initialized block left it.
    if (DeviceExtensionSize) {
        block->extra->extension = std::make_unique<uint8_t[]>(DeviceExtensionSize);
        std::memset(block->extra->extension.get(), 0, DeviceExtensionSize);
        device->DeviceExtension = block->extra->extension.get();
    }
    device->Type = kIoTypeDevice;
    // Size counts the object plus its extension, e.g. a 256-byte extension gives
    // sizeof(DEVICE_OBJECT) + 256, cast to USHORT.
    device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
    device->DriverObject = DriverObject;
    device->Flags = DO_DEVICE_INITIALIZING | (DeviceName ? DO_DEVICE_HAS_NAME : 0) | (Exclusive ? DO_EXCLUSIVE : 0);
    device->Characteristics = DeviceCharacteristics;
    device->DeviceType = DeviceType;
    // A lone device needs one stack location; attaching it over another raises this.
    device->StackSize = 1;
    InitializeListHead(&device->Queue);
    KeInitializeEvent(&device->DeviceLock, SynchronizationEvent, TRUE);
    {
        std::lock_guard lock(k.objectLock);
        // New devices go at the head of the driver's singly linked device list.
        device->NextDevice = DriverObject->DeviceObject;
        DriverObject->DeviceObject = device;
        // The count that FreeDevice lowers and UnloadIfUnused checks.
        ++BlockOf(DriverObject).liveDevices;
        k.devices.insert(device);
    }
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
    auto& k = K();
    {
        std::lock_guard lock(k.objectLock);
        // A second delete returns quietly before the deletion checks run; the flag is checked
        // again under the lock below, because the lock is released in between.
        if (ExtraOf(DeviceObject).deleted)
            return;
    }
    CheckDeviceDeletion(k, DeviceObject);
    // A device that goes leaves WMI with it.
    ForgetWmiProvider(DeviceObject);
    std::lock_guard lock(k.objectLock);
    DeviceExtra& extra = ExtraOf(DeviceObject);
    if (extra.deleted)
        return;
    extra.deleted = true;
    PDRIVER_OBJECT driver = DeviceObject->DriverObject;
    // Walking by pointer-to-link lets removing the head and removing a later device take the same
    // step.
    for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link; link = &(*link)->NextDevice)
        if (*link == DeviceObject) {
            *link = DeviceObject->NextDevice;
            break;
        }
    // A device still attached to a lower one keeps pointing at it; the
    // memory stays until the last reference goes.
    if (--extra.references == 0)
        k.FreeDevice(DeviceObject);
}

PDEVICE_OBJECT NTAPI IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject) {
    std::lock_guard lock(K().objectLock);
    // Follows AttachedDevice upward; a device with nothing attached is its own top.
    while (DeviceObject->AttachedDevice)
        DeviceObject = DeviceObject->AttachedDevice;
    return DeviceObject;
}

PDEVICE_OBJECT NTAPI IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject) {
    auto& k = K();
    std::lock_guard lock(k.objectLock);
    PDEVICE_OBJECT top = IoGetAttachedDevice(DeviceObject);
    // The reference is taken on the top device that is returned, not on the one passed in.
    ++ExtraOf(top).references;
    return top;
}

PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
    auto& k = K();
    std::lock_guard lock(k.objectLock);
    PDEVICE_OBJECT top = IoGetAttachedDevice(TargetDevice);
    // A stack whose top is already deleted takes no new device: null is returned and SourceDevice
    // stays unattached.
    if (ExtraOf(top).deleted)
        return nullptr;
    top->AttachedDevice = SourceDevice;
    // Every member of a stack belongs to the stack's device node.
    ExtraOf(SourceDevice).node = ExtraOf(top).node;
    // Each layer needs one location more than the one below, e.g. a top with StackSize 2 gives the
    // new device 3.
    SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    SourceDevice->AlignmentRequirement = top->AlignmentRequirement;
    // The device actually attached to, which may sit above TargetDevice.
    return top;
}

VOID NTAPI IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
    std::lock_guard lock(K().objectLock);
    // Only the upward link is cleared; the device that was above keeps the StackSize and node it
    // got when attaching.
    TargetDevice->AttachedDevice = nullptr;
}

PIO_WORKITEM NTAPI IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject) {
    auto& k = K();
    std::lock_guard lock(k.workLock);
    // Failures set by FailWorkItemAllocation: each of the next count calls gets null and lowers
    // the count by one.
    if (k.failWorkItems > 0) {
        --k.failWorkItems;
        return nullptr;
    }
    auto* item = new WorkItemImpl;
    item->device = DeviceObject;
    // Registered so a second free can be recognised and driver unload can report items still
    // allocated.
    k.workItems.insert(item);
    return reinterpret_cast<PIO_WORKITEM>(item);
}

VOID NTAPI IoFreeWorkItem(PIO_WORKITEM IoWorkItem) {
    auto& k = K();
    auto* item = reinterpret_cast<WorkItemImpl*>(IoWorkItem);
    std::lock_guard lock(k.workLock);
    if (!k.workItems.erase(item)) {
        k.Find(rule::kPoolDoubleFree, "work item freed twice");
        return;
    }
    // An item still in the queue has already left workItems here but is not deleted, since the
    // worker still holds it.
    if (item->queued) {
        k.Find(rule::kAssertion, "work item freed while queued");
        return;
    }
    delete item;
}

VOID NTAPI IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE,
                           PVOID Context) {
    auto& k = K();
    if (CurrentThread().irql > DISPATCH_LEVEL)
        k.Find(rule::kIrqlTooHigh, "IoQueueWorkItem");
    auto* item = reinterpret_cast<WorkItemImpl*>(IoWorkItem);
    // The reference is taken before workLock, and WorkerMain drops it after the routine returns.
    ObReferenceObject(item->device); // the device stays while its work is queued
    {
        std::lock_guard lock(k.workLock);
        // A second queueing is reported, yet the item is still pushed again.
        if (item->queued)
            k.Find(rule::kAssertion, "work item queued twice");
        item->routine = WorkerRoutine;
        item->context = Context;
        item->queued = true;
        k.workQueue.push_back(item);
    }
    k.workQueued.notify_one();
}

} // extern "C"
