#include "mode_engine.h"

#include "device_channel.h"
#include "machine_settings.h"
#include "register_model.h"

// One analog trim: a read-modify-write of one register. The register keeps
// the bits of `keep`, takes `set`, and takes the setting shifted into place
// when the setting is at most `largest` (NO_RANGE: always); a setting out of
// range writes the register back as read.
struct TrimStep {
    UCHAR page;
    UCHAR reg;
    UCHAR keep;
    UCHAR set;
    const ULONG* setting;
    UCHAR shift;
    ULONG largest;
};

#define NO_RANGE 0xFFFFFFFFu

// clang-format off
static const TrimStep kTrimSteps[] = {
    // page reg   keep  set   setting           shift largest
    {1, 0x24, 0xFD, 0x00, NULL,             0, NO_RANGE},
    {4, 0x66, 0x1F, 0x00, &REFDLY,          5, NO_RANGE},
    {4, 0x66, 0xE3, 0x00, &FBDLY,           2, NO_RANGE},
    {4, 0x68, 0xF0, 0x00, &TXDRV_IT,        0, NO_RANGE},
    {1, 0x0D, 0x9F, 0x00, &EYE_DRI_PLL_RLF, 5, 3},
    {1, 0x0C, 0x3F, 0x00, &EYE_DRI_PLL_CP,  6, 3},
    {1, 0x0B, 0x1F, 0x00, &EYE_DRI_DRAMP,   5, 7},
    {1, 0x0A, 0xFF, 0x01, NULL,             0, NO_RANGE},
    {1, 0x0A, 0xE1, 0x00, &EYE_DRI_DEMP,    1, 15},
    {1, 0x08, 0x3F, 0x00, &EYE_DACG,        6, 3},
    {1, 0x0F, 0xC7, 0x00, &EYE_RDAC,        3, 7},
    {4, 0x54, 0xF3, 0x00, &EYE_BGTRIM,      2, 3},
};
// clang-format on

static UCHAR TrimmedValue(const TrimStep& step, UCHAR r) {
    if (step.setting == NULL)
        return (UCHAR)((r & step.keep) | step.set);
    const ULONG v = *step.setting;
    if (step.largest != NO_RANGE && v > step.largest)
        return r;
    // Unchecked settings are cut to 8 bits after the shift, so a wide FBDLY
    // or TXDRV_IT also sets the bits above its own.
    return (UCHAR)((r & step.keep) | step.set | ((v << step.shift) & 0xFF));
}

static void ApplyAnalogTrims(void) {
    for (const TrimStep& step : kTrimSteps) {
        SelectRegisterPage(step.page);
        const UCHAR r = GetChipRegister(step.reg);
        WriteChipRegister(CurrentBusDevice, step.reg, TrimmedValue(step, r), NULL);
    }
}

#define SCALER_PAGE 4
#define FIRST_COUNTER_REGISTER 0x2A
#define SCALER_COUNTERS 6
#define RATIO_R1_REGISTER 0x36
#define RATIO_R2_REGISTER 0x39
#define RATIO_R3_REGISTER 0x3C

// A 24-bit ratio register, high byte first.
static void WriteRatio(UCHAR firstRegister, ULONG ratio) {
    for (UCHAR i = 0; i < 3; ++i)
        WriteChipRegister(CurrentBusDevice, (UCHAR)(firstRegister + i), (UCHAR)(ratio >> (16 - 8 * i)), NULL);
}

static ULONG Ratio(ULONG numerator, ULONG denominator) {
    return (ULONG)(((ULONGLONG)numerator << 20) / denominator);
}

int ComputeScalerRatios(void) {
    ULONG c[SCALER_COUNTERS];
    SelectRegisterPage(SCALER_PAGE);
    for (UCHAR k = 0; k < SCALER_COUNTERS; ++k) {
        const ULONG high = GetChipRegister((UCHAR)(FIRST_COUNTER_REGISTER + 2 * k));
        const ULONG low = GetChipRegister((UCHAR)(FIRST_COUNTER_REGISTER + 2 * k + 1));
        c[k] = high * 8 + (low & 7);
    }
    SelectRegisterPage(SCALER_PAGE);

    if (GetRegisterField(FIELD_H_DOWNSCALE) != 0) {
        if (c[5] == 0) {
            ChipError = ERR_RATIO_ZERO;
            return 0;
        }
        WriteRatio(RATIO_R3_REGISTER, Ratio(c[4], c[5]));
    }
    if (c[1] == 0 || c[3] == 0) {
        ChipError = ERR_RATIO_ZERO;
        return 0;
    }
    if (c[0] > c[1]) {
        ChipError = ERR_RATIO_ORDER;
        return 0;
    }
    WriteRatio(RATIO_R1_REGISTER, Ratio(c[0], c[1]));
    WriteRatio(RATIO_R2_REGISTER, Ratio(c[2], c[3]));
    return 1;
}

#define START_REGISTER 0x0A // page 0
#define START_BIT 0x80
#define START_HOLD_BIT 0x10

// The start pulse on page 0 register 0x0A, then the hold bit released.
static void PulseStart(void) {
    SelectRegisterPage(0);
    const UCHAR r = GetChipRegister(START_REGISTER);
    WriteChipRegister(CurrentBusDevice, START_REGISTER, (UCHAR)(r | START_BIT), NULL);
    WriteChipRegister(CurrentBusDevice, START_REGISTER, (UCHAR)(r & ~START_BIT), NULL);
    SelectRegisterPage(0);
    const UCHAR again = GetChipRegister(START_REGISTER);
    WriteChipRegister(CurrentBusDevice, START_REGISTER, (UCHAR)(again & ~START_HOLD_BIT), NULL);
}

int RunModeConfig(ModeConfigBlock& block) {
    PulseChipResets();
    Sleep(1);
    FlushShadowRegisters();
    ApplyAnalogTrims();
    if (!(block.output->outputFlags & (OUTPUT_HDMI_DVI | OUTPUT_VGA)))
        return 1;
    if (!ComputeScalerRatios())
        return 0;
    PulseStart();
    return 1;
}
