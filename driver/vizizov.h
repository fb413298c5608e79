// Vizizov: WDM function driver for the DE6718 control bus. The device
// extension, the driver's routines and the constants shared between its
// source files.
#pragma once

#include <wdm.h>
#include <wmilib.h>
#include <wmistr.h>

#define VIZIZOV_TAG4(a, b, c, d) ((ULONG)(a) | ((ULONG)(b) << 8) | ((ULONG)(c) << 16) | ((ULONG)(d) << 24))

// Every allocation of the driver carries this tag ("MRXD" in memory).
#define VIZIZOV_POOL_TAG VIZIZOV_TAG4('M', 'R', 'X', 'D')
#define VIZIZOV_FDO_SIGNATURE VIZIZOV_TAG4('C', 'F', 'd', 'o')

// Trace levels and components of VizizovDebugPrint.
#define VIZIZOV_TRACE_FAILURE 2
#define VIZIZOV_TRACE_STATE 4
#define VIZIZOV_TRACE_ENTRY 5
#define VIZIZOV_TRACE_REQUEST 6

#define VIZIZOV_DBG_DRIVER 0x001
#define VIZIZOV_DBG_PNP 0x002
#define VIZIZOV_DBG_POWER 0x004
#define VIZIZOV_DBG_WMI 0x008
#define VIZIZOV_DBG_CREATE_CLOSE 0x010
#define VIZIZOV_DBG_IOCTL 0x020
#define VIZIZOV_DBG_COUNT 0x400
#define VIZIZOV_DBG_QUEUE 0x800

typedef enum _DEVICE_PNP_STATE {
    NotStarted = 0,
    Started,
    StopPending,
    Stopped,
    RemovePending,
    SurpriseRemovePending,
    Deleted
} DEVICE_PNP_STATE;

typedef enum _QUEUE_STATE { HoldRequests = 0, AllowRequests, FailRequests } QUEUE_STATE;

typedef enum _WAKE_STATE {
    WakeDisarmed = 1,
    WakeRequested = 2,
    WakeRequestCancelled = 3,
    WakeArmed = 4,
    WakeArmCancelled = 5,
    WakeCompleting = 7
} WAKE_STATE;

// ControllerKind values.
#define VIZIZOV_CONTROLLER_ICH 0x8086
#define VIZIZOV_CONTROLLER_SCH 0x18086

#define VIZIZOV_NO_PCI_FUNCTION 255

// Chip identifiers accepted at detection.
#define CHIP_ID_DE6718 0x56
#define CHIP_ID_DE6717 0x52

#define VIZIZOV_SAVED_CHIP_REGISTERS 5

// Work-item argument of the device power work: whether the request still
// has to go down the stack after the work, or the lower drivers have
// already finished it.
#define PowerIrpNotForwarded 1
#define PowerIrpForwarded 2

// Kinds of VizizovWaitForPendingIo.
#define VIZIZOV_WAIT_STOP 1
#define VIZIZOV_WAIT_REMOVE 0

struct _VizizovFdoData;

typedef NTSTATUS (*PVIZIZOV_READ_BYTE)(struct _VizizovFdoData* Fdo, UCHAR Address, UCHAR Register,
                                       PUCHAR Value);
typedef NTSTATUS (*PVIZIZOV_WRITE_BYTE)(struct _VizizovFdoData* Fdo, UCHAR Address, UCHAR Register,
                                        UCHAR Value);
typedef NTSTATUS (*PVIZIZOV_READ_WORD)(struct _VizizovFdoData* Fdo, UCHAR Address, UCHAR Register,
                                       PULONG Value);
typedef NTSTATUS (*PVIZIZOV_WRITE_WORD)(struct _VizizovFdoData* Fdo, UCHAR Address, UCHAR Register,
                                        USHORT Value);
typedef NTSTATUS (*PVIZIZOV_BLOCK_READ)(struct _VizizovFdoData* Fdo, UCHAR Address, UCHAR Command,
                                        PUCHAR Buffer, UCHAR MaximumCount);
typedef NTSTATUS (*PVIZIZOV_BLOCK_WRITE)(struct _VizizovFdoData* Fdo, UCHAR Address, UCHAR Command,
                                         PUCHAR Buffer);

