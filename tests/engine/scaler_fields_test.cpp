// The scaler setter (down-scaling, line limit, block count, line offset,
// the field-89 level) and the output-path setter.
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using engine_test::Default;
using engine_test::ModeRecords;
using engine_test::Shadow;

// Each test starts from the default shadow, with the notebook panel as input, a 720p output and
// the standard options. The setters are called directly and work on the shadow alone, so
// expectations read the shadow or its fields.
class ScalerFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_test::ResetShadow();
        engine_test::SetNotebookPanel(r.in);
        engine_test::SetHd720Output(r.out);
        engine_test::SetOptions(r.options);
        ChipError = 0;
    }

    // Sets only the active size. Totals and the clock keep the values the fixture's records had.
    void Input(USHORT w, USHORT h) {
        r.in.hActive = w;
        r.in.vActive = h;
    }
    void Output(USHORT w, USHORT h) {
        r.out.hActive = w;
        r.out.vActive = h;
    }
    // Rasters whose frame rate in hundredths of a hertz is the clock.
    void UnitRasters(ULONG inClk, ULONG outClk) {
        // Both rasters get the same totals, so the ratio of two clocks is the ratio of the frame
        // rates. For example, 60000 against 50000 gives I = 120.
        r.in.hTotal = r.out.hTotal = engine_test::kUnitHTotal;
        r.in.vTotal = r.out.vTotal = engine_test::kUnitVTotal;
        r.in.pixelClockKHz = inClk;
        r.out.pixelClockKHz = outClk;
    }

    ModeRecords r;
};

TEST_F(ScalerFieldsTest, NoDownScalingToALargerOutput) {
    Output(1920, 1080);
    ASSERT_EQ(SetScalerFields(r.block), 1);
    EXPECT_EQ(GetRegisterField(FIELD_H_DOWNSCALE), 0u);
    // Without down-scaling, the line-width fields 98 at 0x60 and 0x61 are never written.
    EXPECT_EQ(Shadow(0, 0x60), Default(0, 0x60)) << "the line width keeps its default";
    EXPECT_EQ(Shadow(0, 0x61), Default(0, 0x61));
    // w = 1366: C = 683, Vin 768 > 720 gives D1 = ceil(683 / 16) = 43 in
    // field 101 (page 0 0x64[6:0], default 0x2D); D2 = 48, 2064 blocks.
    EXPECT_EQ(Shadow(0, 0x64), 0x2B);
    // 2064 is D1 x D2 = 43 x 48.
    EXPECT_EQ(GetRegisterField(102), 2064u);
}

TEST_F(ScalerFieldsTest, DownScalingToTheScaledWidth) {
    Input(1280, 800);
    Output(1024, 768);
    ASSERT_EQ(SetScalerFields(r.block), 1);
    // Field 97 = page 0 0x25 bit 6 (0x11 -> 0x51); field 98 = 1024 =
    // 0x60[7:0] 0x61[2:0] = 0x80, 0.
    EXPECT_EQ(Shadow(0, 0x25), 0x51);
    EXPECT_EQ(Shadow(0, 0x60), 0x80);
    EXPECT_EQ(Shadow(0, 0x61), 0x00);

    // The reset makes the second set start from the defaults rather than from the fields the first
    // set wrote.
    engine_test::ResetShadow();
    r.out.hScaleDownPct = 10; // 921.6 -> 921 -> 922
    SetScalerFields(r.block);
    EXPECT_EQ(GetRegisterField(FIELD_H_LINE_WIDTH), 922u);
}

TEST_F(ScalerFieldsTest, RotationLimitsTheLine) {
    Input(1024, 600);
    Output(1280, 720);
    r.out.rotation = 1;
    // Rotation 1 takes the line width from the output's 720 lines, not from its 1280 columns. It
    // also turns down-scaling on, although the output is wider than the 1024-pixel input.
    ASSERT_EQ(SetScalerFields(r.block), 1);
    EXPECT_EQ(GetRegisterField(FIELD_H_DOWNSCALE), 1u);
    EXPECT_EQ(GetRegisterField(FIELD_H_LINE_WIDTH), 720u);
    EXPECT_EQ(GetRegisterField(101), 45u);
}

