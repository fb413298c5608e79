// Whole mode sets through the configuration entry on the simulated notebook:
// the panel timing from the driver, a row of the HDMI/DVI table, and the
// registers the chip ends up with.
#include "engine_test_support.h"
#include "machine_settings.h"
#include "program_state.h"
#include "platform/user/test_hooks.h"
#include "tests/support/machine_fixture.h"

namespace {

using engine_test::ModeRecords;
using test_support::Access;

class ModeSetTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        OpenDevice();
        ASSERT_TRUE(engine_test::TakePanelTimingFromDriver());
    }
    ~ModeSetTest() override { CloseBusDevice(); }

    void UsePanel(USHORT w, USHORT h, USHORT hTotal, USHORT vTotal, ULONG clock) {
        PanelTiming.hActive = w;
        PanelTiming.vActive = h;
        PanelTiming.hTotal = hTotal;
        PanelTiming.vTotal = vTotal;
        PanelTiming.pixelClockKHz = clock;
    }

    int Apply() { return ApplyModeSet(r.in, r.out, r.options, r.block); }

    std::vector<Access> ChipAccesses() const { return test_support::Accesses(machine_->Chip().Log()); }

    ModeRecords r;
};

TEST_F(ModeSetTest, NotebookPanelTo720pOnHdmi) {
    // Panel 1366 x 768 (1560 x 806 at 76000 kHz) beside HDMI row 5, 1280 x
    // 720 at 74250 kHz, sliders at 18: both sides shrunk by 2%.
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    ASSERT_EQ(Apply(), 1);
    EXPECT_EQ(ChipError, 0);
    // Ws = 1254, Hs = 706; w = 74250 x 1366 / 1254 = 80881; B(3) =
    // (318643 / 85) x 50 = 187400; k2 = 2: (237762 / 85) x 50 = 139850.
    EXPECT_EQ(r.options.bandwidthFallback, 1);

    // Input: hTotal 1560 = 0x618, hActive 1366 = 0x556.
    EXPECT_EQ(chip().Peek(0, 0x0B), 0x35);
    EXPECT_EQ(chip().Peek(0, 0x0C), 0x56);
    EXPECT_EQ(chip().Peek(0, 0x0D), 0x18);
    // Output: hTotal 1650 = 0x672, hActive 1280 = 0x500.
    EXPECT_EQ(chip().Peek(0, 0x1F), 0x35);
    EXPECT_EQ(chip().Peek(0, 0x20), 0x00);
    EXPECT_EQ(chip().Peek(0, 0x21), 0x72);
    // Scaled output on page 4: field 60 = 1254 = 0x9C:110, field 61 = 706 =
    // 01011:000010, field 59 = 1: 0x6A 0x9C, 0x6B 0xCB, 0x6C 0x09.
    EXPECT_EQ(chip().Peek(4, 0x6A), 0x9C);
    EXPECT_EQ(chip().Peek(4, 0x6B), 0xCB);
    EXPECT_EQ(chip().Peek(4, 0x6C), 0x09);
    // Horizontal down-scaling to 1254 = 0x9C:6 (page 0 0x25 bit 6, 0x60, 0x61[2:0]).
    EXPECT_EQ(chip().Peek(0, 0x25) & 0x40, 0x40);
    EXPECT_EQ(chip().Peek(0, 0x60), 0x9C);
    EXPECT_EQ(chip().Peek(0, 0x61) & 0x07, 0x06);
    // The output clock enabled by validation's direct stores.
    EXPECT_EQ(chip().Peek(1, 0x07), 0x7E);
    EXPECT_EQ(chip().Peek(1, 0x09), 0x0B);

    // Crystal reference; the band-gap trim 0 clears bits 3:2 of 0xC4.
    EXPECT_EQ(sim::SelectedClockReference(chip()), sim::ClockReference::Crystal);
    EXPECT_EQ(chip().Peek(4, 0x54), 0xC0);

    // The counters of that geometry: C1 = C2 = 1253, C3 = 767, C4 = 705,
    // C5 = 1254, C6 = 1366. R1 = 2^20; R2 = 767 x 2^20 / 705 = 0x116837;
    // R3 = 1254 x 2^20 / 1366 = 0x0EB029.
    const UCHAR ratios[] = {0x10, 0x00, 0x00, 0x11, 0x68, 0x37, 0x0E, 0xB0, 0x29};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(chip().Peek(4, static_cast<uint8_t>(0x36 + i)), ratios[i]) << "register " << 0x36 + i;

    // Page 0 0x0A flushed as 0xB4 without bits 5 and 3 = 0x94; the start
    // pulse leaves 0x94 & 0x7F without bit 4 = 0x04.
    EXPECT_EQ(chip().Peek(0, 0x0A), 0x04);
    EXPECT_EQ(chip().Peek(4, 0x52), 0x2B);
}

