// PCI configuration mechanism 1 and the discovery of the SMBus host
// controller and the integrated graphics device's I/O window on bus 0.
#include "vizizov.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(PAGE, MRXFindSmbusController)
#pragma alloc_text(PAGE, MRXMapHWResources)
#pragma alloc_text(PAGE, MRXSelectBusMethods)
#pragma alloc_text(PAGE, MRXFreeDeviceResources)
#endif

// Configuration mechanism 1: the address goes to one port and the selected dword is read or
// written through the other.
#define PCI_ADDRESS_PORT ((PULONG)(ULONG_PTR)0xCF8)
#define PCI_DATA_PORT ((PULONG)(ULONG_PTR)0xCFC)

#define PCI_CLASS_SMBUS 0x0C0500
#define PCI_VENDOR_INTEL 0x8086
#define SCH_LPC_ID 0x81198086
#define SMBUS_HOST_CONFIG 0x40
#define SMBUS_HOSTC_I2C_EN 0x04
#define GFX_DEVICE 2

// Mechanism 1 is one address latch for the whole machine: every address and
// data pair, and the read-modify-write of the host configuration, is one
// unit under this lock.
static KSPIN_LOCK PciConfigLock;

VOID VizizovInitializePciConfigLock(VOID) {
    KeInitializeSpinLock(&PciConfigLock);
}

// Bit 31 enables the cycle and the offset is cut to a dword boundary: bus 0, device 31, function
// 3, offset 0x22 gives 0x8000FB20.
static ULONG PciConfigAddress(ULONG Bus, ULONG Device, ULONG Function, ULONG Offset) {
    return 0x80000000u | (Bus << 16) | (Device << 11) | (Function << 8) | (Offset & 0xFC);
}

// The caller must hold PciConfigLock for the whole address and data pair.
static ULONG ReadPciConfigLocked(ULONG Bus, ULONG Device, ULONG Function, ULONG Offset) {
    WRITE_PORT_ULONG(PCI_ADDRESS_PORT, PciConfigAddress(Bus, Device, Function, Offset));
    return READ_PORT_ULONG(PCI_DATA_PORT);
}

static VOID WritePciConfigLocked(ULONG Bus, ULONG Device, ULONG Function, ULONG Offset, ULONG Value) {
    WRITE_PORT_ULONG(PCI_ADDRESS_PORT, PciConfigAddress(Bus, Device, Function, Offset));
    WRITE_PORT_ULONG(PCI_DATA_PORT, Value);
}

// Raises to DISPATCH_LEVEL while the lock is held.
ULONG ReadPciConfig(ULONG Bus, ULONG Device, ULONG Function, ULONG Offset) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&PciConfigLock, &oldIrql);
    const ULONG value = ReadPciConfigLocked(Bus, Device, Function, Offset);
    KeReleaseSpinLock(&PciConfigLock, oldIrql);
    return value;
}

VOID WritePciConfig(ULONG Bus, ULONG Device, ULONG Function, ULONG Offset, ULONG Value) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&PciConfigLock, &oldIrql);
    WritePciConfigLocked(Bus, Device, Function, Offset, Value);
    KeReleaseSpinLock(&PciConfigLock, oldIrql);
}

UCHAR PortReadByte(PUCHAR Port) {
    return READ_PORT_UCHAR(Port);
}

VOID PortWriteByte(PUCHAR Port, UCHAR Value) {
    WRITE_PORT_UCHAR(Port, Value);
}

