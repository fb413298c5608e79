/*
 * Implements the test driver: TestDriverEntry fills the dispatch table, and AddDevice creates a
 * device, attaches it above the PDO and keeps per-device state in its Extension. Each dispatch
 * routine acts as the shared Behaviour says and writes what it sees into the shared Record,
 * guarded by Record.lock. Held control requests wait on the extension's queue under queueLock,
 * with CancelQueued as their cancel routine. TakeHeld and CompleteTaken drain that queue on
 * release, cleanup, stop, surprise removal and removal. Start goes to the lower drivers first;
 * StartCompletion then hands the request to the work item StartWork, which finishes it. Power set
 * and query requests are passed down by PassPowerDown, failed, or parked in Record.heldPower until
 * PassHeldPowerDown or CompleteHeldPower lets the oldest go.
 */
#include "test_driver.h"

#include <atomic>

namespace test_driver {

namespace {

// Lives in the device extension, which IoCreateDevice sizes from this struct. Queued requests are
// linked through Tail.Overlay.ListEntry and touched only under queueLock. `link` is filled by
// IoRegisterDeviceInterface and freed at removal.
struct Extension {
    PDEVICE_OBJECT self;
    PDEVICE_OBJECT lower;
    PDEVICE_OBJECT pdo;
    UNICODE_STRING link;
    KSPIN_LOCK queueLock;
    LIST_ENTRY queue;
    KMUTEX mutex;
    KTIMER timer;
    KDPC dpc;
};

// A pool copy of the registry path, made in TestDriverEntry and freed in Unload.
UNICODE_STRING g_registryPath;

Extension* Ext(PDEVICE_OBJECT device) {
    return static_cast<Extension*>(device->DeviceExtension);
}

// Input shorter than a ULONG gives 0. For example, a 2-byte input yields 0, not its first two
// bytes.
ULONG Argument(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG value = 0;
    if (stack->Parameters.DeviceIoControl.InputBufferLength >= sizeof(ULONG))
        RtlCopyMemory(&value, irp->AssociatedIrp.SystemBuffer, sizeof value);
    return value;
}

// Returns the local `status` rather than reading the request again, because the request may be
// freed once IoCompleteRequest returns.
NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The argument is recorded before completion, since the request's buffer cannot be read
// afterwards. The Record lock is dropped before Finish.
void CompleteHeld(PIRP irp, NTSTATUS status) {
    {
        std::lock_guard l(Seen().lock);
        Seen().completedTags.push_back(Argument(irp));
    }
    Finish(irp, status);
}

// The I/O manager calls this with the cancel spin lock held. Dropping it to DISPATCH_LEVEL keeps
// the IRQL there, so the queue lock is taken with the DPC-level variant. After unlinking, the IRQL
// goes back to CancelIrql, the level saved when the cancel lock was taken. If TakeHeld won the
// race, it left the entry linked to itself, so RemoveEntryList here changes nothing.
VOID CancelQueued(PDEVICE_OBJECT device, PIRP irp) {
    IoReleaseCancelSpinLock(DISPATCH_LEVEL);
    Extension* ext = Ext(device);
    KeAcquireSpinLockAtDpcLevel(&ext->queueLock);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLockFromDpcLevel(&ext->queueLock);
    KeLowerIrql(irp->CancelIrql);
    CompleteHeld(irp, STATUS_CANCELLED);
}

NTSTATUS Hold(Extension* ext, PIRP irp) {
    // Marked before the request is queued, because once it is on the queue another thread may
    // complete it.
    IoMarkIrpPending(irp);
    KIRQL irql;
    KeAcquireSpinLock(&ext->queueLock, &irql);
    IoSetCancelRoutine(irp, CancelQueued);
    // The routine is set under the queue lock, then Cancel is checked. If cancellation already
    // happened and clearing the routine returns non-null, CancelQueued will never run, so the
    // request is completed here. If clearing returns null, CancelQueued is already running; the
    // request is queued, and CancelQueued removes it once the lock is free.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        KeReleaseSpinLock(&ext->queueLock, irql);
        CompleteHeld(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    InsertTailList(&ext->queue, &irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&ext->queueLock, irql);
    std::lock_guard l(Seen().lock);
    ++Seen().holds;
    Seen().lastHeld = irp;
    return STATUS_PENDING;
}

// Takes the held requests that `match` accepts off the queue, in order,
// unless their cancel routine already owns them.
void TakeHeld(Extension* ext, PFILE_OBJECT file, LIST_ENTRY* out) {
    InitializeListHead(out);
    KIRQL irql;
    KeAcquireSpinLock(&ext->queueLock, &irql);
    // The next entry is read before this one may be unlinked. A null `file` takes every held
    // request; a cleanup's file object takes only its own requests, and never those held with
    // kHoldPastCleanup.
    for (PLIST_ENTRY entry = ext->queue.Flink; entry != &ext->queue;) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        entry = entry->Flink;
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        if (file && (stack->FileObject != file ||
                     stack->Parameters.DeviceIoControl.IoControlCode == kHoldPastCleanup))
            continue;
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        // A null result means CancelQueued owns the request. Its entry is made to point at itself
        // so that CancelQueued's RemoveEntryList leaves both lists untouched.
        if (!IoSetCancelRoutine(irp, nullptr)) {
            InitializeListHead(&irp->Tail.Overlay.ListEntry);
            continue;
        }
        InsertTailList(out, &irp->Tail.Overlay.ListEntry);
    }
    KeReleaseSpinLock(&ext->queueLock, irql);
}

// Runs after TakeHeld has dropped the queue lock, and completes requests in queue order, which is
// the order that completedTags records.
void CompleteTaken(LIST_ENTRY* list, NTSTATUS status) {
    while (!IsListEmpty(list)) {
        PLIST_ENTRY entry = RemoveHeadList(list);
        CompleteHeld(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry), status);
    }
}

// A pool block pairing a work item with its request. The work routine frees both the item and the
// block after finishing the request.
struct WorkContext {
    PIO_WORKITEM item;
    PIRP irp;
};

// Runs on a worker thread, whose id is recorded. The context is freed last, after its fields are
// no longer read.
VOID CompleteInWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<WorkContext*>(context);
    {
        std::lock_guard l(Seen().lock);
        Seen().workThreads.push_back(std::this_thread::get_id());
    }
    Finish(work->irp, STATUS_SUCCESS);
    IoFreeWorkItem(work->item);
    ExFreePoolWithTag(work, kTag);
}