TEST_F(ModeSetTest, RequestsOfAModeSet) {
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    bus().ClearRequests();
    ASSERT_EQ(Apply(), 1);
    int differing = 0;
    for (int page : {0, 1, 3, 4})
        for (int reg = 0x07; reg < 0x80; ++reg)
            if (!(page == 4 && reg == 0x52) &&
                engine_test::Shadow(page, reg) != engine_test::Default(page, reg))
                ++differing;
    // Validation 2, clock reference 8, resets 11, flush 4 + one per
    // differing register, trims 36, counters and ratios 23, start pulse 7.
    EXPECT_EQ(bus().RequestCount(), static_cast<size_t>(2 + 8 + 11 + 4 + differing + 36 + 23 + 7));
}

TEST_F(ModeSetTest, SecondModeSetGivesTheSameChip) {
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    ASSERT_EQ(Apply(), 1);
    std::vector<uint8_t> first;
    for (int page = 0; page < 5; ++page)
        for (int reg = 0; reg < 128; ++reg)
            first.push_back(chip().Peek(static_cast<uint8_t>(page), static_cast<uint8_t>(reg)));
    ASSERT_EQ(Apply(), 1);
    size_t i = 0;
    for (int page = 0; page < 5; ++page)
        for (int reg = 0; reg < 128; ++reg, ++i)
            EXPECT_EQ(chip().Peek(static_cast<uint8_t>(page), static_cast<uint8_t>(reg)), first[i])
                << "page " << page << " register " << reg;
}

TEST_F(ModeSetTest, PanelOnlyRunsWithoutTheScaler) {
    // The panel alone fills no output timing: the records keep the timing
    // of an earlier mode set with an output, as the start-up provides.
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    ASSERT_EQ(Apply(), 1);
    Output_Channel = OUTPUT_PANEL;
    chip().Log().Clear();
    ASSERT_EQ(Apply(), 1);
    // The scaler is not programmed: its registers only go back to their
    // defaults, where the earlier mode set had moved them.
    for (const Access& a : ChipAccesses())
        if (a.op == 'W' && a.reg != 0x03) {
            EXPECT_FALSE(a.page == 4 && a.reg >= 0x2A && a.reg <= 0x3E &&
                         a.value != DefaultRegisterImage[4 * 128 + a.reg])
                << "scaler register " << a.reg;
        }
}

TEST_F(ModeSetTest, PanelOnlyWithoutAnyOutputTimingIsRefused) {
    Output_Channel = OUTPUT_PANEL;
    EXPECT_EQ(Apply(), 0);
    EXPECT_EQ(ChipError, ERR_ZERO_TIMING);
}

