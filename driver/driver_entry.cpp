// Driver entry, AddDevice, unload, create, close and cleanup, the driver-key
// registry routines, work items and the trace routines.
#include "vizizov.h"

#include "vizizov_ioctl.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(INIT, DriverEntry)
#pragma alloc_text(PAGE, VizizovAddDevice)
#pragma alloc_text(PAGE, VizizovUnload)
#pragma alloc_text(PAGE, VizizovReadRegistryValue)
#pragma alloc_text(PAGE, VizizovWriteRegistryValue)
#endif

ULONG VizizovDebugLevel = 6;

UNICODE_STRING VizizovRegistryPath;

// Fails before any allocation when the WDM check does not pass, so that return leaves nothing to
// undo. The registry path string handed in is only valid during this call, so it is copied first.
// The copy and the PCI configuration lock are set up before any dispatch routine, AddDevice or
// Unload is installed.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER, "Vizizov built %s %s\n", __DATE__, __TIME__);

    // IoIsWdmVersionAvailable(1, 0x20) asks for WDM version 1.20 or later; older systems end the
    // load here with STATUS_UNSUCCESSFUL.
    if (!IoIsWdmVersionAvailable(1, 0x20)) {
        VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER,
                          "The driver needs run in XP and later environment\n");
        return STATUS_UNSUCCESSFUL;
    }

    // MaximumLength leaves room for a terminating UNICODE_NULL beyond the counted characters, so
    // RtlCopyUnicodeString can terminate the copy; a 100-byte path gets a 102-byte buffer.
    VizizovRegistryPath.MaximumLength = (USHORT)(RegistryPath->Length + sizeof(UNICODE_NULL));
    VizizovRegistryPath.Length = RegistryPath->Length;
    VizizovRegistryPath.Buffer =
        (PWSTR)ExAllocatePoolWithTag(PagedPool, VizizovRegistryPath.MaximumLength, VIZIZOV_POOL_TAG);
    // The global starts zeroed, so a failed allocation leaves Buffer NULL and VizizovUnload then
    // frees nothing.
    if (VizizovRegistryPath.Buffer == NULL) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_DRIVER,
                          "Couldn't allocate pool for registry path.");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlCopyUnicodeString(&VizizovRegistryPath, RegistryPath);

    VizizovInitializePciConfigLock();

    // Create, close, cleanup, device control, power, WMI and PnP requests go to this driver's
    // handlers; every other major function keeps the handler the I/O manager put there.
    DriverObject->MajorFunction[IRP_MJ_CREATE] = VizizovCreate;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = VizizovClose;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = VizizovDispatchIO;
    DriverObject->MajorFunction[IRP_MJ_CLEANUP] = VizizovCleanup;
    DriverObject->MajorFunction[IRP_MJ_POWER] = VizizovDispatchPower;
    DriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = VizizovDispatchSystemControl;
    DriverObject->MajorFunction[IRP_MJ_PNP] = VizizovDispatchPnp;
    DriverObject->DriverExtension->AddDevice = VizizovAddDevice;
    DriverObject->DriverUnload = VizizovUnload;
    return STATUS_SUCCESS;
}

