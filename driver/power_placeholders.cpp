// Power requests are not part of this driver yet. Until they are, power
// requests other than wait-wake go down the stack untouched.
#include "vizizov.h"

NTSTATUS NTAPI VizizovDispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovIoIncrement(fdo);
    if (fdo->PnpState != Deleted && fdo->PnpState != NotStarted &&
        IoGetCurrentIrpStackLocation(Irp)->MinorFunction == IRP_MN_WAIT_WAKE)
        return VizizovDispatchWaitWake(DeviceObject, Irp);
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
