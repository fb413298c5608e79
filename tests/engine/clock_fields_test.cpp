// The clock setter: reference choice with its two direct chip changes, the
// dividers and multipliers, the ratio fields and the output clock checks.
#include "engine_test_support.h"
#include "machine_settings.h"
#include "tests/support/machine_fixture.h"

namespace {

using engine_test::Default;
using engine_test::ModeRecords;
using engine_test::Shadow;

// Tests SetClockFields, which turns the input, output and memory clocks of a ModeConfigBlock into
// register fields in the shadow image and also changes two chip registers directly to pick the
// clock reference. Each test starts from the default shadow, a notebook panel at 65000 kHz, a 720p
// output to panel and VGA, the standard options and a cleared ChipError. Run varies only the two
// pixel clocks. Results are read back either as numbered fields through GetRegisterField or as raw
// shadow bytes, and compared with DefaultRegisterImage where a field must keep its default. The
// global Reset picks the input clock as reference when it is 1.
class ClockFieldsTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        OpenDevice();
        engine_test::ResetShadow();
        engine_test::SetNotebookPanel(r.in, 65000);
        engine_test::SetHd720Output(r.out, OUTPUT_PANEL | OUTPUT_VGA);
        engine_test::SetOptions(r.options);
        // SetClockFields reports failures through the global ChipError, so it is cleared here and
        // again before each table case below.
        ChipError = 0;
    }
    ~ClockFieldsTest() override { CloseBusDevice(); }

    // The rest of the block keeps the SetUp records; SetClockFields returns 1 on success or 0 with
    // ChipError set.
    int Run(ULONG inClk, ULONG outClk) {
        r.in.pixelClockKHz = inClk;
        r.out.pixelClockKHz = outClk;
        return SetClockFields(r.block);
    }

    ModeRecords r;
};

TEST_F(ClockFieldsTest, CrystalReferenceWithASearchedOutputDivider) {
    ASSERT_EQ(Run(65000, 65000), 1);
    // F = 8: field 69 = 3; H = 1 (166000 >> 6 = 2593): field 72 = 0;
    // field 73 = ceil(110592000 / 1328000) = 84; field 67 = 1728000 / 80 = 21600.
    EXPECT_EQ(GetRegisterField(69), 3u);
    EXPECT_EQ(GetRegisterField(72), 0u);
    EXPECT_EQ(Shadow(0, 0x5E), 84);
    EXPECT_EQ(Shadow(1, 0x28), 0x54); // 21600 = 0x5460
    EXPECT_EQ(Shadow(1, 0x29), 0x60);
    // 65000 is not a fixed clock: L = 3 (3 x 65000 >> 6 = 3046), M 8, N 1, U 8.
    EXPECT_EQ(GetRegisterField(68), 0u);
    EXPECT_EQ(GetRegisterField(75), 1u);
    EXPECT_EQ(GetRegisterField(77), 0u);
    EXPECT_EQ(GetRegisterField(78), 3u);
    EXPECT_EQ(GetRegisterField(79), 0u);
    EXPECT_EQ(GetRegisterField(80), 0u);
    // Field 81 = 65000 x 3 x 8 x 2^20 / 27000 = 60584391 = 0x039C71C7 in
    // page 0 0x5A-0x5D.
    EXPECT_EQ(Shadow(0, 0x5A), 0x03);
    EXPECT_EQ(Shadow(0, 0x5B), 0x9C);
    EXPECT_EQ(Shadow(0, 0x5C), 0x71);
    EXPECT_EQ(Shadow(0, 0x5D), 0xC7);
    EXPECT_EQ(GetRegisterField(82), (ULONG)Default(4, 0x60));
    EXPECT_EQ(GetRegisterField(159), 1u);
    // Field 69 = 3 (0x55[5:3]), 70 = 2 (0x55[2:0]), 71 = 3 (0x56[7:5]):
    // 0x60 -> 01 011 010 = 0x5A, 0xAF -> 0x6F.
    EXPECT_EQ(Shadow(4, 0x55), 0x5A);
    EXPECT_EQ(Shadow(4, 0x56), 0x6F);
}