TEST_F(ScalerFieldsTest, HorizontalRatioLimit) {
    // 1366 x 100 / 1044 = 130, / 1042 = 131. Field 100 = page 0 0x32 bit 6.
    Output(1044, 768);
    // The second set runs without a reset and clears the bit the first set made. So field 100 is
    // written both ways, and bit 7 (the constant field 99) stays set in both bytes.
    SetScalerFields(r.block);
    EXPECT_EQ(Shadow(0, 0x32), 0xC0);
    Output(1042, 768);
    SetScalerFields(r.block);
    EXPECT_EQ(Shadow(0, 0x32), 0x80);
}

TEST_F(ScalerFieldsTest, LineOffsetAboveBlockCount2048) {
    r.options.memMode1 = 1; // line size = line width
    // Line offset fields appear only above 2048 blocks. These two geometries sit just on each side
    // of that bound.
    UnitRasters(60000, 50000);
    // 1024 x 512: D1 = 64, D2 = 32, 2048 blocks: no line offset.
    Input(1024, 512);
    Output(1024, 512);
    SetScalerFields(r.block);
    // 64 x 32 is exactly 2048, which is not above the bound, so fields 103 to 105 stay 0.
    EXPECT_EQ(GetRegisterField(102), 2048u);
    EXPECT_EQ(GetRegisterField(103), 0u);
    EXPECT_EQ(GetRegisterField(104), 0u);
    EXPECT_EQ(GetRegisterField(105), 0u);

    // 800 x 656: D1 = 50, D2 = 41, 2050 blocks. I = 60000 x 100 / 50000 =
    // 120 > 100: offset = 200 + (100 - 10000 / 120) x 100 / 100 = 217 =
    // 0x6D[7:0] 0x6E[2:0] = 0x1B, 1; field 106 (0x6E bit 3) = 1 as 60000 >=
    // 50000: 0x6E 0xA0 -> 0xA9. Fields 103, 104 = 0x6A bits 0, 2: 0x40 -> 0x45.
    engine_test::ResetShadow();
    Input(800, 656);
    Output(800, 656);
    SetScalerFields(r.block);
    // 50 x 41 = 2050, just past the bound.
    EXPECT_EQ(GetRegisterField(102), 2050u);
    EXPECT_EQ(Shadow(0, 0x6D), 0x1B);
    EXPECT_EQ(Shadow(0, 0x6E), 0xA9);
    EXPECT_EQ(Shadow(0, 0x6A), 0x45);

    // I = 80: offset = 200 + 20 = 220; 40000 < 50000, field 106 = 0.
    engine_test::ResetShadow();
    // Only the clocks change here. The 800 x 656 sizes are still set, so the block count stays
    // 2050. Below I = 100 the offset grows by 100 - I; above it, the term is 100 - 10000 / I. Both
    // give 200 at I = 100.
    UnitRasters(40000, 50000);
    SetScalerFields(r.block);
    EXPECT_EQ(GetRegisterField(105), 220u);
    EXPECT_EQ(GetRegisterField(106), 0u);
}

TEST_F(ScalerFieldsTest, InterlacedOutputDoublesTheOutputFrameRate) {
    r.options.memMode1 = 1;
    UnitRasters(60000, 50000);
    Input(800, 656);
    Output(800, 656);
    // Field 106 compares the input clock against the doubled output clock, so 60000 against 100000
    // gives 0.
    SetRegisterField(FIELD_INTERLACED, 1);
    SetScalerFields(r.block);
    // b2 = 100000: I = 60, offset = 200 + 40 = 240; 60000 < 100000.
    EXPECT_EQ(GetRegisterField(105), 240u);
    EXPECT_EQ(GetRegisterField(106), 0u);
    // Hs = 656 / 2 = 328 < 656 lines: level 1 instead of 3.
    EXPECT_EQ(GetRegisterField(89), 1u);
}