// Creates an unnamed FDO whose extension is VizizovFdoData, fills its PnP, queue, power and wake
// state, attaches it above the PDO and registers the device interface. Each failure after
// IoCreateDevice deletes the device object before returning, detaching it first when it was
// already attached.
NTSTATUS NTAPI VizizovAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
    PAGED_CODE();
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_PNP, "AddDevice PDO (0x%p)\n", PhysicalDeviceObject);

    PDEVICE_OBJECT deviceObject = NULL;
    // No device name is given; the device interface registered at the end is the only name this
    // routine creates. FILE_DEVICE_SECURE_OPEN applies the device's security to opens of names
    // below it as well.
    NTSTATUS status = IoCreateDevice(DriverObject, sizeof(VizizovFdoData), NULL, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &deviceObject);
    if (!NT_SUCCESS(status))
        return status;

    PVizizovFdoData fdo = (PVizizovFdoData)deviceObject->DeviceExtension;
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_PNP, "AddDevice FDO (0x%p), DevExt (0x%p)\n",
                      deviceObject, fdo);
    fdo->UnderlyingPdo = PhysicalDeviceObject;
    fdo->PnpState = NotStarted;
    fdo->PreviousPnpState = NotStarted;
    fdo->QueueState = HoldRequests;
    fdo->Signature = VIZIZOV_FDO_SIGNATURE;
    fdo->Self = deviceObject;
    fdo->NextLowerDriver = NULL;
    InitializeListHead(&fdo->RequestQueue);
    fdo->OutstandingIo = 2;
    KeInitializeSpinLock(&fdo->QueueLock);
    KeInitializeSpinLock(&fdo->DeviceCapsLock);
    // Each of these events starts unsignaled, and as synchronization events each satisfied wait
    // resets them, so one waiter is released per signal.
    KeInitializeEvent(&fdo->RemoveEvent, SynchronizationEvent, FALSE);
    KeInitializeEvent(&fdo->StopEvent, SynchronizationEvent, FALSE);
    KeInitializeSpinLock(&fdo->PowerCountLock);
    KeInitializeEvent(&fdo->PowerDownEvent, SynchronizationEvent, FALSE);

    deviceObject->Flags |= DO_BUFFERED_IO;
    // The device begins in D3, and PoSetPowerState tells the power manager the same, so its record
    // matches DevicePowerState.
    fdo->DevicePowerState = PowerDeviceD3;
    fdo->SystemPowerState = PowerSystemWorking;
    POWER_STATE state;
    state.DeviceState = PowerDeviceD3;
    PoSetPowerState(deviceObject, DevicePowerState, state);

    fdo->WaitWakeIrp = NULL;
    fdo->WakeState = WakeDisarmed;
    fdo->AllowWakeArming = FALSE;
    // The events used as locks start signaled, so the first wait passes and the auto-reset takes
    // the lock. WakeCompletedEvent is a notification event that starts signaled and stays so until
    // reset. WakeIdleWorkDrained starts unsignaled.
    KeInitializeEvent(&fdo->WakeDisableEnableLock, SynchronizationEvent, TRUE);
    KeInitializeEvent(&fdo->WakeCompletedEvent, NotificationEvent, TRUE);
    KeInitializeEvent(&fdo->PowerSaveDisableEnableLock, SynchronizationEvent, TRUE);
    fdo->WakeIdleWorkItems = 0;
    KeInitializeEvent(&fdo->WakeIdleWorkDrained, SynchronizationEvent, FALSE);

    // A NULL result means nothing was attached, so only the device object is deleted.
    fdo->NextLowerDriver = IoAttachDeviceToDeviceStack(deviceObject, PhysicalDeviceObject);
    if (fdo->NextLowerDriver == NULL) {
        IoDeleteDevice(deviceObject);
        return STATUS_NO_SUCH_DEVICE;
    }

    // An inrush-power lower device makes this one inrush too; otherwise it is marked pageable for
    // power. A non-pageable device locks the section holding VizizovDispatchPower into memory and
    // keeps the handle in PowerCodeLock. IoCreateDevice zeroes the extension, so PowerCodeLock
    // stays NULL when nothing was locked, which the check on the interface-failure path depends
    // on.
    if (fdo->NextLowerDriver->Flags & DO_POWER_INRUSH)
        deviceObject->Flags |= DO_POWER_INRUSH;
    else
        deviceObject->Flags |= DO_POWER_PAGABLE;
    if (!(deviceObject->Flags & DO_POWER_PAGABLE))
        fdo->PowerCodeLock = MmLockPagableDataSection((PVOID)VizizovDispatchPower);

    status = MRXInitializeDeviceExtension(fdo);
    if (!NT_SUCCESS(status)) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_PNP,
                          "MRXInitializeDeviceExtension failed (%x)\n", status);
        IoDetachDevice(fdo->NextLowerDriver);
        IoDeleteDevice(deviceObject);
        return status;
    }

    status = IoRegisterDeviceInterface(PhysicalDeviceObject, &GUID_DEVINTERFACE_VIZIZOV, NULL,
                                       &fdo->InterfaceName);
    if (!NT_SUCCESS(status)) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_PNP,
                          "AddDevice: IoRegisterDeviceInterface failed (%x)\n", status);
        if (fdo->PowerCodeLock != NULL)
            MmUnlockPagableImageSection(fdo->PowerCodeLock);
        IoDetachDevice(fdo->NextLowerDriver);
        IoDeleteDevice(deviceObject);
        return status;
    }

    // Cleared last: the I/O manager refuses opens of a device still flagged as initializing, so no
    // request arrives before the extension is complete.
    deviceObject->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// Frees only the registry path copy made in DriverEntry. Resetting Buffer to NULL keeps a second
