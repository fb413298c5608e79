// The SCH SMBus host controller model as software sees it through the
// ports: its base in the bridge's configuration, its sticky status and the
// stop of a transaction that never ends.
#include "sim/machine.h"

#include <gtest/gtest.h>

namespace {

using Host = sim::SchSmbusController;

// Builds the machine with the SCH family. base starts at kSchSmbusIoBase and follows the
// controller when a test moves it.
class SchSmbusTest : public ::testing::Test {
protected:
    sim::Machine machine{sim::SmbusFamily::Sch};
    uint32_t base = sim::Machine::kSchSmbusIoBase;

    uint8_t In(uint8_t reg) { return static_cast<uint8_t>(machine.Ports().Read(base + reg, 1)); }
    void Out(uint8_t reg, uint8_t v) { machine.Ports().Write(base + reg, 1, v); }
    // Loads the command and the address first, then writes the byte-data command without CNT_START
    // and again with CNT_START, which begins the transaction.
    void StartByteRead(uint8_t address, uint8_t reg) {
        Out(Host::COMMAND, reg);
        Out(Host::SLAVE_ADDRESS, address);
        Out(Host::HOST_CONTROL, Host::CMD_BYTE_DATA);
        Out(Host::HOST_CONTROL, Host::CMD_BYTE_DATA | Host::CNT_START);
    }
    // Polls up to 10000 status reads and returns the last one, whether busy or not.
    uint8_t WaitWhileBusy() {
        uint8_t s = 0;
        for (int i = 0; i < 10000 && ((s = In(Host::HOST_STATUS)) & Host::BUSY); ++i) {
        }
        return s;
    }
};

// The base lives in the bridge at 31.0, offset 0x40, with its low bit set. Writing 0x0801 there
// moves it to 0x0800: the old port then reads 0xFF, and the new port keeps what is written.
TEST_F(SchSmbusTest, TheBridgeCarriesTheBaseAndMovingItMovesThePorts) {
    EXPECT_EQ(machine.Pci().Read(31, 0, 0x00), 0x81198086u);
    EXPECT_EQ(machine.Pci().Read(31, 0, 0x40), base | 1u);
    EXPECT_EQ(machine.Pci().Read(31, 3, 0x00), 0xFFFFFFFFu) << "no ICH function on this chipset";
    machine.Pci().Write(31, 0, 0x40, 0x0801);
    EXPECT_EQ(machine.Ports().Read(base + Host::SLAVE_ADDRESS, 1), 0xFFu) << "the old base no longer decodes";
    base = 0x0800;
    Out(Host::SLAVE_ADDRESS, 0xED);
    EXPECT_EQ(In(Host::SLAVE_ADDRESS), 0xED);
}

// Status is exactly BUSY right after the start and exactly DONE once finished. DONE survives reads
// until it is written back, then status reads zero. A second transaction to the absent address
// 0x71 ends with DEV_ERR alone.
TEST_F(SchSmbusTest, DoneStaysUntilSoftwareClearsIt) {
    const uint64_t start = machine.Clock().NowMicroseconds();
    StartByteRead(0xED, 0x00);
    EXPECT_EQ(In(Host::HOST_STATUS), Host::BUSY);
    EXPECT_EQ(WaitWhileBusy(), Host::DONE);
    EXPECT_GE(machine.Clock().NowMicroseconds() - start, sim::SmbusTransactionMicroseconds(4));
    EXPECT_EQ(In(Host::DATA0), sim::De6718::kIdentifier);
    EXPECT_EQ(In(Host::HOST_STATUS), Host::DONE) << "still there";
    Out(Host::HOST_STATUS, Host::DONE);
    EXPECT_EQ(In(Host::HOST_STATUS), 0);

    StartByteRead(0x71, 0x00);
    EXPECT_EQ(WaitWhileBusy(), Host::DEV_ERR) << "no device at 0x71";
}

// Even a full virtual second does not end a hung transaction. A HOST_CONTROL write without
// CNT_START stops it, clears status and counts one stop, and the next transaction completes
// normally.
TEST_F(SchSmbusTest, AHungTransactionRunsUntilHostControlIsWrittenWithoutStart) {
    machine.SchSmbusHost().HangNextTransaction();
    StartByteRead(0xED, 0x00);
    machine.Clock().Advance(1000000);
    EXPECT_EQ(In(Host::HOST_STATUS), Host::BUSY);
    Out(Host::HOST_CONTROL, 0);
    EXPECT_EQ(In(Host::HOST_STATUS), 0);
    EXPECT_EQ(machine.SchSmbusHost().StopCount(), 1u);
    StartByteRead(0xED, 0x00);
    EXPECT_EQ(WaitWhileBusy(), Host::DONE);
}

} // namespace