// A named setup that changes the fixture's records, together with the field-89 level it must
// produce.
struct LevelCase {
    const char* name;
    std::function<void(ModeRecords&)> setup;
    ULONG level;
};

// Switches the output to VGA alone, with its size, refresh and shrink percentages. The totals and
// clock stay those of 720p.
void Vga(ModeRecords& r, USHORT w, USHORT h, USHORT hz, UCHAR hPct, UCHAR vPct) {
    r.out.outputFlags = OUTPUT_VGA;
    r.out.hActive = w;
    r.out.vActive = h;
    r.out.refreshHz = hz;
    r.out.hScaleDownPct = hPct;
    r.out.vScaleDownPct = vPct;
}

// A 1280 x 1024 input at 60 Hz with the given clock. The totals stay the notebook panel's.
void SxgaInput(ModeRecords& r, ULONG clock) {
    r.in.hActive = 1280;
    r.in.vActive = 1024;
    r.in.refreshHz = 60;
    r.in.pixelClockKHz = clock;
}

const LevelCase kLevelCases[] = {
    // 768 input lines against Hs: 720 gives base 1, 1080 gives base 3.
    {"smaller output", [](ModeRecords&) {}, 1},
    {"larger output", [](ModeRecords& r) { r.out.vActive = 1080; }, 3},
    {"fallback adds one", [](ModeRecords& r) { r.options.bandwidthFallback = 1; }, 2},
    // Hs = 98% of 1024 = 1003 -> 1004 < 1024: base 1, + 1, + 1 for case 3.
    {"VGA 1280 x 1024 at 75 Hz",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         SxgaInput(r, 75428);
         Vga(r, 1280, 1024, 75, 2, 2);
     },
     3},
    {"VGA 1280 x 1024 at 75 Hz below 75428 kHz",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         // One kHz below 75428, this case no longer adds its step: base 1 plus the fallback's 1
         // gives 2.
         SxgaInput(r, 75427);
         Vga(r, 1280, 1024, 75, 2, 2);
     },
     2},
    {"VGA 1280 x 1024 at 60 Hz",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         SxgaInput(r, 108000);
         Vga(r, 1280, 1024, 60, 12, 12);
     },
     3},
    {"VGA 1280 x 1024 at 60 Hz shrunk 13%",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         SxgaInput(r, 108000);
         // The same mode shrunk 13% vertically loses the case's step, where 12% kept it.
         Vga(r, 1280, 1024, 60, 2, 13);
     },
     2},
    {"VGA 1280 x 960 from a 1280 x 1024 input",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         SxgaInput(r, 108000);
         Vga(r, 1280, 960, 60, 2, 2);
     },
     3},
    {"VGA 1280 x 960 from another input",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         // A 1366 x 1024 input does not qualify for the 1280 x 960 case, so only the fallback's
         // step remains.
         r.in.vActive = 1024; // 1366 x 1024
         r.in.pixelClockKHz = 108000;
         Vga(r, 1280, 960, 60, 2, 2);
     },
     2},
    {"HDMI 1920 x 1080 at 60 Hz shrunk 6%",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         SxgaInput(r, 108000);
         r.out.hActive = 1920;
         r.out.vActive = 1080;
         r.out.hScaleDownPct = r.out.vScaleDownPct = 6;
     },
     3},
    {"HDMI 1920 x 1080 at 60 Hz shrunk 5%",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         SxgaInput(r, 108000);
         r.out.hActive = 1920;
         r.out.vActive = 1080;
         // A 5% horizontal shrink drops the case, while 6% on both sides keeps it.
         r.out.hScaleDownPct = 5;
         r.out.vScaleDownPct = 6;
     },
     2},
    // Base 3 + 1 + 1 = 5 stops at 3 (the field is two bits wide).
    {"base 3 with fallback and a case",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         r.in.pixelClockKHz = 80000;
         // The 1024 output lines exceed the panel's 768 input lines, which gives base 3 before the
         // two additions.
         Vga(r, 1280, 1024, 75, 2, 2);
     },
     3},
    {"base 3 with fallback",
     [](ModeRecords& r) {
         r.options.bandwidthFallback = 1;
         r.out.vActive = 1080;
     },
     3},
};

