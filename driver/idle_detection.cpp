// Idle power-down: after one idle period without requests the device goes to
// its wake state, and the next request brings it back to D0 first. The idle
// timer holds one request count while it is pending; its DPC only looks at
// the state, re-arms the timer or queues the power-down work item, and the
// power requests are issued and waited for at PASSIVE_LEVEL.
#include "vizizov.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(PAGE, VizizovRegisterForIdleDetection)
#pragma alloc_text(PAGE, VizizovDeregisterIdleDetection)
#pragma alloc_text(PAGE, VizizovPowerDownDevice)
#pragma alloc_text(PAGE, VizizovRegisterPowerStateCallback)
#pragma alloc_text(PAGE, VizizovUnregisterPowerStateCallback)
#pragma alloc_text(PAGE, VizizovIsPowerSaveEnabled)
#pragma alloc_text(PAGE, VizizovSetPowerSaveEnabled)
#pragma alloc_text(PAGE, VizizovDrainWakeIdleWork)
#endif

static BOOLEAN ReadFlag(volatile LONG* Flag) {
    return InterlockedCompareExchange(Flag, 0, 0) != 0 ? TRUE : FALSE;
}

static VOID WriteFlag(volatile LONG* Flag, BOOLEAN Value) {
    InterlockedExchange(Flag, Value ? TRUE : FALSE);
}

// The plug-and-play and power states are written by other threads.
static DEVICE_PNP_STATE PnpStateOf(PVizizovFdoData Fdo) {
    return (DEVICE_PNP_STATE)InterlockedCompareExchange((LONG volatile*)&Fdo->PnpState, 0, 0);
}

// Idle detection acts only while the device is started and registered.
static BOOLEAN IdleDetectionActive(PVizizovFdoData Fdo) {
    return ReadFlag(&Fdo->IdleDetectionRegistered) && PnpStateOf(Fdo) == Started;
}

// The state an idle device goes to: its wake state, or D3 when the stack
// names none.
static DEVICE_POWER_STATE IdlePowerState(PVizizovFdoData Fdo) {
    DEVICE_CAPABILITIES caps;
    VizizovReadDeviceCaps(Fdo, &caps);
    const DEVICE_POWER_STATE wake = caps.DeviceWake;
    return wake >= PowerDeviceD1 && wake <= PowerDeviceD3 ? wake : PowerDeviceD3;
}

static VOID AcquirePowerSaveLock(PVizizovFdoData Fdo) {
    KeEnterCriticalRegion();
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_COUNT, "Acquiring  PowerSaveDisableEnableLock\n");
    KeWaitForSingleObject(&Fdo->PowerSaveDisableEnableLock, Executive, KernelMode, FALSE, NULL);
}

static VOID ReleasePowerSaveLock(PVizizovFdoData Fdo) {
    KeSetEvent(&Fdo->PowerSaveDisableEnableLock, IO_NO_INCREMENT, FALSE);
    KeLeaveCriticalRegion();
}

static VOID DropWakeIdleWork(PVizizovFdoData Fdo) {
    if (InterlockedDecrement(&Fdo->WakeIdleWorkItems) == 0)
        KeSetEvent(&Fdo->WakeIdleWorkDrained, IO_NO_INCREMENT, FALSE);
}

NTSTATUS VizizovQueueWakeIdleWork(PVizizovFdoData Fdo, IO_WORKITEM_ROUTINE* Routine) {
    InterlockedIncrement(&Fdo->WakeIdleWorkItems);
    const NTSTATUS status = VizizovQueueWorkItem(Fdo, Routine, NULL, 0);
    if (!NT_SUCCESS(status))
        DropWakeIdleWork(Fdo);
    return status;
}

// Ends a wake or idle work routine. A routine called directly (no context)
// was never counted.
VOID VizizovFinishWakeIdleWork(PVizizovFdoData Fdo, PVOID Context) {
    if (Context == NULL)
        return;
    VizizovFreeWorkContext((PVIZIZOV_WORK_CONTEXT)Context);
    DropWakeIdleWork(Fdo);
}

VOID VizizovDrainWakeIdleWork(PVizizovFdoData Fdo) {
    PAGED_CODE();
    // The event may carry a signal from an earlier moment at 0: the count
    // decides.
    while (InterlockedCompareExchange(&Fdo->WakeIdleWorkItems, 0, 0) != 0)
        KeWaitForSingleObject(&Fdo->WakeIdleWorkDrained, Executive, KernelMode, FALSE, NULL);
    KeFlushQueuedDpcs();
}

