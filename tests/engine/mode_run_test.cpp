// The run: resets, flush, analog trims, the scaler ratios from the chip's
// counters and the start pulse.
#include "engine_test_support.h"
#include "machine_settings.h"
#include "tests/support/machine_fixture.h"

#include <algorithm>

namespace {

using engine_test::ModeRecords;
using test_support::Access;

class ModeRunTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        OpenDevice();
        // The reference clock enabled, as the clock setter leaves the chip.
        chip().Poke(4, 0x54, 0xC4);
        engine_test::ResetShadow();
        r.out.outputFlags = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
        ChipError = 0;
    }
    ~ModeRunTest() override { CloseBusDevice(); }

    // A counter as the chip reports it: high eight bits, then the low three.
    void ForceCounter(int k, int value) {
        chip().ForceValue(4, static_cast<uint8_t>(0x2A + 2 * k), static_cast<uint8_t>(value >> 3));
        chip().ForceValue(4, static_cast<uint8_t>(0x2B + 2 * k), static_cast<uint8_t>(value & 7));
    }
    void ForceCounters(int c1, int c2, int c3, int c4, int c5, int c6) {
        const int values[] = {c1, c2, c3, c4, c5, c6};
        for (int k = 0; k < 6; ++k)
            ForceCounter(k, values[k]);
    }

    std::vector<Access> WritesTo(int page, int reg) const {
        std::vector<Access> out;
        for (const Access& a : test_support::Accesses(machine_->Chip().Log()))
            if (a.op == 'W' && a.page == page && a.reg == reg)
                out.push_back(a);
        return out;
    }
    bool Touched(int page, int reg) const {
        const auto all = test_support::Accesses(machine_->Chip().Log());
        return std::any_of(all.begin(), all.end(),
                           [&](const Access& a) { return a.page == page && a.reg == reg; });
    }

    ModeRecords r;
};

TEST_F(ModeRunTest, PanelOnlyStopsAfterTheTrims) {
    r.out.outputFlags = OUTPUT_PANEL;
    ASSERT_EQ(RunModeConfig(r.block), 1);
    EXPECT_FALSE(Touched(4, 0x2A)) << "no counter is read";
    EXPECT_FALSE(Touched(0, 0x0A)) << "no start pulse";
    // The last access is the write of the band-gap trim.
    const auto all = test_support::Accesses(chip().Log());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().reg, 0x54);
    EXPECT_EQ(all.back().page, 4);
}

TEST_F(ModeRunTest, SequenceAndRequestCount) {
    // A shadow with nothing changed: the flush writes only its four page
    // selects. Resets 11, pause, flush 4, trims 12 x 3 = 36, counters 1 +
    // 12 + 1, ratios 6 (no horizontal down-scaling), start pulse 7.
    bus().ClearRequests();
    const uint64_t start = machine().Clock().NowMicroseconds();
    ASSERT_EQ(RunModeConfig(r.block), 1);
    EXPECT_EQ(bus().RequestCount(), 11u + 4u + 36u + 14u + 6u + 7u);
    EXPECT_GE(machine().Clock().NowMicroseconds() - start, 1000u) << "the 1 ms pause after the resets";

    // Start pulse: page 0 0x0A read as 0xB4, written 0xB4 | 0x80, 0xB4 &
    // 0x7F, read again (0x34), written without bit 4 (0x24).
    EXPECT_EQ(WritesTo(0, 0x0A),
              (std::vector<Access>{{'W', 0, 0x0A, 0xB4}, {'W', 0, 0x0A, 0x34}, {'W', 0, 0x0A, 0x24}}));
    EXPECT_EQ(chip().Peek(4, 0x52), 0x2B) << "the control register as the reset pulses leave it";
}

TEST_F(ModeRunTest, TrimsFromTheSettings) {
    REFDLY = 0x0D;       // low three bits 101 into 0x66[7:5]
    FBDLY = 9;           // 9 << 2 = 0x24 also sets bit 5
    TXDRV_IT = 0x1F;     // 0x1F also sets bit 4 of 0x68
    EYE_DRI_PLL_RLF = 1; // page 1 0x0D[6:5]
    EYE_DRI_PLL_CP = 3;  // page 1 0x0C[7:6]
    EYE_DRI_DRAMP = 8;   // out of range: 0x0B written back as read
    EYE_DRI_DEMP = 15;   // page 1 0x0A[4:1], after bit 0 is set
    EYE_DACG = 4;        // out of range: 0x08 written back as read
    EYE_RDAC = 5;        // page 1 0x0F[5:3]
    EYE_BGTRIM = 1;      // page 4 0x54[3:2]
    ASSERT_EQ(RunModeConfig(r.block), 1);

    // Page 4 0x66 (0x00): 0x00 & 0x1F | 0xA0 = 0xA0; 0xA0 & 0xE3 | 0x24 = 0xA4.
    EXPECT_EQ(WritesTo(4, 0x66), (std::vector<Access>{{'W', 4, 0x66, 0xA0}, {'W', 4, 0x66, 0xA4}}));
    // Page 4 0x68 (0x40): 0x40 & 0xF0 | 0x1F = 0x5F.
    EXPECT_EQ(chip().Peek(4, 0x68), 0x5F);
    // Page 1 0x0D (0x51): 0x51 & 0x9F | 0x20 = 0x31.
    EXPECT_EQ(chip().Peek(1, 0x0D), 0x31);
    // Page 1 0x0C (0x6A): 0x6A & 0x3F | 0xC0 = 0xEA.
    EXPECT_EQ(chip().Peek(1, 0x0C), 0xEA);
    EXPECT_EQ(WritesTo(1, 0x0B), (std::vector<Access>{{'W', 1, 0x0B, 0x6D}}));
    // Page 1 0x0A (0x00): bit 0 -> 0x01; 0x01 & 0xE1 | 0x1E = 0x1F.
    EXPECT_EQ(WritesTo(1, 0x0A), (std::vector<Access>{{'W', 1, 0x0A, 0x01}, {'W', 1, 0x0A, 0x1F}}));
    EXPECT_EQ(WritesTo(1, 0x08), (std::vector<Access>{{'W', 1, 0x08, 0x00}}));
    // Page 1 0x0F (0x1C): 0x1C & 0xC7 | 0x28 = 0x2C.
    EXPECT_EQ(chip().Peek(1, 0x0F), 0x2C);
    // Page 4 0x54 (0xC4): 0xC4 & 0xF3 | 0x04 = 0xC4.
    EXPECT_EQ(WritesTo(4, 0x54), (std::vector<Access>{{'W', 4, 0x54, 0xC4}}));
    // Page 1 0x24 (0xB6): bit 1 cleared -> 0xB4.
    EXPECT_EQ(chip().Peek(1, 0x24), 0xB4);
}

