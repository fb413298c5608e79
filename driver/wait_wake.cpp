// Wait-wake: the capabilities that say from which states the device can wake
// the system, arming and disarming the wait-wake request, and its two
// completions (the lower driver's and the power manager's).
//
// WakeState decides who owns the outstanding request. It changes only by
// interlocked exchange, compare-exchange and OR; bit 0 marks a disarm in
// progress, so WakeRequested becomes WakeRequestCancelled and WakeArmed
// becomes WakeArmCancelled.
#include "vizizov.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(PAGE, AdjustCapabilities)
#pragma alloc_text(PAGE, ArmForWake)
#pragma alloc_text(PAGE, DisarmWake)
#pragma alloc_text(PAGE, VizizovPassiveLevelReArmCallbackWorker)
#pragma alloc_text(PAGE, VizizovPassiveLevelClearWaitWakeEnableState)
#pragma alloc_text(PAGE, VizizovIsWaitWakeEnabled)
#pragma alloc_text(PAGE, VizizovSetWaitWakeEnabled)
#endif

#define WAKE_DISARM_BIT 1

// Sets bits of WakeState atomically and returns the state before.
static LONG OrWakeState(PVizizovFdoData Fdo, LONG Bits) {
    LONG old = InterlockedCompareExchange(&Fdo->WakeState, 0, 0);
    for (;;) {
        const LONG seen = InterlockedCompareExchange(&Fdo->WakeState, old | Bits, old);
        if (seen == old)
            return old;
        old = seen;
    }
}

static BOOLEAN IsDeviceState(DEVICE_POWER_STATE State) {
    return State >= PowerDeviceD0 && State <= PowerDeviceD3;
}

static BOOLEAN IsSystemState(SYSTEM_POWER_STATE State) {
    return State > PowerSystemUnspecified && State < PowerSystemMaximum;
}