typedef struct _VIZIZOV_BUS_METHODS {
    PVIZIZOV_READ_BYTE ReadByte;
    PVIZIZOV_WRITE_BYTE WriteByte;
    PVIZIZOV_READ_WORD ReadWord;
    PVIZIZOV_WRITE_WORD WriteWord;
    PVIZIZOV_BLOCK_READ BlockRead;
    PVIZIZOV_BLOCK_WRITE BlockWrite;
} VIZIZOV_BUS_METHODS;

typedef UCHAR (*PVIZIZOV_PORT_READ)(PUCHAR Port);
typedef VOID (*PVIZIZOV_PORT_WRITE)(PUCHAR Port, UCHAR Value);

typedef struct _VizizovFdoData {
    ULONG Signature;
    PDEVICE_OBJECT Self;
    PDEVICE_OBJECT UnderlyingPdo;
    PDEVICE_OBJECT NextLowerDriver;
    DEVICE_PNP_STATE PnpState;
    DEVICE_PNP_STATE PreviousPnpState;
    UNICODE_STRING InterfaceName;
    QUEUE_STATE QueueState;
    LIST_ENTRY RequestQueue;
    KSPIN_LOCK QueueLock;
    KEVENT RemoveEvent;
    KEVENT StopEvent;
    volatile LONG OutstandingIo;
    // Replaced whole at each start while WMI, wait-wake, idle detection and
    // the power path read it: copied in and out under DeviceCapsLock only.
    DEVICE_CAPABILITIES DeviceCaps;
    KSPIN_LOCK DeviceCapsLock;
    SYSTEM_POWER_STATE SystemPowerState;
    DEVICE_POWER_STATE DevicePowerState;
    PIRP PendingSystemPowerIrp;
    // Counts that system power requests hold in OutstandingIo (each holds
    // its count until its device request has completed). A device
    // power-down waits for every other count, and a system request may come
    // while it waits: changed, and read with OutstandingIo, under
    // PowerCountLock.
    LONG SystemPowerCounts;
    KSPIN_LOCK PowerCountLock;
    // A device power-down is waiting for the requests in progress; every
    // count dropped meanwhile signals PowerDownEvent.
    volatile LONG PowerDownWaiting;
    KEVENT PowerDownEvent;
    PVOID PowerCodeLock;
    volatile LONG WakeState;
    PIRP WaitWakeIrp;
    KEVENT WakeCompletedEvent;
    KEVENT WakeDisableEnableLock;
    BOOLEAN AllowWakeArming;
    // The bus refused the last wait-wake request because the device was in
    // a state deeper than its wake state: it is asked for again when the
    // device is back in D0. D0Returns counts the returns to D0, and
    // WakeAskedAtD0Return holds its value when the last request was asked
    // for, so that a refusal that completes only after such a return is
    // asked for again at once. All three change by interlocked operations.
    volatile LONG WakeRefusedUntilD0;
    volatile LONG D0Returns;
    volatile LONG WakeAskedAtD0Return;
    // The idle flags are read by the timer DPC and by every request's
    // thread at once: 32 bits, changed and read by interlocked operations.
    volatile LONG IdleSinceTimerSet;
    KEVENT PowerSaveDisableEnableLock;
    KDPC IdleTimerDpc;
    KTIMER IdleTimer;
    volatile LONG IdlePowerUpPending;
    KEVENT IdlePowerUpDone;
    KEVENT IdlePowerDownDone;
    volatile LONG IdleDetectionRegistered;
    BOOLEAN AllowIdleDetection;
    volatile LONGLONG IdleTimeoutDc; // read and written with the 64-bit interlocked operations
    volatile LONGLONG IdleTimeoutAc;
    volatile LONG OnBattery;
    PCALLBACK_OBJECT PowerStateCallbackObject;
    PVOID PowerStateCallbackHandle;
    // Wake and idle work items queued and not yet finished; removal waits
    // for them before the device object goes.
    volatile LONG WakeIdleWorkItems;
    KEVENT WakeIdleWorkDrained;
    WMILIB_CONTEXT WmiLibContext;
    ULONG TraceLevel;

    ULONG ControllerKind;
    PUCHAR PortBase;
    PVIZIZOV_PORT_READ ReadPort;
    PVIZIZOV_PORT_WRITE WritePort;
    ULONG SmbusDevice;
    ULONG SmbusFunction;
    ULONG SmbusBarOffset;
    PULONG GfxIndexPort;
    PULONG GfxDataPort;
    ULONG GfxDeviceId;
    ULONG SavedBacklight;
    UCHAR ChipAddress;
    UCHAR ChipId;
    UCHAR ChipRevision;
    BOOLEAN RestoreAfterSleep;
    UCHAR SavedChipRegisters[VIZIZOV_SAVED_CHIP_REGISTERS];
    BOOLEAN SavedChipRegistersValid; // saved at D3 and not yet consumed by a return to D0
    BOOLEAN IgnoreQueryFailure;
    BOOLEAN DisableLvdsOutput;
    BOOLEAN AllowWideWrite;
    BOOLEAN UseActiveImageSize;
    BOOLEAN InitializeMiniZAZO;
    PUCHAR DiscoveredIoBase;
    BOOLEAN SemaphoreHeld;
    KMUTEX BusMutex;
    VIZIZOV_BUS_METHODS BusMethods;
} VizizovFdoData, *PVizizovFdoData;