// call from freeing it again.
VOID NTAPI VizizovUnload(PDRIVER_OBJECT DriverObject) {
    PAGED_CODE();
    UNREFERENCED_PARAMETER(DriverObject);
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER, "Unload\n");
    if (VizizovRegistryPath.Buffer != NULL) {
        ExFreePoolWithTag(VizizovRegistryPath.Buffer, VIZIZOV_POOL_TAG);
        VizizovRegistryPath.Buffer = NULL;
    }
}

// A deleted device completes with STATUS_NO_SUCH_DEVICE and is not powered up. In either case the
// IRP is completed here with the chosen status, and that status is also returned. The increment
// and decrement bracket the completion, so the outstanding count stays raised while the IRP is in
// hand.
NTSTATUS NTAPI VizizovCreate(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_CREATE_CLOSE, "Create \n");
    // Back from an idle power-down before the request counts: a power-down
    // under way waits for the counts to drain.
    NTSTATUS status;
    if (VizizovGetPnpState(fdo) == Deleted)
        status = STATUS_NO_SUCH_DEVICE;
    else
        status = VizizovPowerUpIfIdle(fdo, TRUE);
    VizizovIoIncrement(fdo);
    Irp->IoStatus.Status = status;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    VizizovIoDecrement(fdo);
    return status;
}

// Always succeeds. The count is raised around the completion in the same way as in VizizovCreate.
NTSTATUS NTAPI VizizovClose(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_CREATE_CLOSE, "Close \n");
    VizizovIoIncrement(fdo);
    Irp->IoStatus.Status = STATUS_SUCCESS;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    VizizovIoDecrement(fdo);
    return STATUS_SUCCESS;
}

// Takes every queued IRP opened through the same file object off RequestQueue while holding
// QueueLock. It then drops the lock and completes the IRPs it now owns with STATUS_CANCELLED, so
// no IRP is completed under a spin lock. The cleanup IRP itself completes with success.
NTSTATUS NTAPI VizizovCleanup(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PVizizovFdoData fdo = (PVizizovFdoData)DeviceObject->DeviceExtension;
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(Irp)->FileObject;
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_CREATE_CLOSE, "Cleanup called\n");
    VizizovIoIncrement(fdo);

    LIST_ENTRY cancelled;
    InitializeListHead(&cancelled);
    KIRQL oldIrql;
    KeAcquireSpinLock(&fdo->QueueLock, &oldIrql);
    PLIST_ENTRY entry = fdo->RequestQueue.Flink;
    while (entry != &fdo->RequestQueue) {
        // next is read before the entry may be unlinked, because removal rewrites the entry's
        // links.
        PLIST_ENTRY next = entry->Flink;
        PIRP held = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (IoGetCurrentIrpStackLocation(held)->FileObject == file) {
            RemoveEntryList(entry);
            // IoSetCancelRoutine returns the routine it replaced. NULL means a cancel routine has
            // already claimed the IRP, so this path must not complete it. Pointing the entry at
            // itself makes a later RemoveEntryList on it change nothing.
            if (IoSetCancelRoutine(held, NULL) == NULL) {
                // The cancel routine owns it and will complete it.
                InitializeListHead(entry);
            } else {
                InsertTailList(&cancelled, entry);
            }
        }
        entry = next;
    }
    KeReleaseSpinLock(&fdo->QueueLock, oldIrql);

    while (!IsListEmpty(&cancelled)) {
        PIRP held = CONTAINING_RECORD(RemoveHeadList(&cancelled), IRP, Tail.Overlay.ListEntry);
        held->IoStatus.Status = STATUS_CANCELLED;
        held->IoStatus.Information = 0;
        IoCompleteRequest(held, IO_NO_INCREMENT);
    }

    Irp->IoStatus.Status = STATUS_SUCCESS;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    VizizovIoDecrement(fdo);
    return STATUS_SUCCESS;
}

