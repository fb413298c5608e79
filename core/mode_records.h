// The mode-set engine's records: the panel side (InputTiming), the output
// side (OutputConfig), the options (ModeOptions) and the block that joins
// them, with the engine's last error code.
#pragma once

#include <windows.h>

// Output-channel bits of "Output_Channel" and OutputConfig::outputFlags.
#define OUTPUT_PANEL 0x01
#define OUTPUT_HDMI_DVI 0x02
#define OUTPUT_VGA 0x04

// With both external outputs on, the mode set runs the HDMI/DVI row: the VGA
// picture (its row, scaling and position) runs only without HDMI/DVI.
inline BOOL VgaPictureRuns(ULONG outputs) {
    return (outputs & OUTPUT_VGA) != 0 && (outputs & OUTPUT_HDMI_DVI) == 0;
}

struct InputTiming {
    USHORT hTotal;
    USHORT hActive; // rounded down to even by ValidateModeConfig
    USHORT hSyncOffset;
    USHORT hSyncWidth;
    USHORT vTotal;
    USHORT vActive; // rounded down to even by ValidateModeConfig
    USHORT vSyncOffset;
    USHORT vSyncWidth;
    USHORT refreshHz;
    ULONG pixelClockKHz;
    UCHAR lvdsPixelFormat;
    UCHAR hSyncPolarity; // 1 = active high
    UCHAR vSyncPolarity; // 1 = active high
    UCHAR syncOption;
    UCHAR inputModeBits;
    UCHAR inputModeFlag;
    UCHAR audioType;
    UCHAR inputExtraA;
    UCHAR inputExtraB;
    UCHAR inputExtraC;
};

struct OutputConfig {
    ULONG outputFlags; // OUTPUT_PANEL, OUTPUT_HDMI_DVI, OUTPUT_VGA
    ULONG lvdsLaneMap; // one nibble per output lane, lane 0 lowest
    ULONG lvdsOptionBits;
    ULONG lvdsPixelFormat;
    UCHAR hdmiMode; // 1: HDMI (the row has a video code), 0: DVI or PC timing
    UCHAR vic;      // CEA-861 video identification code
    UCHAR aspect;   // 1 = 4:3, 2 = 16:9, 0 = PC
    UCHAR hdmiOptionBits;
    UCHAR hdmiOptionFlag;
    UCHAR wideFlagA;
    UCHAR wideFlagB;
    USHORT hTotal;
    USHORT hActive;
    USHORT hSyncOffset;
    USHORT hSyncWidth;
    USHORT vTotal;
    USHORT vActive;
    USHORT vSyncOffset;
    USHORT vSyncWidth;
    USHORT refreshHz;
    ULONG pixelClockKHz;
    UCHAR hScaleDownPct; // 0 = no shrink
    UCHAR vScaleDownPct;
    UCHAR rotation; // 0, 1, 2, 3 = 0, 90, 180, 270 degrees
    UCHAR flipA;
    UCHAR flipB;
};

struct ModeOptions {
    ULONG memoryClockKHz;
    UCHAR ratioMode; // 1: the output PLL ratio goes to field 81, else to field 82
    UCHAR memMode1;
    UCHAR memMode2;
    UCHAR trueCom;
    UCHAR optionA;
    UCHAR optionB;
    UCHAR ditherEnable;
    UCHAR hRatioLimitPct;
    UCHAR bandwidthFallback; // set by ValidateModeConfig
};

struct ModeConfigBlock {
    ULONG chipId; // page 4 register 0x50 as ValidateModeConfig read it
    InputTiming* input;
    OutputConfig* output;
    ModeOptions* options;
};

// The engine's last error; 0 after a successful validation.
extern LONG ChipError;

#define ERR_BANDWIDTH_OVERFLOW 103
#define ERR_FRAME_RATE_LIMIT 104
#define ERR_CHIP_ID 105
#define ERR_MEM_MODE2 106
#define ERR_TRUE_COM 107
#define ERR_ROTATION_HEIGHT 108
#define ERR_FLIP_HEIGHT 109
#define ERR_ZERO_TIMING 110
#define ERR_ASPECT_MISMATCH 201
#define ERR_INPUT_DIVIDER 204
#define ERR_MEMORY_PLL 205
#define ERR_OUTPUT_PLL 206
#define ERR_OUTPUT_CLOCK_RANGE 210
#define ERR_RATIO_ZERO 301
#define ERR_RATIO_ORDER 302

// Fill a record from PanelTiming, the mode tables and the settings; they
// touch nothing but the record.
void FillInputTiming(InputTiming& record);
void FillOutputConfig(OutputConfig& record);
