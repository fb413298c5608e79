// Plug and play: the device's state, the device start, the count of
// requests in progress, and the queue of device-control requests held while
// the device cannot serve them.
#include "vizizov.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(PAGE, VizizovDispatchPnp)
#pragma alloc_text(PAGE, VizizovStartDevice)
#pragma alloc_text(PAGE, VizizovGetDeviceCapabilities)
#endif

// PnpState and QueueState are read without a lock by the dispatch routines;
// every access is atomic, and QueueState changes only under QueueLock.
static DEVICE_PNP_STATE GetPnpState(PVizizovFdoData Fdo) {
    return (DEVICE_PNP_STATE)InterlockedCompareExchange((LONG volatile*)&Fdo->PnpState, 0, 0);
}

static VOID SetPnpState(PVizizovFdoData Fdo, DEVICE_PNP_STATE State) {
    Fdo->PreviousPnpState = GetPnpState(Fdo);
    InterlockedExchange((LONG volatile*)&Fdo->PnpState, (LONG)State);
}

static VOID RestorePnpState(PVizizovFdoData Fdo) {
    InterlockedExchange((LONG volatile*)&Fdo->PnpState, (LONG)Fdo->PreviousPnpState);
}

static QUEUE_STATE GetQueueState(PVizizovFdoData Fdo) {
    return (QUEUE_STATE)InterlockedCompareExchange((LONG volatile*)&Fdo->QueueState, 0, 0);
}

static VOID SetQueueState(PVizizovFdoData Fdo, QUEUE_STATE State) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
    InterlockedExchange((LONG volatile*)&Fdo->QueueState, (LONG)State);
    KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
}

DEVICE_PNP_STATE VizizovGetPnpState(PVizizovFdoData Fdo) {
    return GetPnpState(Fdo);
}

VOID VizizovHoldQueueForPower(PVizizovFdoData Fdo) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
    // A queue already held by a stop or remove query, or failing after a
    // removal, stays as it is.
    InterlockedCompareExchange((LONG volatile*)&Fdo->QueueState, HoldRequests, AllowRequests);
    KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
}

BOOLEAN VizizovReleaseQueueAfterPower(PVizizovFdoData Fdo) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
    // Only a started device serves requests; in any other state the queue
    // keeps what plug and play made of it.
    const BOOLEAN released = GetPnpState(Fdo) == Started && GetQueueState(Fdo) != FailRequests;
    if (released)
        InterlockedExchange((LONG volatile*)&Fdo->QueueState, AllowRequests);
    KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
    return released;
}

static NTSTATUS CompleteRequest(PIRP Irp, NTSTATUS Status) {
    Irp->IoStatus.Status = Status;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return Status;
}

LONG VizizovIoIncrement(PVizizovFdoData Fdo) {
    const LONG count = InterlockedIncrement(&Fdo->OutstandingIo);
    VizizovDebugPrint(VIZIZOV_TRACE_REQUEST, VIZIZOV_DBG_COUNT, "VizizovIoIncrement %d\n", count);
    return count;
}

LONG VizizovIoDecrement(PVizizovFdoData Fdo) {
    const LONG count = InterlockedDecrement(&Fdo->OutstandingIo);
    VizizovDebugPrint(VIZIZOV_TRACE_REQUEST, VIZIZOV_DBG_COUNT, "VizizovIoDecrement %d\n", count);
    if (count == 1)
        KeSetEvent(&Fdo->StopEvent, IO_NO_INCREMENT, FALSE);
    if (count == 0)
        KeSetEvent(&Fdo->RemoveEvent, IO_NO_INCREMENT, FALSE);
    if (InterlockedCompareExchange(&Fdo->PowerDownWaiting, 0, 0))
        KeSetEvent(&Fdo->PowerDownEvent, IO_NO_INCREMENT, FALSE);
    return count;
}

VOID VizizovTakeSystemPowerCount(PVizizovFdoData Fdo) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->PowerCountLock, &oldIrql);
    ++Fdo->SystemPowerCounts;
    KeReleaseSpinLock(&Fdo->PowerCountLock, oldIrql);
    // A power-down waiting now leaves this count out.
    if (InterlockedCompareExchange(&Fdo->PowerDownWaiting, 0, 0))
        KeSetEvent(&Fdo->PowerDownEvent, IO_NO_INCREMENT, FALSE);
}

