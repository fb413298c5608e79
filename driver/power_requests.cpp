// Power requests: the IRP_MJ_POWER entry, and the system power requests,
// which the driver follows as its device's power policy owner by asking the
// power manager for the matching device power request.
#include "vizizov.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(PAGEPOWR, VizizovDispatchPower)
#pragma alloc_text(PAGEPOWR, VizizovDispatchSetPowerState)
#pragma alloc_text(PAGEPOWR, VizizovDispatchQueryPowerState)
#pragma alloc_text(PAGEPOWR, VizizovDispatchSystemPowerIrp)
#endif

static NTSTATUS CompletePowerRequest(PIRP Irp, NTSTATUS Status) {
    Irp->IoStatus.Status = Status;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return Status;
}

NTSTATUS NTAPI VizizovDispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_POWER, "FDO %s %s IRP:0x%p %s %s\n",
                      PowerMinorFunctionString(stack->MinorFunction),
                      stack->Parameters.Power.Type == SystemPowerState ? "SIRP" : "DIRP", Irp,
                      SystemPowerStateString(VizizovGetSystemPowerState(fdo)),
                      DevicePowerStateString(VizizovGetDevicePowerState(fdo)));

    VizizovIoIncrement(fdo);
    const DEVICE_PNP_STATE pnpState = VizizovGetPnpState(fdo);
    if (pnpState == Deleted) {
        PoStartNextPowerIrp(Irp);
        CompletePowerRequest(Irp, STATUS_NO_SUCH_DEVICE);
        VizizovIoDecrement(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    if (pnpState == NotStarted) {
        // Nothing to follow before the first start: the bus answers.
        PoStartNextPowerIrp(Irp);
        IoSkipCurrentIrpStackLocation(Irp);
        const NTSTATUS status = PoCallDriver(fdo->NextLowerDriver, Irp);
        VizizovIoDecrement(fdo);
        return status;
    }

    switch (stack->MinorFunction) {
    case IRP_MN_WAIT_WAKE:
        return VizizovDispatchWaitWake(DeviceObject, Irp);
    case IRP_MN_SET_POWER:
        return VizizovDispatchSetPowerState(DeviceObject, Irp);
    case IRP_MN_QUERY_POWER:
        return VizizovDispatchQueryPowerState(DeviceObject, Irp);
    default: {
        const NTSTATUS status = VizizovDefaultPowerHandler(DeviceObject, Irp);
        VizizovIoDecrement(fdo);
        return status;
    }
    }
}

NTSTATUS VizizovDispatchSetPowerState(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    if (IoGetCurrentIrpStackLocation(Irp)->Parameters.Power.Type == SystemPowerState)
        return VizizovDispatchSystemPowerIrp(DeviceObject, Irp);
    return VizizovDispatchDeviceSetPower(DeviceObject, Irp);
}

NTSTATUS VizizovDispatchQueryPowerState(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    if (IoGetCurrentIrpStackLocation(Irp)->Parameters.Power.Type == SystemPowerState)
        return VizizovDispatchSystemPowerIrp(DeviceObject, Irp);
    return VizizovDispatchDeviceQueryPower(DeviceObject, Irp);
}

NTSTATUS VizizovDefaultPowerHandler(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    PoStartNextPowerIrp(Irp);
    IoSkipCurrentIrpStackLocation(Irp);
    return PoCallDriver(fdo->NextLowerDriver, Irp);
}

NTSTATUS VizizovDispatchSystemPowerIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER) {
        // Recorded on the way down, before the lower drivers see it.
        InterlockedExchange((LONG volatile*)&fdo->SystemPowerState,
                            (LONG)stack->Parameters.Power.State.SystemState);
        VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_POWER, "\tSetting the system state to %s\n",
                          SystemPowerStateString(VizizovGetSystemPowerState(fdo)));
    }
    VizizovTakeSystemPowerCount(fdo);
    IoMarkIrpPending(Irp);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, VizizovCompletionSystemPowerUp, fdo, TRUE, TRUE, TRUE);
    PoCallDriver(fdo->NextLowerDriver, Irp);
    return STATUS_PENDING;
}