TEST_F(ModeRunTest, RatiosFromTheCounters) {
    // C1 = C2 = 1279: R1 = 2^20 = 0x100000. C3 = 767, C4 = 705: R2 =
    // 767 x 2^20 / 705 = 1140791 = 0x116837.
    ForceCounters(1279, 1279, 767, 705, 0, 0);
    ASSERT_EQ(ComputeScalerRatios(), 1);
    EXPECT_EQ(chip().Peek(4, 0x36), 0x10);
    EXPECT_EQ(chip().Peek(4, 0x37), 0x00);
    EXPECT_EQ(chip().Peek(4, 0x38), 0x00);
    EXPECT_EQ(chip().Peek(4, 0x39), 0x11);
    EXPECT_EQ(chip().Peek(4, 0x3A), 0x68);
    EXPECT_EQ(chip().Peek(4, 0x3B), 0x37);
    EXPECT_FALSE(Touched(4, 0x3C)) << "R3 only with horizontal down-scaling";
}

TEST_F(ModeRunTest, DownScalingRatioComesFirst) {
    SetRegisterField(FIELD_H_DOWNSCALE, 1);
    // C5 = 1254, C6 = 1366: R3 = 1254 x 2^20 / 1366 = 962601 = 0x0EB029.
    // C1 = 1280 > C2 = 1279 then fails.
    ForceCounters(1280, 1279, 767, 705, 1254, 1366);
    EXPECT_EQ(ComputeScalerRatios(), 0);
    EXPECT_EQ(ChipError, ERR_RATIO_ORDER);
    EXPECT_EQ(chip().Peek(4, 0x3C), 0x0E);
    EXPECT_EQ(chip().Peek(4, 0x3D), 0xB0);
    EXPECT_EQ(chip().Peek(4, 0x3E), 0x29);
    for (int reg = 0x36; reg <= 0x3B; ++reg)
        EXPECT_FALSE(Touched(4, reg)) << "register " << reg;
}

TEST_F(ModeRunTest, ZeroCounters) {
    const struct {
        int c2, c4, c6;
        bool downscale;
    } cases[] = {{0, 1, 1, false}, {1, 0, 1, false}, {1, 1, 0, true}};
    for (const auto& c : cases) {
        engine_test::ResetShadow();
        SetRegisterField(FIELD_H_DOWNSCALE, c.downscale);
        ForceCounters(0, c.c2, 0, c.c4, 0, c.c6);
        ChipError = 0;
        EXPECT_EQ(ComputeScalerRatios(), 0);
        EXPECT_EQ(ChipError, ERR_RATIO_ZERO);
    }
    // C6 = 0 without down-scaling is never read as a divisor.
    engine_test::ResetShadow();
    ForceCounters(0, 1, 0, 1, 0, 0);
    EXPECT_EQ(ComputeScalerRatios(), 1);
}

TEST_F(ModeRunTest, FailedCounterReadsCount2047) {
    chip().InjectFault({sim::BusOp::Read, 4, std::nullopt, -1});
    ASSERT_EQ(ComputeScalerRatios(), 1);
    chip().ClearFaults();
    // Every counter 0xFF x 8 + 7 = 2047: R1 = R2 = 2^20.
    EXPECT_EQ(chip().Peek(4, 0x36), 0x10);
    EXPECT_EQ(chip().Peek(4, 0x39), 0x10);
}

TEST_F(ModeRunTest, RunFailsOnTheRatioError) {
    ForceCounters(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(RunModeConfig(r.block), 0);
    EXPECT_EQ(ChipError, ERR_RATIO_ZERO);
    EXPECT_FALSE(Touched(0, 0x0A)) << "no start pulse after a failure";
}

TEST_F(ModeRunTest, ChipWithoutReferenceClockReportsNoCounts) {
    // The power-on chip has no PLL reference (page 4 0x54 bit 6 clear).
    chip().Poke(4, 0x54, 0x84);
    EXPECT_EQ(RunModeConfig(r.block), 0);
    EXPECT_EQ(ChipError, ERR_RATIO_ZERO);
}

} // namespace