// The capabilities' wake flag for a device state.
static BOOLEAN WakesFrom(const DEVICE_CAPABILITIES* Capabilities, DEVICE_POWER_STATE State) {
    switch (State) {
    case PowerDeviceD0:
        return Capabilities->WakeFromD0 ? TRUE : FALSE;
    case PowerDeviceD1:
        return Capabilities->WakeFromD1 ? TRUE : FALSE;
    case PowerDeviceD2:
        return Capabilities->WakeFromD2 ? TRUE : FALSE;
    case PowerDeviceD3:
        return Capabilities->WakeFromD3 ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

// A state the device can wake from: its wake flag, and for D1 and D2 the
// state itself.
static VOID MarkWakeState(PDEVICE_CAPABILITIES Capabilities, DEVICE_POWER_STATE State) {
    switch (State) {
    case PowerDeviceD0:
        Capabilities->WakeFromD0 = 1;
        break;
    case PowerDeviceD1:
        Capabilities->WakeFromD1 = 1;
        Capabilities->DeviceD1 = 1;
        break;
    case PowerDeviceD2:
        Capabilities->WakeFromD2 = 1;
        Capabilities->DeviceD2 = 1;
        break;
    case PowerDeviceD3:
        Capabilities->WakeFromD3 = 1;
        break;
    default:
        break;
    }
}

VOID AdjustCapabilities(PDEVICE_CAPABILITIES Capabilities) {
    PAGED_CODE();
    static const SYSTEM_POWER_STATE sleepStates[] = {PowerSystemSleeping1, PowerSystemSleeping2,
                                                     PowerSystemSleeping3, PowerSystemHibernate};
    for (ULONG i = 0; i < sizeof(sleepStates) / sizeof(sleepStates[0]); ++i) {
        const DEVICE_POWER_STATE state = Capabilities->DeviceState[sleepStates[i]];
        if (state == PowerDeviceD1)
            Capabilities->DeviceD1 = 1;
        else if (state == PowerDeviceD2)
            Capabilities->DeviceD2 = 1;
    }

    MarkWakeState(Capabilities, Capabilities->DeviceWake);
    if (IsSystemState(Capabilities->SystemWake))
        MarkWakeState(Capabilities, Capabilities->DeviceState[Capabilities->SystemWake]);

    // The deepest device state that can still wake the system.
    static const DEVICE_POWER_STATE deepestFirst[] = {PowerDeviceD3, PowerDeviceD2, PowerDeviceD1,
                                                      PowerDeviceD0};
    DEVICE_POWER_STATE deepestWake = PowerDeviceUnspecified;
    for (ULONG i = 0; i < sizeof(deepestFirst) / sizeof(deepestFirst[0]); ++i) {
        if (WakesFrom(Capabilities, deepestFirst[i])) {
            deepestWake = deepestFirst[i];
            break;
        }
    }

    if (Capabilities->SystemWake == PowerSystemUnspecified && deepestWake != PowerDeviceUnspecified) {
        static const SYSTEM_POWER_STATE wakeCandidates[] = {PowerSystemSleeping3, PowerSystemSleeping2,
                                                            PowerSystemSleeping1, PowerSystemWorking};
        for (ULONG i = 0; i < sizeof(wakeCandidates) / sizeof(wakeCandidates[0]); ++i) {
            const DEVICE_POWER_STATE state = Capabilities->DeviceState[wakeCandidates[i]];
            if (state != PowerDeviceUnspecified && state <= deepestWake) {
                Capabilities->SystemWake = wakeCandidates[i];
                break;
            }
        }
    }
}

BOOLEAN CanWakeFromSystemState(PVizizovFdoData Fdo, SYSTEM_POWER_STATE SystemState) {
    if (!IsSystemState(SystemState))
        return FALSE;
    DEVICE_CAPABILITIES caps;
    VizizovReadDeviceCaps(Fdo, &caps);
    const DEVICE_POWER_STATE state = caps.DeviceState[SystemState];
    return IsDeviceState(state) && WakesFrom(&caps, state);
}

BOOLEAN ArmForWake(PVizizovFdoData Fdo, BOOLEAN SetAllow) {
    PAGED_CODE();
    if (!IsPowerManagementSupported(Fdo))
        return FALSE;

    NTSTATUS status = STATUS_SUCCESS;
    KeEnterCriticalRegion();
    KeWaitForSingleObject(&Fdo->WakeDisableEnableLock, Executive, KernelMode, FALSE, NULL);
    if (SetAllow)
        Fdo->AllowWakeArming = TRUE;

    if (Fdo->AllowWakeArming && VizizovIsWaitWakeEnabled(Fdo) &&
        InterlockedCompareExchange(&Fdo->WakeState, WakeRequested, WakeDisarmed) == WakeDisarmed) {
        KeClearEvent(&Fdo->WakeCompletedEvent);
        InterlockedExchange(&Fdo->WakeAskedAtD0Return, InterlockedCompareExchange(&Fdo->D0Returns, 0, 0));
        DEVICE_CAPABILITIES caps;
        VizizovReadDeviceCaps(Fdo, &caps);
        POWER_STATE powerState;
        powerState.SystemState = caps.SystemWake;
        status = PoRequestPowerIrp(Fdo->UnderlyingPdo, IRP_MN_WAIT_WAKE, powerState,
                                   WaitWakePoCompletionRoutine, Fdo, NULL);
        if (!NT_SUCCESS(status)) {
            VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_POWER, "PoRequestPowerIrp failed (%x)\n",
                              status);
            InterlockedExchange(&Fdo->WakeState, WakeDisarmed);
            KeSetEvent(&Fdo->WakeCompletedEvent, IO_NO_INCREMENT, FALSE);
        }
    }

    KeSetEvent(&Fdo->WakeDisableEnableLock, IO_NO_INCREMENT, FALSE);
    KeLeaveCriticalRegion();
    return status == STATUS_PENDING ? TRUE : FALSE;
}

VOID DisarmWake(PVizizovFdoData Fdo, BOOLEAN ClearAllow) {
    PAGED_CODE();
    KeEnterCriticalRegion();
    KeWaitForSingleObject(&Fdo->WakeDisableEnableLock, Executive, KernelMode, FALSE, NULL);
    if (ClearAllow)
        Fdo->AllowWakeArming = FALSE;

    const LONG old = OrWakeState(Fdo, WAKE_DISARM_BIT);
    if (old == WakeArmed) {
        VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "canceling wakeIrp\n");
        // The request stays with us until the power manager has finished it
        // (WaitWakePoCompletionRoutine clears WaitWakeIrp only then).
        PIRP irp = (PIRP)InterlockedCompareExchangePointer((PVOID volatile*)&Fdo->WaitWakeIrp, NULL, NULL);
        if (irp != NULL) {
            IoCancelIrp(irp);
            // The completion routine may have run meanwhile and left the
            // rest of the completion to us.
            if (InterlockedCompareExchange(&Fdo->WakeState, WakeArmed, WakeArmCancelled) == WakeCompleting)
                IoCompleteRequest(irp, IO_NO_INCREMENT);
        }
    }

    KeWaitForSingleObject(&Fdo->WakeCompletedEvent, Executive, KernelMode, FALSE, NULL);
    KeSetEvent(&Fdo->WakeDisableEnableLock, IO_NO_INCREMENT, FALSE);
    KeLeaveCriticalRegion();
}