VOID VizizovReleaseSystemPowerCount(PVizizovFdoData Fdo) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->PowerCountLock, &oldIrql);
    --Fdo->SystemPowerCounts;
    KeReleaseSpinLock(&Fdo->PowerCountLock, oldIrql);
    // Outside the lock: the last count may let a removal delete the device.
    VizizovIoDecrement(Fdo);
}

// Counts of requests other than system power requests. A system request's
// count enters OutstandingIo before SystemPowerCounts and leaves it after,
// so this never counts fewer than there are.
static LONG CountsBesidesSystemPower(PVizizovFdoData Fdo) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->PowerCountLock, &oldIrql);
    const LONG counts = VizizovGetOutstandingIo(Fdo) - Fdo->SystemPowerCounts;
    KeReleaseSpinLock(&Fdo->PowerCountLock, oldIrql);
    return counts;
}

VOID VizizovWaitForRequestsInProgress(PVizizovFdoData Fdo) {
    // A system request that comes while this waits holds its count until
    // its device request has completed, and that device request comes only
    // after this one: every system request's count is left out, not only
    // the one pending now.
    InterlockedExchange(&Fdo->PowerDownWaiting, 1);
    VizizovIoDecrement(Fdo); // the power-down's own
    VizizovIoDecrement(Fdo); // one of the base
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_PNP,
                      "Waiting for pending requests to complete (Stop)...\n");
    while (CountsBesidesSystemPower(Fdo) > 1)
        KeWaitForSingleObject(&Fdo->PowerDownEvent, Executive, KernelMode, FALSE, NULL);
    InterlockedExchange(&Fdo->PowerDownWaiting, 0);
    VizizovIoIncrement(Fdo);
    VizizovIoIncrement(Fdo);
}

VOID VizizovWaitForPendingIo(PVizizovFdoData Fdo, LONG Held, ULONG Kind) {
    if (Kind == VIZIZOV_WAIT_STOP) {
        for (LONG i = 0; i < Held + 1; ++i)
            VizizovIoDecrement(Fdo);
        VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_PNP,
                          "Waiting for pending requests to complete (Stop)...\n");
        // The event may carry a signal from an earlier moment at 1: the
        // count decides.
        while (VizizovGetOutstandingIo(Fdo) != 1)
            KeWaitForSingleObject(&Fdo->StopEvent, Executive, KernelMode, FALSE, NULL);
        for (LONG i = 0; i < Held + 1; ++i)
            VizizovIoIncrement(Fdo);
    } else if (Kind == VIZIZOV_WAIT_REMOVE) {
        for (LONG i = 0; i < Held + 2; ++i)
            VizizovIoDecrement(Fdo);
        VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_PNP,
                          "Waiting for pending requests to complete (Remove)...\n");
        while (VizizovGetOutstandingIo(Fdo) != 0)
            KeWaitForSingleObject(&Fdo->RemoveEvent, Executive, KernelMode, FALSE, NULL);
    }
}

// Links a request into the queue with its cancel routine set; called with
// QueueLock held. Returns FALSE when the request was already cancelled and
// the caller is to complete it (the lock is still held).
static BOOLEAN InsertHeldRequest(PVizizovFdoData Fdo, PIRP Irp, BOOLEAN AtHead) {
    (VOID) IoSetCancelRoutine(Irp, VizizovCancelQueued);
    if (Irp->Cancel) {
        PDRIVER_CANCEL previous = IoSetCancelRoutine(Irp, NULL);
        InitializeListHead(&Irp->Tail.Overlay.ListEntry);
        // With the routine gone the cancel routine runs and completes it.
        return previous == NULL;
    }
    if (AtHead)
        InsertHeadList(&Fdo->RequestQueue, &Irp->Tail.Overlay.ListEntry);
    else
        InsertTailList(&Fdo->RequestQueue, &Irp->Tail.Overlay.ListEntry);
    return TRUE;
}

