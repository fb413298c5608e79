// The ICH SMBus transactions of the driver, run against the controller model
// with the DE6718 on the bus.
#include "vizizov.h"

#include "driver_fixture.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

using Host = sim::IchSmbusController;

// Boots the driver with its device started and keeps the FDO, so tests call the driver's bus
// wrappers directly against the simulated controller.
class IchTransactionTest : public test_support::DriverTest {
protected:
    void SetUp() override {
        Boot();
        fdo = static_cast<PVizizovFdoData>(driver_->Fdo());
        ASSERT_NE(fdo, nullptr);
        // Cleared after the boot, so Transactions() holds only what the test itself sends and none
        // of the start's chip traffic.
        host().ClearTransactions();
    }
    Host& host() { return machine_.SmbusHost(); }
    // Low byte of PCI configuration offset 0x40 of device 31, function 3; the tests read its 0x04
    // bit, which they call I2C_EN.
    uint8_t HostConfig() { return static_cast<uint8_t>(machine_.Pci().Read(31, 3, 0x40)); }
    static constexpr uint32_t kBase = sim::Machine::kSmbusIoBase;

    // Port accesses to the host registers during `body`.
    template <class F> std::vector<sim::PortAccess> HostAccesses(F body) {
        // Clearing first makes the returned log hold only accesses made inside body, and only the
        // 0x20 ports from kBase are logged.
        machine_.Ports().ClearLog();
        machine_.Ports().StartLog(kBase, 0x20);
        body();
        machine_.Ports().StopLog();
        return machine_.Ports().Log();
    }
    // With the default mask and bits of 0 every value matches, so it counts all writes or all
    // reads of the port; a mask of 0x20 with bits 0x20 counts only values with that bit set.
    static size_t Count(const std::vector<sim::PortAccess>& log, bool write, uint32_t port, uint32_t mask = 0,
                        uint32_t bits = 0) {
        size_t n = 0;
        for (const auto& a : log)
            if (a.write == write && a.port == port && (a.value & mask) == bits)
                ++n;
        return n;
    }

    PVizizovFdoData fdo = nullptr;
};

TEST_F(IchTransactionTest, ByteAndWordTransactionsReachTheChip) {
    EXPECT_EQ(BusWriteByte(fdo, 0xEC, 0x10, 0x5A), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x10), 0x5A);
    UCHAR value = 0;
    EXPECT_EQ(BusReadByte(fdo, 0xEC, 0x10, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x5A);

    // The word goes out low byte first: 0x34 lands at register 0x12 and 0x12 at 0x13.
    EXPECT_EQ(BusWriteWord(fdo, 0xEC, 0x12, 0x1234), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x12), 0x34);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x13), 0x12);
    ULONG word = 0xFFFFFFFF;
    EXPECT_EQ(BusReadWord(fdo, 0xEC, 0x12, &word), STATUS_SUCCESS);
    EXPECT_EQ(word, 0x1234u) << "high byte from HST_D1, upper half 0";
    EXPECT_EQ(host().PeekRegister(Host::HST_STS) & Host::INUSE, 0) << "semaphore released";
}