typedef VOID (*PVIZIZOV_WORK_ROUTINE)(PDEVICE_OBJECT DeviceObject, PVOID Context);

typedef struct _VIZIZOV_WORK_CONTEXT {
    PIO_WORKITEM WorkItem;
    PIRP Irp;
    ULONG Argument;
} VIZIZOV_WORK_CONTEXT, *PVIZIZOV_WORK_CONTEXT;

// Driver entry, device object and extension.
extern "C" DRIVER_INITIALIZE DriverEntry;
DRIVER_ADD_DEVICE VizizovAddDevice;
DRIVER_UNLOAD VizizovUnload;
DRIVER_DISPATCH VizizovCreate;
DRIVER_DISPATCH VizizovClose;
DRIVER_DISPATCH VizizovCleanup;
BOOLEAN VizizovReadRegistryValue(PVizizovFdoData Fdo, PCWSTR Name, PULONG Value);
BOOLEAN VizizovWriteRegistryValue(PVizizovFdoData Fdo, PCWSTR Name, ULONG Value);
NTSTATUS VizizovQueueWorkItem(PVizizovFdoData Fdo, IO_WORKITEM_ROUTINE* Routine, PIRP Irp, ULONG Argument);
VOID VizizovFreeWorkContext(PVIZIZOV_WORK_CONTEXT Context);
VOID VizizovDebugPrint(ULONG Level, ULONG Component, PCSTR Format, ...);
BOOLEAN IsPowerManagementSupported(PVizizovFdoData Fdo);
BOOLEAN VizizovCapsSupportPowerManagement(const DEVICE_CAPABILITIES* Caps);
VOID VizizovReadDeviceCaps(PVizizovFdoData Fdo, PDEVICE_CAPABILITIES Caps);
VOID VizizovPublishDeviceCaps(PVizizovFdoData Fdo, const DEVICE_CAPABILITIES* Caps);
LONG VizizovGetOutstandingIo(PVizizovFdoData Fdo);
PCSTR PnpMinorFunctionString(UCHAR MinorFunction);
PCSTR PowerMinorFunctionString(UCHAR MinorFunction);
PCSTR WmiMinorFunctionString(UCHAR MinorFunction);
PCSTR SystemPowerStateString(SYSTEM_POWER_STATE State);
PCSTR DevicePowerStateString(DEVICE_POWER_STATE State);

