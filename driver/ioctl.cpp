// The control-code handlers: the checks of the control-bus contract, the
// bus transfers, the panel timing from the graphics device's display pipe
// and PLL, and the backlight PWM.
#include "vizizov.h"

#include "vizizov_ioctl.h"

// Offsets into the graphics device's register space, reached through the index and data port pair
// below; the pipe offsets GFX_HTOTAL to GFX_PIPESRC are added to GFX_PIPE_A or GFX_PIPE_B.
#define GFX_LVDS 0x61180
#define GFX_LVDS_PIPE_B (1u << 30)
#define GFX_PIPE_A 0x60000
#define GFX_PIPE_B 0x61000
#define GFX_HTOTAL 0x00
#define GFX_HSYNC 0x08
#define GFX_VTOTAL 0x0C
#define GFX_VSYNC 0x14
#define GFX_PIPESRC 0x1C
#define GFX_DPLL 0x6018
#define GFX_DPLL_DIVISOR 0x6048
#define GFX_PP_ON_DELAYS 0x61208
#define GFX_PP_OFF_DELAYS 0x6120C
#define GFX_PP_DIVISOR 0x61210
#define GFX_BLC_PWM_CTL 0x61254

#define GFX_PLL_FAMILY 0xA000

// Input and output share this one buffer: each handler reads the caller's record from it and
// writes its results back into the same record.
static PVOID RequestBuffer(PIRP Irp) {
    return Irp->AssociatedIrp.SystemBuffer;
}

// Steps that every record passes: the output buffer holds the record, the
// input supplied the whole record, and its Size field (at its own width)
// names it. The record is looked at only once both lengths are known good.
static NTSTATUS CheckRecord(PIRP Irp, ULONG RecordSize, ULONG SizeWidth) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < RecordSize)
        return STATUS_BUFFER_OVERFLOW;
    if (stack->Parameters.DeviceIoControl.InputBufferLength < RecordSize)
        return STATUS_INVALID_DEVICE_REQUEST;
    ULONG size = 0;
    // Only SizeWidth bytes are copied into a zeroed ULONG, so a one-byte Size of 8 compares as 8
    // whatever follows it in the record.
    RtlCopyMemory(&size, RequestBuffer(Irp), SizeWidth);
    if (size != RecordSize)
        return STATUS_INVALID_DEVICE_REQUEST;
    return STATUS_SUCCESS;
}

// The common head of the four bus records.
typedef struct _BUS_RECORD_HEAD {
    UCHAR Size;
    UCHAR Operation;
    UCHAR Status;
    // An Address of 0 stands for the device's own chip address.
    UCHAR Address;
} BUS_RECORD_HEAD;

// Checks a bus record up to the transfer. Returns STATUS_SUCCESS when the
// transfer is to run (with the address to use), otherwise the completion
// status with Information set.
// An I2C block record's Count (at CountOffset, 0 for the other records) is
// cut to 32 once its operation is known good.
static NTSTATUS CheckBusRecord(PVizizovFdoData Fdo, PIRP Irp, ULONG RecordSize, ULONG CountOffset,
                               PUCHAR Address, PULONG_PTR Information) {
    NTSTATUS status = CheckRecord(Irp, RecordSize, sizeof(UCHAR));
    if (!NT_SUCCESS(status))
        return status;
    BUS_RECORD_HEAD* head = (BUS_RECORD_HEAD*)RequestBuffer(Irp);
    *Address = head->Address != 0 ? head->Address : Fdo->ChipAddress;
    // An unknown operation fails before anything is written back, so Information keeps the value
    // the caller passed in.
    if (head->Operation != VIZIZOV_OP_READ && head->Operation != VIZIZOV_OP_WRITE)
        return STATUS_NOT_IMPLEMENTED;
    PUCHAR count = (PUCHAR)head + CountOffset;
    // Only a record that names a non-zero CountOffset is clipped; the clip rewrites the caller's
    // Count in place, so the transfer and the returned record both see the clipped value.
    if (CountOffset != 0 && *count > VIZIZOV_BLOCK_MAX)
        *count = VIZIZOV_BLOCK_MAX;
    // Writes are limited to the chip address unless AllowWideWrite is set; the refused record
    // still goes back with a failed Status and its full size in Information.
    if (head->Operation == VIZIZOV_OP_WRITE && *Address != Fdo->ChipAddress && !Fdo->AllowWideWrite) {
        head->Status = VIZIZOV_STATUS_FAILED;
        *Information = RecordSize;
        return STATUS_NOT_IMPLEMENTED;
    }
    return STATUS_SUCCESS;
}