TEST_F(ScalerFieldsTest, Field89Level) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.name);
        engine_test::ResetShadow();
        ModeRecords records;
        engine_test::SetNotebookPanel(records.in);
        engine_test::SetHd720Output(records.out);
        engine_test::SetOptions(records.options);
        c.setup(records);
        // Field 89 occupies bits 2:1 of 0x68, whose default 0x44 holds level 2. Levels 1 and 3
        // give 0x42 and 0x46, and bits 7:3 keep 0x40. Each case starts from fresh records and a
        // reset shadow, so no case sees another's fields.
        ASSERT_EQ(SetScalerFields(records.block), 1);
        // Field 89 = page 0 0x68[2:1], default 0x44.
        EXPECT_EQ(Shadow(0, 0x68), 0x40 | (c.level << 1));
    }
}

TEST_F(ScalerFieldsTest, Field107FromRotationAndTheFirstFlip) {
    // The rows show field 107 equal to flipA for rotations 0 and 3 and to its inverse for
    // rotations 1 and 2. With trueCom set, the rotation-2 row gives 0. The fixture's records are
    // reused without a reset, so each set must write the field both ways.
    const struct {
        UCHAR rotation, flipA, trueCom;
        ULONG field107;
    } cases[] = {
        {0, 1, 0, 1}, {1, 0, 0, 1}, {3, 1, 0, 1}, {2, 0, 0, 1}, {0, 0, 0, 0},
        {1, 1, 0, 0}, {3, 0, 0, 0}, {2, 1, 0, 0}, {2, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.rotation) << "/" << int(c.flipA) << "/" << int(c.trueCom));
        r.out.rotation = c.rotation;
        r.out.flipA = c.flipA;
        r.options.trueCom = c.trueCom;
        SetScalerFields(r.block);
        EXPECT_EQ(GetRegisterField(107), c.field107);
    }
}

TEST_F(ScalerFieldsTest, ConstantFields) {
    SetScalerFields(r.block);
    // Field 93 = page 0 0x2D[7:6] = 0 (0x00), 99 = 0x32 bit 7 = 1,
    // 117 = 0x70[7:6] = 2 (0x18 -> 0x98).
    EXPECT_EQ(Shadow(0, 0x2D) & 0xC0, 0x00);
    // 0x70's default 0x18 becomes 0x98: bits 7:6 go from 00 to 10, and the low bits stay.
    EXPECT_EQ(Shadow(0, 0x32) & 0x80, 0x80);
    EXPECT_EQ(Shadow(0, 0x70), 0x98);
}

TEST_F(ScalerFieldsTest, ZeroDivisorsAreRefused) {
    // Each lambda zeros one of the six values, starting from otherwise valid records.
    const std::function<void(ModeRecords&)> zeros[] = {
        [](ModeRecords& m) { m.in.hTotal = 0; },   [](ModeRecords& m) { m.in.vTotal = 0; },
        [](ModeRecords& m) { m.out.hTotal = 0; },  [](ModeRecords& m) { m.out.vTotal = 0; },
        [](ModeRecords& m) { m.out.hActive = 0; }, [](ModeRecords& m) { m.out.pixelClockKHz = 0; },
    };
    for (const auto& zero : zeros) {
        engine_test::ResetShadow();
        ChipError = 0;
        ModeRecords records;
        engine_test::SetNotebookPanel(records.in);
        engine_test::SetHd720Output(records.out);
        engine_test::SetOptions(records.options);
        zero(records);
        EXPECT_EQ(SetScalerFields(records.block), 0);
        EXPECT_EQ(ChipError, ERR_ZERO_TIMING);
        // The setter refuses before writing any field: the shadow matches the default image byte
        // for byte.
        EXPECT_EQ(0, std::memcmp(ShadowRegisters, DefaultRegisterImage, sizeof ShadowRegisters));
    }
}

