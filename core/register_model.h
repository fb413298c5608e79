// The DE6718's register model: paged 8-bit registers, the shadow register
// file, the chip's default image, the register-field table, the flush and
// the reset sequences on the control register.
#pragma once

#include <windows.h>

#define PAGE_SELECT_REGISTER 0x03
#define CONTROL_REGISTER_PAGE 4
#define CONTROL_REGISTER 0x52
#define FIRMWARE_WINDOW_PAGE 7
#define FIRMWARE_WINDOW_REGISTER 0x07

#define REGISTER_PAGES 5
#define REGISTERS_PER_PAGE 128
#define REGISTER_FILE_SIZE (REGISTER_PAGES * REGISTERS_PER_PAGE)
#define FIRST_FLUSHED_REGISTER 0x07

// One bit range of one register; register 0xFF marks an unused piece.
struct RegisterPiece {
    UCHAR Register;
    UCHAR Lsb;
    UCHAR Msb;
};

#define FIELD_PIECES 4
#define UNUSED_PIECE_REGISTER 0xFF

// A register field: up to four pieces on one page, most significant first,
// the used pieces last.
struct RegisterField {
    ULONG Id;
    RegisterPiece Pieces[FIELD_PIECES];
    UCHAR Page;
};

#define REGISTER_FIELD_COUNT 165

#define FIELD_INTERLACED 46
#define FIELD_MEMORY_CLOCK 74
#define FIELD_H_DOWNSCALE 97
#define FIELD_H_LINE_WIDTH 98
#define FIELD_CRYSTAL_KHZ 150
#define FIELD_DITHER_OFF 158
#define FIELD_VGA_V_POSITION 161
#define FIELD_VGA_H_POSITION 162

extern const RegisterField RegisterFieldTable[REGISTER_FIELD_COUNT];
extern const UCHAR DefaultRegisterImage[REGISTER_FILE_SIZE];
extern UCHAR ShadowRegisters[REGISTER_FILE_SIZE];
extern UCHAR ShadowPage;

void SetRegisterField(ULONG fieldId, ULONG value);
ULONG GetRegisterField(ULONG fieldId);

// Selects a register page on the chip (through CurrentBusDevice).
void SelectRegisterPage(UCHAR page);

void FlushShadowRegisters(void);
void PulseChipResets(void);
void ReleaseChipReset(void);
void ReleaseFirmwareReset(void);