static NTSTATUS FinishTransfer(PIRP Irp, ULONG RecordSize, NTSTATUS Transfer, PULONG_PTR Information) {
    BUS_RECORD_HEAD* head = (BUS_RECORD_HEAD*)RequestBuffer(Irp);
    // NT_ERROR is true only for error severity, so warning and informational statuses are reported
    // to the caller as OK.
    head->Status = NT_ERROR(Transfer) ? VIZIZOV_STATUS_FAILED : VIZIZOV_STATUS_OK;
    *Information = RecordSize;
    return Transfer;
}

NTSTATUS VizizovIoctlByte(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information) {
    UCHAR address = 0;
    NTSTATUS status = CheckBusRecord(Fdo, Irp, sizeof(BusByteRequest), 0, &address, Information);
    if (!NT_SUCCESS(status))
        return status;
    BusByteRequest* r = (BusByteRequest*)RequestBuffer(Irp);
    if (r->Operation == VIZIZOV_OP_READ) {
        UCHAR value = 0;
        // The read lands in a local first and is copied into the record after the call, whatever
        // status it returns.
        status = BusReadByte(Fdo, address, r->Register, &value);
        r->Data = value;
    } else {
        status = BusWriteByte(Fdo, address, r->Register, r->Data);
    }
    return FinishTransfer(Irp, sizeof(BusByteRequest), status, Information);
}

NTSTATUS VizizovIoctlWord(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information) {
    UCHAR address = 0;
    NTSTATUS status = CheckBusRecord(Fdo, Irp, sizeof(BusWordRequest), 0, &address, Information);
    if (!NT_SUCCESS(status))
        return status;
    BusWordRequest* r = (BusWordRequest*)RequestBuffer(Irp);
    if (r->Operation == VIZIZOV_OP_READ) {
        ULONG value = 0;
        // The bus routine fills a ULONG; only its low 16 bits fit Data and are kept.
        status = BusReadWord(Fdo, address, r->Register, &value);
        r->Data = (USHORT)value;
    } else {
        status = BusWriteWord(Fdo, address, r->Register, r->Data);
    }
    return FinishTransfer(Irp, sizeof(BusWordRequest), status, Information);
}

NTSTATUS VizizovIoctlBlock(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information) {
    UCHAR address = 0;
    NTSTATUS status = CheckBusRecord(Fdo, Irp, sizeof(BusBlockRequest), 0, &address, Information);
    if (!NT_SUCCESS(status))
        return status;
    // With CountOffset 0 the Count is not clipped by the checks; a read is bounded instead by the
    // VIZIZOV_BLOCK_MAX limit passed to BusBlockRead.
    BusBlockRequest* r = (BusBlockRequest*)RequestBuffer(Irp);
    // Count and Data lie back to back: the bus layer's count-then-data buffer.
    if (r->Operation == VIZIZOV_OP_READ)
        status = BusBlockRead(Fdo, address, r->Command, &r->Count, VIZIZOV_BLOCK_MAX);
    else
        status = BusBlockWrite(Fdo, address, r->Command, &r->Count);
    return FinishTransfer(Irp, sizeof(BusBlockRequest), status, Information);
}