NTSTATUS VizizovQueueRequest(PVizizovFdoData Fdo, PIRP Irp) {
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_QUEUE, "Queuing Requests\n");
    IoMarkIrpPending(Irp);

    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
    const QUEUE_STATE state = GetQueueState(Fdo);
    if (state != HoldRequests) {
        // The queue opened or failed since the caller looked.
        KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
        if (state == FailRequests) {
            CompleteRequest(Irp, STATUS_NO_SUCH_DEVICE);
            VizizovIoDecrement(Fdo);
        } else {
            VizizovDispatchIoctl(Fdo, Irp);
        }
        return STATUS_PENDING;
    }
    const BOOLEAN keep = InsertHeldRequest(Fdo, Irp, FALSE);
    KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
    if (!keep)
        CompleteRequest(Irp, STATUS_CANCELLED);
    VizizovIoDecrement(Fdo);
    return STATUS_PENDING;
}

VOID NTAPI VizizovCancelQueued(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_QUEUE, "Canceling Requests\n");
    IoReleaseCancelSpinLock(DISPATCH_LEVEL);
    KeAcquireSpinLockAtDpcLevel(&fdo->QueueLock);
    RemoveEntryList(&Irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLockFromDpcLevel(&fdo->QueueLock);
    KeLowerIrql(Irp->CancelIrql);
    CompleteRequest(Irp, STATUS_CANCELLED);
}

// Replays one request taken from the head of the queue. Its count is taken
// before the queue state is looked at again, so that a power-down that
// holds the queue either sees the count and waits for the request, or the
// request sees the queue held and goes back to the head. Returns FALSE when
// the replay is to stop.
static BOOLEAN ReplayRequest(PVizizovFdoData Fdo, PIRP Irp) {
    const NTSTATUS status = VizizovPowerUpIfIdle(Fdo, FALSE);
    if (!NT_SUCCESS(status)) {
        CompleteRequest(Irp, status);
        return TRUE;
    }
    VizizovIoIncrement(Fdo);
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
    const QUEUE_STATE state = GetQueueState(Fdo);
    if (state == HoldRequests && GetPnpState(Fdo) != Deleted) {
        // Held again meanwhile: back to the head, keeping arrival order.
        const BOOLEAN kept = InsertHeldRequest(Fdo, Irp, TRUE);
        KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
        if (!kept)
            CompleteRequest(Irp, STATUS_CANCELLED);
        VizizovIoDecrement(Fdo);
        return FALSE;
    }
    KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
    if (GetPnpState(Fdo) == Deleted || state == FailRequests) {
        CompleteRequest(Irp, STATUS_NO_SUCH_DEVICE);
        VizizovIoDecrement(Fdo);
        return TRUE;
    }
    VizizovDispatchIoctl(Fdo, Irp);
    return TRUE;
}

VOID VizizovProcessQueuedRequests(PVizizovFdoData Fdo) {
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_QUEUE, "-->VizizovProcessQueuedRequests\n");
    LONG replayed = 0;
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
    while (!IsListEmpty(&Fdo->RequestQueue)) {
        PLIST_ENTRY entry = RemoveHeadList(&Fdo->RequestQueue);
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        PDRIVER_CANCEL cancelRoutine = IoSetCancelRoutine(irp, NULL);
        if (irp->Cancel && cancelRoutine == NULL) {
            // The cancel routine is under way and completes it.
            InitializeListHead(entry);
            continue;
        }
        if (irp->Cancel) {
            KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
            CompleteRequest(irp, STATUS_CANCELLED);
            KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
            continue;
        }
        const QUEUE_STATE state = GetQueueState(Fdo);
        if (state == HoldRequests) {
            if (!InsertHeldRequest(Fdo, irp, TRUE)) {
                KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
                CompleteRequest(irp, STATUS_CANCELLED);
                KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
            }
            break;
        }
        KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
        if (state == FailRequests) {
            CompleteRequest(irp, STATUS_NO_SUCH_DEVICE);
        } else {
            if (!ReplayRequest(Fdo, irp)) {
                KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
                break;
            }
            ++replayed;
        }
        KeAcquireSpinLock(&Fdo->QueueLock, &oldIrql);
    }
    KeReleaseSpinLock(&Fdo->QueueLock, oldIrql);
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_QUEUE, "<--VizizovProcessQueuedRequests %d\n",
                      replayed);
}