NTSTATUS NTAPI VizizovCompletionSystemPowerUp(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    UNREFERENCED_PARAMETER(DeviceObject);
    PVizizovFdoData fdo = (PVizizovFdoData)Context;
    if (!NT_SUCCESS(Irp->IoStatus.Status)) {
        // The request completes with the lower drivers' failure.
        PoStartNextPowerIrp(Irp);
        VizizovReleaseSystemPowerCount(fdo);
        return STATUS_SUCCESS;
    }
    VizizovQueueCorrespondingDeviceIrp(fdo, Irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The three bits of DEVICE_CAPABILITIES that say a device can wake the
// system from a device state, by state.
static BOOLEAN CanWakeFromDeviceState(PDEVICE_CAPABILITIES Caps, DEVICE_POWER_STATE State) {
    switch (State) {
    case PowerDeviceD0:
        return Caps->WakeFromD0;
    case PowerDeviceD1:
        return Caps->WakeFromD1;
    case PowerDeviceD2:
        return Caps->WakeFromD2;
    case PowerDeviceD3:
        return Caps->WakeFromD3;
    default:
        return FALSE;
    }
}

NTSTATUS VizizovDeviceStateForSystemState(PVizizovFdoData Fdo, PIRP Irp, PDEVICE_POWER_STATE DeviceState) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    const SYSTEM_POWER_STATE target = stack->Parameters.Power.State.SystemState;
    DEVICE_CAPABILITIES capsNow;
    VizizovReadDeviceCaps(Fdo, &capsNow);
    PDEVICE_CAPABILITIES caps = &capsNow;

    if (target == PowerSystemWorking) {
        *DeviceState = PowerDeviceD0;
        return STATUS_SUCCESS;
    }
    *DeviceState = PowerDeviceD3;
    if (InterlockedCompareExchange(&Fdo->WakeState, 0, 0) != WakeArmed)
        return STATUS_SUCCESS;

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    if (target > PowerSystemSleeping3 || target <= caps->SystemWake) {
        // From the deepest state towards the shallowest the device may be
        // in while the system is in the target state.
        DEVICE_POWER_STATE shallowest = PowerDeviceD0;
        if (target < PowerSystemMaximum && caps->DeviceState[target] != PowerDeviceUnspecified)
            shallowest = caps->DeviceState[target];
        for (int d = PowerDeviceD3; d >= (int)shallowest; --d) {
            if (CanWakeFromDeviceState(caps, (DEVICE_POWER_STATE)d)) {
                *DeviceState = (DEVICE_POWER_STATE)d;
                return STATUS_SUCCESS;
            }
        }
        // Hibernation and shutdown need no wake: the device is simply off.
        if (target > PowerSystemSleeping3)
            status = STATUS_SUCCESS;
    }
    // A query may refuse the sleep; a set cannot stop the system from
    // sleeping, so the device goes off without wake.
    if (stack->MinorFunction == IRP_MN_SET_POWER)
        status = STATUS_SUCCESS;
    return status;
}

VOID VizizovQueueCorrespondingDeviceIrp(PVizizovFdoData Fdo, PIRP Irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    DEVICE_POWER_STATE deviceState;
    NTSTATUS status = VizizovDeviceStateForSystemState(Fdo, Irp, &deviceState);
    if (NT_SUCCESS(status)) {
        POWER_STATE state;
        state.DeviceState = deviceState;
        if (stack->MinorFunction == IRP_MN_SET_POWER &&
            stack->Parameters.Power.State.SystemState == PowerSystemWorking) {
            // The system's return to S0 does not wait for the device: the
            // request is done here. Its count stays until the D0 request
            // asked for below has completed, so that a removal cannot
            // overtake that request. The next system request may come before
            // then, so the D0 request has a completion of its own and
            // PendingSystemPowerIrp is left to that request.
            VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "\t ****Completing S0 IRP\n");
            Irp->IoStatus.Status = STATUS_SUCCESS;
            PoStartNextPowerIrp(Irp);
            IoCompleteRequest(Irp, IO_NO_INCREMENT);
            status = PoRequestPowerIrp(Fdo->UnderlyingPdo, IRP_MN_SET_POWER, state,
                                       VizizovCompletionOnWorkingDeviceIrp, Fdo, NULL);
            if (!NT_SUCCESS(status)) {
                VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_POWER, "PoRequestPowerIrp failed (%x)\n",
                                  status);
                VizizovReleaseSystemPowerCount(Fdo);
            }
            return;
        }
        Fdo->PendingSystemPowerIrp = Irp;
        status = PoRequestPowerIrp(Fdo->UnderlyingPdo, stack->MinorFunction, state,
                                   VizizovCompletionOnFinalizedDeviceIrp, Fdo, NULL);
        if (NT_SUCCESS(status))
            return;
        Fdo->PendingSystemPowerIrp = NULL;
    }
    PoStartNextPowerIrp(Irp);
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    VizizovReleaseSystemPowerCount(Fdo);
}

VOID NTAPI VizizovCompletionOnFinalizedDeviceIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction,
                                                 POWER_STATE PowerState, PVOID Context,
                                                 PIO_STATUS_BLOCK IoStatus) {
    UNREFERENCED_PARAMETER(DeviceObject);
    UNREFERENCED_PARAMETER(MinorFunction);
    UNREFERENCED_PARAMETER(PowerState);
    PVizizovFdoData fdo = (PVizizovFdoData)Context;
    // Taken before the system request can be started on: the next system
    // request may arrive as soon as this one is.
    PIRP systemIrp = (PIRP)InterlockedExchangePointer((PVOID volatile*)&fdo->PendingSystemPowerIrp, NULL);
    if (systemIrp == NULL)
        return;
    systemIrp->IoStatus.Status = IoStatus->Status;
    PoStartNextPowerIrp(systemIrp);
    IoCompleteRequest(systemIrp, IO_NO_INCREMENT);
    VizizovReleaseSystemPowerCount(fdo);
}

VOID NTAPI VizizovCompletionOnWorkingDeviceIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction,
                                               POWER_STATE PowerState, PVOID Context,
                                               PIO_STATUS_BLOCK IoStatus) {
    UNREFERENCED_PARAMETER(DeviceObject);
    UNREFERENCED_PARAMETER(MinorFunction);
    UNREFERENCED_PARAMETER(PowerState);
    UNREFERENCED_PARAMETER(IoStatus);
    // The count of the return to S0, already completed.
    VizizovReleaseSystemPowerCount((PVizizovFdoData)Context);
}