// Reads a value of up to four bytes from the device's driver key into *Value. It returns TRUE only
// when the key opens, the buffer is allocated and the query succeeds and fits. *Value is zeroed
// first, so every failure leaves it 0. PAGED_CODE requires callers to run below DISPATCH_LEVEL.
BOOLEAN VizizovReadRegistryValue(PVizizovFdoData Fdo, PCWSTR Name, PULONG Value) {
    PAGED_CODE();
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "-->VizizovReadRegistryValue\n");
    *Value = 0;
    BOOLEAN result = FALSE;
    HANDLE key = NULL;
    NTSTATUS status =
        IoOpenDeviceRegistryKey(Fdo->UnderlyingPdo, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL, &key);
    if (NT_SUCCESS(status)) {
        UNICODE_STRING valueName;
        RtlInitUnicodeString(&valueName, Name);
        // The buffer holds the fixed record, the value name (MaximumLength counts its terminating
        // null) and four data bytes; a four-character name gives 10 + header size + 4. Longer data
        // makes the query return a buffer-overflow status, which NT_SUCCESS rejects.
        const ULONG length = valueName.MaximumLength + sizeof(KEY_VALUE_FULL_INFORMATION) + sizeof(ULONG);
        PKEY_VALUE_FULL_INFORMATION info =
            (PKEY_VALUE_FULL_INFORMATION)ExAllocatePoolWithTag(PagedPool, length, VIZIZOV_POOL_TAG);
        if (info != NULL) {
            ULONG resultLength = 0;
            status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, info, length, &resultLength);
            // Never more than the one 32-bit word: longer data is not a
            // value of ours and reads as absent.
            if (NT_SUCCESS(status) && info->DataLength <= sizeof(ULONG)) {
                ULONG data = 0;
                // DataOffset counts from the start of the record. Copying only DataLength bytes
                // into a zeroed ULONG means a one-byte value 0x05 reads as 5.
                RtlCopyMemory(&data, (PUCHAR)info + info->DataOffset, info->DataLength);
                *Value = data;
                result = TRUE;
            }
            ExFreePoolWithTag(info, VIZIZOV_POOL_TAG);
        }
        ZwClose(key);
    }
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "<--VizizovReadRegistryValue %ws %d \n", Name,
                      *Value);
    return result;
}

// Stores Value as REG_DWORD under Name in the device's driver key, creating or replacing the
// value. Returns FALSE when the key cannot be opened or the write fails; once the key is open, its
// handle is closed whatever the result.
BOOLEAN VizizovWriteRegistryValue(PVizizovFdoData Fdo, PCWSTR Name, ULONG Value) {
    PAGED_CODE();
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "Entered VizizovWriteRegistryValue\n");
    HANDLE key = NULL;
    NTSTATUS status =
        IoOpenDeviceRegistryKey(Fdo->UnderlyingPdo, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL, &key);
    if (!NT_SUCCESS(status))
        return FALSE;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, Name);
    status = ZwSetValueKey(key, &valueName, 0, REG_DWORD, &Value, sizeof(Value));
    ZwClose(key);
    return NT_SUCCESS(status) ? TRUE : FALSE;
}

