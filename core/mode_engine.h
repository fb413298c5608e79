// The mode-set engine: validation, the six field setters that fill the
// shadow register file, the run that sends it to the chip, and the
// configuration entry that does all of it for the main dialog. Every step
// returns 1 for success or 0 with ChipError set.
#pragma once

#include "mode_records.h"

int ValidateModeConfig(ModeConfigBlock& block);

int SetInputTimingFields(const InputTiming& input);
int SetOutputConfigFields(OutputConfig& output);
int SetOptionFields(const ModeOptions& options);
int SetClockFields(ModeConfigBlock& block);
int SetScalerFields(ModeConfigBlock& block);
int SetOutputPathFields(ModeConfigBlock& block);

BOOL EncodeDividerCode(UCHAR divider, UCHAR& code);
BOOL EncodeRatioCode(UCHAR ratio, UCHAR& code);

int RunModeConfig(ModeConfigBlock& block);
int ComputeScalerRatios(void);

// The values the configuration entry puts into the options record.
void FillModeOptions(ModeOptions& options);

// Everything the main dialog's ApplyDeviceConfig does, over its four
// records: fill them, validate (twice), run the setters and the run. Returns
// 1 when the run completed (ChipError may still hold the code of a
// validation that failed but let the mode set go on), 0 when the mode set
// stopped, with ChipError set.
int ApplyModeSet(InputTiming& input, OutputConfig& output, ModeOptions& options, ModeConfigBlock& block);
