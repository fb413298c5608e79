// Device power requests: the device's own power changes, made in a work
// item at PASSIVE_LEVEL. Leaving D0, the request queue is held and the
// requests in progress run out before the chip is put into standby; back in
// D0, the chip is restored before the held requests are replayed.
#include "vizizov.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(PAGEPOWR, VizizovDispatchDeviceQueryPower)
#pragma alloc_text(PAGEPOWR, VizizovDispatchDeviceSetPower)
#pragma alloc_text(PAGEPOWR, VizizovCallbackHandleDeviceSetPower)
#pragma alloc_text(PAGEPOWR, VizizovHoldRequestsForPowerDown)
#endif

NTSTATUS VizizovDispatchDeviceQueryPower(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    // Every device power query is accepted and passed down.
    return VizizovFinalizeDevicePowerIrp(DeviceObject, Irp, PowerIrpNotForwarded, STATUS_SUCCESS);
}

NTSTATUS VizizovDispatchDeviceSetPower(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    const DEVICE_POWER_STATE newState = IoGetCurrentIrpStackLocation(Irp)->Parameters.Power.State.DeviceState;
    IoMarkIrpPending(Irp);
    if (newState < VizizovGetDevicePowerState(fdo)) {
        // Towards D0: the lower drivers power up first.
        IoCopyCurrentIrpStackLocationToNext(Irp);
        IoSetCompletionRoutine(Irp, VizizovCompletionDevicePowerUp, fdo, TRUE, TRUE, TRUE);
        PoCallDriver(fdo->NextLowerDriver, Irp);
        return STATUS_PENDING;
    }
    // Deeper or the same: the driver's work comes first, then the lower
    // drivers.
    const NTSTATUS status =
        VizizovQueueWorkItem(fdo, VizizovCallbackHandleDeviceSetPower, Irp, PowerIrpNotForwarded);
    if (!NT_SUCCESS(status))
        VizizovFinalizeDevicePowerIrp(DeviceObject, Irp, PowerIrpNotForwarded, status);
    return STATUS_PENDING;
}

NTSTATUS NTAPI VizizovCompletionDevicePowerUp(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    UNREFERENCED_PARAMETER(DeviceObject);
    PVizizovFdoData fdo = (PVizizovFdoData)Context;
    if (!NT_SUCCESS(Irp->IoStatus.Status)) {
        // The device stays as it was; the request completes with the lower
        // drivers' failure.
        PoStartNextPowerIrp(Irp);
        VizizovIoDecrement(fdo);
        return STATUS_SUCCESS;
    }
    const NTSTATUS status =
        VizizovQueueWorkItem(fdo, VizizovCallbackHandleDeviceSetPower, Irp, PowerIrpForwarded);
    if (!NT_SUCCESS(status)) {
        PoStartNextPowerIrp(Irp);
        Irp->IoStatus.Status = status;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        VizizovIoDecrement(fdo);
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID VizizovHoldRequestsForPowerDown(PVizizovFdoData Fdo) {
    PAGED_CODE();
    VizizovHoldQueueForPower(Fdo);
    VizizovCancelIdleTimer(Fdo);
    // Every request already being served finishes before the chip goes
    // into standby.
    VizizovWaitForRequestsInProgress(Fdo);
}

// The resources that reach the chip are there only from the start until a
// stop or a surprise removal.
static BOOLEAN ChipReachable(PVizizovFdoData Fdo) {
    const DEVICE_PNP_STATE state = VizizovGetPnpState(Fdo);
    return state != Stopped && state != SurpriseRemovePending && state != Deleted;
}

VOID NTAPI VizizovCallbackHandleDeviceSetPower(PDEVICE_OBJECT DeviceObject, PVOID Context) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    PVIZIZOV_WORK_CONTEXT context = (PVIZIZOV_WORK_CONTEXT)Context;
    PIRP irp = context->Irp;
    const ULONG direction = context->Argument;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const DEVICE_POWER_STATE newState = stack->Parameters.Power.State.DeviceState;
    const DEVICE_POWER_STATE oldState = VizizovGetDevicePowerState(fdo);
    NTSTATUS status = STATUS_SUCCESS;

    if (newState == PowerDeviceD0 && VizizovGetSystemPowerState(fdo) != PowerSystemWorking) {
        // The device comes back only with the system.
        status = STATUS_UNSUCCESSFUL;
    } else {
        VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_POWER,
                          "\tSetting the device state from %s to %s\n", DevicePowerStateString(oldState),
                          DevicePowerStateString(newState));
        // Read without a lock by the idle checks of other threads.
        InterlockedExchange((LONG volatile*)&fdo->DevicePowerState, (LONG)newState);
        if (newState == oldState) {
            VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_POWER, "\tNo Change in Power state\n");
            if (newState == PowerDeviceD0 && VizizovReleaseQueueAfterPower(fdo))
                VizizovProcessQueuedRequests(fdo);
        } else {
            if (oldState == PowerDeviceD0)
                VizizovHoldRequestsForPowerDown(fdo);
            if (stack->Parameters.Power.ShutdownType == PowerActionSleep)
                fdo->RestoreAfterSleep = TRUE;
            if (ChipReachable(fdo))
                VQCSetPower(fdo, newState);
            POWER_STATE state;
            state.DeviceState = newState;
            PoSetPowerState(fdo->Self, DevicePowerState, state);
            if (newState == PowerDeviceD0) {
                if (VizizovReleaseQueueAfterPower(fdo))
                    VizizovProcessQueuedRequests(fdo);
                VizizovRestartIdleTimer(fdo);
                VizizovWakeBackInD0(fdo);
            }
        }
    }
    VizizovFinalizeDevicePowerIrp(DeviceObject, irp, direction, status);
    VizizovFreeWorkContext(context);
}

NTSTATUS VizizovFinalizeDevicePowerIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG Direction,
                                       NTSTATUS Status) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    NTSTATUS result = Status;
    Irp->IoStatus.Status = Status;
    if (Direction == PowerIrpForwarded || !NT_SUCCESS(Status)) {
        PoStartNextPowerIrp(Irp);
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
    } else {
        result = VizizovDefaultPowerHandler(DeviceObject, Irp);
    }
    VizizovIoDecrement(fdo);
    return result;
}