// The output-path setter by the outputs on: the groups' power-down bits.
TEST(OutputPathFields, PowerDownBitsFollowTheOutputs) {
    const struct {
        ULONG outputs;
        UCHAR audio;
        // The columns are the expected values of field groups. hdmiOff follows the HDMI/DVI output
        // and panelOff follows the panel. vgaOff is 7 unless VGA is on. sharedOff is cleared by
        // HDMI/DVI or VGA. allOff is set only with no output at all. f121, f122 and f160 depend on
        // the outputs, and f121 and f122 also depend on the audio type.
        ULONG hdmiOff, panelOff, vgaOff, sharedOff, allOff, f121, f122, f160;
    } cases[] = {
        {0, 0, 1, 1, 7, 1, 1, 1, 1, 0},
        {OUTPUT_PANEL, 0, 1, 0, 7, 1, 0, 1, 1, 0},
        {OUTPUT_HDMI_DVI, 0, 0, 1, 7, 0, 0, 1, 0, 0},
        {OUTPUT_HDMI_DVI, 1, 0, 1, 7, 0, 0, 0, 1, 0},
        {OUTPUT_HDMI_DVI, 2, 0, 1, 7, 0, 0, 1, 0, 0},
        {OUTPUT_VGA, 1, 1, 1, 0, 0, 0, 1, 1, 1},
        {OUTPUT_PANEL | OUTPUT_HDMI_DVI | OUTPUT_VGA, 0, 0, 0, 0, 0, 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "outputs " << c.outputs << " audio " << int(c.audio));
        engine_test::ResetShadow();
        ModeRecords r;
        r.out.outputFlags = c.outputs;
        r.in.audioType = c.audio;
        ASSERT_EQ(SetOutputPathFields(r.block), 1);
        for (ULONG f : {120u, 123u, 124u, 128u})
            EXPECT_EQ(GetRegisterField(f), c.hdmiOff) << "field " << f;
        // Fields 126 and 130 take 7 and 15 where their group's flag is 1, so the flag is scaled
        // rather than compared directly.
        EXPECT_EQ(GetRegisterField(126), c.hdmiOff * 7) << "field 126";
        for (ULONG f : {129u, 132u, 133u, 134u})
            EXPECT_EQ(GetRegisterField(f), c.panelOff) << "field " << f;
        EXPECT_EQ(GetRegisterField(136), c.vgaOff) << "field 136";
        for (ULONG f : {135u, 140u, 141u, 143u, 146u, 147u, 148u})
            EXPECT_EQ(GetRegisterField(f), c.sharedOff) << "field " << f;
        for (ULONG f : {125u, 131u, 144u})
            EXPECT_EQ(GetRegisterField(f), c.allOff) << "field " << f;
        EXPECT_EQ(GetRegisterField(130), c.allOff * 15) << "field 130";
        EXPECT_EQ(GetRegisterField(121), c.f121);
        EXPECT_EQ(GetRegisterField(122), c.f122);
        // Field 149 is expected to follow field 122 in every row.
        EXPECT_EQ(GetRegisterField(149), c.f122);
        EXPECT_EQ(GetRegisterField(160), c.f160);
        // The crystal field is 27000 in every case, whatever outputs are on.
        EXPECT_EQ(GetRegisterField(FIELD_CRYSTAL_KHZ), 27000u);
    }
}

