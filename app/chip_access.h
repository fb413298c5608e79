// Register access on a page of the chip for the dialog's handlers: the page
// is selected first, a failed read gives 0xFF.
#pragma once

#include "device_channel.h"
#include "register_model.h"

// Writes a register of the page selected last: nothing while no device is
// open, and, as everywhere in the program, the result is not looked at.
inline void WriteSelectedRegister(UCHAR reg, UCHAR value) {
    if (CurrentBusDevice != NULL)
        WriteChipRegister(CurrentBusDevice, reg, value, NULL);
}

inline UCHAR ReadPageRegister(UCHAR page, UCHAR reg) {
    SelectRegisterPage(page);
    return GetChipRegister(reg);
}

inline void WritePageRegister(UCHAR page, UCHAR reg, UCHAR value) {
    SelectRegisterPage(page);
    WriteSelectedRegister(reg, value);
}

// One read-modify-write of a register on a page: the page is selected once.
inline void ModifyPageRegister(UCHAR page, UCHAR reg, UCHAR clear, UCHAR set) {
    SelectRegisterPage(page);
    const UCHAR value = GetChipRegister(reg);
    WriteSelectedRegister(reg, (UCHAR)((value & ~clear) | set));
}

// The hot-plug query and the VGA load sense.
#define DDC_HOTPLUG_QUERY 0x46
#define EDID_HOTPLUG_STATE_REGISTER 0x26
#define LOAD_SENSE_REGISTER 0x74
#define LOAD_SENSE_PULSE 0x02
#define LOAD_SENSE_RESULT_REGISTER 0x7C