VOID VizizovRegisterPowerStateCallback(PVizizovFdoData Fdo) {
    PAGED_CODE();
    if (Fdo->PowerStateCallbackHandle != NULL)
        return;
    // Until the system first reports mains power, the battery time-out
    // applies; a registration that stays keeps what it has learned.
    WriteFlag(&Fdo->OnBattery, TRUE);
    if (Fdo->PowerStateCallbackObject == NULL) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, L"\\Callback\\PowerState");
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_PERMANENT, NULL, NULL);
        const NTSTATUS status = ExCreateCallback(&Fdo->PowerStateCallbackObject, &attributes, FALSE, TRUE);
        if (!NT_SUCCESS(status)) {
            VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_POWER,
                              "Failed to create a Callback object status %lx\n", status);
            Fdo->PowerStateCallbackObject = NULL;
            return;
        }
    }
    Fdo->PowerStateCallbackHandle =
        ExRegisterCallback(Fdo->PowerStateCallbackObject, VizizovPowerStateCallback, Fdo);
    if (Fdo->PowerStateCallbackHandle == NULL) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_POWER, "Failed to register callback\n");
        ObDereferenceObject(Fdo->PowerStateCallbackObject);
        Fdo->PowerStateCallbackObject = NULL;
    }
}

VOID VizizovUnregisterPowerStateCallback(PVizizovFdoData Fdo) {
    PAGED_CODE();
    AcquirePowerSaveLock(Fdo);
    if (Fdo->PowerStateCallbackHandle != NULL) {
        ExUnregisterCallback(Fdo->PowerStateCallbackHandle);
        Fdo->PowerStateCallbackHandle = NULL;
    }
    if (Fdo->PowerStateCallbackObject != NULL) {
        ObDereferenceObject(Fdo->PowerStateCallbackObject);
        Fdo->PowerStateCallbackObject = NULL;
    }
    ReleasePowerSaveLock(Fdo);
}

VOID NTAPI VizizovPowerStateCallback(PVOID CallbackContext, PVOID Argument1, PVOID Argument2) {
    PVizizovFdoData fdo = (PVizizovFdoData)CallbackContext;
    if ((ULONG_PTR)Argument1 != PO_CB_AC_STATUS)
        return;
    const BOOLEAN onMains = Argument2 != NULL ? TRUE : FALSE;
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_POWER, "Power is now %s\n", onMains ? "AC" : "DC");
    // A running timer keeps its expiry; the new time-out applies from the
    // next arming.
    WriteFlag(&fdo->OnBattery, onMains ? FALSE : TRUE);
}

// The timer, its DPC and the two events are initialised once, at the first
// registration: a later registration may find the DPC still queued or a
// request waiting on the events.
static VOID InitializeIdleObjects(PVizizovFdoData Fdo) {
    if (Fdo->IdleTimerDpc.DeferredRoutine != NULL)
        return;
    KeInitializeTimer(&Fdo->IdleTimer);
    KeInitializeDpc(&Fdo->IdleTimerDpc, VizizovIdleDetectionTimerDpc, Fdo);
    KeInitializeEvent(&Fdo->IdlePowerUpDone, NotificationEvent, FALSE);
    // Signalled while no idle power-down is under way, so that a request
    // waiting for one never waits for a power-down that has not started.
    KeInitializeEvent(&Fdo->IdlePowerDownDone, NotificationEvent, TRUE);
    WriteFlag(&Fdo->IdlePowerUpPending, FALSE);
}

VOID VizizovRegisterForIdleDetection(PVizizovFdoData Fdo, BOOLEAN SetAllow) {
    PAGED_CODE();
    AcquirePowerSaveLock(Fdo);
    if (SetAllow)
        Fdo->AllowIdleDetection = TRUE;
    if (Fdo->AllowIdleDetection) {
        VizizovRegisterPowerStateCallback(Fdo);
        if (VizizovIsPowerSaveEnabled(Fdo)) {
            if (!ReadFlag(&Fdo->IdleDetectionRegistered)) {
                InitializeIdleObjects(Fdo);
                WriteFlag(&Fdo->IdleDetectionRegistered, TRUE);
            }
            VizizovSetIdleTimer(Fdo);
        }
    }
    ReleasePowerSaveLock(Fdo);
}

VOID VizizovDeregisterIdleDetection(PVizizovFdoData Fdo, BOOLEAN ClearAllow) {
    PAGED_CODE();
    AcquirePowerSaveLock(Fdo);
    if (ClearAllow)
        Fdo->AllowIdleDetection = FALSE;
    if (InterlockedExchange(&Fdo->IdleDetectionRegistered, FALSE) && KeCancelTimer(&Fdo->IdleTimer))
        VizizovIoDecrement(Fdo);
    ReleasePowerSaveLock(Fdo);
}

LONGLONG VizizovReadIdleTimeout(volatile LONGLONG* Timeout) {
    // Exchanges only 0 for 0: reads the value whole.
    LONGLONG zero = 0;
    return ExInterlockedCompareExchange64(Timeout, &zero, &zero, NULL);
}