// If either allocation fails, nothing is queued and the request stays with the caller. On success,
// the routine owns both the request and `work`.
NTSTATUS QueueWork(PDEVICE_OBJECT device, PIRP irp, PIO_WORKITEM_ROUTINE routine) {
    auto* work = static_cast<WorkContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(WorkContext), kTag));
    if (!work)
        return STATUS_INSUFFICIENT_RESOURCES;
    work->item = IoAllocateWorkItem(device);
    if (!work->item) {
        ExFreePoolWithTag(work, kTag);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    work->irp = irp;
    IoQueueWorkItem(work->item, routine, DelayedWorkQueue, work);
    return STATUS_SUCCESS;
}

VOID NothingToDo(PKDPC, PVOID, PVOID, PVOID) {}

// Keeps the DPC thread busy until released, so that a DPC queued behind it
// stays queued.
std::atomic<int> g_blockerState{0}; // 1 running, 2 released
// Sets 1 so that LeaveBehind knows the DPC thread is busy, then spins until DispatchPnp sets 2
// after IoDeleteDevice.
VOID BlockDpcs(PKDPC, PVOID, PVOID, PVOID) {
    g_blockerState = 1;
    while (g_blockerState.load() != 2)
        std::this_thread::yield();
}

// What LeftAtRemoval asks for, just before the device object goes.
void LeaveBehind(Extension* ext) {
    // Nothing and Attachment take the default path. Attachment is handled in DispatchPnp by
    // skipping IoDetachDevice.
    switch (Behave().leftAtRemoval) {
    case LeftAtRemoval::TimerSet: {
        KeInitializeTimer(&ext->timer);
        KeInitializeDpc(&ext->dpc, NothingToDo, nullptr);
        LARGE_INTEGER due;
        // Negative due times are relative and in 100 ns units: 100000000 × 100 ns = 10 s.
        due.QuadPart = -100000000LL; // 10 s from now
        KeSetTimer(&ext->timer, due, &ext->dpc);
        break;
    }
    case LeftAtRemoval::DpcQueued: {
        // Static, because it must stay valid after the device and its extension are deleted.
        static KDPC blocker;
        KeInitializeDpc(&blocker, BlockDpcs, nullptr);
        KeInsertQueueDpc(&blocker, nullptr, nullptr);
        // Waits until the blocker is running, so the extension's DPC queued next stays queued
        // across IoDeleteDevice.
        while (g_blockerState.load() != 1)
            std::this_thread::yield();
        KeInitializeDpc(&ext->dpc, NothingToDo, nullptr);
        KeInsertQueueDpc(&ext->dpc, nullptr, nullptr);
        break;
    }
    default:
        break;
    }
}

NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
    Extension* ext = Ext(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case kComplete: {
        const auto status = static_cast<NTSTATUS>(Argument(irp));
        // Fills the output with the pattern and reports `out` bytes as Information, so that many
        // buffered bytes go back to the caller.
        if (out)
            RtlFillMemory(irp->AssociatedIrp.SystemBuffer, out, 0x5A);
        return Finish(irp, status, out);
    }
    case kHold:
    case kHoldPastCleanup:
        return Hold(ext, irp);
    case kRelease: {
        LIST_ENTRY taken;
        // A null file object takes every held request, including those from kHoldPastCleanup.
        TakeHeld(ext, nullptr, &taken);
        CompleteTaken(&taken, STATUS_SUCCESS);
        return Finish(irp, STATUS_SUCCESS);
    }
    case kWorkItem: {
        // Marked before queueing, because the work item may complete the request before this
        // returns. A failed queueing is completed here, and the routine still returns
        // STATUS_PENDING to match the mark.
        IoMarkIrpPending(irp);
        const NTSTATUS status = QueueWork(device, irp, CompleteInWorkItem);
        if (!NT_SUCCESS(status))
            Finish(irp, status);
        return STATUS_PENDING;
    }
    case kPendNotMarked:
        QueueWork(device, irp, CompleteInWorkItem);
        return STATUS_PENDING;
    case kCompleteTwice:
        Finish(irp, STATUS_SUCCESS);
        Finish(irp, STATUS_SUCCESS);
        return STATUS_SUCCESS;
    case kReturnUncompleted:
        return STATUS_SUCCESS;
    case kKeepMutex:
        KeWaitForSingleObject(&ext->mutex, Executive, KernelMode, FALSE, nullptr);
        return Finish(irp, STATUS_SUCCESS);
    case kPagedAtDispatch: {
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        PAGED_CODE();
        KeLowerIrql(irql);
        return Finish(irp, STATUS_SUCCESS);
    }
    case kWaitAtDispatch: {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, TRUE);
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        KeLowerIrql(irql);
        return Finish(irp, STATUS_SUCCESS);
    }
    case kMarkedButCompleted:
        IoMarkIrpPending(irp);
        return Finish(irp, STATUS_SUCCESS);
    case kLeakPool:
        ExAllocatePoolWithTag(PagedPool, 24, kTag);
        return Finish(irp, STATUS_SUCCESS);
    case kNeverComplete: {
        IoMarkIrpPending(irp);
        std::lock_guard l(Seen().lock);
        ++Seen().holds;
        return STATUS_PENDING;
    }
    case kFreeWithOtherTag:
        ExFreePoolWithTag(ExAllocatePoolWithTag(PagedPool, 8, kTag), 0x656E6F4E);
        return Finish(irp, STATUS_SUCCESS);
    case kCompleteWithCancelRoutine:
        IoSetCancelRoutine(irp, CancelQueued);
        return Finish(irp, STATUS_SUCCESS);
    default:
        // Unknown control codes are rejected.
        return Finish(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) {
    const bool create = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE;
    // Create's answer comes from Behaviour.createStatus; close always succeeds.
    Seen().Event(create ? "create" : "close");
    return Finish(irp, create ? Behave().createStatus : STATUS_SUCCESS);
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
    Seen().Event("cleanup");
    // With keepHeldAtCleanup set, the queue is left as it is. Otherwise, only requests held
    // through this handle's file object are cancelled.
    if (Behave().keepHeldAtCleanup)
        return Finish(irp, STATUS_SUCCESS);
    LIST_ENTRY taken;
    TakeHeld(Ext(device), IoGetCurrentIrpStackLocation(irp)->FileObject, &taken);
    CompleteTaken(&taken, STATUS_CANCELLED);
    return Finish(irp, STATUS_SUCCESS);
}

