// WMI: the device's five data blocks (the trace level, the two power-
// management switches of the device manager's power page, and the idle
// timeouts on battery and on mains power), served through the WMI library.
#include "vizizov.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(PAGE, VizizovDispatchSystemControl)
#pragma alloc_text(PAGE, VizizovWmiRegistration)
#pragma alloc_text(PAGE, VizizovWmiDeregistration)
#pragma alloc_text(PAGE, VizizovQueryWmiRegInfo)
#pragma alloc_text(PAGE, VizizovQueryWmiDataBlock)
#pragma alloc_text(PAGE, VizizovSetWmiDataBlock)
#endif

// {D47E2A91-6B3C-4F58-9E02-B5C8A71F3D64}
static const GUID VizizovWmiTraceLevelGuid = {
    0xD47E2A91, 0x6B3C, 0x4F58, {0x9E, 0x02, 0xB5, 0xC8, 0xA7, 0x1F, 0x3D, 0x64}};
// The system's power-management blocks, read and set by the device
// manager's power page.
static const GUID GUID_POWER_DEVICE_WAKE_ENABLE = {
    0xA9546A82, 0xFEB0, 0x11D0, {0xBD, 0x26, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};
static const GUID GUID_POWER_DEVICE_ENABLE = {
    0x827C0A6F, 0xFEB0, 0x11D0, {0xBD, 0x26, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};
// {3F8C51E6-A24D-4B7E-8D19-64E0B2C7F5A3}
static const GUID VizizovWmiIdleTimeoutDcGuid = {
    0x3F8C51E6, 0xA24D, 0x4B7E, {0x8D, 0x19, 0x64, 0xE0, 0xB2, 0xC7, 0xF5, 0xA3}};
// {E2A9637B-0D5F-4C81-B3E6-9F41D8C2A057}
static const GUID VizizovWmiIdleTimeoutAcGuid = {
    0xE2A9637B, 0x0D5F, 0x4C81, {0xB3, 0xE6, 0x9F, 0x41, 0xD8, 0xC2, 0xA0, 0x57}};

// Block indices: the order of the registered GUID list.
enum {
    VizizovWmiTraceLevel = 0,
    VizizovWmiWakeEnable = 1,
    VizizovWmiPowerSaveEnable = 2,
    VizizovWmiIdleTimeoutDc = 3,
    VizizovWmiIdleTimeoutAc = 4,
    VizizovWmiBlockCount = 5
};

static const GUID* const VizizovWmiBlockGuids[VizizovWmiBlockCount] = {
    &VizizovWmiTraceLevelGuid,    &GUID_POWER_DEVICE_WAKE_ENABLE, &GUID_POWER_DEVICE_ENABLE,
    &VizizovWmiIdleTimeoutDcGuid, &VizizovWmiIdleTimeoutAcGuid,
};

// The size of each block's data.
static const ULONG VizizovWmiBlockSizes[VizizovWmiBlockCount] = {
    sizeof(ULONG), sizeof(BOOLEAN), sizeof(BOOLEAN), sizeof(ULONG), sizeof(ULONG)};

// 100-ns units per second; the timeouts are relative, hence negative.
#define VIZIZOV_RELATIVE_SECOND (-10000000LL)

static WMIGUIDREGINFO VizizovWmiGuidList[VizizovWmiBlockCount];

static WCHAR VizizovMofResourceName[] = L"VizizovWMI";

NTSTATUS VizizovWmiRegistration(PVizizovFdoData Fdo) {
    PAGED_CODE();
    for (ULONG i = 0; i < VizizovWmiBlockCount; i++) {
        VizizovWmiGuidList[i].Guid = VizizovWmiBlockGuids[i];
        VizizovWmiGuidList[i].InstanceCount = 1;
        VizizovWmiGuidList[i].Flags = 0;
    }
    Fdo->WmiLibContext.GuidCount = VizizovWmiBlockCount;
    Fdo->WmiLibContext.GuidList = VizizovWmiGuidList;
    Fdo->WmiLibContext.QueryWmiRegInfo = VizizovQueryWmiRegInfo;
    Fdo->WmiLibContext.QueryWmiDataBlock = VizizovQueryWmiDataBlock;
    Fdo->WmiLibContext.SetWmiDataBlock = VizizovSetWmiDataBlock;
    Fdo->WmiLibContext.SetWmiDataItem = NULL;
    Fdo->WmiLibContext.ExecuteWmiMethod = NULL;
    Fdo->WmiLibContext.WmiFunctionControl = NULL;

    const NTSTATUS status = IoWMIRegistrationControl(Fdo->Self, WMIREG_ACTION_REGISTER);
    InterlockedExchange((LONG volatile*)&Fdo->TraceLevel,
                        InterlockedCompareExchange((LONG volatile*)&VizizovDebugLevel, 0, 0));
    return status;
}

NTSTATUS VizizovWmiDeregistration(PVizizovFdoData Fdo) {
    PAGED_CODE();
    return IoWMIRegistrationControl(Fdo->Self, WMIREG_ACTION_DEREGISTER);
}

NTSTATUS NTAPI VizizovDispatchSystemControl(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_WMI, "FDO %s\n",
                      WmiMinorFunctionString(stack->MinorFunction));

    (VOID) VizizovPowerUpIfIdle(fdo, TRUE);
    VizizovIoIncrement(fdo);

    NTSTATUS status;
    if (VizizovGetPnpState(fdo) == Deleted) {
        status = STATUS_NO_SUCH_DEVICE;
        Irp->IoStatus.Status = status;
        Irp->IoStatus.Information = 0;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        VizizovIoDecrement(fdo);
        return status;
    }

    SYSCTL_IRP_DISPOSITION disposition;
    status = WmiSystemControl(&fdo->WmiLibContext, DeviceObject, Irp, &disposition);
    switch (disposition) {
    case IrpProcessed:
        // The callbacks completed it (or will).
        break;
    case IrpNotCompleted:
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        break;
    case IrpForward:
    case IrpNotWmi:
    default:
        IoSkipCurrentIrpStackLocation(Irp);
        status = IoCallDriver(fdo->NextLowerDriver, Irp);
        break;
    }
    VizizovIoDecrement(fdo);
    return status;
}

NTSTATUS NTAPI VizizovQueryWmiRegInfo(PDEVICE_OBJECT DeviceObject, PULONG RegFlags,
                                      PUNICODE_STRING InstanceName, PUNICODE_STRING* RegistryPath,
                                      PUNICODE_STRING MofResourceName, PDEVICE_OBJECT* Pdo) {
    PAGED_CODE();
    UNREFERENCED_PARAMETER(InstanceName);
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_WMI, "Entered VizizovQueryWmiRegInfo\n");
    *RegFlags = WMIREG_FLAG_INSTANCE_PDO;
    *RegistryPath = &VizizovRegistryPath;
    *Pdo = fdo->UnderlyingPdo;
    RtlInitUnicodeString(MofResourceName, VizizovMofResourceName);
    return STATUS_SUCCESS;
}