TEST_F(ClockFieldsTest, CrystalReferenceChangesTheChipAtOnce) {
    // Bit 6 of page 1 0x14 starts set and the log is emptied, so the comparison sees only the
    // setter's own bus traffic.
    chip().Poke(1, 0x14, 0xD1);
    chip().Log().Clear();
    ASSERT_EQ(Run(65000, 65000), 1);
    using test_support::Access;
    // The setter reads status 0x51, clears bit 6 of page 1 0x14 (0xD1 to 0x91) and sets bit 6 of
    // page 4 0x54 (0x84 to 0xC4) by read-modify-write on the chip itself, selecting each page
    // through register 0x03 first.
    EXPECT_EQ(test_support::Accesses(chip().Log()), (std::vector<Access>{
                                                        {'W', 0, 0x03, 4},
                                                        {'R', 4, 0x51, 0x80},
                                                        {'W', 4, 0x03, 1},
                                                        {'R', 1, 0x14, 0xD1},
                                                        {'W', 1, 0x14, 0x91},
                                                        {'W', 1, 0x03, 4},
                                                        {'R', 4, 0x54, 0x84},
                                                        {'W', 4, 0x54, 0xC4},
                                                    }));
    EXPECT_EQ(sim::SelectedClockReference(chip()), sim::ClockReference::Crystal);
    // Field 88 records the reference, 0 for the crystal and 1 for the input clock, and field 87 is
    // 1 with either.
    EXPECT_EQ(GetRegisterField(87), 1u);
    EXPECT_EQ(GetRegisterField(88), 0u);
}

TEST_F(ClockFieldsTest, InputReferenceWhenResetIs1) {
    Reset = 1;
    ASSERT_EQ(Run(65000, 65000), 1);
    EXPECT_EQ(chip().Peek(1, 0x14), 0xD1); // 0x91 with bit 6
    EXPECT_EQ(chip().Peek(4, 0x54), 0xC4); // 0x84 with bit 6
    EXPECT_EQ(sim::SelectedClockReference(chip()), sim::ClockReference::InputClock);
    EXPECT_EQ(GetRegisterField(87), 1u);
    EXPECT_EQ(GetRegisterField(88), 1u);
    // F = 16 (65000 / 16 = 4062): field 69 = 4. Field 73 = ceil((65000 <<
    // 12) / (16 x 166000)) = ceil(266240000 / 2656000) = 101. Field 67 =
    // (65000 << 6) / 160 = 26000. Field 81 = 65000 x 3 x 16 x 2^20 / 65000
    // = 48 x 2^20 = 0x03000000.
    EXPECT_EQ(GetRegisterField(69), 4u);
    EXPECT_EQ(GetRegisterField(73), 101u);
    EXPECT_EQ(GetRegisterField(67), 26000u);
    EXPECT_EQ(GetRegisterField(81), 0x03000000u);
}

// The input clock divided by F, a power of two from 2 to 64 with field 69 = log2 F, must land in
// 2300 to 4600 kHz after truncation; the smallest F that fits is taken, and if none does the run
// fails with ERR_INPUT_DIVIDER.
TEST_F(ClockFieldsTest, InputDividerWindow) {
    Reset = 1;
    const struct {
        ULONG inClk;
        int result;
        ULONG field69;
    } cases[] = {
        {3000, 0, 0},   // in the window undivided, but a divider of 1 is never used
        {4601, 1, 1},   // 2300
        {9200, 1, 1},   // 4600 with F = 2
        {9201, 1, 1},   // 4600 with F = 2 (4600.5 truncated)
        {9202, 1, 2},   // 2300 with F = 4
        {294463, 1, 6}, // 4600 with F = 64
        {294464, 0, 0}, // 4601
        {2299, 0, 0},   // below the window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inClk);
        // Each case starts from the default shadow, so a field left by an earlier case cannot pass
        // for this one.
        engine_test::ResetShadow();
        ChipError = 0;
        EXPECT_EQ(Run(c.inClk, 65000), c.result);
        EXPECT_EQ(ChipError, c.result ? 0 : ERR_INPUT_DIVIDER);
        if (c.result) {
            EXPECT_EQ(GetRegisterField(69), c.field69);
        }
    }
}

