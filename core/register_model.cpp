/*
 * Keeps a shadow copy of the chip's paged registers and moves it onto the chip. Fields read and
 * write bit ranges of the shadow only, through RegisterFieldTable. FlushShadowRegisters then
 * copies pages 0, 1, 3 and 4 to the chip page by page, and the reset functions drive the control
 * register on page 4 directly. Each chip sequence here writes PAGE_SELECT_REGISTER first, so its
 * later writes land on that page.
 */
#include "register_model.h"

#include "device_channel.h"
#include "machine_settings.h"

#include <string.h>

UCHAR ShadowPage = 0;

static ULONG PieceWidth(const RegisterPiece& piece) {
    return (ULONG)(piece.Msb - piece.Lsb + 1);
}

// Width 32 is handled apart because shifting 1u by 32 would be undefined; width 3 gives 0x7.
static ULONG PieceMask(ULONG width) {
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

// Pieces are filled from the last to the first, each taking the lowest remaining bits of value.
// For a field made of register A bits 3..0, then register B bits 7..0, the value 0x5AB puts 0xAB
// in B and 0x5 in A's low four bits.
void SetRegisterField(ULONG fieldId, ULONG value) {
    // Id 0 and ids past the table are ignored.
    if (fieldId == 0 || fieldId >= REGISTER_FIELD_COUNT)
        return;
    const RegisterField& field = RegisterFieldTable[fieldId];
    const UCHAR savedPage = ShadowPage;
    ShadowPage = field.Page;
    for (int i = FIELD_PIECES - 1; i >= 0; --i) {
        const RegisterPiece& piece = field.Pieces[i];
        if (piece.Register == UNUSED_PIECE_REGISTER)
            continue;
        const ULONG width = PieceWidth(piece);
        const ULONG mask = PieceMask(width);
        // Only the shadow changes; nothing reaches the chip until a flush.
        UCHAR& shadow = ShadowRegisters[ShadowPage * REGISTERS_PER_PAGE + piece.Register];
        shadow = (UCHAR)((shadow & ~(mask << piece.Lsb)) | ((value & mask) << piece.Lsb));
        value = width >= 32 ? 0 : value >> width;
    }
    ShadowPage = savedPage;
}

ULONG GetRegisterField(ULONG fieldId) {
    if (fieldId == 0 || fieldId >= REGISTER_FIELD_COUNT)
        return 0;
    const RegisterField& field = RegisterFieldTable[fieldId];
    const UCHAR savedPage = ShadowPage;
    ShadowPage = field.Page;
    ULONG result = 0;
    for (int i = 0; i < FIELD_PIECES; ++i) {
        const RegisterPiece& piece = field.Pieces[i];
        if (piece.Register == UNUSED_PIECE_REGISTER)
            continue;
        const ULONG width = PieceWidth(piece);
        const ULONG bits =
            ((ULONG)ShadowRegisters[ShadowPage * REGISTERS_PER_PAGE + piece.Register] >> piece.Lsb) &
            PieceMask(width);
        // Reading goes from the first piece to the last, shifting earlier pieces up, which is the
        // inverse of SetRegisterField's order.
        result = (width >= 32 ? 0 : result << width) | bits;
    }
    ShadowPage = savedPage;
    return result;
}

void SelectRegisterPage(UCHAR page) {
    WriteChipRegister(CurrentBusDevice, PAGE_SELECT_REGISTER, page, NULL);
}

// What the flushes have written to the chip. The chip keeps its registers
// across the reset pulses, so a register that an earlier flush moved away
// from its default must be written again when the shadow returns to the
// default; otherwise the chip would run a mix of the old and the new mode.
static UCHAR FlushedRegisters[REGISTER_FILE_SIZE];
static bool FlushedRegistersKnown = false;

void FlushShadowRegisters(void) {
    static const UCHAR kFlushedPages[] = {0, 1, 3, 4};
    // Before the first flush, the chip is taken to hold its default image.
    if (!FlushedRegistersKnown) {
        memcpy(FlushedRegisters, DefaultRegisterImage, sizeof FlushedRegisters);
        FlushedRegistersKnown = true;
    }
    for (UCHAR page : kFlushedPages) {
        SelectRegisterPage(page);
        // Registers below FIRST_FLUSHED_REGISTER, the page select among them, are not written by
        // the flush.
        for (UCHAR reg = FIRST_FLUSHED_REGISTER; reg < REGISTERS_PER_PAGE; ++reg) {
            // The control register is skipped here; the reset functions below write it.
            if (page == CONTROL_REGISTER_PAGE && reg == CONTROL_REGISTER)
                continue;
            const int index = page * REGISTERS_PER_PAGE + reg;
            const UCHAR value = ShadowRegisters[index];
            // A register is written when the shadow differs from the default, so non-default
            // values go out on every flush. It is also written when the shadow differs from what
            // was last flushed: with a default of 0x00, an earlier flush of 0x10 and a shadow back
            // at 0x00, the register is written again.
            if (value != DefaultRegisterImage[index] || value != FlushedRegisters[index]) {
                WriteChipRegister(CurrentBusDevice, reg, value, NULL);
                FlushedRegisters[index] = value;
            }
        }
    }
}

// The reset pulses on page 4, in order, without pauses.
struct RegisterWrite {
    UCHAR Register;
    UCHAR Value;
};

static const RegisterWrite kResetPulses[] = {
    {CONTROL_REGISTER, 0x2B}, {0x5A, 0x06}, {0x5A, 0x04}, {0x5A, 0x06}, {CONTROL_REGISTER, 0x29},
    {CONTROL_REGISTER, 0x2B}, {0x5A, 0x04},
};

#define PLL_POWER_DOWN_REGISTER 0x16 // page 1
#define PLL_POWER_DOWN_BIT 0x08

void PulseChipResets(void) {
    SelectRegisterPage(CONTROL_REGISTER_PAGE);
    for (const RegisterWrite& step : kResetPulses)
        WriteChipRegister(CurrentBusDevice, step.Register, step.Value, NULL);

    // After the pulses, the PLL power-down bit follows DRI_PD_PLL: it is set when DRI_PD_PLL is
    // non-zero and cleared otherwise, with the register's other bits kept.
    SelectRegisterPage(1);
    const UCHAR r = GetChipRegister(PLL_POWER_DOWN_REGISTER);
    const UCHAR value = DRI_PD_PLL ? (UCHAR)(r | PLL_POWER_DOWN_BIT) : (UCHAR)(r & ~PLL_POWER_DOWN_BIT);
    WriteChipRegister(CurrentBusDevice, PLL_POWER_DOWN_REGISTER, value, NULL);
}

#define CONTROL_RELEASED 0x2F

static void ReleaseControlBit(UCHAR bit) {
    SelectRegisterPage(CONTROL_REGISTER_PAGE);
    const UCHAR r = GetChipRegister(CONTROL_REGISTER);
    WriteChipRegister(CurrentBusDevice, CONTROL_REGISTER, (UCHAR)(r & ~bit), NULL);
    // The bit is low for one write, then the register is rewritten as CONTROL_RELEASED whatever
    // its earlier value was.
    WriteChipRegister(CurrentBusDevice, CONTROL_REGISTER, CONTROL_RELEASED, NULL);
}

void ReleaseChipReset(void) {
    ReleaseControlBit(0x01);
}

void ReleaseFirmwareReset(void) {
    ReleaseControlBit(0x04);
}
