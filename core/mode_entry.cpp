#include "mode_engine.h"

#include "machine_settings.h"

#define MEMORY_CLOCK_KHZ 166000
#define H_RATIO_LIMIT_PCT 130

void FillModeOptions(ModeOptions& options) {
    options.memoryClockKHz = MEMORY_CLOCK_KHZ;
    options.ratioMode = 1;
    options.memMode1 = 0;
    options.memMode2 = 0;
    options.trueCom = 0;
    options.optionA = 0;
    options.optionB = 1;
    options.ditherEnable = (UCHAR)Dithering_Enable;
    options.hRatioLimitPct = H_RATIO_LIMIT_PCT;
    options.bandwidthFallback = 0;
}

// The setters in their order; the chain stops at the first that fails.
static int RunFieldSetters(ModeConfigBlock& block) {
    return SetInputTimingFields(*block.input) && SetOutputConfigFields(*block.output) &&
           SetOptionFields(*block.options) && SetClockFields(block) && SetScalerFields(block) &&
           SetOutputPathFields(block);
}

int ApplyModeSet(InputTiming& input, OutputConfig& output, ModeOptions& options, ModeConfigBlock& block) {
    FillInputTiming(input);
    FillOutputConfig(output);
    FillModeOptions(options);
    block.input = &input;
    block.output = &output;
    block.options = &options;

    // A failed validation is tried once more. Then only a rotation the
    // frame memory cannot hold and a record without a timing stop the mode
    // set; on any other code the setters work on the shadow as the last
    // successful validation left it.
    if (!ValidateModeConfig(block) && !ValidateModeConfig(block)) {
        if (ChipError == ERR_ROTATION_HEIGHT) {
            output.rotation = 0;
            return 0;
        }
        if (ChipError == ERR_ZERO_TIMING)
            return 0;
        if (ChipError == ERR_BANDWIDTH_OVERFLOW)
            OutputDebugStringW(L"Bandwidth Overflow");
    }

    if (!RunFieldSetters(block))
        return 0;
    return RunModeConfig(block);
}