// Reset values 0, 2 and all ones, with clock status 0 or 5, all give the crystal, so only Reset ==
// 1 selects the input clock and the status nibble plays no part.
TEST_F(ClockFieldsTest, AnyResetOtherThan1TakesTheCrystal) {
    const struct {
        ULONG reset;
        UCHAR status;
    } cases[] = {{0, 0x0}, {0, 0x5}, {2, 0x5}, {2, 0x0}, {0xFFFFFFFF, 0x0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Reset " << c.reset << " status " << int(c.status));
        engine_test::ResetShadow();
        // The bits start with page 1 0x14 bit 6 set and page 4 0x54 bit 6 clear, so the crystal
        // result shows that both were rewritten.
        chip().Poke(1, 0x14, 0xD1);
        chip().Poke(4, 0x54, 0x84);
        machine().ClockUnit().SetStatus(c.status);
        Reset = c.reset;
        ASSERT_EQ(Run(65000, 65000), 1);
        EXPECT_EQ(sim::SelectedClockReference(chip()), sim::ClockReference::Crystal);
        EXPECT_EQ(GetRegisterField(88), 0u);
        EXPECT_EQ(GetRegisterField(69), 3u);
    }
}

// With every read failing the setter still returns 1 and builds its read-modify-write values from
// 0xFF: clearing bit 6 gives 0xBF, and setting it leaves 0xFF.
TEST_F(ClockFieldsTest, FailedReadsBuildFromFF) {
    chip().FailReads();
    ASSERT_EQ(Run(65000, 65000), 1);
    chip().ClearFaults();
    EXPECT_EQ(chip().Peek(1, 0x14), 0xBF);
    EXPECT_EQ(chip().Peek(4, 0x54), 0xFF);
}

TEST_F(ClockFieldsTest, FixedClocksTakeTheirRow) {
    // 74250, 148500 and 162000 kHz take L, U, M and N from a fixed row instead of the search, and
    // field 68 becomes 1 where the searched 65000 case left 0.
    ASSERT_EQ(Run(65000, 74250), 1);
    // L 4 -> code 8: fields 75 = 0, 77 = 1; U 6 -> 78 = 1; M 11 -> 79 = 3; N 6 -> 80 = 17.
    EXPECT_EQ(GetRegisterField(68), 1u);
    EXPECT_EQ(GetRegisterField(75), 0u);
    EXPECT_EQ(GetRegisterField(77), 1u);
    EXPECT_EQ(GetRegisterField(78), 1u);
    EXPECT_EQ(GetRegisterField(79), 3u);
    EXPECT_EQ(GetRegisterField(80), 17u);
    for (int reg = 0x5A; reg <= 0x5D; ++reg)
        EXPECT_EQ(Shadow(0, reg), Default(0, reg)) << "field 81 keeps its default";
    EXPECT_EQ(Shadow(4, 0x60), Default(4, 0x60)) << "field 82 keeps its default";

    engine_test::ResetShadow();
    ASSERT_EQ(Run(65000, 148500), 1);
    EXPECT_EQ(GetRegisterField(73), 115u);
    engine_test::ResetShadow();
    ASSERT_EQ(Run(65000, 162000), 1);
    // L 1 -> code 0; N 11 -> code 2.
    EXPECT_EQ(GetRegisterField(75), 0u);
    EXPECT_EQ(GetRegisterField(80), 2u);
}

TEST_F(ClockFieldsTest, OtherRatioModeUsesField82) {
    r.options.ratioMode = 0;
    ASSERT_EQ(Run(65000, 65000), 1);
    // 110592000 / (3 x 8 x 65000) = 70.89 -> 70 = 0x46.
    EXPECT_EQ(Shadow(4, 0x60), 0x46);
    EXPECT_EQ(GetRegisterField(81), 0x08000000u) << "field 81 keeps its default";
}

// None of these runs reaches a divided output or memory clock that the searches accept, so each
// returns 0 with that PLL's own error code; the changed memory clock lasts only for this test
// because SetUp rebuilds the options.
TEST_F(ClockFieldsTest, PllSearchesThatFail) {
    EXPECT_EQ(Run(65000, 1000), 0); // 8 x 1000 >> 6 = 125
    EXPECT_EQ(ChipError, ERR_OUTPUT_PLL);
    EXPECT_EQ(Run(65000, 600000), 0); // 600000 >> 6 = 9375
    EXPECT_EQ(ChipError, ERR_OUTPUT_PLL);
    r.options.memoryClockKHz = 100000; // 1562, 3125, 6250, 12500
    EXPECT_EQ(Run(65000, 65000), 0);
    EXPECT_EQ(ChipError, ERR_MEMORY_PLL);
}

// With HDMI/DVI the output clock must lie between 25000 and 165000 kHz; up to 40000 is band 0,
// 40001 to 79999 band 1 and 80000 upward band 2, written to both fields 84 and 85.
TEST_F(ClockFieldsTest, HdmiOutputClockRangeAndBands) {
    r.out.outputFlags = OUTPUT_HDMI_DVI;
    const struct {
        ULONG outClk;
        int result;
        ULONG band;
    } cases[] = {
        {24999, 0, 0}, {25000, 1, 0}, {40000, 1, 0},  {40001, 1, 1},
        {79999, 1, 1}, {80000, 1, 2}, {165000, 1, 2}, {165001, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outClk);
        engine_test::ResetShadow();
        ChipError = 0;
        EXPECT_EQ(Run(65000, c.outClk), c.result);
        EXPECT_EQ(ChipError, c.result ? 0 : ERR_OUTPUT_CLOCK_RANGE);
        if (c.result) {
            EXPECT_EQ(GetRegisterField(84), c.band);
            EXPECT_EQ(GetRegisterField(85), c.band);
        }
    }
    r.out.outputFlags = OUTPUT_VGA;
    EXPECT_EQ(Run(65000, 24999), 1) << "no range check without HDMI/DVI";
}

// There is no ResetShadow between the runs: the first leaves bit 7 clear at 40000 kHz and the
// second sets it, so field 83 is set only for input clocks above 40000.
TEST_F(ClockFieldsTest, FastInputSetsField83) {
    // Field 83 = page 4 0x67 bit 7, default 0x40.
    ASSERT_EQ(Run(40000, 65000), 1);
    EXPECT_EQ(Shadow(4, 0x67), 0x40);
    ASSERT_EQ(Run(40001, 65000), 1);
    EXPECT_EQ(Shadow(4, 0x67), 0xC0);
}

TEST_F(ClockFieldsTest, AudioTypesOtherThan0KeepField67) {
    // A non-zero audio type skips field 67 (page 1 0x28-0x29), which audio type 0 sets to 21600 in
    // the crystal case.
    r.in.audioType = 1;
    ASSERT_EQ(Run(65000, 65000), 1);
    EXPECT_EQ(Shadow(1, 0x28), Default(1, 0x28));
    EXPECT_EQ(Shadow(1, 0x29), Default(1, 0x29));
}

TEST(ClockCodes, DividerAndRatioTables) {
    const UCHAR dividerCodes[] = {0, 4, 1, 8, 2, 5, 3, 12};
    const UCHAR ratioCodes[] = {0, 4, 8, 12, 16, 17, 18, 19, 1, 20, 2, 21, 3, 22, 24, 23};
    // code starts at 0x55 so that the failure checks below can show a rejected value leaves it
    // untouched.
    UCHAR code = 0x55;
    for (UCHAR d = 1; d <= 8; ++d) {
        ASSERT_TRUE(EncodeDividerCode(d, code));
        EXPECT_EQ(code, dividerCodes[d - 1]) << "divider " << int(d);
    }
    for (UCHAR n = 1; n <= 16; ++n) {
        ASSERT_TRUE(EncodeRatioCode(n, code));
        EXPECT_EQ(code, ratioCodes[n - 1]) << "ratio " << int(n);
    }
    code = 0x55;
    // Dividers outside 1-8 and ratios outside 1-16 are rejected.
    EXPECT_FALSE(EncodeDividerCode(0, code));
    EXPECT_FALSE(EncodeDividerCode(9, code));
    EXPECT_FALSE(EncodeRatioCode(0, code));
    EXPECT_FALSE(EncodeRatioCode(17, code));
    EXPECT_EQ(code, 0x55);
}

} // namespace
