/*
 * Tests the simulated PCI configuration space through configuration mechanism one. A dword written
 * to port 0xCF8 selects bus, device, function and offset, and ports 0xCFC to 0xCFF read or write
 * that dword. The tests check the identity values the chipset model answers, all ones for absent
 * devices and for a cleared enable bit, byte-wide data access, read-only bits, and moving the
 * SMBus base.
 */
#include "sim/machine.h"

#include <gtest/gtest.h>

namespace {

// Bit 31 enables the access, the bus sits at bits 16-23, the device at 11-15, the function at 8-10
// and the offset below. For example, (0, 31, 3, 0x20) gives 0x80000000 | 0xF800 | 0x300 | 0x20 =
// 0x8000FB20.
uint32_t ConfigAddress(unsigned bus, unsigned device, unsigned function, unsigned offset) {
    return 0x80000000u | bus << 16 | device << 11 | function << 8 | offset;
}

class PciBusTest : public ::testing::Test {
protected:
    sim::Machine machine;
    uint32_t Read(unsigned bus, unsigned device, unsigned function, unsigned offset) {
        machine.Ports().Write(0xCF8, 4, ConfigAddress(bus, device, function, offset));
        return machine.Ports().Read(0xCFC, 4);
    }
};

TEST_F(PciBusTest, TheNotebookChipsetAnswersMechanismOne) {
    struct Row {
        unsigned device, function, offset;
        uint32_t value;
    };
    // A set low bit in the base rows marks an I/O-space BAR, as the PCI standard defines it.
    const Row rows[] = {
        {31, 3, 0x00, 0x3B308086},                       // SMBus host controller
        {31, 3, 0x08, 0x0C050000},                       // class 0C0500, revision 0
        {31, 3, 0x20, sim::Machine::kSmbusIoBase | 1},   // I/O base
        {31, 3, 0x40, 0x00000001},                       // HST_EN, I2C_EN clear
        {2, 0, 0x00, 0xA0118086},                        // integrated graphics
        {2, 0, 0x14, sim::Machine::kGraphicsIoBase | 1}, // its I/O window (this family: 0x14)
        {31, 0, 0x00, 0x27BC8086},                       // LPC bridge, not the SCH device
        {5, 0, 0x00, 0xFFFFFFFF},                        // absent
        {31, 7, 0x08, 0xFFFFFFFF},                       // absent function
    };
    for (const auto& r : rows)
        EXPECT_EQ(Read(0, r.device, r.function, r.offset), r.value)
            << r.device << "." << r.function << " @" << r.offset;
    EXPECT_EQ(Read(1, 31, 3, 0x00), 0xFFFFFFFFu) << "only bus 0 exists";
}

// With bit 31 cleared, the data port is off, so it reads all ones even for a function that exists.
TEST_F(PciBusTest, DataPortWithoutTheEnableBitReadsAllOnes) {
    machine.Ports().Write(0xCF8, 4, ConfigAddress(0, 31, 3, 0) & 0x7FFFFFFF);
    EXPECT_EQ(machine.Ports().Read(0xCFC, 4), 0xFFFFFFFFu);
}

// The data port's low address bits pick bytes of the selected dword 0x3B308086: 0xCFD reads byte 1
// (0x80) and a two-byte read at 0xCFE gives 0x3B30. Reading 0xCF8 returns the address still
// latched.
TEST_F(PciBusTest, ByteAccessesOfTheDataPortSelectBytesOfTheDword) {
    machine.Ports().Write(0xCF8, 4, ConfigAddress(0, 31, 3, 0));
    EXPECT_EQ(machine.Ports().Read(0xCFC, 1), 0x86u);
    EXPECT_EQ(machine.Ports().Read(0xCFD, 1), 0x80u);
    EXPECT_EQ(machine.Ports().Read(0xCFE, 2), 0x3B30u);
    EXPECT_EQ(machine.Ports().Read(0xCF8, 4), ConfigAddress(0, 31, 3, 0));
}

// Writing 0xFFFFFF05 to offset 0x40 keeps only 0x05, and bit 2 of it turns on the controller's I2C
// mode.
TEST_F(PciBusTest, HostConfigurationKeepsOnlyItsWritableBits) {
    machine.Ports().Write(0xCF8, 4, ConfigAddress(0, 31, 3, 0x40));
    machine.Ports().Write(0xCFC, 4, 0xFFFFFF05);
    EXPECT_EQ(Read(0, 31, 3, 0x40), 0x05u);
    EXPECT_TRUE(machine.SmbusHost().I2cEnabled());
    // This read re-selects offset 0, so the next data write aims at the identity dword, which must
    // not change.
    Read(0, 31, 3, 0x00);
    machine.Ports().Write(0xCFC, 4, 0x12345678); // identity is read-only
    EXPECT_EQ(Read(0, 31, 3, 0x00), 0x3B308086u);
}

// After SetIoBase(0x3000), the BAR reads 0x3001 with its I/O bit. The old port no longer decodes
// and reads 0xFF, and AUX_CTL at 0x300D reads its reset value of zero.
TEST_F(PciBusTest, MovingTheSmbusBaseMovesItsPorts) {
    const uint32_t before = machine.Ports().Read(sim::Machine::kSmbusIoBase + 0x0D, 1);
    EXPECT_EQ(before, 0u) << "AUX_CTL";
    machine.SmbusHost().SetIoBase(0x3000);
    EXPECT_EQ(Read(0, 31, 3, 0x20), 0x3001u);
    EXPECT_EQ(machine.Ports().Read(sim::Machine::kSmbusIoBase + 0x0D, 1), 0xFFu);
    EXPECT_EQ(machine.Ports().Read(0x300D, 1), 0u);
}

} // namespace
