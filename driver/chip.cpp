// What the driver knows of the chip: its parameters in the driver key,
// detection at start, standby and the register save and restore around
// device power changes, and the mini firmware reload after sleep.
#include "vizizov.h"

#include "de6718_firmware.h"
#include "vizizov_ioctl.h"

#ifdef ALLOC_PRAGMA
#pragma alloc_text(PAGE, MRXInitializeDeviceExtension)
#pragma alloc_text(PAGE, MRXReadParameters)
#pragma alloc_text(PAGE, MRXAllocateDeviceResources)
#pragma alloc_text(PAGE, MRXSelfTest)
#pragma alloc_text(PAGE, MRXDetectChip)
#pragma alloc_text(PAGE, MRXInitializeAdapter)
#endif

// Writing a page number to CHIP_PAGE_SELECT chooses the page that the register numbers written
// after it address.
#define CHIP_PAGE_SELECT 0x03
#define CHIP_IDENTIFIER 0x00
#define CHIP_REVISION 0x01
#define CHIP_STANDBY_REGISTER 0x09
#define CHIP_STANDBY_BIT 0x40
#define CHIP_CONTROL_REGISTER 0x52
#define CHIP_FIRMWARE_DONE_REGISTER 0x53
// The firmware image goes into register CHIP_FIRMWARE_WINDOW of page 7, every block written to
// that same register number.
#define CHIP_FIRMWARE_WINDOW_PAGE 7
#define CHIP_FIRMWARE_WINDOW 0x07

// A negative kernel time is relative and counts 100-nanosecond units, so 150,000,000 units make 15
// seconds.
#define IDLE_TIMEOUT_15_SECONDS (-150000000LL)

typedef struct _SAVED_CHIP_REGISTER {
    UCHAR Page;
    UCHAR Register;
} SAVED_CHIP_REGISTER;

// The registers saved on entry to D3, in SavedChipRegisters order.
static const SAVED_CHIP_REGISTER SavedRegisterTable[VIZIZOV_SAVED_CHIP_REGISTERS] = {
    {1, 0x16}, {1, 0x1A}, {4, 0x57}, {4, 0x66}, {4, 0x68},
};

// The order of the restore: page 4's registers, then page 1's.
static const UCHAR RestoreOrder[VIZIZOV_SAVED_CHIP_REGISTERS] = {2, 3, 4, 0, 1};

// The bus status is dropped; value starts at 0 so that a read that stores nothing gives 0 to the
// caller.
static UCHAR ReadChip(PVizizovFdoData Fdo, UCHAR Register) {
    UCHAR value = 0;
    BusReadByte(Fdo, Fdo->ChipAddress, Register, &value);
    return value;
}

static VOID WriteChip(PVizizovFdoData Fdo, UCHAR Register, UCHAR Value) {
    BusWriteByte(Fdo, Fdo->ChipAddress, Register, Value);
}

static VOID SelectPage(PVizizovFdoData Fdo, UCHAR Page) {
    WriteChip(Fdo, CHIP_PAGE_SELECT, Page);
}

// Read, OR, write: the register's other bits stay, e.g. a register holding 0x05 with Bits 0x10
// becomes 0x15.
static VOID SetChipBits(PVizizovFdoData Fdo, UCHAR Register, UCHAR Bits) {
    WriteChip(Fdo, Register, (UCHAR)(ReadChip(Fdo, Register) | Bits));
}

// Absent is returned when the value cannot be read from the driver key; any nonzero stored number
// reads as TRUE.
static BOOLEAN ReadFlag(PVizizovFdoData Fdo, PCWSTR Name, BOOLEAN Absent) {
    ULONG value = 0;
    if (!VizizovReadRegistryValue(Fdo, Name, &value))
        return Absent;
    return value != 0 ? TRUE : FALSE;
}