NTSTATUS NTAPI VizizovDispatchIO(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovDebugPrint(VIZIZOV_TRACE_REQUEST, VIZIZOV_DBG_IOCTL, "VizizovDispatchIO called %p\n", Irp);

    NTSTATUS status = VizizovPowerUpIfIdle(fdo, FALSE);
    if (!NT_SUCCESS(status))
        return CompleteRequest(Irp, status);

    VizizovIoIncrement(fdo);
    if (GetPnpState(fdo) == Deleted) {
        CompleteRequest(Irp, STATUS_NO_SUCH_DEVICE);
        VizizovIoDecrement(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    switch (GetQueueState(fdo)) {
    case HoldRequests:
        return VizizovQueueRequest(fdo, Irp);
    case FailRequests:
        CompleteRequest(Irp, STATUS_NO_SUCH_DEVICE);
        VizizovIoDecrement(fdo);
        return STATUS_NO_SUCH_DEVICE;
    default:
        return VizizovDispatchIoctl(fdo, Irp);
    }
}

NTSTATUS VizizovPassDown(PVizizovFdoData Fdo, PIRP Irp) {
    IoSkipCurrentIrpStackLocation(Irp);
    const NTSTATUS status = IoCallDriver(Fdo->NextLowerDriver, Irp);
    VizizovIoDecrement(Fdo);
    return status;
}

NTSTATUS NTAPI VizizovForwardAndWaitCompletion(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    UNREFERENCED_PARAMETER(DeviceObject);
    if (Irp->PendingReturned)
        KeSetEvent((PKEVENT)Context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS VizizovForwardAndWait(PDEVICE_OBJECT LowerDevice, PIRP Irp) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, VizizovForwardAndWaitCompletion, &event, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(LowerDevice, Irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, NULL);
        status = Irp->IoStatus.Status;
    }
    return status;
}

NTSTATUS VizizovGetDeviceCapabilities(PDEVICE_OBJECT DeviceObject, PDEVICE_CAPABILITIES Capabilities) {
    PAGED_CODE();
    RtlZeroMemory(Capabilities, sizeof(DEVICE_CAPABILITIES));
    Capabilities->Size = sizeof(DEVICE_CAPABILITIES);
    Capabilities->Version = 1;
    Capabilities->Address = (ULONG)-1;
    Capabilities->UINumber = (ULONG)-1;

    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus;
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(DeviceObject);
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, NULL, 0, NULL, &event, &ioStatus);
    if (irp == NULL) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    RtlZeroMemory(next, sizeof(IO_STACK_LOCATION));
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_CAPABILITIES;
    next->Parameters.DeviceCapabilities.Capabilities = Capabilities;
    NTSTATUS status = IoCallDriver(top, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, NULL);
        status = ioStatus.Status;
    }
    ObDereferenceObject(top);
    return status;
}

VOID VizizovReturnResources(PDEVICE_OBJECT DeviceObject) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_PNP, "-->VizizovReturnResources\n");
    if (GetPnpState(fdo) == Deleted) {
        POWER_STATE state;
        state.DeviceState = PowerDeviceD3;
        PoSetPowerState(fdo->Self, DevicePowerState, state);
    }
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_PNP, "<--VizizovReturnResources\n");
    MRXFreeDeviceResources(fdo);
}

NTSTATUS VizizovStartDevice(PVizizovFdoData Fdo, PIRP Irp) {
    PAGED_CODE();
    NTSTATUS status = MRXAllocateDeviceResources(Fdo, Irp);
    if (!NT_SUCCESS(status)) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_DRIVER,
                          "MRXAllocateDeviceResources failed: 0x%x\n", status);
        return status;
    }

    InterlockedExchange((LONG volatile*)&Fdo->DevicePowerState, (LONG)PowerDeviceD0);
    POWER_STATE state;
    state.DeviceState = PowerDeviceD0;
    PoSetPowerState(Fdo->Self, DevicePowerState, state);

    status = IoSetDeviceInterfaceState(&Fdo->InterfaceName, TRUE);
    if (!NT_SUCCESS(status)) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_DRIVER,
                          "IoSetDeviceInterfaceState failed: 0x%x\n", status);
        return status;
    }

    if (GetPnpState(Fdo) != Stopped) {
        status = VizizovWmiRegistration(Fdo);
        if (!NT_SUCCESS(status)) {
            VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_DRIVER,
                              "IoWMIRegistrationControl failed (%x)\n", status);
            return status;
        }
    }

    SetPnpState(Fdo, Started);
    SetQueueState(Fdo, AllowRequests);

    // Queried and adjusted aside, then published whole: WMI, wait-wake and
    // idle detection read the capabilities meanwhile.
    DEVICE_CAPABILITIES caps;
    status = VizizovGetDeviceCapabilities(Fdo->Self, &caps);
    if (!NT_SUCCESS(status)) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_DRIVER,
                          "VizizovGetDeviceCapabilities failed (%x)\n", status);
        // The start failed: back to the state it came from, requests held
        // and the interface gone again.
        SetQueueState(Fdo, HoldRequests);
        RestorePnpState(Fdo);
        IoSetDeviceInterfaceState(&Fdo->InterfaceName, FALSE);
        return status;
    }

    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER, "Device does%s support power management\n",
                      VizizovCapsSupportPowerManagement(&caps) ? "" : " not");
    AdjustCapabilities(&caps);
    VizizovPublishDeviceCaps(Fdo, &caps);
    ArmForWake(Fdo, TRUE);
    VizizovRegisterForIdleDetection(Fdo, TRUE);
    VizizovProcessQueuedRequests(Fdo);
    return status;
}

