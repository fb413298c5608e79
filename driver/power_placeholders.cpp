// Wait-wake, idle power-down and WMI are not part of this driver yet. Until
// they are, WMI requests go down the stack untouched, wait-wake requests are
// refused, and the routines that plug, play and power call do nothing but
// say so here.
#include "vizizov.h"

NTSTATUS NTAPI VizizovDispatchSystemControl(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovIoIncrement(fdo);
    if (fdo->PnpState == Deleted) {
        Irp->IoStatus.Status = STATUS_NO_SUCH_DEVICE;
        Irp->IoStatus.Information = 0;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        VizizovIoDecrement(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    return VizizovPassDown(fdo, Irp);
}

// Placeholder: no wait-wake request is ever asked for, so none is taken.
NTSTATUS VizizovDispatchWaitWake(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    VizizovIoDecrement(fdo);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Placeholders: no idle timer runs yet.
VOID VizizovCancelIdleTimer(PVizizovFdoData Fdo) { UNREFERENCED_PARAMETER(Fdo); }

VOID VizizovRestartIdleTimer(PVizizovFdoData Fdo) { UNREFERENCED_PARAMETER(Fdo); }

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

// Placeholder: no WMI blocks are registered yet.
NTSTATUS VizizovWmiRegistration(PVizizovFdoData Fdo) {
    Fdo->TraceLevel = VizizovDebugLevel;
    return STATUS_SUCCESS;
}

NTSTATUS VizizovWmiDeregistration(PVizizovFdoData Fdo) {
    UNREFERENCED_PARAMETER(Fdo);
    return STATUS_SUCCESS;
}
