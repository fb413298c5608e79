// Power sequences of the chip's three output paths: read-modify-writes of
// single register bits straight on the chip, steered by the live
// "Output_Channel" bits.
#pragma once

#include <windows.h>

// Bits of "Output_Channel".
#define OUTPUT_CHANNEL_PANEL 0x01
#define OUTPUT_CHANNEL_HDMI 0x02
#define OUTPUT_CHANNEL_VGA 0x04

// When a step runs, or when its set mask applies.
enum PathCondition {
    PATH_ALWAYS,
    PATH_AUDIO_TYPE_1,         // "Audio_Type" is 1
    PATH_AUDIO_TYPE_NOT_1,     // "Audio_Type" is not 1
    PATH_PANEL_OFF,            // panel bit clear
    PATH_HDMI_OFF,             // HDMI/DVI bit clear
    PATH_VGA_OFF,              // VGA bit clear
    PATH_HDMI_AND_VGA_OFF,     // neither external output: the panel alone
    PATH_HDMI_OFF_VGA_SENSING, // HDMI/DVI bit clear and "VGA_Enable" not 0
    PATH_PLL_POWER_DOWN,       // "DRI_PD_PLL" not 0
};

// One read-modify-write: the register's value with the clear mask's bits
// cleared, then the set mask's bits set when SetWhen holds.
struct PathStep {
    UCHAR Page;
    UCHAR Register;
    UCHAR Clear;
    UCHAR Set;
    PathCondition RunsWhen;
    PathCondition SetWhen;
};

void SwitchVgaPath(void);
void SwitchHdmiPath(void);
void SwitchLvdsPath(void);