NTSTATUS NTAPI VizizovStartCompletion(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    UNREFERENCED_PARAMETER(DeviceObject);
    PVizizovFdoData fdo = (PVizizovFdoData)Context;
    const NTSTATUS status = VizizovQueueWorkItem(fdo, VizizovStartWorkItem, Irp, 0);
    if (!NT_SUCCESS(status)) {
        Irp->IoStatus.Status = status;
        VizizovIoDecrement(fdo);
        return STATUS_SUCCESS;
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID NTAPI VizizovStartWorkItem(PDEVICE_OBJECT DeviceObject, PVOID Context) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    PVIZIZOV_WORK_CONTEXT context = (PVIZIZOV_WORK_CONTEXT)Context;
    PIRP irp = context->Irp;
    // The device starts only on top of lower drivers that started.
    NTSTATUS status = irp->IoStatus.Status;
    if (NT_SUCCESS(status))
        status = VizizovStartDevice(fdo, irp);
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    VizizovIoDecrement(fdo);
    VizizovFreeWorkContext(context);
}

static VOID DisableInterface(PVizizovFdoData Fdo) {
    const NTSTATUS status = IoSetDeviceInterfaceState(&Fdo->InterfaceName, FALSE);
    if (!NT_SUCCESS(status))
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_PNP, "IoSetDeviceInterfaceState failed: 0x%x\n",
                          status);
}

static NTSTATUS RemoveDevice(PVizizovFdoData Fdo, PIRP Irp) {
    const BOOLEAN surpriseRemoved = GetPnpState(Fdo) == SurpriseRemovePending;
    SetPnpState(Fdo, Deleted);
    // Whatever came before, nothing stays queued.
    SetQueueState(Fdo, FailRequests);
    VizizovProcessQueuedRequests(Fdo);
    if (!surpriseRemoved) {
        DisableInterface(Fdo);
        VizizovWmiDeregistration(Fdo);
    }
    if (Fdo->PowerCodeLock != NULL) {
        MmUnlockPagableImageSection(Fdo->PowerCodeLock);
        Fdo->PowerCodeLock = NULL;
    }
    // Nothing of wake or idle detection outlives the device: the wait-wake
    // request finished, the timer stopped, their work and DPCs run out and
    // the power-state callback gone.
    DisarmWake(Fdo, TRUE);
    VizizovDeregisterIdleDetection(Fdo, TRUE);
    VizizovWaitForPendingIo(Fdo, 1, VIZIZOV_WAIT_REMOVE);
    VizizovDrainWakeIdleWork(Fdo);
    VizizovUnregisterPowerStateCallback(Fdo);
    if (!surpriseRemoved)
        VizizovReturnResources(Fdo->Self);

    Irp->IoStatus.Status = STATUS_SUCCESS;
    IoSkipCurrentIrpStackLocation(Irp);
    PDEVICE_OBJECT lower = Fdo->NextLowerDriver;
    const NTSTATUS status = IoCallDriver(lower, Irp);
    IoDetachDevice(lower);
    RtlFreeUnicodeString(&Fdo->InterfaceName);
    IoDeleteDevice(Fdo->Self);
    return status;
}

