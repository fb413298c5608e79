// The machine settings (HKEY_LOCAL_MACHINE\SOFTWARE\Dededero\Razevez): one
// process-wide variable per registry value, named like the value.
#pragma once

#include <windows.h>

// Non-zero: the chip's PLL power-down bit (page 1 register 0x16 bit 3) is set
// by the reset pulses.
extern ULONG DRI_PD_PLL;