// Whether a query or a set of block GuidIndex can go ahead with a buffer of
// Available bytes: STATUS_SUCCESS, or the status the request completes with.
// For a known block *Size receives its size, which a buffer too small is
// told it needs. The power switches exist only where power management does.
static NTSTATUS VizizovCheckWmiBlock(PVizizovFdoData Fdo, ULONG GuidIndex, ULONG Available, PULONG Size) {
    if (GuidIndex >= VizizovWmiBlockCount)
        return STATUS_WMI_GUID_NOT_FOUND;
    *Size = VizizovWmiBlockSizes[GuidIndex];
    if (Available < *Size)
        return STATUS_BUFFER_TOO_SMALL;
    const BOOLEAN powerSwitch = GuidIndex == VizizovWmiWakeEnable || GuidIndex == VizizovWmiPowerSaveEnable;
    if (powerSwitch && !IsPowerManagementSupported(Fdo))
        return STATUS_WMI_GUID_NOT_FOUND;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI VizizovQueryWmiDataBlock(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG GuidIndex,
                                        ULONG InstanceIndex, ULONG InstanceCount, PULONG InstanceLengthArray,
                                        ULONG BufferAvail, PUCHAR Buffer) {
    PAGED_CODE();
    UNREFERENCED_PARAMETER(InstanceIndex);
    UNREFERENCED_PARAMETER(InstanceCount);
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    ULONG size = 0;

    const NTSTATUS status = VizizovCheckWmiBlock(fdo, GuidIndex, BufferAvail, &size);
    if (NT_SUCCESS(status)) {
        switch (GuidIndex) {
        case VizizovWmiTraceLevel:
            // WMI requests come on several threads at once: the level is
            // read and written whole.
            *(PULONG)Buffer = (ULONG)InterlockedCompareExchange((LONG volatile*)&fdo->TraceLevel, 0, 0);
            break;
        case VizizovWmiWakeEnable:
            // What the driver key holds, not whether a request is armed now.
            *Buffer = VizizovIsWaitWakeEnabled(fdo) ? TRUE : FALSE;
            break;
        case VizizovWmiPowerSaveEnable:
            *Buffer = VizizovIsPowerSaveEnabled(fdo) ? TRUE : FALSE;
            break;
        case VizizovWmiIdleTimeoutDc:
            *(PULONG)Buffer = (ULONG)(VizizovReadIdleTimeout(&fdo->IdleTimeoutDc) / VIZIZOV_RELATIVE_SECOND);
            break;
        default:
            *(PULONG)Buffer = (ULONG)(VizizovReadIdleTimeout(&fdo->IdleTimeoutAc) / VIZIZOV_RELATIVE_SECOND);
            break;
        }
        *InstanceLengthArray = size;
    }
    return WmiCompleteRequest(DeviceObject, Irp, status, size, IO_NO_INCREMENT);
}

// A new idle timeout restarts a running idle period with the new value. The
// timeouts are read and written whole: the idle timer reads them from
// another thread.
static VOID VizizovSetIdleTimeout(PVizizovFdoData Fdo, volatile LONGLONG* Timeout, ULONG Seconds) {
    if (Seconds == 0)
        Seconds = 1;
    const LONGLONG timeout = (LONGLONG)Seconds * VIZIZOV_RELATIVE_SECOND;
    const LONGLONG old = VizizovReadIdleTimeout(Timeout);
    VizizovWriteIdleTimeout(Timeout, timeout);
    if (IsPowerManagementSupported(Fdo) && timeout != old) {
        VizizovDeregisterIdleDetection(Fdo, FALSE);
        VizizovRegisterForIdleDetection(Fdo, FALSE);
    }
}

NTSTATUS NTAPI VizizovSetWmiDataBlock(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG GuidIndex,
                                      ULONG InstanceIndex, ULONG BufferSize, PUCHAR Buffer) {
    PAGED_CODE();
    UNREFERENCED_PARAMETER(InstanceIndex);
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    ULONG size = 0;

    const NTSTATUS status = VizizovCheckWmiBlock(fdo, GuidIndex, BufferSize, &size);
    if (NT_SUCCESS(status)) {
        // The switches are stored as 0 or 1, whatever nonzero byte came.
        const BOOLEAN enable = Buffer[0] != 0;
        switch (GuidIndex) {
        case VizizovWmiTraceLevel:
            InterlockedExchange((LONG volatile*)&fdo->TraceLevel, *(PLONG)Buffer);
            InterlockedExchange((LONG volatile*)&VizizovDebugLevel, *(PLONG)Buffer);
            break;
        case VizizovWmiWakeEnable:
            // A failed write is traced by the setter; the switch still acts.
            (VOID) VizizovSetWaitWakeEnabled(fdo, enable);
            if (enable)
                (VOID) ArmForWake(fdo, FALSE);
            else
                DisarmWake(fdo, FALSE);
            break;
        case VizizovWmiPowerSaveEnable:
            (VOID) VizizovSetPowerSaveEnabled(fdo, enable);
            if (enable)
                VizizovRegisterForIdleDetection(fdo, FALSE);
            else
                VizizovDeregisterIdleDetection(fdo, FALSE);
            break;
        case VizizovWmiIdleTimeoutDc:
            VizizovSetIdleTimeout(fdo, &fdo->IdleTimeoutDc, *(PULONG)Buffer);
            break;
        default:
            VizizovSetIdleTimeout(fdo, &fdo->IdleTimeoutAc, *(PULONG)Buffer);
            break;
        }
    }
    return WmiCompleteRequest(DeviceObject, Irp, status, size, IO_NO_INCREMENT);
}