TEST_F(ModeSetTest, RotationTheFrameMemoryCannotHoldIsDropped) {
    // A half turn of 768 input lines: 108 on both validations.
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    Rotation = 2;
    chip().Log().Clear();
    EXPECT_EQ(Apply(), 0);
    EXPECT_EQ(ChipError, ERR_ROTATION_HEIGHT);
    EXPECT_EQ(r.out.rotation, 0);
    EXPECT_EQ(ChipAccesses(),
              (std::vector<Access>{
                  {'W', 0, 0x03, 4}, {'R', 4, 0x50, 0x56}, {'W', 4, 0x03, 4}, {'R', 4, 0x50, 0x56}}));
    EXPECT_EQ(0, std::memcmp(ShadowRegisters, DefaultRegisterImage, sizeof ShadowRegisters));
}

TEST_F(ModeSetTest, RecordWithoutTimingStopsWithoutTouchingTheRotation) {
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    Rotation = 2;
    PanelTiming = PanelTimingRecord{};
    chip().Log().Clear();
    EXPECT_EQ(Apply(), 0);
    EXPECT_EQ(ChipError, ERR_ZERO_TIMING);
    EXPECT_EQ(r.out.rotation, 2);
    EXPECT_EQ(ChipAccesses().size(), 4u) << "the two identifier reads only";
}

TEST_F(ModeSetTest, BandwidthOverflowIsNotedAndTheModeSetGoesOn) {
    // 1920 x 1200 at 154000 kHz to row 9, 1080p at 148500 kHz, unshrunk:
    // w = 148500, B(3) = (599500 / 85) x 50 = 352600; k2 = 1: (302500 / 85)
    // x 50 = 177900.
    UsePanel(1920, 1200, 2080, 1235, 154000);
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    HdmiModeIndex = 9;
    H_Scan_Mode = V_Scan_Mode = 20;
    standin::test::ClearDebugOutput();
    EXPECT_EQ(Apply(), 1);
    EXPECT_EQ(ChipError, ERR_BANDWIDTH_OVERFLOW);
    EXPECT_EQ(standin::test::DebugOutput(), std::vector<std::wstring>{L"Bandwidth Overflow"});
    // The input timing went to the chip all the same: hTotal 2080 = 0x820,
    // hActive 1920 = 0x780 give 0x0B = 0 1000 111.
    EXPECT_EQ(chip().Peek(0, 0x0B), 0x47);
}

TEST_F(ModeSetTest, AFailedSetterStopsBeforeTheRun) {
    // The single mode of the settings with a clock beyond HDMI/DVI's reach.
    Bypass_EDID = 1;
    Output_Clock_Frq = 170000;
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    chip().Log().Clear();
    EXPECT_EQ(Apply(), 0);
    EXPECT_EQ(ChipError, ERR_OUTPUT_CLOCK_RANGE);
    for (const Access& a : ChipAccesses())
        EXPECT_FALSE(a.op == 'W' && a.page == 4 && (a.reg == 0x52 || a.reg == 0x5A)) << "no reset pulse";
    EXPECT_EQ(chip().Peek(0, 0x0B), engine_test::Default(0, 0x0B)) << "nothing flushed";
}

TEST_F(ModeSetTest, FrameRateLimitGoesOnOverThePreviousShadow) {
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    ASSERT_EQ(Apply(), 1);
    // A field the next mode set leaves alone; a validation would reset it.
    SetRegisterField(81, 0x12345678);

    // 1920 x 1200 at 100000 kHz to row 7, 1080i: Ws 1882, C = 941, D = 59
    // x 75 = 4425 blocks; G = 3892 x 1000 / 3000 = 1297 is off the curve.
    UsePanel(1920, 1200, 2080, 1235, 100000);
    HdmiModeIndex = 7;
    EXPECT_EQ(Apply(), 1);
    EXPECT_EQ(ChipError, ERR_FRAME_RATE_LIMIT);
    EXPECT_EQ(chip().Peek(0, 0x5A), 0x12);
    EXPECT_EQ(chip().Peek(0, 0x5D), 0x78);
    EXPECT_EQ(chip().Peek(0, 0x0B), 0x47) << "the new input timing";
}

} // namespace
