// Power sequences of the chip's three output paths: read-modify-writes of
// single register bits straight on the chip, steered by the live
// "Output_Channel" bits.
#pragma once

#include <windows.h>

// Bits of "Output_Channel" (the same definitions as the mode-set records').
#define OUTPUT_PANEL 0x01
#define OUTPUT_HDMI_DVI 0x02
#define OUTPUT_VGA 0x04

void SwitchVgaPath(void);
void SwitchHdmiPath(void);
void SwitchLvdsPath(void);
