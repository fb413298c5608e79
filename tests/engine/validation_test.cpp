// Mode validation on the simulated chip: the chip check, the bandwidth
// estimate with its fallback, the block count against the frame-rate curve,
// the rules of rotation, flips and memory modes, and records with zeros.
#include "engine_test_support.h"
#include "tests/support/machine_fixture.h"

#include <functional>

namespace {

using engine_test::ModeRecords;

class ValidationTest : public test_support::MachineTest {
protected:
    void SetUp() override { OpenDevice(); }
    ~ValidationTest() override { CloseBusDevice(); }
};

// The worked example: panel 1366 x 768 at 72000 kHz to 1280 x 720 at 74250 kHz.
void WorkedExample(ModeRecords& r) {
    engine_test::SetNotebookPanel(r.in, 72000);
    engine_test::SetHd720Output(r.out);
    engine_test::SetOptions(r.options);
}

void SetInput(ModeRecords& r, USHORT w, USHORT h, USHORT hTotal, USHORT vTotal, ULONG clock) {
    r.in.hActive = w;
    r.in.vActive = h;
    r.in.hTotal = hTotal;
    r.in.vTotal = vTotal;
    r.in.pixelClockKHz = clock;
}

void SetOutput(ModeRecords& r, USHORT w, USHORT h, USHORT hTotal, USHORT vTotal, ULONG clock) {
    r.out.hActive = w;
    r.out.vActive = h;
    r.out.hTotal = hTotal;
    r.out.vTotal = vTotal;
    r.out.pixelClockKHz = clock;
}

// 1920 x 1200 at 100000 kHz to 1920 x 1200 at 25000 kHz: a block count of
// 4500 with a frame-rate ratio of 4000, outside the curve's range.
void LargeFrame(ModeRecords& r) {
    WorkedExample(r);
    SetInput(r, 1920, 1200, 2080, 1235, 100000);
    SetOutput(r, 1920, 1200, 2080, 1235, 25000);
}

// Rasters whose frame rate equals the clock (G = input clock x 1000 /
// output clock) under memory mode 1: 800 x 992 gives D = 50 x 62 = 3100,
// 4096000 / 3100 = 1321.
void CurveAt3100(ModeRecords& r, ULONG inClk) {
    WorkedExample(r);
    r.options.memMode1 = 1;
    SetInput(r, 800, 992, engine_test::kUnitHTotal, engine_test::kUnitVTotal, inClk);
    SetOutput(r, 800, 992, engine_test::kUnitHTotal, engine_test::kUnitVTotal, 50000);
}

// As above with 1280 x 1024: D = 80 x 64 = 5120, 4096000 / 5120 = 800.
void CurveAt5120(ModeRecords& r, ULONG inClk) {
    WorkedExample(r);
    r.options.memMode1 = 1;
    SetInput(r, 1280, 1024, engine_test::kUnitHTotal, engine_test::kUnitVTotal, inClk);
    SetOutput(r, 1280, 1024, engine_test::kUnitHTotal, engine_test::kUnitVTotal, 20000);
}

// 800 x vin to 800 x 768, 30000 kHz each side: bandwidth and block count
// pass under every option, so only the rules decide.
void Small(ModeRecords& r, USHORT vin) {
    WorkedExample(r);
    SetInput(r, 800, vin, engine_test::kUnitHTotal, engine_test::kUnitVTotal, 30000);
    SetOutput(r, 800, 768, engine_test::kUnitHTotal, engine_test::kUnitVTotal, 30000);
}

// 800 x 768 to the same size, unscaled, at these clocks: B(1) = ((inClk +
// outClk) / 85) x 50 decides, the block count (25 x 48) passes.
void Clocks(ModeRecords& r, ULONG inClk, ULONG outClk) {
    WorkedExample(r);
    SetInput(r, 800, 768, engine_test::kUnitHTotal, engine_test::kUnitVTotal, inClk);
    SetOutput(r, 800, 768, engine_test::kUnitHTotal, engine_test::kUnitVTotal, outClk);
}

// 1280 x 1024 at 100000 kHz to 1280 x 720 at outClk, down-scaled (w =
// outClk): B(3) and B(2) are over the limit, B(1) is under it.
void FallbackAtOutputClock(ModeRecords& r, ULONG outClk) {
    WorkedExample(r);
    SetInput(r, 1280, 1024, 1688, 1066, 100000);
    SetOutput(r, 1280, 720, 1650, 750, outClk);
}

// width x lines to the same size at 30000 kHz each side (G = 1000): only
// the block count decides, and above 3000 blocks the mode fails whatever
// the curve says.
void Blocks(ModeRecords& r, USHORT width, USHORT lines) {
    WorkedExample(r);
    SetInput(r, width, lines, engine_test::kUnitHTotal, engine_test::kUnitVTotal, 30000);
    SetOutput(r, width, lines, engine_test::kUnitHTotal, engine_test::kUnitVTotal, 30000);
}

// 1024 x 600 at 50000 kHz to 1920 x 1080 with video code 5 at 74250 kHz
// under memory mode 1: halving the output height for an interlaced output
// makes the mode down-scaled, which only the reduced factor carries.
void InterlacedCandidate(ModeRecords& r, ULONG outputs) {
    WorkedExample(r);
    r.options.memMode1 = 1;
    SetInput(r, 1024, 600, 1344, 635, 50000);
    SetOutput(r, 1920, 1080, 2200, 1125, 74250);
    r.out.vic = 5;
    r.out.outputFlags = outputs;
}

struct ValidationCase {
    const char* name;
    std::function<void(ModeRecords&)> setup;
    int result;
    LONG error;
    UCHAR fallback;
};

const ValidationCase kCases[] = {
    // Win 1366 > Ws 1280 gives Weff 1280; Hs 720 < Vin 768: down-scaled.
    // w = 74250 x 1366 / 1280 = 79238; B(3) = (309714 / 85) x 50 = 182150;
    // k2 = 2: B(2) = (230476 / 85) x 50 = 135550. C 640, D = 40 x 48 = 1920.
    {"worked example", WorkedExample, 1, 0, 1},
    // Not down-scaled (Hs 1080 >= 768): w = 148500 x 1366 / 1920 = 105651,
    // B(1) = (177651 / 85) x 100 = 209000 fails with no second try.
    {"no down-scaling, over the limit",
     [](ModeRecords& r) {
         WorkedExample(r);
         r.options.memMode1 = 1;
         SetOutput(r, 1920, 1080, 2200, 1125, 148500);
     },
     0, ERR_BANDWIDTH_OVERFLOW, 0},
    // Down-scaled at P = 100: B(3) = 364300, B(2) = 271100.
    {"down-scaled, over the limit with the reduced factor",
     [](ModeRecords& r) {
         WorkedExample(r);
         r.options.memMode1 = 1;
     },
     0, ERR_BANDWIDTH_OVERFLOW, 0},
    // 1280 x 1024 at 75428 kHz to 1280 x 720 at 150000 kHz: w = 150000,
    // B(3) = (525428 / 85) x 50 = 309050; k2 = 1: (225428 / 85) x 50 = 132600.
    {"reduced factor k2 = 1 from 75428 kHz",
     [](ModeRecords& r) {
         WorkedExample(r);
         SetInput(r, 1280, 1024, 1688, 1066, 75428);
         SetOutput(r, 1280, 720, 1650, 750, 150000);
     },
     1, 0, 1},
    // 75427 kHz: k2 = 2, (375427 / 85) x 50 = 220800.
    {"reduced factor k2 = 2 below 75428 kHz",
     [](ModeRecords& r) {
         WorkedExample(r);
         SetInput(r, 1280, 1024, 1688, 1066, 75427);
         SetOutput(r, 1280, 720, 1650, 750, 150000);
     },
     0, ERR_BANDWIDTH_OVERFLOW, 0},
    // The limit itself passes: 282284 / 85 = 3320, x 50 = 166000; one
    // kilohertz more gives 3321 x 50 = 166050.
    {"bandwidth at the limit", [](ModeRecords& r) { Clocks(r, 141142, 141142); }, 1, 0, 0},
    {"bandwidth a step over the limit", [](ModeRecords& r) { Clocks(r, 141143, 141142); }, 0,
     ERR_BANDWIDTH_OVERFLOW, 0},
    // B(3) = (383500 / 85) x 50 = 225550; from 94500 kHz out k2 = 1:
    // (194500 / 85) x 50 = 114400; at 94499 kHz k2 = 2: (288998 / 85) x 50
    // = 169950.
    {"reduced factor k2 = 1 from an output clock of 94500 kHz",
     [](ModeRecords& r) { FallbackAtOutputClock(r, 94500); }, 1, 0, 1},
    {"reduced factor k2 = 2 below an output clock of 94500 kHz",
     [](ModeRecords& r) { FallbackAtOutputClock(r, 94499); }, 0, ERR_BANDWIDTH_OVERFLOW, 0},
    // Lines of C = Weff / 2 units take C / 16 blocks rounded up, and V lines
    // V / 16 block rows rounded up: 640 units are 40 blocks, 641 are 41;
    // 1200 lines are 75 rows, 1202 are 76.
    {"blocks: 40 x 75 = 3000", [](ModeRecords& r) { Blocks(r, 1280, 1200); }, 1, 0, 0},
    {"blocks: a line of 641 units takes 41 blocks, 41 x 75 = 3075",
     [](ModeRecords& r) { Blocks(r, 1282, 1200); }, 0, ERR_FRAME_RATE_LIMIT, 0},
    {"blocks: 1202 lines take 76 rows, 40 x 76 = 3040", [](ModeRecords& r) { Blocks(r, 1280, 1202); }, 0,
     ERR_FRAME_RATE_LIMIT, 0},
    // True colour keeps three quarters of the whole groups of four and the
    // rest: 1300 gives 975 units, 61 blocks, x 49 rows = 2989; 1302 gives
    // 977 units, 62 blocks, 3038.
    {"blocks: true colour, 1300-pixel lines",
     [](ModeRecords& r) {
         Blocks(r, 1300, 784);
         r.options.trueCom = 1;
     },
     1, 0, 0},
    {"blocks: true colour, 1302-pixel lines",
     [](ModeRecords& r) {
         Blocks(r, 1302, 784);
         r.options.trueCom = 1;
     },
     0, ERR_TRUE_COM, 0},
    // D = 60 x 75 = 4500 > 3000 with G = 3892000 / 973 = 4000: the curve
    // holds, the mode fails all the same.
    {"more than 3000 blocks", LargeFrame, 0, ERR_FRAME_RATE_LIMIT, 0},
    {"more than 3000 blocks, true colour",
     [](ModeRecords& r) {
         LargeFrame(r);
         r.options.trueCom = 1;
     },
     0, ERR_TRUE_COM, 0},
    {"more than 3000 blocks, memory mode 2",
     [](ModeRecords& r) {
         LargeFrame(r);
         r.options.memMode2 = 1;
     },
     0, ERR_MEM_MODE2, 0},
    // D = 3100: 500 <= G <= 1000 needs 1321 >= 2000 - G.
    {"curve: G 700 holds", [](ModeRecords& r) { CurveAt3100(r, 35000); }, 1, 0, 0},
    {"curve: G 600 fails", [](ModeRecords& r) { CurveAt3100(r, 30000); }, 0, ERR_FRAME_RATE_LIMIT, 0},
    // 1000 < G <= 2000 needs 1321 >= 2000 - 1000000 / G: 2000 - 680, 2000 - 675.
    {"curve: G 1470 holds", [](ModeRecords& r) { CurveAt3100(r, 73500); }, 1, 0, 0},
    {"curve: G 1480 fails", [](ModeRecords& r) { CurveAt3100(r, 74000); }, 0, ERR_FRAME_RATE_LIMIT, 0},
    // D = 5120: 800 blocks of capacity meet no point of the curve.
    {"curve: G 499 is outside", [](ModeRecords& r) { CurveAt5120(r, 9980); }, 1, 0, 0},
    {"curve: G 500 is inside", [](ModeRecords& r) { CurveAt5120(r, 10000); }, 0, ERR_FRAME_RATE_LIMIT, 0},
    // G 2000 by the 1000-2000 branch (2000 - 500 > 800), not by 2000 - G = 0.
    {"curve: G 2000 is inside", [](ModeRecords& r) { CurveAt5120(r, 40000); }, 0, ERR_FRAME_RATE_LIMIT, 0},
    {"curve: G 2001 is outside", [](ModeRecords& r) { CurveAt5120(r, 40020); }, 1, 0, 0},
    // Rules with memory mode 1.
    {"mode 1 with mode 2",
     [](ModeRecords& r) {
         Small(r, 768);
         r.options.memMode1 = r.options.memMode2 = 1;
     },
     0, ERR_MEM_MODE2, 0},
    {"mode 1 with true colour",
     [](ModeRecords& r) {
         Small(r, 768);
         r.options.memMode1 = r.options.trueCom = 1;
     },
     0, ERR_TRUE_COM, 0},
    {"mode 1, rotated, 768 lines",
     [](ModeRecords& r) {
         Small(r, 768);
         r.options.memMode1 = 1;
         r.out.rotation = 1;
     },
     0, ERR_ROTATION_HEIGHT, 0},
    {"mode 1, rotated, 720 lines",
     [](ModeRecords& r) {
         Small(r, 720);
         r.options.memMode1 = 1;
         r.out.rotation = 2;
     },
     1, 0, 0},
    {"mode 1, flipped, 768 lines",
     [](ModeRecords& r) {
         Small(r, 768);
         r.options.memMode1 = 1;
         r.out.flipA = 1;
     },
     0, ERR_FLIP_HEIGHT, 0},
    {"mode 1, flipped, 720 lines",
     [](ModeRecords& r) {
         Small(r, 720);
         r.options.memMode1 = 1;
         r.out.flipB = 1;
     },
     1, 0, 0},
    // Rules without memory mode 1.
    {"half turn, 768 lines",
     [](ModeRecords& r) {
         Small(r, 768);
         r.out.rotation = 2;
     },
     0, ERR_ROTATION_HEIGHT, 0},
    {"half turn, 720 lines",
     [](ModeRecords& r) {
         Small(r, 720);
         r.out.rotation = 2;
     },
     1, 0, 0},
    {"half turn, true colour",
     [](ModeRecords& r) {
         Small(r, 720);
         r.out.rotation = 2;
         r.options.trueCom = 1;
     },
     0, ERR_TRUE_COM, 0},
    {"half turn, memory mode 2, 768 lines",
     [](ModeRecords& r) {
         Small(r, 768);
         r.out.rotation = 2;
         r.options.memMode2 = 1;
     },
     0, ERR_MEM_MODE2, 0},
    {"flip, 768 lines",
     [](ModeRecords& r) {
         Small(r, 768);
         r.out.flipA = 1;
     },
     0, ERR_FLIP_HEIGHT, 0},
    {"flip, true colour",
     [](ModeRecords& r) {
         Small(r, 720);
         r.out.flipB = 1;
         r.options.trueCom = 1;
     },
     0, ERR_TRUE_COM, 0},
    {"quarter turn, 1442 lines",
     [](ModeRecords& r) {
         Small(r, 1442);
         r.out.rotation = 1;
     },
     0, ERR_ROTATION_HEIGHT, 0},
    {"quarter turn, 1440 lines",
     [](ModeRecords& r) {
         Small(r, 1440);
         r.out.rotation = 3;
     },
     1, 0, 0},
    {"quarter turn, memory mode 2, 722 lines",
     [](ModeRecords& r) {
         Small(r, 722);
         r.out.rotation = 3;
         r.options.memMode2 = 1;
     },
     0, ERR_MEM_MODE2, 0},
    {"quarter turn, true colour",
     [](ModeRecords& r) {
         Small(r, 720);
         r.out.rotation = 1;
         r.options.trueCom = 1;
     },
     0, ERR_TRUE_COM, 0},
    // Hs 1080 halved to 540 < 600: down-scaled; w = 74250 x 1024 / 1920 =
    // 39600, B(3) = (168800 / 85) x 100 = 198500, B(2) = 152000.
    {"interlaced HDMI output halves the height",
     [](ModeRecords& r) { InterlacedCandidate(r, OUTPUT_PANEL | OUTPUT_HDMI_DVI); }, 1, 0, 1},
    // A code left from an HDMI fill is not interlaced for VGA: B(1) = 105400.
    {"VGA output with an interlaced code", [](ModeRecords& r) { InterlacedCandidate(r, OUTPUT_VGA); }, 1, 0,
     0},
    {"HDMI and VGA with an interlaced code",
     [](ModeRecords& r) { InterlacedCandidate(r, OUTPUT_HDMI_DVI | OUTPUT_VGA); }, 1, 0, 0},
    // An input clock of 0 divides nothing: G = 0.
    {"input clock 0",
     [](ModeRecords& r) {
         WorkedExample(r);
         r.in.pixelClockKHz = 0;
     },
     1, 0, 0},
};

TEST_F(ValidationTest, JudgesEachModeByItsRules) {
    for (const ValidationCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ModeRecords r;
        c.setup(r);
        EXPECT_EQ(ValidateModeConfig(r.block), c.result);
        EXPECT_EQ(ChipError, c.error);
        EXPECT_EQ(r.options.bandwidthFallback, c.fallback);
    }
}

TEST_F(ValidationTest, SuccessResetsTheShadowAndEnablesTheOutputClock) {
    ModeRecords r;
    WorkedExample(r);
    engine_test::ResetShadow();
    SetRegisterField(81, 0x12345678);
    ShadowPage = 3;

    ASSERT_EQ(ValidateModeConfig(r.block), 1);
    EXPECT_EQ(r.block.chipId, 0x56u);
    EXPECT_EQ(ShadowPage, 0);
    EXPECT_EQ(engine_test::Shadow(1, 0x07), 0x7E);
    EXPECT_EQ(engine_test::Shadow(1, 0x09), 0x0B);
    EXPECT_EQ(GetRegisterField(119), 1u);
    for (int i = 0; i < REGISTER_FILE_SIZE; ++i) {
        if (i == 1 * REGISTERS_PER_PAGE + 0x07 || i == 1 * REGISTERS_PER_PAGE + 0x09)
            continue;
        EXPECT_EQ(ShadowRegisters[i], DefaultRegisterImage[i]) << "shadow byte " << i;
    }
}

TEST_F(ValidationTest, PanelOnlyKeepsTheOutputClockOff) {
    ModeRecords r;
    WorkedExample(r);
    r.out.outputFlags = OUTPUT_PANEL;
    ASSERT_EQ(ValidateModeConfig(r.block), 1);
    EXPECT_EQ(engine_test::Shadow(1, 0x07), engine_test::Default(1, 0x07));
    EXPECT_EQ(engine_test::Shadow(1, 0x09), engine_test::Default(1, 0x09));
}

TEST_F(ValidationTest, MemoryMode2AndTrueColourSwitchDitheringOff) {
    for (int trueCom = 0; trueCom < 2; ++trueCom) {
        ModeRecords r;
        Small(r, 768);
        r.options.ditherEnable = 1;
        r.options.memMode2 = trueCom ? 0 : 1;
        r.options.trueCom = trueCom ? 1 : 0;
        ASSERT_EQ(ValidateModeConfig(r.block), 1);
        EXPECT_EQ(r.options.ditherEnable, 0);
    }
    ModeRecords plain;
    Small(plain, 768);
    plain.options.ditherEnable = 1;
    ASSERT_EQ(ValidateModeConfig(plain.block), 1);
    EXPECT_EQ(plain.options.ditherEnable, 1);
}

TEST_F(ValidationTest, AnotherChipFailsAndLeavesTheShadow) {
    chip().ForceValue(4, 0x50, 0x52);
    engine_test::ResetShadow();
    SetRegisterField(81, 0x12345678);
    ModeRecords r;
    WorkedExample(r);
    r.in.hActive = 1367;

    EXPECT_EQ(ValidateModeConfig(r.block), 0);
    EXPECT_EQ(ChipError, ERR_CHIP_ID);
    EXPECT_EQ(r.block.chipId, 0x52u);
    EXPECT_EQ(r.in.hActive, 1367) << "the chip is checked before the record changes";
    EXPECT_EQ(GetRegisterField(81), 0x12345678u);
}

TEST_F(ValidationTest, NoDeviceMeansNoChip) {
    CloseBusDevice();
    ModeRecords r;
    WorkedExample(r);
    EXPECT_EQ(ValidateModeConfig(r.block), 0);
    EXPECT_EQ(ChipError, ERR_CHIP_ID);
    EXPECT_EQ(r.block.chipId, 0xFFu);
}

TEST_F(ValidationTest, OddInputSizesBecomeEvenEvenWhenTheModeFails) {
    ModeRecords r;
    WorkedExample(r);
    r.options.memMode1 = 1;
    SetOutput(r, 1920, 1080, 2200, 1125, 148500);
    r.in.hActive = 1025;
    r.in.vActive = 767;
    // w = 148500 x 1024 / 1920 = 79200; B(1) = (151200 / 85) x 100 = 177800.
    EXPECT_EQ(ValidateModeConfig(r.block), 0);
    EXPECT_EQ(ChipError, ERR_BANDWIDTH_OVERFLOW);
    EXPECT_EQ(r.in.hActive, 1024);
    EXPECT_EQ(r.in.vActive, 766);
}

TEST_F(ValidationTest, ReadsTheIdentifierOnPage4) {
    ModeRecords r;
    WorkedExample(r);
    chip().Log().Clear();
    ValidateModeConfig(r.block);
    using test_support::Access;
    EXPECT_EQ(test_support::Accesses(chip().Log()),
              (std::vector<Access>{{'W', 0, 0x03, 4}, {'R', 4, 0x50, 0x56}}));
}

struct ZeroCase {
    const char* name;
    std::function<void(ModeRecords&)> zero;
};

const ZeroCase kZeroCases[] = {
    {"output width", [](ModeRecords& r) { r.out.hActive = 0; }},
    {"output width shrunk to nothing", [](ModeRecords& r) { r.out.hScaleDownPct = 100; }},
    {"input horizontal total", [](ModeRecords& r) { r.in.hTotal = 0; }},
    {"input vertical total", [](ModeRecords& r) { r.in.vTotal = 0; }},
    {"output horizontal total", [](ModeRecords& r) { r.out.hTotal = 0; }},
    {"output vertical total", [](ModeRecords& r) { r.out.vTotal = 0; }},
    {"input height (no blocks)", [](ModeRecords& r) { r.in.vActive = 1; }},
    {"output clock (no output frame rate)", [](ModeRecords& r) { r.out.pixelClockKHz = 0; }},
    {"whole panel timing", [](ModeRecords& r) { r.in = InputTiming{}; }},
};

TEST_F(ValidationTest, RecordsWithAZeroDivisorAreRefused) {
    for (const ZeroCase& c : kZeroCases) {
        SCOPED_TRACE(c.name);
        engine_test::ResetShadow();
        SetRegisterField(81, 0x12345678);
        ModeRecords r;
        WorkedExample(r);
        c.zero(r);
        EXPECT_EQ(ValidateModeConfig(r.block), 0);
        EXPECT_EQ(ChipError, ERR_ZERO_TIMING);
        EXPECT_EQ(GetRegisterField(81), 0x12345678u) << "the shadow is left alone";
    }
}

} // namespace