NTSTATUS VizizovIoctlI2cBlock(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information) {
    // Checked before the record is looked at, so other controller kinds get STATUS_NOT_IMPLEMENTED
    // with no record written back.
    if (Fdo->ControllerKind != VIZIZOV_CONTROLLER_ICH)
        return STATUS_NOT_IMPLEMENTED;
    UCHAR address = 0;
    NTSTATUS status = CheckBusRecord(Fdo, Irp, sizeof(I2cBlockRequest), FIELD_OFFSET(I2cBlockRequest, Count),
                                     &address, Information);
    if (!NT_SUCCESS(status))
        return status;
    I2cBlockRequest* r = (I2cBlockRequest*)RequestBuffer(Irp);
    // A read of zero bytes succeeds without touching the bus; a zero-length write is still passed
    // to SmbusI2cBlockWrite.
    if (r->Operation == VIZIZOV_OP_READ)
        status = r->Count == 0 ? STATUS_SUCCESS : SmbusI2cRead(Fdo, address, r->Register, r->Data, r->Count);
    else
        status = SmbusI2cBlockWrite(Fdo, address, r->Register, r->Data, r->Count);
    return FinishTransfer(Irp, sizeof(I2cBlockRequest), status, Information);
}

// The index write and the data read form one unit under the bus mutex, so no other access can move
// the index between them; without a discovered window every read yields 0.
ULONG ReadGfxRegister(PVizizovFdoData Fdo, ULONG Offset) {
    if (Fdo->GfxIndexPort == NULL)
        return 0;
    AcquireBusMutex(Fdo);
    WRITE_PORT_ULONG(Fdo->GfxIndexPort, Offset);
    const ULONG value = READ_PORT_ULONG(Fdo->GfxDataPort);
    ReleaseBusMutex(Fdo);
    return value;
}

VOID WriteGfxRegister(PVizizovFdoData Fdo, ULONG Offset, ULONG Value) {
    if (Fdo->GfxIndexPort == NULL)
        return;
    AcquireBusMutex(Fdo);
    WRITE_PORT_ULONG(Fdo->GfxIndexPort, Offset);
    WRITE_PORT_ULONG(Fdo->GfxDataPort, Value);
    ReleaseBusMutex(Fdo);
}

// Counts bits up to the highest set one: 0 gives 0, 0x08 gives 4, 0xFF gives 8.
static ULONG SignificantBits(ULONG Value) {
    ULONG bits = 0;
    while (Value != 0) {
        ++bits;
        Value >>= 1;
    }
    return bits;
}

// m is the low divisor byte plus 2, n one less than the bit length of the third divisor byte, p1
// the bit length of a control byte. Example: Divisor 0x00080010 gives m 18 and n 3; Control with
// 0x02 in that byte and p2 10 gives p1 2, so 18 × 96000 / (3 × 2 × 10) = 28800.
ULONG ComputeDotClock(ULONG Divisor, ULONG Control) {
    const ULONG m = (Divisor & 0xFF) + 2;
    const ULONG nBits = SignificantBits((Divisor >> 16) & 0xFF);
    const ULONG p1 = SignificantBits((Control >> 15) & 0xFF);
    ULONG p2 = ((Control >> 26) & 3) == 2 ? 14 : 10;
    if (((Control >> 24) & 3) == 1)
        p2 /= 2;
    // Any divisor field that yields a zero factor returns 0 below instead of dividing by zero.
    const ULONG reference = ((Control >> 13) & 3) == 3 ? 100000 : 96000;
    if (p1 == 0 || nBits == 0)
        return 0;
    const ULONG n = nBits - 1;
    if (n == 0)
        return 0;
    return m * reference / (n * p1 * p2);
}

