// The chip model's program memory: the guard pair, the streaming window and
// the completion flag, driven by bus writes as a driver would make them.
#include "de6718_firmware.h"

#include "sim/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Each test builds a fresh sim::Machine; chip and unit are references into it and are declared
// after machine because members are initialized in declaration order.
class FirmwareUnitTest : public ::testing::Test {
protected:
    sim::Machine machine;
    sim::De6718& chip = machine.Chip();
    sim::De6718FirmwareUnit& unit = machine.ChipFirmware();

    void Select(uint8_t page) { chip.WriteByte(0x03, page); }
    // Both guard values go to 0x5B on page 4 back to back, and only their order tells a valid
    // unlock from a caught one.
    void Guard(uint8_t first, uint8_t second) {
        Select(4);
        chip.WriteByte(0x5B, first);
        chip.WriteByte(0x5B, second);
    }
    // Two Window calls continue one stream: {1, 2, 3} then {4, 5} loads five bytes at offsets 0 to
    // 4.
    void Window(const std::vector<uint8_t>& bytes) {
        Select(7);
        chip.I2cWrite(0x07, bytes);
    }
    uint8_t CompletionRegister() {
        Select(3);
        uint8_t value = 0;
        chip.ReadByte(0x74, value);
        return value;
    }
};

TEST_F(FirmwareUnitTest, GuardPairInOrderOpensTheWindow) {
    Guard(FirmwareUnlockPair[0], FirmwareUnlockPair[1]);
    Window({1, 2, 3});
    Window({4, 5});

    EXPECT_EQ(unit.GuardOrderErrors(), 0);
    EXPECT_EQ(unit.BytesLoaded(), 5u);
    const std::vector<uint8_t> loaded(unit.ProgramMemory().begin(), unit.ProgramMemory().begin() + 5);
    EXPECT_EQ(loaded, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(CompletionRegister() & 0x01, 0);
}

// The reversed pair never unlocks, so the memory keeps its erased 0xFF, nothing counts as loaded,
// and the window bytes set the not-taken flag.
TEST_F(FirmwareUnitTest, GuardPairInTheWrongOrderIsCaught) {
    Guard(FirmwareUnlockPair[1], FirmwareUnlockPair[0]);
    Window({1, 2, 3});

    EXPECT_GE(unit.GuardOrderErrors(), 1);
    EXPECT_FALSE(unit.Unlocked());
    EXPECT_EQ(unit.BytesLoaded(), 0u);
    EXPECT_EQ(unit.ProgramMemory()[0], 0xFF);
    EXPECT_EQ(CompletionRegister(), 0x03); // bit 0 over the register's power-on 0x02
}

// Bytes while locked set the flag; a valid unlock clears it; letting the
// microcontroller run locks the memory again.
TEST_F(FirmwareUnitTest, CompletionFlagFollowsLockAndUnlock) {
    Window({9});
    EXPECT_TRUE(unit.NotTaken());

    Select(4);
    // 0x2B and 0x2F differ only in bit 2 (0x04): clear holds the microcontroller, while set lets
    // it run and relocks the memory.
    chip.WriteByte(0x52, 0x2B);
    EXPECT_TRUE(unit.MicrocontrollerHeld());
    Guard(FirmwareUnlockPair[0], FirmwareUnlockPair[1]);
    EXPECT_FALSE(unit.NotTaken());

    Select(4);
    chip.WriteByte(0x52, 0x2F);
    EXPECT_FALSE(unit.MicrocontrollerHeld());
    EXPECT_FALSE(unit.Unlocked());
    Window({9});
    EXPECT_TRUE(unit.NotTaken());
    // The two rejected bytes are the one sent before any unlock and the one sent after the relock.
    EXPECT_EQ(unit.RejectedBytes(), 2u);
}

TEST_F(FirmwareUnitTest, ProgramIsLostWithThePower) {
    Guard(FirmwareUnlockPair[0], FirmwareUnlockPair[1]);
    Window({1, 2, 3});

    chip.PowerOn();

    EXPECT_FALSE(unit.Unlocked());
    EXPECT_EQ(unit.BytesLoaded(), 0u);
    EXPECT_EQ(unit.ProgramMemory()[0], 0xFF);
    Window({4});
    EXPECT_TRUE(unit.NotTaken());
}

// A forced flag stays set through a valid unlock, which is how the download tests make the chip
// refuse a download.
TEST_F(FirmwareUnitTest, ForcedFlagSurvivesAnUnlock) {
    unit.ForceNotTaken(true);
    Guard(FirmwareUnlockPair[0], FirmwareUnlockPair[1]);
    EXPECT_EQ(CompletionRegister() & 0x01, 0x01);
}

} // namespace
