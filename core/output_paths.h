// Power sequences of the chip's three output paths: read-modify-writes of
// single register bits straight on the chip, steered by the live
// "Output_Channel" bits.
#pragma once

#include <windows.h>

#include "mode_records.h" // the output bits OUTPUT_PANEL, OUTPUT_HDMI_DVI, OUTPUT_VGA

void SwitchVgaPath(void);
void SwitchHdmiPath(void);
void SwitchLvdsPath(void);
