/*
 * Tests the simulated ICH SMBus host controller as software drives it through byte-wide ports at
 * kSmbusIoBase plus a register offset. The fixture starts byte-data transactions and polls the
 * status register until HOST_BUSY clears. The polling stops after 10000 reads, so a transaction
 * that never ends returns with busy still set rather than hanging the test. The tests cover the
 * INUSE semaphore, transaction timing and results, killing a hung transaction, and a block write
 * from the 32-byte buffer.
 */
#include "sim/machine.h"

#include <gtest/gtest.h>

namespace {

using Host = sim::IchSmbusController;

class IchSmbusTest : public ::testing::Test {
protected:
    sim::Machine machine;
    uint8_t In(uint8_t reg) {
        return static_cast<uint8_t>(machine.Ports().Read(sim::Machine::kSmbusIoBase + reg, 1));
    }
    void Out(uint8_t reg, uint8_t v) { machine.Ports().Write(sim::Machine::kSmbusIoBase + reg, 1, v); }
    // Returns the last status read, so callers see either the final result bits or busy still set
    // after 10000 reads.
    uint8_t WaitWhileBusy() {
        uint8_t s = 0;
        for (int i = 0; i < 10000 && ((s = In(Host::HST_STS)) & Host::HOST_BUSY); ++i) {
        }
        return s;
    }
    // Clears earlier status before loading the command and the address. Control is then written
    // once without and once with 0x40, and busy is expected right after the second write.
    void StartByteData(uint8_t address, uint8_t reg) {
        Out(Host::HST_STS, 0x9F);
        Out(Host::HST_CMD, reg);
        Out(Host::XMIT_SLVA, address);
        Out(Host::HST_CNT, 0x08);
        Out(Host::HST_CNT, 0x48);
    }
};

// The semaphore is test-and-set on read. The first read returns INUSE clear and sets it, the next
// read sees it set, and writing INUSE back to status frees it.
TEST_F(IchSmbusTest, InUseIsTakenByTheReadThatFindsItClearAndFreedByWritingOne) {
    EXPECT_EQ(In(Host::HST_STS) & Host::INUSE, 0);
    EXPECT_EQ(In(Host::HST_STS) & Host::INUSE, Host::INUSE);
    Out(Host::HST_STS, Host::INUSE);
    EXPECT_EQ(In(Host::HST_STS) & Host::INUSE, 0);
}

// HoldSemaphore(3) makes the next three reads see INUSE held by someone else; the fourth read
// finds it clear.
TEST_F(IchSmbusTest, AnotherAgentHoldsInUseForItsReads) {
    machine.SmbusHost().HoldSemaphore(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(In(Host::HST_STS) & Host::INUSE, Host::INUSE) << i;
    EXPECT_EQ(In(Host::HST_STS) & Host::INUSE, 0);
}

// The clock must have advanced at least SmbusTransactionMicroseconds(4) since start. The status's
// low five bits must be exactly INTR, and D0 holds the chip's identifier, read from register 0 at
// address 0xED.
TEST_F(IchSmbusTest, ByteReadStaysBusyForItsBusTimeAndReturnsTheRegister) {
    const uint64_t start = machine.Clock().NowMicroseconds();
    StartByteData(0xED, 0x00);
    EXPECT_EQ(In(Host::HST_STS) & Host::HOST_BUSY, Host::HOST_BUSY);
    const uint8_t status = WaitWhileBusy();
    EXPECT_EQ(status & 0x1F, Host::INTR);
    EXPECT_EQ(In(Host::HST_D0), sim::De6718::kIdentifier);
    EXPECT_GE(machine.Clock().NowMicroseconds() - start, sim::SmbusTransactionMicroseconds(4));
    ASSERT_EQ(machine.SmbusHost().Transactions().size(), 1u);
    EXPECT_EQ(machine.SmbusHost().Transactions()[0].kind, sim::SmbusTransaction::Kind::ByteData);
}

// Nothing answers at address 0x71, so the low status bits end as DEV_ERR.
TEST_F(IchSmbusTest, AnAbsentDeviceGivesDeviceError) {
    StartByteData(0x71, 0x00);
    EXPECT_EQ(WaitWhileBusy() & 0x1F, Host::DEV_ERR);
}

// After HangNextTransaction, busy stays set across 100 reads. Writing CNT_KILL ends the
// transaction with FAILED, control is then written back to zero, and KillCount records that one
// kill.
TEST_F(IchSmbusTest, KillEndsAHungTransactionWithFailed) {
    machine.SmbusHost().HangNextTransaction();
    StartByteData(0xED, 0x00);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(In(Host::HST_STS) & Host::HOST_BUSY, Host::HOST_BUSY);
    Out(Host::HST_CNT, Host::CNT_KILL);
    EXPECT_EQ(In(Host::HST_STS) & 0x1F, Host::FAILED);
    Out(Host::HST_CNT, 0);
    EXPECT_EQ(machine.SmbusHost().KillCount(), 1u);
}

// With AUX_E32B set, the three bytes written to HOST_BLOCK_DB fill the buffer, D0 gives the count
// 3 and CMD gives the first chip register 0x40. The bytes land in registers 0x40 through 0x42 of
// page 0.
TEST_F(IchSmbusTest, E32BBlockWriteSendsTheBufferAndTheCountByte) {
    Out(Host::AUX_CTL, Host::AUX_E32B);
    In(Host::HST_CNT); // resets the buffer index
    for (uint8_t b : {uint8_t{0x11}, uint8_t{0x22}, uint8_t{0x33}})
        Out(Host::HOST_BLOCK_DB, b);
    Out(Host::XMIT_SLVA, 0xEC);
    Out(Host::HST_D0, 3);
    Out(Host::HST_CMD, 0x40);
    Out(Host::HST_CNT, 0x54);
    EXPECT_EQ(WaitWhileBusy() & 0x1F, Host::INTR);
    EXPECT_EQ(machine.Chip().Peek(0, 0x40), 0x11);
    EXPECT_EQ(machine.Chip().Peek(0, 0x42), 0x33);
    EXPECT_EQ(machine.SmbusHost().Transactions().back().kind, sim::SmbusTransaction::Kind::Block);
}

} // namespace
