/*
 * Tests the simulated integrated graphics device through its I/O window: software writes a
 * register offset to the window's base port, then reads or writes that register's dword at base +
 * 4. The tests check the panel timing programmed on pipe B, that writes through the window reach
 * the device's registers, and where each device family keeps the window's base in configuration
 * space.
 */
#include "sim/machine.h"

#include <gtest/gtest.h>

namespace {

using Gfx = sim::IntegratedGraphics;

class GraphicsTest : public ::testing::Test {
protected:
    sim::Machine machine;
    // Index-then-data: the offset written to the base port picks the register that the dword read
    // at base + 4 returns.
    uint32_t ReadRegister(uint32_t offset) {
        machine.Ports().Write(sim::Machine::kGraphicsIoBase, 4, offset);
        return machine.Ports().Read(sim::Machine::kGraphicsIoBase + 4, 4);
    }
};

TEST_F(GraphicsTest, TheWindowReachesThePanelTimingOnPipeB) {
    const uint32_t lvds = ReadRegister(Gfx::LVDS);
    EXPECT_TRUE(lvds & Gfx::kLvdsPipeB);
    EXPECT_TRUE(lvds & Gfx::kLvdsHSyncLow);
    EXPECT_TRUE(lvds & Gfx::kLvdsVSyncLow);
    // 1560 total / 1366 active; sync 1414-1446; 806 / 768; sync 771-776 (one less each).
    EXPECT_EQ(ReadRegister(Gfx::PIPE_B_TIMING + Gfx::HTOTAL), (1559u << 16) | 1365u);
    EXPECT_EQ(ReadRegister(Gfx::PIPE_B_TIMING + Gfx::HSYNC), (1445u << 16) | 1413u);
    EXPECT_EQ(ReadRegister(Gfx::PIPE_B_TIMING + Gfx::VTOTAL), (805u << 16) | 767u);
    EXPECT_EQ(ReadRegister(Gfx::PIPE_B_TIMING + Gfx::VSYNC), (775u << 16) | 770u);
    // PIPESRC packs width minus one high and height minus one low, so 1366 by 768 gives 1365 and
    // 767.
    EXPECT_EQ(ReadRegister(Gfx::PIPE_B_TIMING + Gfx::PIPESRC), (1365u << 16) | 767u);
    EXPECT_EQ(ReadRegister(Gfx::DPLL_DIVISOR), 0x0010005Du);
    // An offset with no register behind it reads zero.
    EXPECT_EQ(ReadRegister(0x12345), 0u);
}

TEST_F(GraphicsTest, WritesThroughTheWindowStick) {
    machine.Ports().Write(sim::Machine::kGraphicsIoBase, 4, Gfx::BLC_PWM_CTL);
    machine.Ports().Write(sim::Machine::kGraphicsIoBase + 4, 4, 0x12C00002);
    EXPECT_EQ(machine.Graphics().Register(Gfx::BLC_PWM_CTL), 0x12C00002u);
}

// BarOffset maps a device identifier to the configuration offset that holds the window's base:
// 0x14 for the first two identifiers, 0x20 for the third.
TEST(GraphicsBar, FamiliesKeepTheWindowBaseWhereTheDriverLooks) {
    EXPECT_EQ(Gfx::BarOffset(0xA011), 0x14);
    EXPECT_EQ(Gfx::BarOffset(0x27A2), 0x14);
    EXPECT_EQ(Gfx::BarOffset(0x2A42), 0x20);
}

} // namespace
