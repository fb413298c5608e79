// The input, output and option setters: what each writes into the shadow
// register file, checked at the register bytes.
#include "engine_test_support.h"
#include "machine_settings.h"

#include <gtest/gtest.h>

namespace {

using engine_test::Default;
using engine_test::ModeRecords;
using engine_test::Shadow;

class TimingFieldsTest : public ::testing::Test {
protected:
    void SetUp() override { engine_test::ResetShadow(); }
};

TEST_F(TimingFieldsTest, InputTimingLandsInPage0AndTheClockInPage4) {
    InputTiming in{};
    engine_test::SetNotebookPanel(in);
    in.vSyncPolarity = 1;
    ASSERT_EQ(SetInputTimingFields(in), 1);

    // hTotal 1560 = 0x618: field 1 = 0x0B[6:3] 0x0D[7:0] takes 0x6 and 0x18.
    // hActive 1366 = 0x556: field 3 = 0x0B[2:0] 0x0C takes 0x5 and 0x56.
    // 0x0B: default 0x1A, bits 6:0 replaced by 0110 101 -> 0x35.
    EXPECT_EQ(Shadow(0, 0x0B), 0x35);
    EXPECT_EQ(Shadow(0, 0x0C), 0x56);
    EXPECT_EQ(Shadow(0, 0x0D), 0x18);
    // vTotal 806 = 0x326, vActive 768 = 0x300: field 2 = 0x11[5:3] 0x13,
    // field 4 = 0x11[2:0] 0x12. 0x11: default 0x11, bits 5:0 = 011 011 -> 0x1B.
    EXPECT_EQ(Shadow(0, 0x11), 0x1B);
    EXPECT_EQ(Shadow(0, 0x12), 0x00);
    EXPECT_EQ(Shadow(0, 0x13), 0x26);
    // 76000 kHz = 0x128E0: field 9 = page 4 0x0F[1:0] 0x14 0x15.
    EXPECT_EQ(Shadow(4, 0x0F), 0x01);
    EXPECT_EQ(Shadow(4, 0x14), 0x28);
    EXPECT_EQ(Shadow(4, 0x15), 0xE0);
    // Polarities: fields 12/13 = page 1 0x41 bits 6/5 (default 0x60 -> 0x20),
    // fields 39/40 = page 0 0x19 bits 5/4 (default 0xF8 -> 0xD8).
    EXPECT_EQ(Shadow(1, 0x41), 0x20);
    EXPECT_EQ(Shadow(0, 0x19), 0xD8);
}

TEST_F(TimingFieldsTest, PixelFormatCodesSplitOverTwoBits) {
    // Field 11 = page 4 0x57 bit 6, field 10 = bit 7; default 0x02.
    const struct {
        ULONG code;
        UCHAR reg57;
    } cases[] = {{0, 0x02}, {1, 0x42}, {2, 0x82}, {3, 0xC2}, {4, 0x02}, {0xFF, 0x02}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        engine_test::ResetShadow();
        ShadowRegisters[4 * REGISTERS_PER_PAGE + 0x57] = 0xC2;
        InputTiming in{};
        in.lvdsPixelFormat = (UCHAR)c.code;
        SetInputTimingFields(in);
        EXPECT_EQ(Shadow(4, 0x57), c.reg57);

        engine_test::ResetShadow();
        ShadowRegisters[4 * REGISTERS_PER_PAGE + 0x57] = 0xC2;
        OutputConfig out{};
        out.outputFlags = OUTPUT_PANEL;
        out.lvdsPixelFormat = c.code;
        SetOutputConfigFields(out);
        EXPECT_EQ(Shadow(4, 0x57), c.reg57);
    }
}

TEST_F(TimingFieldsTest, InputModeBitsGoOneByOne) {
    InputTiming in{};
    in.inputModeBits = 0x0A; // bits 1 and 3: fields 15 and 17 = page 4 0x58 bits 3 and 1
    in.inputModeFlag = 1;    // field 18 = page 4 0x5F bit 0
    SetInputTimingFields(in);
    EXPECT_EQ(Shadow(4, 0x58), 0x0A); // default 0x00
    EXPECT_EQ(Shadow(4, 0x5F), 0x39); // default 0x38
}

TEST_F(TimingFieldsTest, ShrunkOutputIsScaledToEvenSizes) {
    ModeRecords r;
    engine_test::SetHd720Output(r.out);
    r.out.hScaleDownPct = 10;
    ASSERT_EQ(SetOutputConfigFields(r.out), 1);
    // Ws = 90 x 1280 / 100 = 1152 = 0x480, Hs = 720 = 0x2D0.
    // Field 60 = 0x6A[7:0] 0x6B[7:5]: 0x90, 0b000; field 61 = 0x6B[4:0]
    // 0x6C[7:2]: 720 >> 6 = 11, 720 & 63 = 16; field 59 = 0x6C bit 0.
    EXPECT_EQ(Shadow(4, 0x6A), 0x90);
    EXPECT_EQ(Shadow(4, 0x6B), 0x0B);
    EXPECT_EQ(Shadow(4, 0x6C), 0x41);

    engine_test::ResetShadow();
    r.out.hActive = 1366;
    r.out.hScaleDownPct = 15; // 85 x 1366 / 100 = 1161, raised to 1162
    SetOutputConfigFields(r.out);
    EXPECT_EQ(GetRegisterField(60), 1162u);

    engine_test::ResetShadow();
    r.out.hScaleDownPct = r.out.vScaleDownPct = 0;
    SetOutputConfigFields(r.out);
    for (int reg = 0x6A; reg <= 0x6C; ++reg)
        EXPECT_EQ(Shadow(4, reg), Default(4, reg)) << "register " << reg;
}

TEST_F(TimingFieldsTest, OutputTimingLandsInPage0) {
    ModeRecords r;
    engine_test::SetHd720Output(r.out);
    SetOutputConfigFields(r.out);
    // hTotal 1650 = 0x672, hActive 1280 = 0x500: 0x1F[6:3] = 6, 0x1F[2:0] = 5,
    // 0x21 = 0x72, 0x20 = 0x00; bit 7 of 0x1F (default 0x1A) stays 0.
    EXPECT_EQ(Shadow(0, 0x1F), 0x35);
    EXPECT_EQ(Shadow(0, 0x20), 0x00);
    EXPECT_EQ(Shadow(0, 0x21), 0x72);
    // 74250 kHz = 0x1220A: field 66 = page 4 0x0F[5:4] 0x10 0x11.
    EXPECT_EQ(Shadow(4, 0x0F), 0x10);
    EXPECT_EQ(Shadow(4, 0x10), 0x22);
    EXPECT_EQ(Shadow(4, 0x11), 0x0A);
    // HDMI format: fields 55 (0x3D[3:2]) = 2, 56 (0x3D[1:0]) = 2, 57 (0x40[5:0]) = 4.
    EXPECT_EQ(Shadow(0, 0x3D), 0x8A);
    EXPECT_EQ(Shadow(0, 0x40), 0x04);
    EXPECT_EQ(Shadow(1, 0x23), 0x63);
    EXPECT_EQ(ShadowPage, 0);
}

TEST_F(TimingFieldsTest, WideLineFlagsFollowTheOutputWidth) {
    const struct {
        USHORT width;
        UCHAR wide;
    } cases[] = {{720, 0}, {721, 1}, {1440, 0}, {1920, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        engine_test::ResetShadow();
        ModeRecords r;
        engine_test::SetHd720Output(r.out, OUTPUT_HDMI_DVI);
        r.out.hActive = c.width;
        SetOutputConfigFields(r.out);
        EXPECT_EQ(r.out.wideFlagA, c.wide);
        EXPECT_EQ(r.out.wideFlagB, c.wide);
        EXPECT_EQ(GetRegisterField(50), c.wide);
        EXPECT_EQ(GetRegisterField(51), c.wide);
    }
}

TEST_F(TimingFieldsTest, HdmiOnlyPathTakesTheWideFlagsAsTheyArrive) {
    ModeRecords r;
    engine_test::SetHd720Output(r.out, OUTPUT_HDMI_DVI);
    r.out.hActive = 720; // recomputed to 0 afterwards
    r.out.wideFlagA = 1;
    r.out.wideFlagB = 0;
    SetOutputConfigFields(r.out);
    EXPECT_EQ(GetRegisterField(52), 1u);
    EXPECT_EQ(GetRegisterField(53), 0u);
    EXPECT_EQ(GetRegisterField(54), 0u);
    EXPECT_EQ(r.out.wideFlagA, 0);
}

TEST_F(TimingFieldsTest, PathSelectionByOutputs) {
    const struct {
        ULONG outputs;
        int f42, f43, f44, f52, f53, f54; // -1: default image
    } cases[] = {
        {OUTPUT_VGA, 1, 1, 0, -1, -1, -1},
        {OUTPUT_VGA | OUTPUT_HDMI_DVI, 1, 0, 0, 0, 1, 1},
        {OUTPUT_PANEL, -1, -1, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputs);
        engine_test::ResetShadow();
        // Start from the opposite of each expected value, so a field left
        // alone shows.
        for (ULONG field : {42u, 43u, 44u, 52u, 53u, 54u})
            SetRegisterField(field, 1);
        const UCHAR before[6] = {1, 1, 1, 1, 1, 1};
        ModeRecords r;
        engine_test::SetHd720Output(r.out, c.outputs);
        SetOutputConfigFields(r.out);
        const int expected[6] = {c.f42, c.f43, c.f44, c.f52, c.f53, c.f54};
        const UCHAR fields[6] = {42, 43, 44, 52, 53, 54};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(GetRegisterField(fields[i]), expected[i] < 0 ? before[i] : (ULONG)expected[i])
                << "field " << int(fields[i]);
    }
}

TEST_F(TimingFieldsTest, VgaPositionComesFromTheSettingsUnlessHdmiIsOn) {
    H_Position = 0x123;
    V_Position = 0x456;
    ModeRecords r;
    engine_test::SetHd720Output(r.out, OUTPUT_VGA);
    SetOutputConfigFields(r.out);
    // Field 161 = 0x39[7:4] 0x3B, field 162 = 0x39[3:0] 0x3A.
    EXPECT_EQ(Shadow(0, 0x39), 0x41);
    EXPECT_EQ(Shadow(0, 0x3A), 0x23);
    EXPECT_EQ(Shadow(0, 0x3B), 0x56);

    engine_test::ResetShadow();
    r.out.outputFlags = OUTPUT_VGA | OUTPUT_HDMI_DVI;
    SetOutputConfigFields(r.out);
    EXPECT_EQ(GetRegisterField(FIELD_VGA_V_POSITION), 2048u);
    EXPECT_EQ(GetRegisterField(FIELD_VGA_H_POSITION), 2048u);
}

TEST_F(TimingFieldsTest, AspectMustAgreeWithTheVideoCode) {
    const struct {
        UCHAR vic, aspect;
        int result;
    } cases[] = {
        {17, 2, 0}, {1, 2, 0}, {2, 2, 0},  {4, 1, 0},  {34, 1, 0}, {17, 1, 1}, {4, 2, 1},
        {3, 1, 1},  {3, 2, 1}, {18, 1, 1}, {18, 2, 1}, {35, 1, 1}, {40, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vic " << int(c.vic) << " aspect " << int(c.aspect));
        engine_test::ResetShadow();
        ChipError = 0;
        ModeRecords r;
        engine_test::SetHd720Output(r.out);
        r.out.vic = c.vic;
        r.out.aspect = c.aspect;
        EXPECT_EQ(SetOutputConfigFields(r.out), c.result);
        EXPECT_EQ(ChipError, c.result ? 0 : ERR_ASPECT_MISMATCH);
        // A refused format leaves fields 55-57 and page 1 0x23 unwritten.
        EXPECT_EQ(Shadow(1, 0x23), c.result ? 0x63 : Default(1, 0x23));
        EXPECT_EQ(GetRegisterField(57), c.result ? c.vic : 0x0Eu); // default 0x40[5:0]
    }
}

TEST_F(TimingFieldsTest, InterlacedCodesAreInterlacedOnlyOnHdmiAlone) {
    const struct {
        UCHAR vic;
        ULONG outputs;
        ULONG interlaced;
    } cases[] = {
        {5, OUTPUT_HDMI_DVI, 1},
        {26, OUTPUT_HDMI_DVI, 1},
        {40, OUTPUT_HDMI_DVI, 1},
        {46, OUTPUT_HDMI_DVI, 1},
        {16, OUTPUT_HDMI_DVI, 0},
        {39, OUTPUT_HDMI_DVI, 0},
        {5, OUTPUT_HDMI_DVI | OUTPUT_VGA, 0},
        {5, OUTPUT_VGA, 0},
        {5, OUTPUT_PANEL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vic " << int(c.vic) << " outputs " << c.outputs);
        engine_test::ResetShadow();
        SetRegisterField(FIELD_INTERLACED, 1);
        ModeRecords r;
        engine_test::SetHd720Output(r.out, c.outputs);
        r.out.vic = c.vic;
        r.out.aspect = 0;
        SetOutputConfigFields(r.out);
        EXPECT_EQ(GetRegisterField(FIELD_INTERLACED), c.interlaced);
    }
}

TEST_F(TimingFieldsTest, PanelOnlyWritesNoOutputField) {
    ModeRecords r;
    engine_test::SetHd720Output(r.out, OUTPUT_PANEL);
    r.out.hScaleDownPct = 10;
    ASSERT_EQ(SetOutputConfigFields(r.out), 1);
    // The default lane map and option bits are the chip's own, so only the
    // output control byte differs.
    for (int i = 0; i < REGISTER_FILE_SIZE; ++i) {
        if (i == 1 * REGISTERS_PER_PAGE + 0x23)
            continue;
        EXPECT_EQ(ShadowRegisters[i], DefaultRegisterImage[i]) << "shadow byte " << i;
    }
    EXPECT_EQ(Shadow(1, 0x23), 0x63);
}

TEST_F(TimingFieldsTest, LaneMapNibblesGoToTheirLanes) {
    ModeRecords r;
    r.out.outputFlags = OUTPUT_PANEL;
    r.out.lvdsLaneMap = 0x01234; // lanes 0..4 get 4, 3, 2, 1, 0
    r.out.lvdsOptionBits = 0x15; // bits 0, 2, 4: fields 26, 28, 30
    SetOutputConfigFields(r.out);
    // Fields 19 (0x5E[7:5]) = 4, 20 (0x5E[4:2]) = 3, 21 (0x5F[7]) = 2 & 1,
    // 22 (0x5F[6:4]) = 1, 23 (0x5F[3:1]) = 0. 0x5E default 0x05 -> 0x8D;
    // 0x5F default 0x38 -> 0x10.
    EXPECT_EQ(Shadow(4, 0x5E), 0x8D);
    EXPECT_EQ(Shadow(4, 0x5F), 0x10);
    // 0x59: bit 4 (26), bit 2 (28), bit 0 (30); default 0x80 -> 0x95.
    EXPECT_EQ(Shadow(4, 0x59), 0x95);
}

TEST_F(TimingFieldsTest, OptionFields) {
    ModeOptions options{};
    engine_test::SetOptions(options);
    options.ditherEnable = 1;
    ASSERT_EQ(SetOptionFields(options), 1);
    // 166000 kHz = 0x28870: field 74 = page 4 0x0F[3:2] 0x12 0x13.
    EXPECT_EQ(Shadow(4, 0x0F), 0x08);
    EXPECT_EQ(Shadow(4, 0x12), 0x88);
    EXPECT_EQ(Shadow(4, 0x13), 0x70);
    // Dithering on: field 158 (page 0 0x19 bit 6) cleared, 0xF8 -> 0xB8.
    EXPECT_EQ(Shadow(0, 0x19), 0xB8);
    // Field 163 = 7: page 0 0x2E[2:0], 0x3C -> 0x3F.
    EXPECT_EQ(Shadow(0, 0x2E), 0x3F);

    options.ditherEnable = 0;
    SetOptionFields(options);
    EXPECT_EQ(GetRegisterField(FIELD_DITHER_OFF), 1u);
    options.ditherEnable = 200;
    SetOptionFields(options);
    EXPECT_EQ(GetRegisterField(FIELD_DITHER_OFF), 0u);
}

TEST_F(TimingFieldsTest, MemoryModeOptionsGoToTheirBits) {
    ModeOptions options{};
    options.memMode2 = 1;
    options.optionA = 3;
    options.ratioMode = 0;
    SetOptionFields(options);
    // Fields 90/91/92 = page 0 0x74 bits 7/3/4: default 0x20 -> 0x28.
    EXPECT_EQ(Shadow(0, 0x74), 0x28);
    // Field 24 = page 4 0x59[6:5], default 0x80 -> 0xE0.
    EXPECT_EQ(Shadow(4, 0x59), 0xE0);
    // Field 86 = page 4 0x61 bit 7 and field 25 = bit 1: 0x83 -> 0x01.
    EXPECT_EQ(Shadow(4, 0x61), 0x01);
}

} // namespace