NTSTATUS MRXFindSmbusController(PVizizovFdoData Fdo) {
    PAGED_CODE();
    // Scans every device and function on bus 0 and takes the first SMBus-class function whose
    // vendor reads as PCI_VENDOR_INTEL.
    for (ULONG device = 0; device < 32; ++device) {
        for (ULONG function = 0; function < 8; ++function) {
            // Offset 0x08 shifted right by 8 leaves the three class-code bytes.
            if ((ReadPciConfig(0, device, function, 0x08) >> 8) != PCI_CLASS_SMBUS)
                continue;
            Fdo->SmbusDevice = device;
            Fdo->SmbusFunction = function;
            // ControllerKind holds the vendor ID here; a match from another vendor is overwritten
            // by the next SMBus-class function found or left standing if none follows.
            Fdo->ControllerKind = ReadPciConfig(0, device, function, 0x00) & 0xFFFF;
            if (Fdo->ControllerKind == PCI_VENDOR_INTEL) {
                Fdo->SmbusBarOffset = 0x20;
                MRXLocateIoBases(Fdo);
                return STATUS_SUCCESS;
            }
        }
    }

    // With no Intel SMBus function found, device 31 function 0 is checked for SCH_LPC_ID instead.
    // The status of MRXLocateIoBases is not passed on, so success here does not mean a window was
    // found.
    if (ReadPciConfig(0, 31, 0, 0x00) == SCH_LPC_ID) {
        Fdo->SmbusDevice = 31;
        Fdo->SmbusFunction = 0;
        Fdo->SmbusBarOffset = 0x40;
        Fdo->ControllerKind = VIZIZOV_CONTROLLER_SCH;
        MRXLocateIoBases(Fdo);
        return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS MRXLocateIoBases(PVizizovFdoData Fdo) {
    // A device number of VIZIZOV_NO_PCI_FUNCTION means no controller was recorded; nothing is
    // read.
    if (Fdo->SmbusDevice == VIZIZOV_NO_PCI_FUNCTION)
        return STATUS_SUCCESS;

    NTSTATUS status = STATUS_SUCCESS;
    if (Fdo->ControllerKind == VIZIZOV_CONTROLLER_ICH || Fdo->ControllerKind == VIZIZOV_CONTROLLER_SCH) {
        const ULONG bar = ReadPciConfig(0, Fdo->SmbusDevice, Fdo->SmbusFunction, Fdo->SmbusBarOffset);
        // Bit 0 set marks an I/O-space BAR; the low two bits are flag bits and are masked off.
        if (bar & 1)
            Fdo->DiscoveredIoBase = (PUCHAR)(ULONG_PTR)(bar & ~3u);
        else
            status = STATUS_UNSUCCESSFUL;

        // A device that reads as absent has no window, as a memory base does.
        const ULONG id = ReadPciConfig(0, GFX_DEVICE, 0, 0x00);
        Fdo->GfxDeviceId = id >> 16;
        const ULONG family = Fdo->GfxDeviceId & 0xFF00;
        // The graphics BAR offset depends on the high byte of the device ID.
        const ULONG barOffset = (family == 0xA000 || family == 0x2700) ? 0x14 : 0x20;
        // A vendor of 0xFFFF means no device answered, so no BAR is read.
        const ULONG gfxBar = (id & 0xFFFF) == 0xFFFF ? 0 : ReadPciConfig(0, GFX_DEVICE, 0, barOffset);
        if (gfxBar & 1) {
            // The data port sits 4 bytes above the index port; the mask keeps a 16-bit port
            // address.
            Fdo->GfxIndexPort = (PULONG)(ULONG_PTR)(gfxBar & 0xFFFC);
            Fdo->GfxDataPort = (PULONG)(ULONG_PTR)((gfxBar & 0xFFFC) + 4);
        } else {
            status = STATUS_UNSUCCESSFUL;
        }
    } else {
        status = STATUS_UNSUCCESSFUL;
    }

    // PortBase is replaced only once it has already been set.
    if (Fdo->DiscoveredIoBase != NULL && Fdo->PortBase != NULL)
        Fdo->PortBase = Fdo->DiscoveredIoBase;
    return status;
}

NTSTATUS MRXMapHWResources(PVizizovFdoData Fdo, PIRP Irp) {
    PAGED_CODE();
    UNREFERENCED_PARAMETER(Irp);
    if (Fdo->DiscoveredIoBase == NULL)
        return STATUS_UNSUCCESSFUL;
    // The Irp is not used; everything comes from the earlier discovery.
    Fdo->PortBase = Fdo->DiscoveredIoBase;
    Fdo->ReadPort = PortReadByte;
    Fdo->WritePort = PortWriteByte;
    return STATUS_SUCCESS;
}

// The routines of each controller family, in the order of the slots.
typedef struct _VIZIZOV_FAMILY_METHODS {
    ULONG ControllerKind;
    VIZIZOV_BUS_METHODS Methods;
} VIZIZOV_FAMILY_METHODS;

// Each entry's slots follow the order of VIZIZOV_BUS_METHODS.
static const VIZIZOV_FAMILY_METHODS FamilyMethods[] = {
    {VIZIZOV_CONTROLLER_ICH,
     {SmbusReadByteData, SmbusWriteByteData, SmbusReadWordData, SmbusWriteWordData, SmbusBlockRead,
      SmbusBlockWrite}},
    {VIZIZOV_CONTROLLER_SCH,
     {SchSmbusReadByteData, SchSmbusWriteByteData, SchSmbusReadWordData, SchSmbusWriteWordData,
      SchSmbusBlockRead, SchSmbusBlockWrite}},
};

// A ControllerKind found in no entry leaves BusMethods as it was.
VOID MRXSelectBusMethods(PVizizovFdoData Fdo) {
    PAGED_CODE();
    for (ULONG i = 0; i < sizeof(FamilyMethods) / sizeof(FamilyMethods[0]); ++i) {
        if (FamilyMethods[i].ControllerKind == Fdo->ControllerKind) {
            Fdo->BusMethods = FamilyMethods[i].Methods;
            return;
        }
    }
}

// The read, change and write of the host configuration happen under one hold of the lock, so no
// other access can move the address latch in between.
BOOLEAN SetSmbusI2cEnable(PVizizovFdoData Fdo, BOOLEAN Enable) {
    KIRQL oldIrql;
    KeAcquireSpinLock(&PciConfigLock, &oldIrql);
    const ULONG hostConfig = ReadPciConfigLocked(0, Fdo->SmbusDevice, Fdo->SmbusFunction, SMBUS_HOST_CONFIG);
    const ULONG updated =
        Enable ? (hostConfig | SMBUS_HOSTC_I2C_EN) : (hostConfig & ~(ULONG)SMBUS_HOSTC_I2C_EN);
    WritePciConfigLocked(0, Fdo->SmbusDevice, Fdo->SmbusFunction, SMBUS_HOST_CONFIG, updated);
    KeReleaseSpinLock(&PciConfigLock, oldIrql);
    // Returns the bit as it was before the change, so a caller can put it back: host config 0x01
    // with Enable writes 0x05 and returns FALSE.
    return (hostConfig & SMBUS_HOSTC_I2C_EN) ? TRUE : FALSE;
}

// Traces entry and exit only; nothing is freed and success is always returned.
NTSTATUS MRXFreeDeviceResources(PVizizovFdoData Fdo) {
    PAGED_CODE();
    UNREFERENCED_PARAMETER(Fdo);
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER, "-->MRXFreeDeviceResources\n");
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER, "<--MRXFreeDeviceResources\n");
    return STATUS_SUCCESS;
}