NTSTATUS VizizovIoctlPanelTiming(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information) {
    NTSTATUS status = CheckRecord(Irp, sizeof(PanelTimingInfo), sizeof(ULONG));
    if (!NT_SUCCESS(status))
        return status;
    PanelTimingInfo* t = (PanelTimingInfo*)RequestBuffer(Irp);
    *Information = sizeof(PanelTimingInfo);

    // The LVDS register's pipe bit chooses which pipe's timing registers are read below.
    const ULONG lvds = ReadGfxRegister(Fdo, GFX_LVDS);
    const ULONG pipe = (lvds & GFX_LVDS_PIPE_B) ? GFX_PIPE_B : GFX_PIPE_A;

    t->PllControl = (ReadGfxRegister(Fdo, GFX_DPLL) & 0xFFFFFF00u) | (~(lvds >> 19) & 6u);
    t->PllDivisor = ReadGfxRegister(Fdo, GFX_DPLL_DIVISOR);

    const ULONG hTotal = ReadGfxRegister(Fdo, pipe + GFX_HTOTAL);
    const ULONG vTotal = ReadGfxRegister(Fdo, pipe + GFX_VTOTAL);
    // Each field is stored one less than its value, total in the high half and active in the low:
    // 0x051F03FF gives HTotal 1312 and HActive 1024.
    t->HTotal = (USHORT)((hTotal >> 16) + 1);
    t->HActive = (USHORT)((hTotal & 0xFFFF) + 1);
    t->VTotal = (USHORT)((vTotal >> 16) + 1);
    t->VActive = (USHORT)((vTotal & 0xFFFF) + 1);

    const ULONG hSync = ReadGfxRegister(Fdo, pipe + GFX_HSYNC);
    const ULONG vSync = ReadGfxRegister(Fdo, pipe + GFX_VSYNC);
    // Sync registers hold start in the low half and end in the high: 0x04A00448 with HActive 1024
    // gives HOffset 1096 − 1024 + 1 = 73 and width 1184 − 1096 = 88.
    t->HOffset = (USHORT)((hSync & 0xFFFF) - t->HActive + 1);
    t->HSyncWidth = (USHORT)((hSync >> 16) - (hSync & 0xFFFF));
    t->VOffset = (USHORT)((vSync & 0xFFFF) - t->VActive + 1);
    t->VSyncWidth = (USHORT)((vSync >> 16) - (vSync & 0xFFFF));

    // Applied after the offsets, so those stay measured from the timing registers' active size
    // while HActive and VActive report the source image size.
    if (Fdo->UseActiveImageSize) {
        const ULONG source = ReadGfxRegister(Fdo, pipe + GFX_PIPESRC);
        t->HActive = (USHORT)((source >> 16) + 1);
        t->VActive = (USHORT)((source & 0xFFFF) + 1);
    }

    // Outside GFX_PLL_FAMILY the clock is reported as 0, which makes both rates below 0.
    t->PixelClock =
        (Fdo->GfxDeviceId & 0xFF00) == GFX_PLL_FAMILY ? ComputeDotClock(t->PllDivisor, t->PllControl) : 0;
    // A total field of 0xFFFF plus one wraps to 0 in a USHORT; then the rates are not computed and
    // keep whatever the caller's record held.
    if (t->HTotal != 0 && t->VTotal != 0) {
        const ULONGLONG pixelsPerSecond = (ULONGLONG)t->PixelClock * 1000u;
        t->LineRate = (ULONG)(pixelsPerSecond / t->HTotal);
        t->FrameRate = (ULONG)(pixelsPerSecond / ((ULONGLONG)t->HTotal * t->VTotal));
    }

    t->PowerOnDelays = ReadGfxRegister(Fdo, GFX_PP_ON_DELAYS);
    t->PowerOffDelays = ReadGfxRegister(Fdo, GFX_PP_OFF_DELAYS);
    // Only the low five bits of the divisor register are returned.
    t->PowerCycleDelay = ReadGfxRegister(Fdo, GFX_PP_DIVISOR) & 0x1F;
    return STATUS_SUCCESS;
}