// Plug and play and the request queue.
DRIVER_DISPATCH VizizovDispatchPnp;
DRIVER_DISPATCH VizizovDispatchIO;
NTSTATUS VizizovQueueRequest(PVizizovFdoData Fdo, PIRP Irp);
DRIVER_CANCEL VizizovCancelQueued;
VOID VizizovProcessQueuedRequests(PVizizovFdoData Fdo);
LONG VizizovIoIncrement(PVizizovFdoData Fdo);
LONG VizizovIoDecrement(PVizizovFdoData Fdo);
VOID VizizovWaitForPendingIo(PVizizovFdoData Fdo, LONG Held, ULONG Kind);
// The device power-down's wait: until no count is held but the base, the
// power-down's own and those of system power requests.
VOID VizizovWaitForRequestsInProgress(PVizizovFdoData Fdo);
VOID VizizovReturnResources(PDEVICE_OBJECT DeviceObject);
NTSTATUS VizizovStartDevice(PVizizovFdoData Fdo, PIRP Irp);
IO_COMPLETION_ROUTINE VizizovStartCompletion;
IO_WORKITEM_ROUTINE VizizovStartWorkItem;
NTSTATUS VizizovGetDeviceCapabilities(PDEVICE_OBJECT DeviceObject, PDEVICE_CAPABILITIES Capabilities);
NTSTATUS VizizovForwardAndWait(PDEVICE_OBJECT LowerDevice, PIRP Irp);
IO_COMPLETION_ROUTINE VizizovForwardAndWaitCompletion;
NTSTATUS VizizovPassDown(PVizizovFdoData Fdo, PIRP Irp);

// Power requests and WMI dispatch.
DRIVER_DISPATCH VizizovDispatchPower;
DRIVER_DISPATCH VizizovDispatchSystemControl;
NTSTATUS VizizovWmiRegistration(PVizizovFdoData Fdo);

// Wait-wake.
VOID AdjustCapabilities(PDEVICE_CAPABILITIES Capabilities);
BOOLEAN CanWakeFromSystemState(PVizizovFdoData Fdo, SYSTEM_POWER_STATE SystemState);
BOOLEAN ArmForWake(PVizizovFdoData Fdo, BOOLEAN SetAllow);
VOID DisarmWake(PVizizovFdoData Fdo, BOOLEAN ClearAllow);
NTSTATUS VizizovDispatchWaitWake(PDEVICE_OBJECT DeviceObject, PIRP Irp);
IO_COMPLETION_ROUTINE WaitWakeIoCompletionRoutine;
REQUEST_POWER_COMPLETE WaitWakePoCompletionRoutine;
IO_WORKITEM_ROUTINE VizizovPassiveLevelReArmCallbackWorker;
IO_WORKITEM_ROUTINE VizizovPassiveLevelClearWaitWakeEnableState;
// The device power path tells wait-wake that the device is back in D0.
VOID VizizovWakeBackInD0(PVizizovFdoData Fdo);
BOOLEAN VizizovIsWaitWakeEnabled(PVizizovFdoData Fdo);
NTSTATUS VizizovSetWaitWakeEnabled(PVizizovFdoData Fdo, BOOLEAN WakeState);

// Idle power-down.
VOID VizizovRegisterForIdleDetection(PVizizovFdoData Fdo, BOOLEAN SetAllow);
VOID VizizovDeregisterIdleDetection(PVizizovFdoData Fdo, BOOLEAN ClearAllow);
VOID VizizovSetIdleTimer(PVizizovFdoData Fdo);
// The idle time-outs are 64 bits that other threads read: whole reads and
// writes.
LONGLONG VizizovReadIdleTimeout(volatile LONGLONG* Timeout);
VOID VizizovWriteIdleTimeout(volatile LONGLONG* Timeout, LONGLONG Value);
VOID VizizovRestartIdleTimer(PVizizovFdoData Fdo);
VOID VizizovCancelIdleTimer(PVizizovFdoData Fdo);
KDEFERRED_ROUTINE VizizovIdleDetectionTimerDpc;
IO_WORKITEM_ROUTINE VizizovPowerDownDevice;
IO_WORKITEM_ROUTINE VizizovPowerUpDeviceCallback;
REQUEST_POWER_COMPLETE VizizovCompletionOnIdlePowerDownIrp;
REQUEST_POWER_COMPLETE VizizovCompletionOnIdlePowerUpIrp;
NTSTATUS VizizovPowerUpIfIdle(PVizizovFdoData Fdo, BOOLEAN Wait);
CALLBACK_FUNCTION VizizovPowerStateCallback;
VOID VizizovRegisterPowerStateCallback(PVizizovFdoData Fdo);
VOID VizizovUnregisterPowerStateCallback(PVizizovFdoData Fdo);
BOOLEAN VizizovIsPowerSaveEnabled(PVizizovFdoData Fdo);
NTSTATUS VizizovSetPowerSaveEnabled(PVizizovFdoData Fdo, BOOLEAN IdleState);
// Wake and idle work items: queued through these so that removal can wait
// for every one of them (VizizovDrainWakeIdleWork) before the device goes.
NTSTATUS VizizovQueueWakeIdleWork(PVizizovFdoData Fdo, IO_WORKITEM_ROUTINE* Routine);
VOID VizizovFinishWakeIdleWork(PVizizovFdoData Fdo, PVOID Context);
VOID VizizovDrainWakeIdleWork(PVizizovFdoData Fdo);
NTSTATUS VizizovWmiDeregistration(PVizizovFdoData Fdo);
WMI_QUERY_REGINFO_CALLBACK VizizovQueryWmiRegInfo;
WMI_QUERY_DATABLOCK_CALLBACK VizizovQueryWmiDataBlock;
WMI_SET_DATABLOCK_CALLBACK VizizovSetWmiDataBlock;