// Every register the output-path setter writes, HDMI/DVI alone with audio
// type 0, worked out from the default image and the fields' bits: a field
// moved to another bit changes its byte.
TEST(OutputPathFields, HdmiOnlyAtTheRegisters) {
    // The first two hex digits of each bits string give the register's default. For example, page
    // 0 0x0A's 0xB4 loses bit 5 (giving 0x94) and gains bit 3, which gives 0x9C. Field 150's 27000
    // is 0x6978, split high byte into 0x1C and low byte into 0x1D.
    engine_test::ResetShadow();
    ModeRecords r;
    r.out.outputFlags = OUTPUT_HDMI_DVI;
    SetOutputPathFields(r.block);
    const struct {
        int page;
        UCHAR reg;
        UCHAR value;
        const char* bits; // default: fields and their bits
    } registers[] = {
        {0, 0x07, 0x50,
         "DD: 145 b7 = 0, 121 b6 = 1, 144 b5 = 0, 127 b4 = 1, 123 b3 = 0, 143 b2 = 0, "
         "140 b1 = 0, 122 b0 = 0"},
        {0, 0x08, 0x0F, "0F: 126 b7:4 = 0, 136 b3:1 = 7"},
        {0, 0x09, 0x02, "1F: 138 b6 = 0, 146 b4 = 0, 147 b3 = 0, 135 b2 = 0, 120 b0 = 0"},
        {0, 0x0A, 0x9C, "B4: 148 b5 = 0, 129 b3 = 1"},
        {0, 0x1C, 0x69, "00: 150 = 27000 = 0x6978, high byte"},
        {0, 0x1D, 0x78, "00: 150, low byte"},
        {1, 0x07, 0x24, "20: 151 b2 = 1"},
        {1, 0x08, 0x00, "00: 160 b0 = 0"},
        {1, 0x0E, 0x13, "93: 128 b7 = 0"},
        {1, 0x0F, 0x1C, "1C: 142 b7 = 0"},
        {1, 0x11, 0x18, "08: 133 b4 = 1"},
        {1, 0x16, 0x20, "29: 125 b3 = 0, 124 b0 = 0"},
        {1, 0x1A, 0x7C, "6C: 134 b4 = 1"},
        {1, 0x21, 0x10, "10: 152 b7 = 0"},
        {1, 0x24, 0xB4, "B6: 164 b1 = 0"},
        {1, 0x4E, 0x08, "08: 154 b0 = 0"},
        {4, 0x54, 0x84, "84: 141 b4 = 0"},
        {4, 0x57, 0x02, "02: 137 b1 = 1"},
        {4, 0x58, 0x20, "00: 153 b5 = 1"},
        {4, 0x5C, 0x80, "80: 149 b2 = 0"},
        {4, 0x63, 0x01, "01: 130 b7:4 = 0"},
        {4, 0x64, 0x80, "80: 131 b0 = 0"},
        {4, 0x66, 0x02, "00: 132 b1 = 1"},
    };
    for (const auto& reg : registers)
        EXPECT_EQ(Shadow(reg.page, reg.reg), reg.value)
            << "page " << reg.page << " register 0x" << std::hex << int(reg.reg) << " (" << reg.bits << ")";
    // Nothing else moved.
    int changed = 0;
    // The scan covers pages 0, 1, 3 and 4 from 0x07 upward, which includes every listed register.
    // Listed entries that equal their default, such as page 0 0x08 at 0x0F, add nothing to either
    // count. Equal counts therefore mean no unlisted register moved.
    for (int page : {0, 1, 3, 4})
        for (int reg = 0x07; reg < 0x80; ++reg)
            changed += Shadow(page, reg) != engine_test::Default(page, reg);
    int listedChanged = 0;
    for (const auto& reg : registers)
        listedChanged += reg.value != engine_test::Default(reg.page, reg.reg);
    EXPECT_EQ(changed, listedChanged);
}

} // namespace