TEST_F(IchTransactionTest, AnErrorBitFailsTheTransactionAndIsCleared) {
    // One failing read: the wrapper must zero the output and leave HST_STS at 0, and the next read
    // of register 0x00 must again return the chip's 0x56.
    machine_.Chip().FailReads(1);
    UCHAR value = 0x77;
    EXPECT_EQ(BusReadByte(fdo, 0xEC, 0x10, &value), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(host().PeekRegister(Host::HST_STS), 0) << "error bits and INUSE cleared";
    EXPECT_EQ(BusReadByte(fdo, 0xEC, 0x00, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x56);
}

TEST_F(IchTransactionTest, ATransactionThatNeverEndsIsKilledAndFails) {
    // Run once with and once without a lost interrupt; each way the read fails, the controller is
    // killed exactly once and at least 8000 × 5 = 40,000 µs of simulated time pass, and then a
    // read succeeds again.
    for (bool lostInterrupt : {false, true}) {
        host().HangNextTransaction(lostInterrupt);
        const size_t killsBefore = host().KillCount();
        const uint64_t start = machine_.Clock().NowMicroseconds();
        UCHAR value = 0x77;
        EXPECT_EQ(BusReadByte(fdo, 0xEC, 0x00, &value), STATUS_UNSUCCESSFUL) << lostInterrupt;
        EXPECT_EQ(value, 0);
        EXPECT_EQ(host().KillCount(), killsBefore + 1) << lostInterrupt;
        EXPECT_GE(machine_.Clock().NowMicroseconds() - start, 8000u * 5u) << "the whole budget was used";
        EXPECT_EQ(host().PeekRegister(Host::HST_STS) & (Host::HOST_BUSY | Host::INUSE), 0);
        EXPECT_EQ(BusReadByte(fdo, 0xEC, 0x00, &value), STATUS_SUCCESS) << "the controller works again";
    }
}

TEST_F(IchTransactionTest, TheSemaphoreIsAwaitedThenForcedAfter200Reads) {
    struct Case {
        int heldFor;          // status reads the other agent keeps it
        size_t statusReads;   // before the first access to another register
        size_t forcingWrites; // status writes before it
    };
    // Held for 3 reads: the first read and two in the loop see it held, the
    // fourth takes it; then the status clear reads once more.
    // Held for good: 1 + 200 reads, the forcing write, the taking read, the
    // status clear's read.
    const Case cases[] = {{3, 5, 0}, {-1, 203, 1}};
    for (const Case& c : cases) {
        host().HoldSemaphore(c.heldFor);
        UCHAR value = 0;
        const auto log =
            HostAccesses([&] { EXPECT_EQ(BusReadByte(fdo, 0xEC, 0x00, &value), STATUS_SUCCESS); });
        EXPECT_EQ(value, 0x56);
        size_t reads = 0, writes = 0;
        for (const auto& a : log) {
            // The semaphore wait touches only the status port at kBase, so counting stops at the
            // first access to another register; a forcing write there is counted apart from the
            // reads.
            if (a.port != kBase)
                break;
            (a.write ? writes : reads)++;
        }
        EXPECT_EQ(reads, c.statusReads) << c.heldFor;
        EXPECT_EQ(writes, c.forcingWrites) << c.heldFor;
        EXPECT_EQ(host().PeekRegister(Host::HST_STS) & Host::INUSE, 0) << "released after the transaction";
    }
}

// A device that reports a 40-byte block.
TEST_F(IchTransactionTest, BlockCountsAreCut) {
    // Attached at 0x50, it answers with 40 bytes from 0xC0 upward; with a maximum of 32 the count
    // byte reads 32 and buffer[32] holds 0xDF, and with 10 buffer[10] holds 0xC9. The buffer is 33
    // bytes: the count byte plus at most 32 data bytes.
    test_support::LongBlockDevice device;
    machine_.Smbus().Attach(0x50, &device);
    for (UCHAR maximum : {UCHAR{32}, UCHAR{10}}) {
        std::array<UCHAR, 33> buffer{};
        EXPECT_EQ(BusBlockRead(fdo, 0x50, 0x00, buffer.data(), maximum), STATUS_SUCCESS);
        EXPECT_EQ(buffer[0], maximum);
        EXPECT_EQ(buffer[1], 0xC0);
        EXPECT_EQ(buffer[maximum], 0xC0 + maximum - 1);
    }
    machine_.Smbus().Detach(0x50);

    // Count byte 40 followed by 40 data bytes: only 32 may reach the block data port, HST_D0 and
    // the one transaction.
    std::array<UCHAR, 41> write{};
    write[0] = 40;
    for (int i = 1; i <= 40; ++i)
        write[i] = static_cast<UCHAR>(i);
    host().ClearTransactions();
    const auto log =
        HostAccesses([&] { EXPECT_EQ(BusBlockWrite(fdo, 0xEC, 0x10, write.data()), STATUS_SUCCESS); });
    EXPECT_EQ(Count(log, true, kBase + Host::HOST_BLOCK_DB), 32u);
    EXPECT_EQ(host().PeekRegister(Host::HST_D0), 32);
    ASSERT_EQ(host().Transactions().size(), 1u);
    EXPECT_EQ(host().Transactions()[0].data.size(), 32u);
    EXPECT_EQ(host().PeekRegister(Host::AUX_CTL), 0) << "AUX_CTL put back";

    // A count of 0 must return success without any port access and without adding a transaction,
    // so the count stays 1.
    write[0] = 0;
    const uint64_t accesses = machine_.Ports().AccessCount();
    EXPECT_EQ(BusBlockWrite(fdo, 0xEC, 0x10, write.data()), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Ports().AccessCount(), accesses) << "a 0-byte write touches nothing";
    EXPECT_EQ(host().Transactions().size(), 1u);
}

TEST_F(IchTransactionTest, I2cReadsOfEachLength) {
    for (int i = 0; i < 32; ++i)
        machine_.Chip().Poke(0, static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>(0xA0 + i));
    struct Case {
        UCHAR count;
        size_t lastByteWrites;
    };
    // Only counts of 2 or more write HST_CNT with bit 0x20 set, and then once; a 1-byte read never
    // does.
    const Case cases[] = {{1, 0}, {2, 1}, {32, 1}};
    for (const Case& c : cases) {
        std::array<UCHAR, 32> buffer{};
        host().ClearTransactions();
        const auto log = HostAccesses([&] {
            EXPECT_EQ(SmbusI2cRead(fdo, 0xEC, 0x10, buffer.data(), c.count), STATUS_SUCCESS) << +c.count;
        });
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(buffer[i], 0xA0 + i) << +c.count << " byte " << i;
        // For counts 1 and 2 this is the first byte past the count, which must stay 0; for 32 the
        // index wraps to 0, which holds the first byte read, 0xA0.
        EXPECT_EQ(buffer[c.count % 32], c.count == 32 ? 0xA0 : 0) << "nothing beyond the count";
        EXPECT_EQ(Count(log, true, kBase + Host::HST_CNT, 0x20, 0x20), c.lastByteWrites) << +c.count;
        ASSERT_EQ(host().Transactions().size(), 1u);
        EXPECT_EQ(host().Transactions()[0].kind, sim::SmbusTransaction::Kind::I2cRead);
        EXPECT_EQ(host().Transactions()[0].data.size(), c.count);
    }
    std::array<UCHAR, 32> buffer{};
    const uint64_t accesses = machine_.Ports().AccessCount();
    EXPECT_EQ(SmbusI2cRead(fdo, 0xEC, 0x10, buffer.data(), 0), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Ports().AccessCount(), accesses) << "a 0-byte read touches nothing";
}

TEST_F(IchTransactionTest, I2cWriteHandsEachByteOverOnByteDone) {
    const UCHAR data[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    // Five bytes from register 0x10: the chip must hold them at 0x10 to 0x14, and the single
    // transaction must carry exactly those five.
    const auto log =
        HostAccesses([&] { EXPECT_EQ(SmbusI2cBlockWrite(fdo, 0xEC, 0x10, data, 5), STATUS_SUCCESS); });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(machine_.Chip().Peek(0, static_cast<uint8_t>(0x10 + i)), data[i]);
    // The first byte before the start, one after each of the five byte-done
    // handshakes (the last one a 0 that is never sent).
    EXPECT_EQ(Count(log, true, kBase + Host::HOST_BLOCK_DB), 6u);
    EXPECT_EQ(Count(log, true, kBase + Host::HST_STS, 0xFF, Host::BYTE_DONE), 5u);
    ASSERT_EQ(host().Transactions().size(), 1u);
    EXPECT_EQ(host().Transactions()[0].kind, sim::SmbusTransaction::Kind::I2cWrite)
        << "no count byte on the wire";
    EXPECT_EQ(host().Transactions()[0].data, std::vector<uint8_t>(data, data + 5));
}

TEST_F(IchTransactionTest, AuxControlAndI2cEnableArePutBack) {
    const UCHAR data[4] = {1, 2, 3, 4};
    std::array<UCHAR, 33> buffer{};
    for (bool i2cEnabled : {false, true}) {
        for (uint8_t aux : {uint8_t{0x00}, uint8_t{0x01}}) {
            // Twelve runs: both I2C_EN settings through PCI offset 0x40 (0x05 sets bit 0x04, 0x01
            // clears it), both AUX_CTL values, and each of the three operations; after each run
            // both must be back at what was set.
            for (int op = 0; op < 3; ++op) {
                machine_.Pci().Write(31, 3, 0x40, i2cEnabled ? 0x05 : 0x01);
                machine_.Ports().Write(kBase + Host::AUX_CTL, 1, aux);
                buffer[0] = 4;
                const NTSTATUS status = op == 0   ? SmbusI2cRead(fdo, 0xEC, 0x10, buffer.data(), 4)
                                        : op == 1 ? SmbusI2cBlockWrite(fdo, 0xEC, 0x10, data, 4)
                                                  : BusBlockRead(fdo, 0xEC, 0x10, buffer.data(), 32);
                EXPECT_EQ(status, STATUS_SUCCESS) << op;
                EXPECT_EQ(HostConfig() & 0x04, i2cEnabled ? 0x04 : 0) << "I2C_EN, op " << op;
                EXPECT_EQ(host().PeekRegister(Host::AUX_CTL), aux) << "AUX_CTL, op " << op;
            }
        }
    }
}

TEST_F(IchTransactionTest, WithoutBusMethodsEveryWrapperFailsAtOnce) {
    // With the bus method table zeroed, every wrapper must fail with STATUS_UNSUCCESSFUL, zero its
    // output and leave the port access count unchanged.
    RtlZeroMemory(&fdo->BusMethods, sizeof fdo->BusMethods);
    const uint64_t accesses = machine_.Ports().AccessCount();
    UCHAR value = 0x77;
    ULONG word = 0x77;
    std::array<UCHAR, 33> buffer{};
    buffer[0] = 1;
    EXPECT_EQ(BusReadByte(fdo, 0xEC, 0, &value), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(BusWriteByte(fdo, 0xEC, 0, 1), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(BusReadWord(fdo, 0xEC, 0, &word), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(BusWriteWord(fdo, 0xEC, 0, 1), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(BusBlockRead(fdo, 0xEC, 0, buffer.data(), 32), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(BusBlockWrite(fdo, 0xEC, 0, buffer.data()), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(machine_.Ports().AccessCount(), accesses);
}

} // namespace
