// Power, wait-wake and idle power-down are not part of this driver yet.
// Until they are, power requests go down the stack untouched and the
// routines that plug and play and WMI call do nothing but say so here.
#include "vizizov.h"

NTSTATUS NTAPI VizizovDispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovIoIncrement(fdo);
    PoStartNextPowerIrp(Irp);
    if (fdo->PnpState == Deleted) {
        Irp->IoStatus.Status = STATUS_NO_SUCH_DEVICE;
        Irp->IoStatus.Information = 0;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        VizizovIoDecrement(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    IoSkipCurrentIrpStackLocation(Irp);
    const NTSTATUS status = PoCallDriver(fdo->NextLowerDriver, Irp);
    VizizovIoDecrement(fdo);
    return status;
}

// No idle power-down exists yet, so the device is never idle-powered.
NTSTATUS VizizovPowerUpIfIdle(PVizizovFdoData Fdo, BOOLEAN Wait) {
    UNREFERENCED_PARAMETER(Fdo);
    UNREFERENCED_PARAMETER(Wait);
    return STATUS_SUCCESS;
}

// Placeholder: wait-wake is not armed yet; only the permission is kept.
BOOLEAN ArmForWake(PVizizovFdoData Fdo, BOOLEAN SetAllow) {
    if (SetAllow)
        Fdo->AllowWakeArming = TRUE;
    return FALSE;
}

// Placeholder: nothing is armed, so nothing is disarmed.
VOID DisarmWake(PVizizovFdoData Fdo, BOOLEAN ClearAllow) {
    if (ClearAllow)
        Fdo->AllowWakeArming = FALSE;
}

// Placeholder: the capabilities stay as the stack reported them.
VOID AdjustCapabilities(PDEVICE_CAPABILITIES Capabilities) {
    UNREFERENCED_PARAMETER(Capabilities);
}

// Placeholder: no idle timer is registered yet.
VOID VizizovRegisterForIdleDetection(PVizizovFdoData Fdo, BOOLEAN SetAllow) {
    if (SetAllow)
        Fdo->AllowIdleDetection = TRUE;
}

VOID VizizovDeregisterIdleDetection(PVizizovFdoData Fdo, BOOLEAN ClearAllow) {
    if (ClearAllow)
        Fdo->AllowIdleDetection = FALSE;
}

// The two switches in the driver key that WMI writes and the wake and idle
// routines read: a missing value reads as 0, only the low byte counts.
BOOLEAN VizizovIsWaitWakeEnabled(PVizizovFdoData Fdo) {
    PAGED_CODE();
    ULONG value = 0;
    (VOID) VizizovReadRegistryValue(Fdo, L"WaitWakeEnabled", &value);
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "Wait-Wake is%s enabled\n", (UCHAR)value ? "" : " not");
    return (BOOLEAN)(UCHAR)value;
}

BOOLEAN VizizovIsPowerSaveEnabled(PVizizovFdoData Fdo) {
    PAGED_CODE();
    ULONG value = 0;
    (VOID) VizizovReadRegistryValue(Fdo, L"PowerSaveEnabled", &value);
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "Idle detection is%s enabled\n",
                      (UCHAR)value ? "" : " not");
    return (BOOLEAN)(UCHAR)value;
}

static NTSTATUS VizizovWriteSwitch(PVizizovFdoData Fdo, PCWSTR Name, BOOLEAN Enable) {
    if (!VizizovWriteRegistryValue(Fdo, Name, Enable ? 1 : 0)) {
        VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_POWER, "VizizovWriteRegistryValue failed\n");
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

NTSTATUS VizizovSetWaitWakeEnabled(PVizizovFdoData Fdo, BOOLEAN Enable) {
    PAGED_CODE();
    return VizizovWriteSwitch(Fdo, L"WaitWakeEnabled", Enable);
}

NTSTATUS VizizovSetPowerSaveEnabled(PVizizovFdoData Fdo, BOOLEAN Enable) {
    PAGED_CODE();
    return VizizovWriteSwitch(Fdo, L"PowerSaveEnabled", Enable);
}