// Asks for the wait-wake request that the bus refused while the device was
// deeper than its wake state, once, through the re-arm worker: ArmForWake
// there finds whether wait-wake is still enabled and allowed.
static VOID ReArmIfRefusedUntilD0(PVizizovFdoData Fdo) {
    if (VizizovGetPnpState(Fdo) == Started && InterlockedExchange(&Fdo->WakeRefusedUntilD0, FALSE))
        VizizovQueueWakeIdleWork(Fdo, VizizovPassiveLevelReArmCallbackWorker);
}

static NTSTATUS CompleteWaitWake(PVizizovFdoData Fdo, PIRP Irp, NTSTATUS Status) {
    PoStartNextPowerIrp(Irp);
    Irp->IoStatus.Status = Status;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    VizizovIoDecrement(Fdo);
    return Status;
}

NTSTATUS VizizovDispatchWaitWake(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    const SYSTEM_POWER_STATE wakeFrom = IoGetCurrentIrpStackLocation(Irp)->Parameters.WaitWake.PowerState;

    if (!CanWakeFromSystemState(fdo, wakeFrom) ||
        InterlockedCompareExchangePointer((PVOID volatile*)&fdo->WaitWakeIrp, Irp, NULL) != NULL)
        return CompleteWaitWake(fdo, Irp, STATUS_INVALID_DEVICE_REQUEST);

    const LONG old = InterlockedCompareExchange(&fdo->WakeState, WakeArmed, WakeRequested);
    if (old == WakeRequestCancelled) {
        // Disarmed while the request was on its way: finish it here.
        InterlockedExchange(&fdo->WakeState, WakeCompleting);
        return CompleteWaitWake(fdo, Irp, STATUS_CANCELLED);
    }
    if (old != WakeRequested) {
        // Not the request ArmForWake asked for: nothing would ever complete
        // or cancel it, so it is refused like a second one.
        (VOID) InterlockedExchangePointer((PVOID volatile*)&fdo->WaitWakeIrp, NULL);
        return CompleteWaitWake(fdo, Irp, STATUS_INVALID_DEVICE_REQUEST);
    }

    IoMarkIrpPending(Irp);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, WaitWakeIoCompletionRoutine, fdo, TRUE, TRUE, TRUE);
    PoStartNextPowerIrp(Irp);
    PoCallDriver(fdo->NextLowerDriver, Irp);
    VizizovIoDecrement(fdo);
    return STATUS_PENDING;
}