NTSTATUS NTAPI VizizovDispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_PNP, "FDO %s \n",
                      PnpMinorFunctionString(stack->MinorFunction));

    if (stack->MinorFunction != IRP_MN_SURPRISE_REMOVAL)
        VizizovPowerUpIfIdle(fdo, TRUE);

    VizizovIoIncrement(fdo);
    if (GetPnpState(fdo) == Deleted) {
        CompleteRequest(Irp, STATUS_NO_SUCH_DEVICE);
        VizizovIoDecrement(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }

    NTSTATUS status;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        IoMarkIrpPending(Irp);
        IoCopyCurrentIrpStackLocationToNext(Irp);
        IoSetCompletionRoutine(Irp, VizizovStartCompletion, fdo, TRUE, TRUE, TRUE);
        IoCallDriver(fdo->NextLowerDriver, Irp);
        return STATUS_PENDING;

    case IRP_MN_QUERY_STOP_DEVICE:
        SetQueueState(fdo, HoldRequests);
        SetPnpState(fdo, StopPending);
        VizizovWaitForPendingIo(fdo, 1, VIZIZOV_WAIT_STOP);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        return VizizovPassDown(fdo, Irp);

    case IRP_MN_CANCEL_STOP_DEVICE:
        status = VizizovForwardAndWait(fdo->NextLowerDriver, Irp);
        if (NT_SUCCESS(status) && GetPnpState(fdo) == StopPending) {
            SetQueueState(fdo, AllowRequests);
            RestorePnpState(fdo);
            VizizovProcessQueuedRequests(fdo);
            // An idle timer that ran out while the stop was pending did not
            // start again.
            VizizovRestartIdleTimer(fdo);
        }
        break;

    case IRP_MN_STOP_DEVICE:
        SetPnpState(fdo, Stopped);
        DisarmWake(fdo, TRUE);
        VizizovDeregisterIdleDetection(fdo, TRUE);
        VizizovReturnResources(DeviceObject);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        return VizizovPassDown(fdo, Irp);

    case IRP_MN_QUERY_REMOVE_DEVICE:
        SetQueueState(fdo, HoldRequests);
        SetPnpState(fdo, RemovePending);
        DisarmWake(fdo, TRUE);
        VizizovDeregisterIdleDetection(fdo, TRUE);
        VizizovWaitForPendingIo(fdo, 1, VIZIZOV_WAIT_STOP);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        return VizizovPassDown(fdo, Irp);

    case IRP_MN_CANCEL_REMOVE_DEVICE:
        status = VizizovForwardAndWait(fdo->NextLowerDriver, Irp);
        if (NT_SUCCESS(status) && GetPnpState(fdo) == RemovePending) {
            SetQueueState(fdo, AllowRequests);
            RestorePnpState(fdo);
            VizizovProcessQueuedRequests(fdo);
            ArmForWake(fdo, TRUE);
            VizizovRegisterForIdleDetection(fdo, TRUE);
        }
        break;

    case IRP_MN_SURPRISE_REMOVAL:
        SetQueueState(fdo, FailRequests);
        SetPnpState(fdo, SurpriseRemovePending);
        VizizovProcessQueuedRequests(fdo);
        DisableInterface(fdo);
        DisarmWake(fdo, TRUE);
        VizizovDeregisterIdleDetection(fdo, TRUE);
        // Requests already being served finish before the resources go.
        VizizovWaitForPendingIo(fdo, 1, VIZIZOV_WAIT_STOP);
        VizizovReturnResources(DeviceObject);
        VizizovWmiDeregistration(fdo);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        return VizizovPassDown(fdo, Irp);

    case IRP_MN_REMOVE_DEVICE:
        return RemoveDevice(fdo, Irp);

    case IRP_MN_QUERY_PNP_DEVICE_STATE:
        VizizovForwardAndWait(fdo->NextLowerDriver, Irp);
        status = STATUS_SUCCESS;
        Irp->IoStatus.Status = status;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        VizizovIoDecrement(fdo);
        return status;

    default:
        return VizizovPassDown(fdo, Irp);
    }

    // Cancel-stop and cancel-remove complete with the lower drivers' status.
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    VizizovIoDecrement(fdo);
    return status;
}