// PCI configuration and controller discovery.
ULONG ReadPciConfig(ULONG Bus, ULONG Device, ULONG Function, ULONG Offset);
VOID WritePciConfig(ULONG Bus, ULONG Device, ULONG Function, ULONG Offset, ULONG Value);
VOID VizizovInitializePciConfigLock(VOID);
NTSTATUS MRXFindSmbusController(PVizizovFdoData Fdo);
NTSTATUS MRXLocateIoBases(PVizizovFdoData Fdo);
NTSTATUS MRXMapHWResources(PVizizovFdoData Fdo, PIRP Irp);
VOID MRXSelectBusMethods(PVizizovFdoData Fdo);
NTSTATUS MRXFreeDeviceResources(PVizizovFdoData Fdo);
BOOLEAN SetSmbusI2cEnable(PVizizovFdoData Fdo, BOOLEAN Enable);
UCHAR PortReadByte(PUCHAR Port);
VOID PortWriteByte(PUCHAR Port, UCHAR Value);

// ICH SMBus transactions and the bus wrappers.
NTSTATUS BusReadByte(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PUCHAR Value);
NTSTATUS BusWriteByte(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, UCHAR Value);
NTSTATUS BusReadWord(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PULONG Value);
NTSTATUS BusWriteWord(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, USHORT Value);
NTSTATUS BusBlockRead(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer, UCHAR MaximumCount);
NTSTATUS BusBlockWrite(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer);
VOID AcquireBusMutex(PVizizovFdoData Fdo);
VOID ReleaseBusMutex(PVizizovFdoData Fdo);
NTSTATUS AcquireSmbusSemaphore(PVizizovFdoData Fdo);
VOID ReleaseSmbusSemaphore(PVizizovFdoData Fdo);
NTSTATUS SmbusReadByteData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PUCHAR Value);
NTSTATUS SmbusWriteByteData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, UCHAR Value);
NTSTATUS SmbusReadWordData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PULONG Value);
NTSTATUS SmbusWriteWordData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, USHORT Value);
NTSTATUS SmbusBlockRead(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer, UCHAR MaximumCount);
NTSTATUS SmbusBlockWrite(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer);
NTSTATUS SmbusI2cRead(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PUCHAR Buffer, UCHAR Count);
NTSTATUS SmbusI2cBlockWrite(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, const UCHAR* Data,
                            UCHAR Count);

// The SCH-type host controller family (ControllerKind VIZIZOV_CONTROLLER_SCH).
UCHAR ReadSchRegister(PVizizovFdoData Fdo, ULONG Offset);
VOID WriteSchRegister(PVizizovFdoData Fdo, ULONG Offset, UCHAR Value);
NTSTATUS SchSmbusReadByteData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PUCHAR Value);
NTSTATUS SchSmbusWriteByteData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, UCHAR Value);
NTSTATUS SchSmbusReadWordData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PULONG Value);
NTSTATUS SchSmbusWriteWordData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, USHORT Value);
NTSTATUS SchSmbusBlockRead(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer,
                           UCHAR MaximumCount);
NTSTATUS SchSmbusBlockWrite(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer);