// Puts the IRP, the argument and a new work item in a nonpaged context, then queues Routine on the
// delayed work queue with that context as its parameter. On success nothing is freed here;
// VizizovFreeWorkContext releases the item and the context. If either allocation fails, the call
// returns STATUS_INSUFFICIENT_RESOURCES and nothing is left allocated.
NTSTATUS VizizovQueueWorkItem(PVizizovFdoData Fdo, IO_WORKITEM_ROUTINE* Routine, PIRP Irp, ULONG Argument) {
    PVIZIZOV_WORK_CONTEXT context = (PVIZIZOV_WORK_CONTEXT)ExAllocatePoolWithTag(
        NonPagedPool, sizeof(VIZIZOV_WORK_CONTEXT), VIZIZOV_POOL_TAG);
    if (context == NULL)
        return STATUS_INSUFFICIENT_RESOURCES;
    context->WorkItem = IoAllocateWorkItem(Fdo->Self);
    if (context->WorkItem == NULL) {
        ExFreePoolWithTag(context, VIZIZOV_POOL_TAG);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->Irp = Irp;
    context->Argument = Argument;
    IoQueueWorkItem(context->WorkItem, Routine, DelayedWorkQueue, context);
    return STATUS_SUCCESS;
}

// Accepts NULL. Otherwise it frees the work item first and then the context that held it, so the
// context must not be used afterwards.
VOID VizizovFreeWorkContext(PVIZIZOV_WORK_CONTEXT Context) {
    if (Context == NULL)
        return;
    IoFreeWorkItem(Context->WorkItem);
    ExFreePoolWithTag(Context, VIZIZOV_POOL_TAG);
}

// Release builds trace nothing; the callers keep their level, component and
// message.
VOID VizizovDebugPrint(ULONG Level, ULONG Component, PCSTR Format, ...) {
    UNREFERENCED_PARAMETER(Level);
    UNREFERENCED_PARAMETER(Component);
    UNREFERENCED_PARAMETER(Format);
}

// Decides from a snapshot copied under DeviceCapsLock rather than from the live structure.
BOOLEAN IsPowerManagementSupported(PVizizovFdoData Fdo) {
    DEVICE_CAPABILITIES caps;
    VizizovReadDeviceCaps(Fdo, &caps);
    return VizizovCapsSupportPowerManagement(&caps);
}

// Support needs both a specified system wake state and a specified device wake state. SystemWake
// PowerSystemSleeping3 with DeviceWake PowerDeviceUnspecified gives FALSE.
BOOLEAN VizizovCapsSupportPowerManagement(const DEVICE_CAPABILITIES* Caps) {
    return Caps->SystemWake != PowerSystemUnspecified && Caps->DeviceWake != PowerDeviceUnspecified;
}

// A reader sees the capabilities of one start whole, the old or the new.
VOID VizizovReadDeviceCaps(PVizizovFdoData Fdo, PDEVICE_CAPABILITIES Caps) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->DeviceCapsLock, &oldIrql);
    RtlCopyMemory(Caps, &Fdo->DeviceCaps, sizeof(DEVICE_CAPABILITIES));
    KeReleaseSpinLock(&Fdo->DeviceCapsLock, oldIrql);
}

// Counterpart of VizizovReadDeviceCaps: both copy the whole structure under DeviceCapsLock.
VOID VizizovPublishDeviceCaps(PVizizovFdoData Fdo, const DEVICE_CAPABILITIES* Caps) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&Fdo->DeviceCapsLock, &oldIrql);
    RtlCopyMemory(&Fdo->DeviceCaps, Caps, sizeof(DEVICE_CAPABILITIES));
    KeReleaseSpinLock(&Fdo->DeviceCapsLock, oldIrql);
}

// An atomic read. A compare-exchange of 0 with 0 stores only when the value is already 0, so it
// never changes the count, and the call returns the current value.
LONG VizizovGetOutstandingIo(PVizizovFdoData Fdo) {
    return InterlockedCompareExchange(&Fdo->OutstandingIo, 0, 0);
}

// The bounds-checked lookup used by the name routines. An index past the table, or one at a NULL
// gap, yields the unknown text. For PnP, minor 0x0E is the NULL gap and 25 lies past the entries 0
// through 24, so both give "unknown_pnp_irp".
static PCSTR NameOf(PCSTR const* names, ULONG count, ULONG index, PCSTR unknown) {
    return index < count && names[index] != NULL ? names[index] : unknown;
}

// Element count of a real array; it must be given the array itself, not a pointer to it.
#define VIZIZOV_COUNT(a) (sizeof(a) / sizeof((a)[0]))

