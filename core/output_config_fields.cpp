/*
 * Turns an OutputConfig into register fields of the shadow image: the VGA position, the output
 * timing and shrink, the panel lanes, the output paths and, for HDMI/DVI, the format fields.
 * SetOutputConfigFields runs these steps in a fixed order. SelectPaths reads the wide flags before
 * SetHdmiFormat rewrites them in the record, so the HDMI/DVI-only path fields 52 and 53 get the
 * flags as FillOutputConfig left them. When the video code and the aspect disagree, the run stops
 * with ERR_ASPECT_MISMATCH, and the fields set before that point stay written. On success it
 * writes the page 1 output control byte straight into the shadow.
 */
#include "mode_engine.h"

#include "field_rules.h"
#include "machine_settings.h"
#include "mode_geometry.h"

#define WIDE_LINE_PIXELS 720
#define DOUBLE_WIDTH_SD_PIXELS 1440 // 720-pixel formats sent with doubled pixels
#define ASPECT_4_3 1
#define ASPECT_16_9 2

using OutputRule = FieldRule<OutputConfig>;

// Each entry pairs a field number with the record value that ApplyFieldRules writes to it.
static const OutputRule kOutputTimingRules[] = {
    {31, [](const OutputConfig& o) -> ULONG { return o.hTotal; }},
    {33, [](const OutputConfig& o) -> ULONG { return o.hActive; }},
    {35, [](const OutputConfig& o) -> ULONG { return o.hSyncOffset; }},
    {37, [](const OutputConfig& o) -> ULONG { return o.hSyncWidth; }},
    {32, [](const OutputConfig& o) -> ULONG { return o.vTotal; }},
    {34, [](const OutputConfig& o) -> ULONG { return o.vActive; }},
    {36, [](const OutputConfig& o) -> ULONG { return o.vSyncOffset; }},
    {38, [](const OutputConfig& o) -> ULONG { return o.vSyncWidth; }},
    {66, [](const OutputConfig& o) -> ULONG { return o.pixelClockKHz; }},
    {94, [](const OutputConfig& o) -> ULONG { return o.rotation; }},
    {95, [](const OutputConfig& o) -> ULONG { return o.flipA; }},
    {96, [](const OutputConfig& o) -> ULONG { return o.flipB; }},
};

// One nibble of the lane map per output lane, one bit per option.
static const UCHAR kLaneFields[] = {19, 20, 21, 22, 23};
static const UCHAR kLaneOptionFields[] = {26, 27, 28, 29, 30};

// Path selection by the outputs on. A value of PATH_KEEP leaves the
// default image; PATH_WIDE_A/B take the wide flags as the record brings them.
#define PATH_KEEP (-1)
#define PATH_WIDE_A (-2)
#define PATH_WIDE_B (-3)

struct PathSelection {
    BOOL vga;
    BOOL hdmiDvi;
    SHORT values[6];
};

// Positions match PathSelection::values, so values[i] goes to field kPathFields[i].
static const UCHAR kPathFields[6] = {42, 43, 44, 52, 53, 54};

// There is one row for each combination of VGA and HDMI/DVI. With neither output on, no row
// matches and every path field keeps its value.
static const PathSelection kPathSelections[] = {
    {TRUE, FALSE, {1, 1, 0, PATH_KEEP, PATH_KEEP, PATH_KEEP}},
    {TRUE, TRUE, {1, 0, 0, 0, 1, 1}},
    {FALSE, TRUE, {PATH_KEEP, PATH_KEEP, PATH_KEEP, PATH_WIDE_A, PATH_WIDE_B, 0}},
};

// Video codes whose format has the other picture aspect.
struct AspectConflict {
    UCHAR vic;
    UCHAR wrongAspect;
};

// Aspect 0 (PC) appears in no entry, so a PC record never conflicts.
static const AspectConflict kAspectConflicts[] = {
    {1, ASPECT_16_9}, {2, ASPECT_16_9}, {17, ASPECT_16_9}, {4, ASPECT_4_3},
    {5, ASPECT_4_3},  {16, ASPECT_4_3}, {19, ASPECT_4_3},  {20, ASPECT_4_3},
    {31, ASPECT_4_3}, {32, ASPECT_4_3}, {33, ASPECT_4_3},  {34, ASPECT_4_3},
};

static BOOL AspectConflicts(UCHAR vic, UCHAR aspect) {
    for (const AspectConflict& conflict : kAspectConflicts)
        if (conflict.vic == vic && conflict.wrongAspect == aspect)
            return TRUE;
    return FALSE;
}

// With neither external output on, the position fields are left alone.
static void SetVgaPosition(const OutputConfig& output) {
    if (VgaPictureRuns(output.outputFlags)) {
        SetRegisterField(FIELD_VGA_V_POSITION, V_Position);
        SetRegisterField(FIELD_VGA_H_POSITION, H_Position);
    } else if (output.outputFlags & OUTPUT_HDMI_DVI) {
        SetRegisterField(FIELD_VGA_V_POSITION, VGA_POSITION_CENTRE);
        SetRegisterField(FIELD_VGA_H_POSITION, VGA_POSITION_CENTRE);
    }
}

