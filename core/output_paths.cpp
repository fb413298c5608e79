/*
 * Powers each of the chip's three output paths up or down by running a fixed table of register
 * steps. A Switch function looks at one bit of the live Output_Channel: when it is set, the path's
 * power-up table runs, and when it is clear, its power-down table runs. RunPathSteps walks the
 * chosen table from top to bottom. Each step selects its page, reads the register from the chip,
 * clears and sets bits, and writes the byte back. The conditions read Output_Channel, Audio_Type,
 * VGA_Enable and DRI_PD_PLL afresh at each step, so the other outputs' bits decide which shared
 * register bits a power-down leaves alone.
 */
#include "output_paths.h"

#include "device_channel.h"
#include "machine_settings.h"
#include "mode_records.h"
#include "register_model.h"

// The step types are this file's own: the path fields have a condition
// type of the same name.
namespace {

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

// One read-modify-write on the chip: the register's value with the clear
// mask's bits cleared, then the set mask's bits set when SetWhen holds.
struct PathStep {
    UCHAR Page;
    UCHAR Register;
    UCHAR Clear;
    UCHAR Set;
    // Gates the whole step: when it fails, nothing is read or written.
    PathCondition RunsWhen;
    // Gates only the set mask; the clear mask applies whenever the step runs. In LvdsPowerUp's
    // second row, a register at 0x15 becomes 0x05 while HDMI/DVI or VGA is on, and 0x85 when
    // neither is.
    PathCondition SetWhen;
};

} // namespace

// Expands to the array and its element count as two arguments; it needs a real array, since on a
// pointer sizeof would give the pointer's size.
#define STEPS(table) table, sizeof(table) / sizeof((table)[0])