PCSTR PnpMinorFunctionString(UCHAR MinorFunction) {
    static PCSTR const names[] = {
        "IRP_MN_START_DEVICE",
        "IRP_MN_QUERY_REMOVE_DEVICE",
        "IRP_MN_REMOVE_DEVICE",
        "IRP_MN_CANCEL_REMOVE_DEVICE",
        "IRP_MN_STOP_DEVICE",
        "IRP_MN_QUERY_STOP_DEVICE",
        "IRP_MN_CANCEL_STOP_DEVICE",
        "IRP_MN_QUERY_DEVICE_RELATIONS",
        "IRP_MN_QUERY_INTERFACE",
        "IRP_MN_QUERY_CAPABILITIES",
        "IRP_MN_QUERY_RESOURCES",
        "IRP_MN_QUERY_RESOURCE_REQUIREMENTS",
        "IRP_MN_QUERY_DEVICE_TEXT",
        "IRP_MN_FILTER_RESOURCE_REQUIREMENTS",
        NULL,
        "IRP_MN_READ_CONFIG",
        "IRP_MN_WRITE_CONFIG",
        "IRP_MN_EJECT",
        "IRP_MN_SET_LOCK",
        "IRP_MN_QUERY_ID",
        "IRP_MN_QUERY_PNP_DEVICE_STATE",
        "IRP_MN_QUERY_BUS_INFORMATION",
        "IRP_MN_DEVICE_USAGE_NOTIFICATION",
        "IRP_MN_SURPRISE_REMOVAL",
        "IRP_MN_QUERY_LEGACY_BUS_INFORMATION",
    };
    return NameOf(names, VIZIZOV_COUNT(names), MinorFunction, "unknown_pnp_irp");
}

PCSTR PowerMinorFunctionString(UCHAR MinorFunction) {
    static PCSTR const names[] = {
        "IRP_MN_WAIT_WAKE",
        "IRP_MN_POWER_SEQUENCE",
        "IRP_MN_SET_POWER",
        "IRP_MN_QUERY_POWER",
    };
    return NameOf(names, VIZIZOV_COUNT(names), MinorFunction, "unknown_power_irp");
}

PCSTR WmiMinorFunctionString(UCHAR MinorFunction) {
    static PCSTR const names[] = {
        "IRP_MN_QUERY_ALL_DATA",     "IRP_MN_QUERY_SINGLE_INSTANCE", "IRP_MN_CHANGE_SINGLE_INSTANCE",
        "IRP_MN_CHANGE_SINGLE_ITEM", "IRP_MN_ENABLE_EVENTS",         "IRP_MN_DISABLE_EVENTS",
        "IRP_MN_ENABLE_COLLECTION",  "IRP_MN_DISABLE_COLLECTION",    "IRP_MN_REGINFO",
        "IRP_MN_EXECUTE_METHOD",
    };
    return NameOf(names, VIZIZOV_COUNT(names), MinorFunction, "unknown_syscontrol_irp");
}

// The table is indexed by the enum value, so its order must follow SYSTEM_POWER_STATE;
// PowerSystemWorking (1) maps to the second entry.
PCSTR SystemPowerStateString(SYSTEM_POWER_STATE State) {
    static PCSTR const names[] = {
        "PowerSystemUnspecified", "PowerSystemWorking",   "PowerSystemSleeping1", "PowerSystemSleeping2",
        "PowerSystemSleeping3",   "PowerSystemHibernate", "PowerSystemShutdown",  "PowerSystemMaximum",
    };
    return NameOf(names, VIZIZOV_COUNT(names), (ULONG)State, "UnKnown System Power State");
}

PCSTR DevicePowerStateString(DEVICE_POWER_STATE State) {
    static PCSTR const names[] = {
        "PowerDeviceUnspecified", "PowerDeviceD0", "PowerDeviceD1",
        "PowerDeviceD2",          "PowerDeviceD3", "PowerDeviceMaximum",
    };
    return NameOf(names, VIZIZOV_COUNT(names), (ULONG)State, "UnKnown Device Power State");
}