NTSTATUS PassDown(Extension* ext, PIRP irp) {
    // Skipping hands this stack location to the lower driver as it is, so no completion routine of
    // this driver runs. The lower driver's result is returned unchanged.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
}

// Runs on a worker thread at PASSIVE_LEVEL, where IoSetDeviceInterfaceState may be called.
VOID StartWork(PDEVICE_OBJECT device, PVOID context) {
    auto* work = static_cast<WorkContext*>(context);
    Extension* ext = Ext(device);
    Seen().Event("start work");
    // The device starts only on top of lower drivers that started.
    const NTSTATUS lower = work->irp->IoStatus.Status;
    if (NT_SUCCESS(lower))
        IoSetDeviceInterfaceState(&ext->link, TRUE);
    // A lower failure is passed on unchanged: with STATUS_UNSUCCESSFUL below, the request
    // completes with it and the interface stays off.
    Finish(work->irp, NT_SUCCESS(lower) ? STATUS_SUCCESS : lower);
    IoFreeWorkItem(work->item);
    ExFreePoolWithTag(work, kTag);
}

NTSTATUS StartCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID) {
    // Records the IRQL this routine ran at, and whether a lower driver returned pending.
    Seen().Event(std::string("start completion at IRQL ") + std::to_string(KeGetCurrentIrql()) +
                 (irp->PendingReturned ? ", pending" : ""));
    const NTSTATUS status = QueueWork(device, irp, StartWork);
    // If queueing fails, the failure is stored and STATUS_SUCCESS lets completion go on with it.
    // Otherwise, STATUS_MORE_PROCESSING_REQUIRED stops completion, so StartWork can finish the
    // request.
    if (!NT_SUCCESS(status)) {
        irp->IoStatus.Status = status;
        return STATUS_SUCCESS;
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    Extension* ext = Ext(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    {
        std::lock_guard l(Seen().lock);
        // The minor code is recorded before it is acted on, including minor codes that are only
        // passed down.
        Seen().pnp.push_back(stack->MinorFunction);
    }
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        // Marked pending up front, and STATUS_PENDING is returned whatever IoCallDriver gives,
        // because the work item finishes the request later. The stack location is copied, not
        // skipped, so the completion routine gets a location of its own.
        IoMarkIrpPending(irp);
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, StartCompletion, ext, TRUE, TRUE, TRUE);
        IoCallDriver(ext->lower, irp);
        return STATUS_PENDING;
    case IRP_MN_QUERY_STOP_DEVICE:
        // A failing Behaviour status vetoes here without going down. On success, Status is set
        // before the request goes down.
        if (!NT_SUCCESS(Behave().queryStopStatus))
            return Finish(irp, Behave().queryStopStatus);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(ext, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
        if (!NT_SUCCESS(Behave().queryRemoveStatus))
            return Finish(irp, Behave().queryRemoveStatus);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(ext, irp);
    case IRP_MN_SURPRISE_REMOVAL:
    // Held requests fail with STATUS_NO_SUCH_DEVICE and the interface is turned off before the
    // request goes down.
    case IRP_MN_STOP_DEVICE: {
        LIST_ENTRY taken;
        TakeHeld(ext, nullptr, &taken);
        CompleteTaken(&taken, STATUS_NO_SUCH_DEVICE);
        IoSetDeviceInterfaceState(&ext->link, FALSE);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(ext, irp);
    }
    case IRP_MN_REMOVE_DEVICE: {
        LIST_ENTRY taken;
        TakeHeld(ext, nullptr, &taken);
        CompleteTaken(&taken, STATUS_NO_SUCH_DEVICE);
        IoSetDeviceInterfaceState(&ext->link, FALSE);
        irp->IoStatus.Status = STATUS_SUCCESS;
        // The request goes down before the detach and delete. Its status is kept in a local,
        // because the request may already be completed.
        const NTSTATUS status = PassDown(ext, irp);
        if (Behave().leftAtRemoval != LeftAtRemoval::Attachment)
            IoDetachDevice(ext->lower);
        RtlFreeUnicodeString(&ext->link);
        // Runs after the link is freed and just before IoDeleteDevice, so whatever it leaves
        // points into an extension that is about to be deleted.
        LeaveBehind(ext);
        IoDeleteDevice(device);
        // The blocker is released only after the delete, so the extension's DPC was still queued
        // when the device went.
        if (Behave().leftAtRemoval == LeftAtRemoval::DpcQueued)
            g_blockerState = 2;
        return status;
    }
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        // Cancelling a stop or a removal always succeeds here and goes down.
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(ext, irp);
    default:
        return PassDown(ext, irp);
    }
}

// If a lower driver returned pending, the mark is carried into this location. STATUS_SUCCESS lets
// completion continue up the stack.
NTSTATUS PowerCompletion(PDEVICE_OBJECT, PIRP irp, PVOID) {
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

NTSTATUS PassPowerDown(Extension* ext, PIRP irp) {
    switch (Behave().powerPassing) {
    case PowerPassing::Proper:
        // PoStartNextPowerIrp lets the next power request start before this one goes down with its
        // location skipped.
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(ext->lower, irp);
    case PowerPassing::WithoutStartNext:
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(ext->lower, irp);
    case PowerPassing::WithIoCallDriver:
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(ext->lower, irp);
    case PowerPassing::WithoutStackLocation:
        PoStartNextPowerIrp(irp);
        return PoCallDriver(ext->lower, irp);
    case PowerPassing::SkipWithCompletion:
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        IoSetCompletionRoutine(irp, PowerCompletion, nullptr, TRUE, TRUE, TRUE);
        return PoCallDriver(ext->lower, irp);
    case PowerPassing::CopyWithCallerCompletion:
        PoStartNextPowerIrp(irp);
        *IoGetNextIrpStackLocation(irp) = *IoGetCurrentIrpStackLocation(irp);
        return PoCallDriver(ext->lower, irp);
    }
    return STATUS_SUCCESS;
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const UCHAR minor = stack->MinorFunction;
    // Only set and query requests are recorded, failed or held; other minor codes go straight
    // down.
    if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER) {
        const bool system = stack->Parameters.Power.Type == SystemPowerState;
        {
            std::lock_guard l(Seen().lock);
            Seen().power.push_back(std::string(minor == IRP_MN_SET_POWER ? "SET " : "QUERY ") +
                                   (system ? "S" : "D") +
                                   std::to_string(stack->Parameters.Power.State.SystemState) + " " +
                                   std::to_string(stack->Parameters.Power.ShutdownType));
            Seen().powerThreads.push_back(std::this_thread::get_id());
            Seen().powerIrqls.push_back(KeGetCurrentIrql());
        }
        // Only system queries can be failed. PoStartNextPowerIrp comes before the completion.
        if (system && minor == IRP_MN_QUERY_POWER && !NT_SUCCESS(Behave().systemQueryStatus)) {
            PoStartNextPowerIrp(irp);
            return Finish(irp, Behave().systemQueryStatus);
        }
        if ((system && Behave().holdSystemPower) || (!system && Behave().holdDevicePower)) {
            // Marked pending and parked in heldPower until PassHeldPowerDown or CompleteHeldPower
            // takes it.
            IoMarkIrpPending(irp);
            std::lock_guard l(Seen().lock);
            Seen().heldPower.push_back(irp);
            return STATUS_PENDING;
        }
    }
    return PassPowerDown(Ext(device), irp);
}

// First in, first out, under the Record lock; returns null when nothing is held.
PIRP TakeHeldPower() {
    std::lock_guard l(Seen().lock);
    if (Seen().heldPower.empty())
        return nullptr;
    PIRP irp = Seen().heldPower.front();
    Seen().heldPower.erase(Seen().heldPower.begin());
    return irp;
}

void ReadParameter(Extension* ext) {
    HANDLE key = nullptr;
    // If the driver key cannot be opened, both the read and the write are skipped.
    if (!NT_SUCCESS(IoOpenDeviceRegistryKey(ext->pdo, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL, &key)))
        return;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"TestValue");
    const ULONG size = name.MaximumLength + FIELD_OFFSET(KEY_VALUE_FULL_INFORMATION, Name) + 12;
    auto* info = static_cast<PKEY_VALUE_FULL_INFORMATION>(ExAllocatePoolWithTag(PagedPool, size, kTag));
    ULONG length = 0;
    // The value is taken only when its data is exactly a ULONG. The data sits DataOffset bytes
    // from the start of the buffer.
    if (info && NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValueFullInformation, info, size, &length)) &&
        info->DataLength == sizeof(ULONG)) {
        RtlCopyMemory(&Seen().registryValue, reinterpret_cast<PUCHAR>(info) + info->DataOffset,
                      sizeof(ULONG));
        Seen().registryValueRead = true;
    }
    if (info)
        ExFreePoolWithTag(info, kTag);
    ULONG written = 0x1234;
    RtlInitUnicodeString(&name, L"Written");
    // Written whether or not the read succeeded.
    ZwSetValueKey(key, &name, 0, REG_DWORD, &written, sizeof written);
    ZwClose(key);
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    Extension* ext = Ext(device);
    ext->self = device;
    ext->pdo = pdo;
    KeInitializeSpinLock(&ext->queueLock);
    InitializeListHead(&ext->queue);
    KeInitializeMutex(&ext->mutex, 0);
    // Attaching needs the device already created. On failure, the device is deleted and
    // STATUS_NO_SUCH_DEVICE returned.
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    if (!ext->lower) {
        IoDeleteDevice(device);
        return STATUS_NO_SUCH_DEVICE;
    }
    // Uses `ext->pdo`, which is set above.
    ReadParameter(ext);
    status = IoRegisterDeviceInterface(pdo, &kInterface, nullptr, &ext->link);
    // A failed registration undoes the attach and then the create, in reverse order.
    if (!NT_SUCCESS(status)) {
        IoDetachDevice(ext->lower);
        IoDeleteDevice(device);
        return status;
    }
    device->Flags |= DO_BUFFERED_IO;
    // Cleared last, once the extension is ready, so the I/O manager may send requests to the
    // device.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

