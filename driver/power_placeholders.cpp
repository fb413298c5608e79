// WMI is not part of this driver yet. Until it is, WMI requests go down the
// stack untouched and the WMI routines that plug and play calls do nothing
// but say so here.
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

// Placeholder: no WMI blocks are registered yet.
NTSTATUS VizizovWmiRegistration(PVizizovFdoData Fdo) {
    Fdo->TraceLevel = VizizovDebugLevel;
    return STATUS_SUCCESS;
}

NTSTATUS VizizovWmiDeregistration(PVizizovFdoData Fdo) {
    UNREFERENCED_PARAMETER(Fdo);
    return STATUS_SUCCESS;
}