// Reads the driver key's settings and sets both idle timeouts to 15 seconds; nothing here touches
// the chip or the bus.
NTSTATUS MRXInitializeDeviceExtension(PVizizovFdoData Fdo) {
    PAGED_CODE();
    Fdo->AllowWideWrite = FALSE;
    Fdo->DisableLvdsOutput = FALSE;
    MRXReadParameters(Fdo);
    Fdo->IdleTimeoutDc = IDLE_TIMEOUT_15_SECONDS;
    Fdo->IdleTimeoutAc = IDLE_TIMEOUT_15_SECONDS;
    KeInitializeMutex(&Fdo->BusMutex, 0);
    return STATUS_SUCCESS;
}

VOID MRXReadParameters(PVizizovFdoData Fdo) {
    PAGED_CODE();
    ULONG address = 0;
    // Only 0xEC and 0xEA are accepted; a missing value or any other number becomes 0xEC. The
    // stored number is cut to a byte first, so 0x1EA is kept as 0xEA.
    Fdo->ChipAddress = VizizovReadRegistryValue(Fdo, L"DeviceAddress", &address) ? (UCHAR)address : 0xEC;
    if (Fdo->ChipAddress != 0xEC && Fdo->ChipAddress != 0xEA)
        Fdo->ChipAddress = 0xEC;
    VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER, "RE6717 Address set as %02X\n",
                      Fdo->ChipAddress);

    Fdo->IgnoreQueryFailure = ReadFlag(Fdo, L"IgnoreQueryFailure", FALSE);
    if (Fdo->IgnoreQueryFailure)
        VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER,
                          "RE6717 Driver Forced to Run Even Device not found\n");
    Fdo->DisableLvdsOutput = ReadFlag(Fdo, L"DisableLvdsOutput", FALSE);
    if (Fdo->DisableLvdsOutput)
        VizizovDebugPrint(VIZIZOV_TRACE_STATE, VIZIZOV_DBG_DRIVER,
                          "RE6717 Driver need disable LVDS Output\n");
    Fdo->AllowWideWrite = ReadFlag(Fdo, L"AllowWideWrite", FALSE);
    Fdo->UseActiveImageSize = ReadFlag(Fdo, L"UseActiveImageSize", FALSE);
    // InitializeMiniZAZO is the one flag that is TRUE when absent, so the firmware reload after
    // sleep stays on unless the key sets it to 0.
    Fdo->InitializeMiniZAZO = ReadFlag(Fdo, L"InitializeMiniZAZO", TRUE);
}

// The bus fields are cleared before anything can fail; then the controller search, the mapping,
// the bus method choice and the chip test run in order, the first failure ending the start.
NTSTATUS MRXAllocateDeviceResources(PVizizovFdoData Fdo, PIRP Irp) {
    PAGED_CODE();
    Fdo->SmbusDevice = VIZIZOV_NO_PCI_FUNCTION;
    Fdo->SmbusFunction = VIZIZOV_NO_PCI_FUNCTION;
    Fdo->ControllerKind = 0;
    Fdo->SmbusBarOffset = 0;
    Fdo->DiscoveredIoBase = NULL;
    Fdo->PortBase = NULL;
    Fdo->GfxIndexPort = NULL;
    Fdo->GfxDataPort = NULL;
    RtlZeroMemory(&Fdo->BusMethods, sizeof(Fdo->BusMethods));
    Fdo->RestoreAfterSleep = FALSE;

    NTSTATUS status = MRXFindSmbusController(Fdo);
    if (!NT_SUCCESS(status))
        return status;
    status = MRXMapHWResources(Fdo, Irp);
    if (!NT_SUCCESS(status)) {
        VizizovDebugPrint(VIZIZOV_TRACE_FAILURE, VIZIZOV_DBG_DRIVER, "MRXMapHWResources failed: 0x%x\n",
                          status);
        return status;
    }
    MRXSelectBusMethods(Fdo);
    status = MRXSelfTest(Fdo);
    if (status != STATUS_SUCCESS)
        return status;
    return MRXInitializeAdapter(Fdo);
}