// Control-code handlers.
NTSTATUS VizizovDispatchIoctl(PVizizovFdoData Fdo, PIRP Irp);
NTSTATUS VizizovIoctlByte(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information);
NTSTATUS VizizovIoctlWord(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information);
NTSTATUS VizizovIoctlBlock(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information);
NTSTATUS VizizovIoctlI2cBlock(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information);
NTSTATUS VizizovIoctlPanelTiming(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information);
NTSTATUS VizizovIoctlBacklight(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information);
ULONG ReadGfxRegister(PVizizovFdoData Fdo, ULONG Offset);
VOID WriteGfxRegister(PVizizovFdoData Fdo, ULONG Offset, ULONG Value);
ULONG ComputeDotClock(ULONG Divisor, ULONG Control);

// Chip handling.
NTSTATUS MRXInitializeDeviceExtension(PVizizovFdoData Fdo);
VOID MRXReadParameters(PVizizovFdoData Fdo);
NTSTATUS MRXAllocateDeviceResources(PVizizovFdoData Fdo, PIRP Irp);
NTSTATUS MRXSelfTest(PVizizovFdoData Fdo);
NTSTATUS MRXDetectChip(PVizizovFdoData Fdo);
NTSTATUS MRXInitializeAdapter(PVizizovFdoData Fdo);
NTSTATUS VQCSetPower(PVizizovFdoData Fdo, DEVICE_POWER_STATE NewState);
VOID LoadMiniFirmware(PVizizovFdoData Fdo);

// Power requests.
NTSTATUS VizizovDispatchSetPowerState(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS VizizovDispatchQueryPowerState(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS VizizovDefaultPowerHandler(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS VizizovDispatchSystemPowerIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
IO_COMPLETION_ROUTINE VizizovCompletionSystemPowerUp;
VOID VizizovQueueCorrespondingDeviceIrp(PVizizovFdoData Fdo, PIRP Irp);
NTSTATUS VizizovDeviceStateForSystemState(PVizizovFdoData Fdo, PIRP Irp, PDEVICE_POWER_STATE DeviceState);
REQUEST_POWER_COMPLETE VizizovCompletionOnFinalizedDeviceIrp;
REQUEST_POWER_COMPLETE VizizovCompletionOnWorkingDeviceIrp;
NTSTATUS VizizovDispatchDeviceQueryPower(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS VizizovDispatchDeviceSetPower(PDEVICE_OBJECT DeviceObject, PIRP Irp);
IO_COMPLETION_ROUTINE VizizovCompletionDevicePowerUp;
IO_WORKITEM_ROUTINE VizizovCallbackHandleDeviceSetPower;
VOID VizizovHoldRequestsForPowerDown(PVizizovFdoData Fdo);
// A system power request's count: taken once the request is known to be a
// system one (its OutstandingIo count is already held), dropped when its
// device request has completed or it fails.
VOID VizizovTakeSystemPowerCount(PVizizovFdoData Fdo);
VOID VizizovReleaseSystemPowerCount(PVizizovFdoData Fdo);
NTSTATUS VizizovFinalizeDevicePowerIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG Direction,
                                       NTSTATUS Status);
// The queue as device power changes hold and release it: held only when it
// was open, opened again only while the device is started. The release
// tells whether the held requests are to be replayed.
VOID VizizovHoldQueueForPower(PVizizovFdoData Fdo);
BOOLEAN VizizovReleaseQueueAfterPower(PVizizovFdoData Fdo);
DEVICE_PNP_STATE VizizovGetPnpState(PVizizovFdoData Fdo);

// The power states are written by the power path and read at the same time
// by the idle timer's DPC and by request threads: every read is interlocked.
FORCEINLINE DEVICE_POWER_STATE VizizovGetDevicePowerState(PVizizovFdoData Fdo) {
    return (DEVICE_POWER_STATE)InterlockedCompareExchange((LONG volatile*)&Fdo->DevicePowerState, 0, 0);
}

FORCEINLINE SYSTEM_POWER_STATE VizizovGetSystemPowerState(PVizizovFdoData Fdo) {
    return (SYSTEM_POWER_STATE)InterlockedCompareExchange((LONG volatile*)&Fdo->SystemPowerState, 0, 0);
}

// The driver-wide trace level (WMI block 0 reads and sets it).
extern ULONG VizizovDebugLevel;
// The driver's copy of its service key path (WMI's registry path).
extern UNICODE_STRING VizizovRegistryPath;
