// The chip model's clock status and scaler counters, read over the bus.
#include "sim/machine.h"

#include <gtest/gtest.h>

namespace {

// Checks the simulated chip's page-4 units as the bus sees them: the clock status register 0x51,
// the clock reference chosen by bit 6 of page 1 0x14 and page 4 0x54, and six scaler counters that
// read zero until the crystal reference is on and then follow the programmed geometry. Read and
// Write always write the page number to register 0x03 before touching a register, so no access
// depends on the page a previous one left selected. Each test gets a fresh Machine, and chip
// refers into it.
class ChipUnitsTest : public ::testing::Test {
protected:
    uint8_t Read(uint8_t page, uint8_t reg) {
        uint8_t value = 0;
        EXPECT_TRUE(chip.WriteByte(0x03, page));
        EXPECT_TRUE(chip.ReadByte(reg, value));
        return value;
    }
    void Write(uint8_t page, uint8_t reg, uint8_t value) {
        EXPECT_TRUE(chip.WriteByte(0x03, page));
        EXPECT_TRUE(chip.WriteByte(reg, value));
    }
    // Counter k (0 to 5) is eleven bits: the byte at 0x2A + 2k gives bits 10-3 and the low three
    // bits of 0x2B + 2k give bits 2-0, so 639 reads as 79 and 7.
    int Counter(int k) {
        return Read(4, static_cast<uint8_t>(0x2A + 2 * k)) * 8 +
               (Read(4, static_cast<uint8_t>(0x2B + 2 * k)) & 7);
    }

    sim::Machine machine;
    sim::De6718& chip = machine.Chip();
};

TEST_F(ChipUnitsTest, ClockStatusNibbleIsReadOnly) {
    EXPECT_EQ(Read(4, 0x51), 0x80);
    machine.ClockUnit().SetStatus(0x5);
    EXPECT_EQ(Read(4, 0x51), 0x85);
    Write(4, 0x51, 0x3A);
    // The high nibble takes the written 3 while the low nibble keeps the clock unit's 5.
    EXPECT_EQ(Read(4, 0x51), 0x35);
    EXPECT_EQ(Read(3, 0x51), chip.Peek(3, 0x51)) << "other pages are plain registers";
}

TEST_F(ChipUnitsTest, ReferenceFromTheTwoBits) {
    EXPECT_EQ(sim::SelectedClockReference(chip), sim::ClockReference::None);
    Write(4, 0x54, 0xC4);
    EXPECT_EQ(sim::SelectedClockReference(chip), sim::ClockReference::Crystal);
    Write(1, 0x14, 0xD1);
    EXPECT_EQ(sim::SelectedClockReference(chip), sim::ClockReference::InputClock);
}

TEST_F(ChipUnitsTest, CountersNeedTheReferenceClock) {
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(Counter(k), 0) << "counter " << k + 1;
}

TEST_F(ChipUnitsTest, CountersOfThePowerOnGeometry) {
    // 640 x 480 in and out: the counters the power-on image shows.
    Write(4, 0x54, 0xC4);
    const int expected[] = {639, 639, 479, 479, 640, 640};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(Counter(k), expected[k]) << "counter " << k + 1;
    // The bits of 0x2B above counter 1's low three read zero.
    EXPECT_EQ(Read(4, 0x2B), 0x07);
}

TEST_F(ChipUnitsTest, CountersFollowTheProgrammedGeometry) {
    Write(4, 0x54, 0xC4);
    // Input 1366 x 768; line width 1254 with horizontal down-scaling;
    // scaled output 1254 x 706; interlaced.
    Write(0, 0x0B, 0x05);
    Write(0, 0x0C, 0x56); // 0x556
    Write(0, 0x11, 0x03);
    Write(0, 0x12, 0x00); // 0x300
    Write(0, 0x25, 0x40); // down-scaling on
    Write(0, 0x60, 0x9C);
    Write(0, 0x61, 0x06); // 1254
    Write(4, 0x6A, 0x9C);
    Write(4, 0x6B, 0xCB);
    Write(4, 0x6C, 0x09);
    Write(0, 0x1E, 0x20); // interlaced: 706 / 2 = 353 lines
    // Counters 1 to 4 read one less than the width or line count, while counters 5 and 6 read it
    // as is; 352 is the 353 interlaced lines minus one.
    const int expected[] = {1253, 1253, 767, 352, 1254, 1366};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(Counter(k), expected[k]) << "counter " << k + 1;
}

} // namespace