NTSTATUS MRXSelfTest(PVizizovFdoData Fdo) {
    PAGED_CODE();
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "--> MRXSelfTest\n");
    const NTSTATUS status = MRXDetectChip(Fdo);
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "<-- MRXSelfTest, status=%x\n", status);
    // With IgnoreQueryFailure set, the start goes on even when no known chip answered; ChipId
    // still decides which steps VQCSetPower takes.
    return Fdo->IgnoreQueryFailure ? STATUS_SUCCESS : status;
}

NTSTATUS MRXDetectChip(PVizizovFdoData Fdo) {
    PAGED_CODE();
    Fdo->ChipId = 0;
    Fdo->ChipRevision = 0;
    BOOLEAN found = FALSE;
    UCHAR id = 0;
    NTSTATUS status = STATUS_SUCCESS;
    // The identifier is read up to three times: a 0 is read again, while a nonzero id or a bus
    // failure stops the loop. Three reads of 0 store ChipId 0.
    for (int reads = 0; reads < 3; ++reads) {
        status = BusReadByte(Fdo, Fdo->ChipAddress, CHIP_IDENTIFIER, &id);
        if (!NT_SUCCESS(status) || id != 0)
            break;
    }
    if (NT_SUCCESS(status)) {
        Fdo->ChipId = id;
        if (id == CHIP_ID_DE6717 || id == CHIP_ID_DE6718) {
            UCHAR revision = 0;
            if (NT_SUCCESS(BusReadByte(Fdo, Fdo->ChipAddress, CHIP_REVISION, &revision))) {
                // Only the low four bits are the revision, e.g. a register value of 0x23 gives 3.
                Fdo->ChipRevision = (UCHAR)(revision & 0x0F);
                found = TRUE;
            }
        }
    }
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "Found RO6718/6717 (%02X) =%s\n", Fdo->ChipId,
                      found ? "TRUE" : "FALSE");
    return found ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS MRXInitializeAdapter(PVizizovFdoData Fdo) {
    PAGED_CODE();
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "--> MRXInitializeAdapter\n");
    Fdo->SemaphoreHeld = FALSE;
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "<-- MRXInitializeAdapter, status=%x\n", 0);
    return STATUS_SUCCESS;
}

// Unlocks the chip on the guard page, streams the image through the window register of page 7,
// writes the completion values on the guard page and leaves page 0 selected. Controllers other
// than the ICH kind get nothing.
VOID LoadMiniFirmware(PVizizovFdoData Fdo) {
    if (Fdo->ControllerKind != VIZIZOV_CONTROLLER_ICH)
        return;
    SelectPage(Fdo, FIRMWARE_GUARD_PAGE);
    WriteChip(Fdo, CHIP_CONTROL_REGISTER, 0x2B);
    for (ULONG i = 0; i < FIRMWARE_UNLOCK_PAIR_SIZE; ++i)
        WriteChip(Fdo, FIRMWARE_GUARD_REGISTER, FirmwareUnlockPair[i]);
    SelectPage(Fdo, CHIP_FIRMWARE_WINDOW_PAGE);
    // Blocks are at most VIZIZOV_BLOCK_MAX bytes, and the last one takes what is left; with a
    // maximum of 32, a 100-byte image would go as 32, 32, 32 and 4.
    for (ULONG sent = 0; sent < MINI_FIRMWARE_SIZE;) {
        const ULONG left = MINI_FIRMWARE_SIZE - sent;
        const UCHAR chunk = (UCHAR)(left < VIZIZOV_BLOCK_MAX ? left : VIZIZOV_BLOCK_MAX);
        SmbusI2cBlockWrite(Fdo, Fdo->ChipAddress, CHIP_FIRMWARE_WINDOW, MiniFirmwareImage + sent, chunk);
        sent += chunk;
    }
    SelectPage(Fdo, FIRMWARE_GUARD_PAGE);
    WriteChip(Fdo, CHIP_CONTROL_REGISTER, 0x2F);
    WriteChip(Fdo, CHIP_FIRMWARE_DONE_REGISTER, 0x52);
    SelectPage(Fdo, 0);
}