VOID VizizovWriteIdleTimeout(volatile LONGLONG* Timeout, LONGLONG Value) {
    LONGLONG old = VizizovReadIdleTimeout(Timeout);
    for (;;) {
        const LONGLONG seen = ExInterlockedCompareExchange64(Timeout, &Value, &old, NULL);
        if (seen == old)
            return;
        old = seen;
    }
}

VOID VizizovSetIdleTimer(PVizizovFdoData Fdo) {
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "Set Idle timer\n");
    WriteFlag(&Fdo->IdleSinceTimerSet, TRUE);
    VizizovIoIncrement(Fdo);
    LARGE_INTEGER dueTime;
    dueTime.QuadPart =
        VizizovReadIdleTimeout(ReadFlag(&Fdo->OnBattery) ? &Fdo->IdleTimeoutDc : &Fdo->IdleTimeoutAc);
    // The pending timer holds exactly one count.
    if (KeSetTimer(&Fdo->IdleTimer, dueTime, &Fdo->IdleTimerDpc))
        VizizovIoDecrement(Fdo);
}

VOID VizizovRestartIdleTimer(PVizizovFdoData Fdo) {
    if (ReadFlag(&Fdo->IdleDetectionRegistered))
        VizizovSetIdleTimer(Fdo);
}

VOID VizizovCancelIdleTimer(PVizizovFdoData Fdo) {
    if (ReadFlag(&Fdo->IdleDetectionRegistered) && KeCancelTimer(&Fdo->IdleTimer))
        VizizovIoDecrement(Fdo);
}

VOID NTAPI VizizovIdleDetectionTimerDpc(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                                        PVOID SystemArgument2) {
    UNREFERENCED_PARAMETER(Dpc);
    UNREFERENCED_PARAMETER(SystemArgument1);
    UNREFERENCED_PARAMETER(SystemArgument2);
    PVizizovFdoData fdo = (PVizizovFdoData)DeferredContext;
    VizizovDebugPrint(VIZIZOV_TRACE_REQUEST, VIZIZOV_DBG_POWER, "VizizovIdleDetectionTimerDpc\n");

    if (IdleDetectionActive(fdo)) {
        // Busy besides the base of 2 and this timer's own count, or a
        // request came since the timer was armed: the next period starts.
        if (VizizovGetOutstandingIo(fdo) > 3 || !ReadFlag(&fdo->IdleSinceTimerSet)) {
            VizizovSetIdleTimer(fdo);
        } else if (VizizovGetDevicePowerState(fdo) == PowerDeviceD0) {
            if (!NT_SUCCESS(VizizovQueueWakeIdleWork(fdo, VizizovPowerDownDevice)))
                VizizovSetIdleTimer(fdo);
        }
        // Otherwise the device is already in a low state; the timer starts
        // again when it is back in D0.
    }
    VizizovIoDecrement(fdo);
}

VOID NTAPI VizizovPowerDownDevice(PDEVICE_OBJECT DeviceObject, PVOID Context) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;

    // Marked under way before the last look at the device: a request that
    // counts as activity and then waits for IdlePowerDownDone (before it
    // takes its count) either is seen here or waits for this power-down.
    KeClearEvent(&fdo->IdlePowerDownDone);
    if (!IdleDetectionActive(fdo)) {
        KeSetEvent(&fdo->IdlePowerDownDone, IO_NO_INCREMENT, FALSE);
    } else if (!ReadFlag(&fdo->IdleSinceTimerSet)) {
        KeSetEvent(&fdo->IdlePowerDownDone, IO_NO_INCREMENT, FALSE);
        VizizovSetIdleTimer(fdo);
    } else {
        POWER_STATE state;
        state.DeviceState = IdlePowerState(fdo);
        const NTSTATUS status = PoRequestPowerIrp(fdo->Self, IRP_MN_SET_POWER, state,
                                                  VizizovCompletionOnIdlePowerDownIrp, fdo, NULL);
        if (!NT_SUCCESS(status)) {
            VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_POWER, "PoRequestPowerIrp failed (%x)\n",
                              status);
            KeSetEvent(&fdo->IdlePowerDownDone, IO_NO_INCREMENT, FALSE);
            VizizovSetIdleTimer(fdo);
        } else {
            KeWaitForSingleObject(&fdo->IdlePowerDownDone, Executive, KernelMode, FALSE, NULL);
        }
    }
    VizizovFinishWakeIdleWork(fdo, Context);
}