NTSTATUS VizizovIoctlBacklight(PVizizovFdoData Fdo, PIRP Irp, PULONG_PTR Information) {
    NTSTATUS status = CheckRecord(Irp, sizeof(BacklightRequest), sizeof(USHORT));
    if (!NT_SUCCESS(status))
        return status;
    BacklightRequest* r = (BacklightRequest*)RequestBuffer(Irp);

    // The PWM read-modify-writes hold the bus mutex across both halves.
    AcquireBusMutex(Fdo);
    status = STATUS_SUCCESS;
    switch (r->SubCommand) {
    case BACKLIGHT_SAVE_AND_DIM:
        // Keeps the period in the high half and sets the duty to 2; the old value is returned and
        // saved for BACKLIGHT_RESTORE.
        Fdo->SavedBacklight = ReadGfxRegister(Fdo, GFX_BLC_PWM_CTL);
        WriteGfxRegister(Fdo, GFX_BLC_PWM_CTL, (Fdo->SavedBacklight & 0xFFFF0000u) + 2);
        r->Value = Fdo->SavedBacklight;
        break;
    case BACKLIGHT_RESTORE:
        // Nothing saved yet leaves the register and the returned Value untouched, still with
        // success.
        if (Fdo->SavedBacklight != 0) {
            WriteGfxRegister(Fdo, GFX_BLC_PWM_CTL, Fdo->SavedBacklight);
            r->Value = Fdo->SavedBacklight;
        }
        break;
    case BACKLIGHT_QUERY_LEVEL: {
        const ULONG pwm = ReadGfxRegister(Fdo, GFX_BLC_PWM_CTL);
        const ULONG period = pwm >> 16;
        // The duty in the low half is scaled to a fraction of 65536: 0x00640032 (period 100, duty
        // 50) gives 0x00320000 / 100 = 32768; a zero period returns the raw duty.
        r->Value = period != 0 ? (ULONG)(pwm << 16) / period : (pwm & 0xFFFF);
        break;
    }
    case BACKLIGHT_SET_LEVEL: {
        const ULONG pwm = ReadGfxRegister(Fdo, GFX_BLC_PWM_CTL);
        // The inverse of the query: Value 32768 with period 100 gives duty (32768 × 100) >> 16 =
        // 50, and the period is kept.
        const ULONG updated = (pwm & 0xFFFF0000u) + (((r->Value & 0xFFFF) * (pwm >> 16)) >> 16);
        WriteGfxRegister(Fdo, GFX_BLC_PWM_CTL, updated);
        r->Value = updated;
        break;
    }
    default:
        status = STATUS_NOT_IMPLEMENTED;
        break;
    }
    ReleaseBusMutex(Fdo);
    // Information is set only on success, so an unknown sub-command returns no record.
    if (NT_SUCCESS(status))
        *Information = sizeof(BacklightRequest);
    return status;
}

NTSTATUS VizizovDispatchIoctl(PVizizovFdoData Fdo, PIRP Irp) {
    ULONG_PTR information = 0;
    NTSTATUS status;
    switch (IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_VIZIZOV_BYTE:
        status = VizizovIoctlByte(Fdo, Irp, &information);
        break;
    case IOCTL_VIZIZOV_BLOCK:
        status = VizizovIoctlBlock(Fdo, Irp, &information);
        break;
    case IOCTL_VIZIZOV_WORD:
        status = VizizovIoctlWord(Fdo, Irp, &information);
        break;
    case IOCTL_VIZIZOV_I2C_BLOCK:
        status = VizizovIoctlI2cBlock(Fdo, Irp, &information);
        break;
    case IOCTL_VIZIZOV_PANEL_TIMING:
        status = VizizovIoctlPanelTiming(Fdo, Irp, &information);
        break;
    case IOCTL_VIZIZOV_BACKLIGHT:
        status = VizizovIoctlBacklight(Fdo, Irp, &information);
        break;
    default:
        status = STATUS_NOT_SUPPORTED;
        break;
    }
    // Any status but STATUS_PENDING completes the IRP here and drops the request count held for
    // it.
    if (status != STATUS_PENDING) {
        Irp->IoStatus.Status = status;
        Irp->IoStatus.Information = information;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        VizizovIoDecrement(Fdo);
    }
    return status;
}