// Leaving D0, the table's registers are saved only on entry to D3 of a DE6718. Back in D0, standby
// is cleared and the panel bits are set when LVDS output is disabled. After a sleep, the saved
// registers are restored and the firmware is reloaded.
NTSTATUS VQCSetPower(PVizizovFdoData Fdo, DEVICE_POWER_STATE NewState) {
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "--> VQCSetPower\n");
    const BOOLEAN de6718 = Fdo->ChipId == CHIP_ID_DE6718;
    if (NewState == PowerDeviceD0) {
        VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "--  ZI718 Exit Standby\n");
        // After a sleep the I/O bases are located again before the first chip access below.
        if (Fdo->RestoreAfterSleep)
            MRXLocateIoBases(Fdo);
        if (de6718 || Fdo->ChipId == CHIP_ID_DE6717) {
            SelectPage(Fdo, 0);
            // Only CHIP_STANDBY_BIT is cleared on page 0; the rest of the register is written back
            // as it was read.
            WriteChip(Fdo, CHIP_STANDBY_REGISTER,
                      (UCHAR)(ReadChip(Fdo, CHIP_STANDBY_REGISTER) & ~CHIP_STANDBY_BIT));
        }
        if (de6718 && Fdo->DisableLvdsOutput) {
            // The two panel power-down bits.
            SelectPage(Fdo, 1);
            SetChipBits(Fdo, 0x1A, 0x10);
            SetChipBits(Fdo, 0x11, 0x10);
            SelectPage(Fdo, 0);
        }
        if (Fdo->RestoreAfterSleep && de6718) {
            if (Fdo->SavedChipRegistersValid) {
                // 0xFF is no page of the table, so the first entry always selects its page and
                // later entries select one only on a change. In the restore order the pages run 4,
                // 4, 4, 1, 1, giving one select for each page.
                UCHAR page = 0xFF;
                for (ULONG i = 0; i < VIZIZOV_SAVED_CHIP_REGISTERS; ++i) {
                    const ULONG index = RestoreOrder[i];
                    if (SavedRegisterTable[index].Page != page) {
                        page = SavedRegisterTable[index].Page;
                        SelectPage(Fdo, page);
                    }
                    WriteChip(Fdo, SavedRegisterTable[index].Register, Fdo->SavedChipRegisters[index]);
                }
            }
            if (Fdo->InitializeMiniZAZO)
                LoadMiniFirmware(Fdo);
        }
        // The saved values are good for the first return only: what the
        // program writes after it is newer, and a later return from a state
        // that saved nothing must not write the old values back.
        Fdo->SavedChipRegistersValid = FALSE;
    } else {
        VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "--  DE6718/6717 Enter Standby\n");
        if (NewState == PowerDeviceD3 && de6718) {
            // The table is read in its own order, page 1 then page 4. A change to D1 or D2, or
            // another chip, saves nothing and leaves the valid flag alone.
            UCHAR page = 0xFF;
            for (ULONG i = 0; i < VIZIZOV_SAVED_CHIP_REGISTERS; ++i) {
                if (SavedRegisterTable[i].Page != page) {
                    page = SavedRegisterTable[i].Page;
                    SelectPage(Fdo, page);
                }
                Fdo->SavedChipRegisters[i] = ReadChip(Fdo, SavedRegisterTable[i].Register);
            }
            Fdo->SavedChipRegistersValid = TRUE;
        }
    }
    VizizovDebugPrint(VIZIZOV_TRACE_ENTRY, VIZIZOV_DBG_DRIVER, "<-- VQCSetPower, status=%x\n", 0);
    return STATUS_SUCCESS;
}