VOID NTAPI VizizovCompletionOnIdlePowerDownIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction,
                                               POWER_STATE PowerState, PVOID Context,
                                               PIO_STATUS_BLOCK IoStatus) {
    UNREFERENCED_PARAMETER(DeviceObject);
    UNREFERENCED_PARAMETER(MinorFunction);
    UNREFERENCED_PARAMETER(PowerState);
    PVizizovFdoData fdo = (PVizizovFdoData)Context;
    if (!NT_SUCCESS(IoStatus->Status) && IdleDetectionActive(fdo))
        VizizovSetIdleTimer(fdo);
    KeSetEvent(&fdo->IdlePowerDownDone, IO_NO_INCREMENT, FALSE);
}

VOID NTAPI VizizovPowerUpDeviceCallback(PDEVICE_OBJECT DeviceObject, PVOID Context) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    WriteFlag(&fdo->IdlePowerUpPending, TRUE);
    KeClearEvent(&fdo->IdlePowerUpDone);
    POWER_STATE state;
    state.DeviceState = PowerDeviceD0;
    const NTSTATUS status =
        PoRequestPowerIrp(fdo->Self, IRP_MN_SET_POWER, state, VizizovCompletionOnIdlePowerUpIrp, fdo, NULL);
    if (!NT_SUCCESS(status)) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_POWER, "PoRequestPowerIrp failed (%x)\n",
                          status);
        WriteFlag(&fdo->IdlePowerUpPending, FALSE);
        KeSetEvent(&fdo->IdlePowerUpDone, IO_NO_INCREMENT, FALSE);
    } else {
        KeWaitForSingleObject(&fdo->IdlePowerUpDone, Executive, KernelMode, FALSE, NULL);
    }
    VizizovFinishWakeIdleWork(fdo, Context);
}

VOID NTAPI VizizovCompletionOnIdlePowerUpIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction,
                                             POWER_STATE PowerState, PVOID Context,
                                             PIO_STATUS_BLOCK IoStatus) {
    UNREFERENCED_PARAMETER(DeviceObject);
    UNREFERENCED_PARAMETER(MinorFunction);
    UNREFERENCED_PARAMETER(PowerState);
    UNREFERENCED_PARAMETER(IoStatus);
    PVizizovFdoData fdo = (PVizizovFdoData)Context;
    WriteFlag(&fdo->IdlePowerUpPending, FALSE);
    KeSetEvent(&fdo->IdlePowerUpDone, IO_NO_INCREMENT, FALSE);
}

NTSTATUS VizizovPowerUpIfIdle(PVizizovFdoData Fdo, BOOLEAN Wait) {
    if (!IdleDetectionActive(Fdo))
        return STATUS_SUCCESS;

    // The request counts as activity.
    WriteFlag(&Fdo->IdleSinceTimerSet, FALSE);
    const BOOLEAN passive = KeGetCurrentIrql() < DISPATCH_LEVEL ? TRUE : FALSE;

    // A caller that may wait has taken no request count yet; an idle
    // power-down under way, which waits for the counts to drain, finishes
    // first, and the device then comes back below.
    if (Wait && passive)
        KeWaitForSingleObject(&Fdo->IdlePowerDownDone, Executive, KernelMode, FALSE, NULL);

    if (ReadFlag(&Fdo->IdlePowerUpPending)) {
        if (!Wait)
            return STATUS_SUCCESS;
        VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER,
                          "Waiting for the previously generated power irp to complete\n");
        PVOID events[2] = {&Fdo->IdlePowerUpDone, &Fdo->IdlePowerDownDone};
        const NTSTATUS status =
            KeWaitForMultipleObjects(2, events, WaitAll, Executive, KernelMode, FALSE, NULL, NULL);
        if (!NT_SUCCESS(status)) {
            VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_POWER, "KeWaitForMultipleObjects %x",
                              status);
            return status;
        }
    }

    if (VizizovGetSystemPowerState(Fdo) == PowerSystemWorking &&
        VizizovGetDevicePowerState(Fdo) != PowerDeviceD0) {
        if (!passive)
            return VizizovQueueWakeIdleWork(Fdo, VizizovPowerUpDeviceCallback);
        VizizovPowerUpDeviceCallback(Fdo->Self, NULL);
    }
    return STATUS_SUCCESS;
}

BOOLEAN VizizovIsPowerSaveEnabled(PVizizovFdoData Fdo) {
    PAGED_CODE();
    ULONG value = 0;
    VizizovReadRegistryValue(Fdo, L"PowerSaveEnabled", &value);
    const BOOLEAN enabled = (value & 0xFF) != 0 ? TRUE : FALSE;
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "Idle detection is%s enabled\n",
                      enabled ? "" : " not");
    return enabled;
}

NTSTATUS VizizovSetPowerSaveEnabled(PVizizovFdoData Fdo, BOOLEAN IdleState) {
    PAGED_CODE();
    if (!VizizovWriteRegistryValue(Fdo, L"PowerSaveEnabled", IdleState ? 1 : 0)) {
        VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "VizizovWriteRegistryValue failed\n");
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}