static void SetOutputTiming(const OutputConfig& output) {
    ApplyFieldRules(kOutputTimingRules, output);
    // Field 59 is set here and never cleared, so with no shrink it keeps what the shadow already
    // holds.
    if (output.hScaleDownPct != 0 || output.vScaleDownPct != 0) {
        SetRegisterField(59, 1);
        SetRegisterField(60, ScaledSize(output.hActive, output.hScaleDownPct));
        SetRegisterField(61, ScaledSize(output.vActive, output.vScaleDownPct));
    }
}

static void SetPanelLanes(const OutputConfig& output) {
    // sizeof counts elements because the arrays hold UCHARs. With the map 0x43210, lane 0 gets 0
    // and lane 4 gets 4, and nibbles above the fifth are ignored.
    for (ULONG lane = 0; lane < sizeof kLaneFields; ++lane)
        SetRegisterField(kLaneFields[lane], (output.lvdsLaneMap >> (4 * lane)) & 0xF);
    for (ULONG bit = 0; bit < sizeof kLaneOptionFields; ++bit)
        SetRegisterField(kLaneOptionFields[bit], (output.lvdsOptionBits >> bit) & 1);
    SetPixelFormatFields(output.lvdsPixelFormat);
}

static void SelectPaths(const OutputConfig& output) {
    const BOOL vga = (output.outputFlags & OUTPUT_VGA) != 0;
    const BOOL hdmiDvi = (output.outputFlags & OUTPUT_HDMI_DVI) != 0;
    for (const PathSelection& row : kPathSelections) {
        if (row.vga != vga || row.hdmiDvi != hdmiDvi)
            continue;
        for (ULONG i = 0; i < sizeof kPathFields; ++i) {
            const SHORT value = row.values[i];
            if (value == PATH_KEEP)
                continue;
            if (value == PATH_WIDE_A)
                SetRegisterField(kPathFields[i], output.wideFlagA != 0);
            else if (value == PATH_WIDE_B)
                SetRegisterField(kPathFields[i], output.wideFlagB != 0);
            else
                SetRegisterField(kPathFields[i], (ULONG)value);
        }
    }
}

// The HDMI/DVI format fields; 0 when the code and the aspect disagree.
static int SetHdmiFormat(OutputConfig& output) {
    SetRegisterField(45, output.hdmiMode != 0);
    SetRegisterField(58, 1);
    SetRegisterField(47, output.hdmiOptionFlag);
    SetRegisterField(48, output.hdmiOptionBits);
    SetRegisterField(49, 1);

    // Example: an hActive of 1280 is wide. An hActive of 720 is not, and neither is 1440, a
    // 720-pixel format sent with doubled pixels. The record's flags are overwritten here.
    const BOOL wide = output.hActive > WIDE_LINE_PIXELS && output.hActive != DOUBLE_WIDTH_SD_PIXELS;
    output.wideFlagA = output.wideFlagB = wide ? 1 : 0;
    SetRegisterField(51, output.wideFlagA);
    SetRegisterField(50, output.wideFlagB);

    // When this refuses, fields 45 to 51 are already written and only 55, 56 and 57 are skipped.
    if (AspectConflicts(output.vic, output.aspect)) {
        ChipError = ERR_ASPECT_MISMATCH;
        return 0;
    }
    SetRegisterField(55, output.aspect);
    SetRegisterField(56, 2);
    SetRegisterField(57, output.vic);
    return 1;
}

#define OUTPUT_CONTROL_REGISTER 0x23 // page 1
#define OUTPUT_CONTROL_VALUE 0x63

int SetOutputConfigFields(OutputConfig& output) {
    const BOOL vga = (output.outputFlags & OUTPUT_VGA) != 0;
    const BOOL hdmiDvi = (output.outputFlags & OUTPUT_HDMI_DVI) != 0;

    SetVgaPosition(output);
    if (vga || hdmiDvi)
        SetOutputTiming(output);
    if (output.outputFlags & OUTPUT_PANEL)
        SetPanelLanes(output);
    SelectPaths(output);
    if (hdmiDvi && !SetHdmiFormat(output))
        return 0;

    // Set under the same condition in which WorkOutGeometry halves the scaled height: HDMI/DVI on,
    // VGA off, and an interlaced code.
    SetRegisterField(FIELD_INTERLACED, hdmiDvi && !vga && IsInterlacedVic(output.vic));
    // Written into the shadow array directly, not through a field. The page then goes back to 0,
    // as ResetShadowForMode also leaves it.
    ShadowRegisters[1 * REGISTERS_PER_PAGE + OUTPUT_CONTROL_REGISTER] = OUTPUT_CONTROL_VALUE;
    ShadowPage = 0;
    return 1;
}
