// Filling the records from the panel timing, the mode tables and the
// settings.
#include "engine_test_support.h"
#include "machine_settings.h"
#include "program_state.h"

#include <gtest/gtest.h>

namespace {

// Tests that FillInputTiming, FillOutputConfig and FillModeOptions copy the start-up globals into
// the engine's records. Input timing comes from PanelTiming and settings such as Audio_Type,
// keeping only their low bytes. Output timing comes from the HDMI or VGA mode table row picked by
// Output_Channel and the mode indices, or from one fixed timing when Bypass_EDID is set. The
// scale-down percentages come from the scan sliders. Fields a fill should leave alone are preset
// to marker values and checked afterwards.
TEST(FillInputTiming, CopiesThePanelAndTheSettings) {
    PanelTiming = {76000, 0x101, 1, 1560, 1367, 48, 32, 806, 768, 3, 5, 60};
    LVDS_Pixel_Format = 2;
    Audio_Type = 0x301;
    InputTiming in;
    // Every byte starts as 0xEE, so each expected value, zeros included, must have been written by
    // the fill.
    std::memset(&in, 0xEE, sizeof in);
    FillInputTiming(in);
    EXPECT_EQ(in.hTotal, 1560);
    EXPECT_EQ(in.hActive, 1367);
    EXPECT_EQ(in.hSyncOffset, 48);
    EXPECT_EQ(in.hSyncWidth, 32);
    EXPECT_EQ(in.vTotal, 806);
    EXPECT_EQ(in.vActive, 768);
    EXPECT_EQ(in.vSyncOffset, 3);
    EXPECT_EQ(in.vSyncWidth, 5);
    EXPECT_EQ(in.refreshHz, 60);
    EXPECT_EQ(in.pixelClockKHz, 76000u);
    EXPECT_EQ(in.lvdsPixelFormat, 2);
    // The 0x101 given as polarity and as Audio_Type checks that only the low byte is kept.
    EXPECT_EQ(in.hSyncPolarity, 1) << "low byte of the polarity";
    EXPECT_EQ(in.vSyncPolarity, 1);
    EXPECT_EQ(in.syncOption, 1);
    // Fields with no source in the settings are written as 0.
    EXPECT_EQ(in.inputModeBits, 0);
    EXPECT_EQ(in.inputModeFlag, 0);
    EXPECT_EQ(in.audioType, 1) << "low byte of Audio_Type";
    EXPECT_EQ(in.inputExtraA, 0);
    EXPECT_EQ(in.inputExtraB, 0);
    EXPECT_EQ(in.inputExtraC, 0);
}

TEST(FillOutputConfig, HdmiRowWithTheDefaultSliders) {
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    LVDS_Pixel_Format = 3;
    Rotation = 2;
    OutputConfig out{};
    FillOutputConfig(out); // row 5, "1280 x 720P @ 60 Hz"; sliders at 18
    EXPECT_EQ(out.outputFlags, 3u);
    EXPECT_EQ(out.lvdsLaneMap, 0x43210u);
    EXPECT_EQ(out.lvdsPixelFormat, 3u);
    EXPECT_EQ(out.hdmiMode, 1);
    EXPECT_EQ(out.vic, 4);
    EXPECT_EQ(out.aspect, 2);
    EXPECT_EQ(out.hTotal, 1650);
    EXPECT_EQ(out.hActive, 1280);
    EXPECT_EQ(out.hSyncOffset, 110);
    EXPECT_EQ(out.hSyncWidth, 40);
    EXPECT_EQ(out.vTotal, 750);
    EXPECT_EQ(out.vActive, 720);
    EXPECT_EQ(out.vSyncOffset, 5);
    EXPECT_EQ(out.vSyncWidth, 5);
    EXPECT_EQ(out.refreshHz, 60);
    EXPECT_EQ(out.pixelClockKHz, 74250u);
    // Each shrink is 20 minus its slider, so the default sliders of 18 give 2.
    EXPECT_EQ(out.hScaleDownPct, 2);
    EXPECT_EQ(out.vScaleDownPct, 2);
    EXPECT_EQ(out.rotation, 2);
    EXPECT_EQ(out.wideFlagA, 0);
}

TEST(FillOutputConfig, PcRowIsDvi) {
    Output_Channel = OUTPUT_HDMI_DVI;
    HdmiModeIndex = 39; // "1024 x 768 @ 60 Hz"
    OutputConfig out{};
    FillOutputConfig(out);
    // A PC row is sent as DVI, so hdmiMode, vic and aspect all become 0.
    EXPECT_EQ(out.hdmiMode, 0);
    EXPECT_EQ(out.vic, 0);
    EXPECT_EQ(out.aspect, 0);
    EXPECT_EQ(out.pixelClockKHz, 65000u);
}

TEST(FillOutputConfig, VgaRowKeepsTheHdmiFormat) {
    Output_Channel = OUTPUT_VGA;
    VgaModeIndex = 17; // "1280 x 1024 @ 60 Hz"
    OutputConfig out{};
    out.hdmiMode = 1;
    out.vic = 5;
    FillOutputConfig(out);
    EXPECT_EQ(out.hActive, 1280);
    EXPECT_EQ(out.vActive, 1024);
    EXPECT_EQ(out.pixelClockKHz, 108000u);
    // The VGA row sets the timing and the aspect but leaves hdmiMode and vic as preset.
    EXPECT_EQ(out.aspect, 1);
    EXPECT_EQ(out.hdmiMode, 1);
    EXPECT_EQ(out.vic, 5);
}

TEST(FillOutputConfig, WideLineFlagsWithBothOutputs) {
    const struct {
        ULONG outputs;
        int row;
        UCHAR wide;
    } cases[] = {
        {OUTPUT_HDMI_DVI | OUTPUT_VGA, 53, 0}, // 1440 x 1050
        {OUTPUT_HDMI_DVI | OUTPUT_VGA, 46, 1}, // 1280 x 1024
        {OUTPUT_HDMI_DVI | OUTPUT_VGA, 3, 0},  // 720 x 480
        {OUTPUT_HDMI_DVI, 46, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        Output_Channel = c.outputs;
        HdmiModeIndex = c.row;
        OutputConfig out{};
        // Both flags start at 7 so that a fill which skips them shows up; with HDMI/DVI and VGA
        // together, only the 1280 x 1024 row sets them to 1.
        out.wideFlagA = out.wideFlagB = 7;
        FillOutputConfig(out);
        EXPECT_EQ(out.wideFlagA, c.wide);
        EXPECT_EQ(out.wideFlagB, c.wide);
    }
    Output_Channel = OUTPUT_VGA;
    OutputConfig out{};
    out.wideFlagA = out.wideFlagB = 7;
    FillOutputConfig(out);
    EXPECT_EQ(out.wideFlagA, 7) << "left alone without HDMI/DVI";
}

TEST(FillOutputConfig, SlidersByOutput) {
    H_Scan_Mode = 8;
    V_Scan_Mode = 20;
    H_Scan_Mode_CRT = 10;
    V_Scan_Mode_CRT = 25;
    // VGA alone takes the CRT sliders, and every other output value, 8 included, takes the plain
    // ones: 20 - 8 = 12, 20 - 20 = 0 and 20 - 10 = 10, while a slider of 25, above 20, leaves
    // vScaleDownPct at its preset 33.
    const struct {
        ULONG outputs;
        UCHAR h, v;
    } cases[] = {
        {OUTPUT_HDMI_DVI, 12, 0}, {OUTPUT_HDMI_DVI | OUTPUT_VGA, 12, 0},
        {OUTPUT_VGA, 10, 33}, // 25 leaves the shrink as it was
        {OUTPUT_PANEL, 12, 0},    {8, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputs);
        Output_Channel = c.outputs;
        OutputConfig out{};
        out.vScaleDownPct = 33;
        FillOutputConfig(out);
        EXPECT_EQ(out.hScaleDownPct, c.h);
        EXPECT_EQ(out.vScaleDownPct, c.v);
    }
}

TEST(FillOutputConfig, BypassTakesTheSingleModeSettings) {
    Output_Channel = OUTPUT_HDMI_DVI;
    // Bypass_EDID replaces the table row with one fixed timing, zeroes hdmiMode and vic and leaves
    // aspect alone.
    Bypass_EDID = 1;
    OutputConfig out{};
    out.aspect = 9;
    FillOutputConfig(out);
    EXPECT_EQ(out.hdmiMode, 0);
    EXPECT_EQ(out.vic, 0);
    EXPECT_EQ(out.aspect, 9);
    EXPECT_EQ(out.hTotal, 1344);
    EXPECT_EQ(out.hActive, 1024);
    EXPECT_EQ(out.hSyncOffset, 24);
    EXPECT_EQ(out.hSyncWidth, 136);
    EXPECT_EQ(out.vTotal, 806);
    EXPECT_EQ(out.vActive, 768);
    EXPECT_EQ(out.vSyncOffset, 3);
    EXPECT_EQ(out.vSyncWidth, 6);
    EXPECT_EQ(out.refreshHz, 60);
    EXPECT_EQ(out.pixelClockKHz, 65142u);
}

TEST(FillOutputConfig, NoOutputOrABadIndexLeavesTheTiming) {
    // Output value 8, HDMI indices -1 and 59 and VGA index 27 each give no usable row, so the
    // preset timing survives.
    const struct {
        ULONG outputs;
        int hdmiIndex, vgaIndex;
    } cases[] = {{8, 5, 11}, {OUTPUT_HDMI_DVI, -1, 11}, {OUTPUT_HDMI_DVI, 59, 11}, {OUTPUT_VGA, 5, 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.outputs << " " << c.hdmiIndex << " " << c.vgaIndex);
        Output_Channel = c.outputs;
        HdmiModeIndex = c.hdmiIndex;
        VgaModeIndex = c.vgaIndex;
        OutputConfig out{};
        out.hActive = 1111;
        out.pixelClockKHz = 2222;
        out.vic = 33;
        FillOutputConfig(out);
        EXPECT_EQ(out.hActive, 1111);
        EXPECT_EQ(out.pixelClockKHz, 2222u);
        EXPECT_EQ(out.vic, 33);
    }
}

TEST(FillModeOptions, TheEntrysOptions) {
    Dithering_Enable = 0x101;
    ModeOptions options;
    // The 0xEE fill again shows that every option is written, and Dithering_Enable 0x101 shows
    // that only its low byte is taken.
    std::memset(&options, 0xEE, sizeof options);
    FillModeOptions(options);
    EXPECT_EQ(options.memoryClockKHz, 166000u);
    EXPECT_EQ(options.ratioMode, 1);
    EXPECT_EQ(options.memMode1, 0);
    EXPECT_EQ(options.memMode2, 0);
    EXPECT_EQ(options.trueCom, 0);
    EXPECT_EQ(options.optionA, 0);
    EXPECT_EQ(options.optionB, 1);
    EXPECT_EQ(options.ditherEnable, 1) << "low byte of Dithering_Enable";
    EXPECT_EQ(options.hRatioLimitPct, 130);
    EXPECT_EQ(options.bandwidthFallback, 0);
}

} // namespace