// clang-format off
static const PathStep HdmiPowerUp[] = {
    // page reg   clear set   runs when              set applies when
    {4, 0x52, 0x10, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x0A, 0x20, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x40, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x08, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x10, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {1, 0x11, 0x80, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x02, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {4, 0x54, 0x10, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x04, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x04, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {1, 0x0E, 0x80, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x40, 0x01, PATH_AUDIO_TYPE_1,     PATH_ALWAYS},
    {0, 0x07, 0x01, 0x40, PATH_AUDIO_TYPE_NOT_1, PATH_ALWAYS},
    {1, 0x16, 0x08, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {1, 0x16, 0x01, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x08, 0xF0, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x08, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x00, 0x10, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x01, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
};

// The steps gated on PATH_VGA_OFF set bits that VgaPowerUp also clears, so they stay as they are
// while VGA is still on. The step on bit 0x08 of page-1 register 0x16 likewise waits for the panel
// to be off, since LvdsPowerUp drives that bit too.
static const PathStep HdmiPowerDown[] = {
    {0, 0x0A, 0x00, 0x20, PATH_VGA_OFF,          PATH_ALWAYS},
    {0, 0x09, 0x00, 0x40, PATH_VGA_OFF,          PATH_ALWAYS},
    {0, 0x09, 0x00, 0x08, PATH_VGA_OFF,          PATH_ALWAYS},
    {0, 0x09, 0x00, 0x10, PATH_VGA_OFF,          PATH_ALWAYS},
    {0, 0x07, 0x00, 0x04, PATH_VGA_OFF,          PATH_ALWAYS},
    {1, 0x11, 0x00, 0x80, PATH_VGA_OFF,          PATH_ALWAYS},
    {0, 0x07, 0x00, 0x02, PATH_VGA_OFF,          PATH_ALWAYS},
    {4, 0x54, 0x00, 0x10, PATH_VGA_OFF,          PATH_ALWAYS},
    {0, 0x09, 0x00, 0x04, PATH_VGA_OFF,          PATH_ALWAYS},
    {0, 0x07, 0x00, 0x41, PATH_ALWAYS,           PATH_ALWAYS},
    {1, 0x16, 0x00, 0x08, PATH_PANEL_OFF,        PATH_ALWAYS},
    {1, 0x16, 0x00, 0x01, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x08, 0x00, 0xF0, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x00, 0x08, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x00, 0x10, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x00, 0x01, PATH_ALWAYS,           PATH_ALWAYS},
};

// Each step only clears bits. VgaPowerDown sets them back, but only its first step runs while
// HDMI/DVI is on.
static const PathStep VgaPowerUp[] = {
    {1, 0x11, 0x80, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x0A, 0x20, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x40, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x08, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x10, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x06, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {4, 0x54, 0x10, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x08, 0x0E, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x09, 0x04, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
};

// The first step always sets bits 0x0E of page-0 register 0x08. The rest set bits that HdmiPowerUp
// also clears and run only while HDMI/DVI is off. The last one clears bit 0x01 of page-1 register
// 0x08, and only when VGA_Enable is non-zero as well.
static const PathStep VgaPowerDown[] = {
    {0, 0x08, 0x00, 0x0E, PATH_ALWAYS,               PATH_ALWAYS},
    {1, 0x11, 0x00, 0x80, PATH_HDMI_OFF,             PATH_ALWAYS},
    {0, 0x07, 0x00, 0x02, PATH_HDMI_OFF,             PATH_ALWAYS},
    {4, 0x54, 0x00, 0x10, PATH_HDMI_OFF,             PATH_ALWAYS},
    {0, 0x0A, 0x00, 0x20, PATH_HDMI_OFF,             PATH_ALWAYS},
    {0, 0x09, 0x00, 0x40, PATH_HDMI_OFF,             PATH_ALWAYS},
    {0, 0x09, 0x00, 0x08, PATH_HDMI_OFF,             PATH_ALWAYS},
    {0, 0x09, 0x00, 0x10, PATH_HDMI_OFF,             PATH_ALWAYS},
    {0, 0x07, 0x00, 0x04, PATH_HDMI_OFF,             PATH_ALWAYS},
    {0, 0x09, 0x00, 0x04, PATH_HDMI_OFF,             PATH_ALWAYS},
    {1, 0x08, 0x01, 0x00, PATH_HDMI_OFF_VGA_SENSING, PATH_ALWAYS},
};

// Because a step clears before it sets, the last row makes bit 0x08 of page-1 register 0x16 follow
// DRI_PD_PLL: the bit is cleared and then set again only when DRI_PD_PLL is non-zero. The steps
// gated on PATH_HDMI_AND_VGA_OFF set bits that HdmiPowerUp or VgaPowerUp clears, so they are
// skipped while either external output is on.
static const PathStep LvdsPowerUp[] = {
    {1, 0x1A, 0x10, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {1, 0x11, 0x10, 0x80, PATH_ALWAYS,           PATH_HDMI_AND_VGA_OFF},
    {4, 0x66, 0x02, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {4, 0x64, 0x01, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {4, 0x63, 0xFC, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x0A, 0x08, 0x00, PATH_ALWAYS,           PATH_ALWAYS},
    {0, 0x07, 0x00, 0x02, PATH_HDMI_AND_VGA_OFF, PATH_ALWAYS},
    {4, 0x54, 0x00, 0x10, PATH_HDMI_AND_VGA_OFF, PATH_ALWAYS},
    {1, 0x16, 0x08, 0x08, PATH_HDMI_AND_VGA_OFF, PATH_PLL_POWER_DOWN},
};

// Registers 0x63 and 0x64 on page 4 are set only when neither external output is on; the other
// steps run regardless and set back every bit LvdsPowerUp clears.
static const PathStep LvdsPowerDown[] = {
    {0, 0x0A, 0x00, 0x08, PATH_ALWAYS,           PATH_ALWAYS},
    {4, 0x63, 0x00, 0xFC, PATH_HDMI_AND_VGA_OFF, PATH_ALWAYS},
    {4, 0x64, 0x00, 0x01, PATH_HDMI_AND_VGA_OFF, PATH_ALWAYS},
    {4, 0x66, 0x00, 0x02, PATH_ALWAYS,           PATH_ALWAYS},
    {1, 0x11, 0x00, 0x10, PATH_ALWAYS,           PATH_ALWAYS},
    {1, 0x1A, 0x00, 0x10, PATH_ALWAYS,           PATH_ALWAYS},
};
// clang-format on

// Read when each step is looked at: "Output_Channel" and the settings are live.
static BOOL PathConditionHolds(PathCondition condition) {
    switch (condition) {
    case PATH_ALWAYS:
        return TRUE;
    case PATH_AUDIO_TYPE_1:
        return Audio_Type == 1;
    case PATH_AUDIO_TYPE_NOT_1:
        return Audio_Type != 1;
    case PATH_PANEL_OFF:
        return (Output_Channel & OUTPUT_PANEL) == 0;
    case PATH_HDMI_OFF:
        return (Output_Channel & OUTPUT_HDMI_DVI) == 0;
    case PATH_VGA_OFF:
        return (Output_Channel & OUTPUT_VGA) == 0;
    case PATH_HDMI_AND_VGA_OFF:
        return (Output_Channel & (OUTPUT_HDMI_DVI | OUTPUT_VGA)) == 0;
    case PATH_HDMI_OFF_VGA_SENSING:
        return (Output_Channel & OUTPUT_HDMI_DVI) == 0 && VGA_Enable != 0;
    case PATH_PLL_POWER_DOWN:
        return DRI_PD_PLL != 0;
    }
    // Reached only for a value outside the enumeration, which then never holds.
    return FALSE;
}

// Does nothing without CurrentBusDevice. Steps run strictly in table order, and each one reads the
// chip afresh, so a later step on the same register sees the byte an earlier step wrote.
static void RunPathSteps(const PathStep* steps, size_t count) {
    if (CurrentBusDevice == NULL)
        return;
    for (size_t i = 0; i < count; ++i) {
        const PathStep& step = steps[i];
        if (!PathConditionHolds(step.RunsWhen))
            continue;
        // Register numbers are page-relative, so the page is selected before every step, even when
        // it equals the last one.
        SelectRegisterPage(step.Page);
        LONG error = 0;
        UCHAR value = ReadChipRegister(CurrentBusDevice, step.Register, &error);
        // A failed read is taken as 0xFF, so the step still writes, and every bit outside the
        // clear mask ends up set.
        if (error != 0)
            value = 0xFF;
        // Clearing comes first, then setting, so a bit that is in both masks ends up set whenever
        // SetWhen holds.
        value = (UCHAR)(value & ~step.Clear);
        if (PathConditionHolds(step.SetWhen))
            value = (UCHAR)(value | step.Set);
        WriteChipRegister(CurrentBusDevice, step.Register, value, NULL);
    }
}

// Only channelBit chooses the table; the other Output_Channel bits act through the step
// conditions.
static void SwitchPath(ULONG channelBit, const PathStep* up, size_t upCount, const PathStep* down,
                       size_t downCount) {
    if (Output_Channel & channelBit)
        RunPathSteps(up, upCount);
    else
        RunPathSteps(down, downCount);
}

// Each of these three runs one table per call; another path is affected only through the shared
// bits its steps write.
void SwitchVgaPath(void) {
    SwitchPath(OUTPUT_VGA, STEPS(VgaPowerUp), STEPS(VgaPowerDown));
}

void SwitchHdmiPath(void) {
    SwitchPath(OUTPUT_HDMI_DVI, STEPS(HdmiPowerUp), STEPS(HdmiPowerDown));
}

void SwitchLvdsPath(void) {
    SwitchPath(OUTPUT_PANEL, STEPS(LvdsPowerUp), STEPS(LvdsPowerDown));
}
