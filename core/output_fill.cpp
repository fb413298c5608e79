/*
 * Fills an OutputConfig from the machine settings and the mode tables. FillOutputConfig sets the
 * output flags first because the timing, wide-flag and shrink steps all choose their source by
 * them. Fields that a step skips keep whatever the record held before the call.
 */
#include "mode_records.h"

#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"

// Nibble n holds n, so SetPanelLanes gives lane n the value n.
#define LVDS_LANE_MAP 0x43210 // lane n carries LVDS pair n
#define SCAN_SLIDER_FULL 20   // slider position of a picture that is not shrunk
#define WIDE_LINE_PIXELS 720
#define DOUBLE_WIDTH_SD_PIXELS 1440

static void TakeRowTiming(OutputConfig& record, const ModeRow& row) {
    record.aspect = (UCHAR)row.aspect;
    record.hTotal = row.hTotal;
    record.hActive = row.hActive;
    record.hSyncOffset = row.hSyncOffset;
    record.hSyncWidth = row.hSyncWidth;
    record.vTotal = row.vTotal;
    record.vActive = row.vActive;
    record.vSyncOffset = row.vSyncOffset;
    record.vSyncWidth = row.vSyncWidth;
    record.refreshHz = row.refreshHz;
    record.pixelClockKHz = row.pixelClockKHz;
}

static void TakeSingleModeTiming(OutputConfig& record) {
    record.hdmiMode = 0;
    record.vic = 0;
    record.hTotal = (USHORT)Output_H_Total;
    record.hActive = (USHORT)Output_H_Active;
    record.hSyncOffset = (USHORT)Output_H_Offset;
    record.hSyncWidth = (USHORT)Output_H_SyncW;
    record.vTotal = (USHORT)Output_V_Total;
    record.vActive = (USHORT)Output_V_Active;
    record.vSyncOffset = (USHORT)Output_V_Offset;
    record.vSyncWidth = (USHORT)Output_V_SyncW;
    record.refreshHz = (USHORT)Output_Refresh_Rate;
    record.pixelClockKHz = Output_Clock_Frq;
}

// The output timing by the first case that applies; a mode index outside
// its table leaves the timing as it was.
static void TakeOutputTiming(OutputConfig& record) {
    // Any Bypass_EDID other than 0 or 1 leaves the timing, hdmiMode and vic as they were. With
    // both external outputs on, the HDMI row is taken, as VgaPictureRuns also prefers.
    if (Bypass_EDID == 1) {
        TakeSingleModeTiming(record);
    } else if (Bypass_EDID == 0 && (record.outputFlags & OUTPUT_HDMI_DVI)) {
        const ModeRow* row = ModeRowAt(HdmiModeTable, HdmiModeIndex);
        if (row == NULL)
            return;
        record.hdmiMode = HdmiRowIsCea(HdmiModeIndex) ? 1 : 0;
        // A DVI (PC) row has code 0, so its vic becomes 0.
        record.vic = (UCHAR)row->code;
        TakeRowTiming(record, *row);
    } else if (Bypass_EDID == 0 && VgaPictureRuns(record.outputFlags)) {
        const ModeRow* row = ModeRowAt(VgaModeTable, VgaModeIndex);
        if (row == NULL)
            return;
        // A VGA row leaves hdmiMode and vic untouched.
        TakeRowTiming(record, *row);
    }
}

// A slider position 0..20 shrinks the picture by 20 - position percent;
// any other position leaves the shrink as it was.
static void TakeShrink(UCHAR& pct, ULONG slider) {
    // Example: slider 15 gives 5 percent, slider 20 gives 0, and slider 25 changes nothing.
    if (slider <= SCAN_SLIDER_FULL)
        pct = (UCHAR)(SCAN_SLIDER_FULL - slider);
}

void FillOutputConfig(OutputConfig& record) {
    record.outputFlags = Output_Channel;
    record.lvdsLaneMap = LVDS_LANE_MAP;
    record.lvdsOptionBits = 0;
    record.lvdsPixelFormat = LVDS_Pixel_Format;
    record.hdmiOptionBits = 0;
    record.hdmiOptionFlag = 0;

    TakeOutputTiming(record);

    const BOOL hdmiDvi = (record.outputFlags & OUTPUT_HDMI_DVI) != 0;
    const BOOL vga = (record.outputFlags & OUTPUT_VGA) != 0;
    // The flags can be 1 only with VGA also on, so an HDMI/DVI-only record gets 0 here. Without
    // HDMI/DVI the flags keep their previous values.
    if (hdmiDvi) {
        const BOOL wide =
            vga && record.hActive > WIDE_LINE_PIXELS && record.hActive != DOUBLE_WIDTH_SD_PIXELS;
        record.wideFlagA = record.wideFlagB = wide ? 1 : 0;
    }

    // The CRT sliders apply only when the VGA picture runs. The HDMI/DVI and panel-only cases use
    // the other pair.
    if (VgaPictureRuns(record.outputFlags)) {
        TakeShrink(record.hScaleDownPct, H_Scan_Mode_CRT);
        TakeShrink(record.vScaleDownPct, V_Scan_Mode_CRT);
    } else {
        TakeShrink(record.hScaleDownPct, H_Scan_Mode);
        TakeShrink(record.vScaleDownPct, V_Scan_Mode);
    }

    // The cast keeps the low byte, and values 0 to 3 stand for 0 to 270 degrees.
    record.rotation = (UCHAR)Rotation;
    record.flipA = 0;
    record.flipB = 0;
}