VOID Unload(PDRIVER_OBJECT) {
    {
        std::lock_guard l(Seen().lock);
        ++Seen().unloads;
    }
    // Unless leakAtUnload is set, the copy is freed. The pointer is nulled in either case, so a
    // later Unload frees nothing.
    if (!Behave().leakAtUnload && g_registryPath.Buffer)
        ExFreePoolWithTag(g_registryPath.Buffer, kTag);
    g_registryPath.Buffer = nullptr;
}

} // namespace

void PassHeldPowerDown() {
    // The device comes from the request's current stack location, because heldPower stores only
    // requests.
    if (PIRP irp = TakeHeldPower())
        PassPowerDown(Ext(IoGetCurrentIrpStackLocation(irp)->DeviceObject), irp);
}

void CompleteHeldPower(NTSTATUS status) {
    if (PIRP irp = TakeHeldPower()) {
        // The next power request is started before this one completes.
        PoStartNextPowerIrp(irp);
        Finish(irp, status);
    }
}

Behaviour& Behave() {
    // A function-local static, built on first use and shared by the driver and the tests. Nothing
    // here resets it.
    static Behaviour behaviour;
    return behaviour;
}

Record& Seen() {
    static Record record;
    return record;
}

extern "C" NTSTATUS TestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    // Fails before any allocation, so nothing needs undoing.
    if (Behave().failDriverEntry)
        return STATUS_UNSUCCESSFUL;
    // Room for the string plus one WCHAR; for example, a 20-byte path gives 22.
    // RtlCopyUnicodeString copies at most MaximumLength bytes.
    g_registryPath.MaximumLength = static_cast<USHORT>(registryPath->Length + sizeof(WCHAR));
    g_registryPath.Buffer =
        static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, g_registryPath.MaximumLength, kTag));
    if (!g_registryPath.Buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyUnicodeString(&g_registryPath, registryPath);
    // The dispatch table is filled before AddDevice and Unload are set.
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}

} // namespace test_driver