NTSTATUS NTAPI WaitWakeIoCompletionRoutine(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    UNREFERENCED_PARAMETER(DeviceObject);
    UNREFERENCED_PARAMETER(Irp);
    PVizizovFdoData fdo = (PVizizovFdoData)Context;
    if (InterlockedExchange(&fdo->WakeState, WakeCompleting) == WakeArmed)
        return STATUS_SUCCESS;
    // DisarmWake is cancelling the request and completes it itself.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID NTAPI WaitWakePoCompletionRoutine(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction,
                                       POWER_STATE PowerState, PVOID Context, PIO_STATUS_BLOCK IoStatus) {
    UNREFERENCED_PARAMETER(DeviceObject);
    UNREFERENCED_PARAMETER(MinorFunction);
    UNREFERENCED_PARAMETER(PowerState);
    PVizizovFdoData fdo = (PVizizovFdoData)Context;
    const NTSTATUS status = IoStatus->Status;
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_POWER, "WaitWakePoCompletionRoutine %x\n", status);
    // Read before the state lets ArmForWake ask for the next request.
    const LONG askedAt = InterlockedCompareExchange(&fdo->WakeAskedAtD0Return, 0, 0);

    InterlockedExchange(&fdo->WakeState, WakeDisarmed);
    (VOID) InterlockedExchangePointer((PVOID volatile*)&fdo->WaitWakeIrp, NULL);

    // The follow-up work is queued before the event tells DisarmWake that
    // the request is finished, so that removal, which disarms first, also
    // waits for that work.
    if (status == STATUS_SUCCESS) {
        VizizovQueueWakeIdleWork(fdo, VizizovPassiveLevelReArmCallbackWorker);
    } else if (status == STATUS_UNSUCCESSFUL || status == STATUS_NOT_IMPLEMENTED ||
               status == STATUS_NOT_SUPPORTED) {
        // The bus cannot wait for wake: wait-wake stays off until WMI turns
        // it on again.
        VizizovQueueWakeIdleWork(fdo, VizizovPassiveLevelClearWaitWakeEnableState);
    } else if (status == STATUS_INVALID_DEVICE_STATE) {
        // The device was deeper than its wake state when the request reached
        // the bus (the switch turned on while it sleeps): the switch stays on,
        // and the request is asked for again once the device is back in D0.
        // A return to D0 that came after the request was asked for may have
        // looked before this mark: then it is asked for again now.
        InterlockedExchange(&fdo->WakeRefusedUntilD0, TRUE);
        if (InterlockedCompareExchange(&fdo->D0Returns, 0, 0) != askedAt)
            ReArmIfRefusedUntilD0(fdo);
    }
    KeSetEvent(&fdo->WakeCompletedEvent, IO_NO_INCREMENT, FALSE);
}

VOID VizizovWakeBackInD0(PVizizovFdoData Fdo) {
    // Counted before the mark is looked at: a refusal that completes after
    // this look sees the count changed.
    InterlockedIncrement(&Fdo->D0Returns);
    ReArmIfRefusedUntilD0(Fdo);
}

VOID NTAPI VizizovPassiveLevelReArmCallbackWorker(PDEVICE_OBJECT DeviceObject, PVOID Context) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovPowerUpIfIdle(fdo, TRUE);
    ArmForWake(fdo, FALSE);
    VizizovFinishWakeIdleWork(fdo, Context);
}

VOID NTAPI VizizovPassiveLevelClearWaitWakeEnableState(PDEVICE_OBJECT DeviceObject, PVOID Context) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovSetWaitWakeEnabled(fdo, FALSE);
    VizizovFinishWakeIdleWork(fdo, Context);
}

BOOLEAN VizizovIsWaitWakeEnabled(PVizizovFdoData Fdo) {
    PAGED_CODE();
    ULONG value = 0;
    VizizovReadRegistryValue(Fdo, L"WaitWakeEnabled", &value);
    const BOOLEAN enabled = (value & 0xFF) != 0 ? TRUE : FALSE;
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "Wait-Wake is%s enabled\n",
                      enabled ? "" : " not");
    return enabled;
}

NTSTATUS VizizovSetWaitWakeEnabled(PVizizovFdoData Fdo, BOOLEAN WakeState) {
    PAGED_CODE();
    if (!VizizovWriteRegistryValue(Fdo, L"WaitWakeEnabled", WakeState ? 1 : 0)) {
        VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "VizizovWriteRegistryValue failed\n");
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}
