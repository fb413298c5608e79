// The SCH SMBus transactions of the driver, run against the controller model
// with the DE6718 on the bus: the registers each routine writes and reads,
// its poll budget, and how it fails.
#include "vizizov.h"

#include "driver_fixture.h"

#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Host = sim::SchSmbusController;
// Ports are logged and offsets computed against this base, which the discovery test shows Boot
// placing in the FDO's PortBase.
constexpr uint32_t kBase = sim::Machine::kSchSmbusIoBase;
// This is the chip's address in its write form, and kChip | 1 is its read form. The tables show
// the routines setting the low bit by direction whatever the caller passed: 0xEC for writes, 0xED
// for reads.
constexpr UCHAR kChip = 0xEC;

// A register access as offset from the controller's base and value.
using RegisterWrite = std::pair<unsigned, unsigned>;

class SchMachineTest : public test_support::DriverTest {
protected:
    SchMachineTest() : DriverTest(sim::SmbusFamily::Sch) {}
};

class SchTransactionTest : public SchMachineTest {
protected:
    void SetUp() override {
        Boot();
        fdo = static_cast<PVizizovFdoData>(driver_->Fdo());
        ASSERT_NE(fdo, nullptr);
        // Boot detects the chip through this controller, so clearing here leaves Transactions()
        // holding only the test's own transfers.
        host().ClearTransactions();
    }
    Host& host() { return machine_.SchSmbusHost(); }

    // Port accesses to the controller's registers during `body`.
    std::vector<sim::PortAccess> HostAccesses(const std::function<void()>& body) {
        // Clearing before starting keeps accesses from an earlier call out of the returned log.
        // Only the kPortCount ports from kBase are recorded, so accesses to other ports never
        // appear.
        machine_.Ports().ClearLog();
        machine_.Ports().StartLog(kBase, Host::kPortCount);
        body();
        machine_.Ports().StopLog();
        return machine_.Ports().Log();
    }
    // Keeps only the writes, as (offset from kBase, value) in the order the driver made them,
    // because the tests compare whole sequences.
    static std::vector<RegisterWrite> Writes(const std::vector<sim::PortAccess>& log) {
        std::vector<RegisterWrite> out;
        for (const auto& a : log)
            if (a.write)
                out.emplace_back(a.port - kBase, a.value);
        return out;
    }
    // Reads of every register but the status, in order.
    static std::vector<unsigned> DataReads(const std::vector<sim::PortAccess>& log) {
        std::vector<unsigned> out;
        for (const auto& a : log)
            if (!a.write && a.port != kBase + Host::HOST_STATUS)
                out.push_back(a.port - kBase);
        return out;
    }
    // Counts the polls: every read of the status register, including the one a routine makes
    // before it starts the transfer.
    static size_t StatusReads(const std::vector<sim::PortAccess>& log) {
        size_t n = 0;
        for (const auto& a : log)
            if (!a.write && a.port == kBase + Host::HOST_STATUS)
                ++n;
        return n;
    }

    // SetUp sets this after Boot. The tests read it, and one of them overwrites and restores its
    // PortBase.
    PVizizovFdoData fdo = nullptr;
};

TEST_F(SchMachineTest, DiscoveryFindsTheSecondFamilyAndSelectsItsRoutines) {
    Boot();
    auto* f = static_cast<PVizizovFdoData>(driver_->Fdo());
    EXPECT_EQ(driver_->StartStatus(), STATUS_SUCCESS);
    EXPECT_EQ(f->ControllerKind, 0x18086u);
    EXPECT_EQ(f->SmbusDevice, 31u);
    EXPECT_EQ(f->SmbusFunction, 0u);
    EXPECT_EQ(f->SmbusBarOffset, 0x40u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(f->PortBase), kBase);
    // Once this family is found, each of the six bus methods must point at its SCH routine.
    EXPECT_EQ(f->BusMethods.ReadByte, &SchSmbusReadByteData);
    EXPECT_EQ(f->BusMethods.WriteByte, &SchSmbusWriteByteData);
    EXPECT_EQ(f->BusMethods.ReadWord, &SchSmbusReadWordData);
    EXPECT_EQ(f->BusMethods.WriteWord, &SchSmbusWriteWordData);
    EXPECT_EQ(f->BusMethods.BlockRead, &SchSmbusBlockRead);
    EXPECT_EQ(f->BusMethods.BlockWrite, &SchSmbusBlockWrite);
    EXPECT_EQ(f->ChipId, 0x56) << "the chip was detected over this controller";
}

struct Transfer {
    const char* name;
    // run performs one transfer and may put what it read into the 33-byte array, which holds a
    // count byte plus up to 32 block bytes.
    std::function<NTSTATUS(PVizizovFdoData, std::array<UCHAR, 33>&)> run;
    std::vector<RegisterWrite> writes; // the status write clears the done left by the previous transaction
    // Reads of controller registers other than the status, as offsets in order.
    std::vector<unsigned> dataReads;
};

// In these tables offset 0x00 is host control and 0x06 is data 0, as the block read check in
// BlockCountsAreCutTo32 names them. Offsets 0x04 and 0x05 receive the address and the command
// values. Block transfers write the address first and the others write the command first.
const Transfer kTransfers[] = {
    {"byte write",
     [](PVizizovFdoData f, auto&) { return BusWriteByte(f, kChip, 0x10, 0x5A); },
     {{0x05, 0x10}, {0x04, 0xEC}, {0x06, 0x5A}, {0x01, 0x01}, {0x00, 0x02}, {0x00, 0x12}},
     {}},
    {"byte read from the read form of the address",
     [](PVizizovFdoData f, auto& out) { return BusReadByte(f, kChip | 1, 0x11, &out[0]); },
     {{0x05, 0x11}, {0x04, 0xED}, {0x01, 0x01}, {0x00, 0x02}, {0x00, 0x12}},
     {0x06}},
    {"word write with the read form of the address",
     [](PVizizovFdoData f, auto&) { return BusWriteWord(f, kChip | 1, 0x12, 0x1234); },
     {{0x05, 0x12}, {0x04, 0xEC}, {0x06, 0x34}, {0x07, 0x12}, {0x01, 0x01}, {0x00, 0x03}, {0x00, 0x13}},
     {}},
    {"word read: data 1 first",
     [](PVizizovFdoData f, auto& out) {
         ULONG word = 0xFFFFFFFF;
         const NTSTATUS s = BusReadWord(f, kChip, 0x14, &word);
         std::memcpy(out.data(), &word, sizeof word);
         return s;
     },
     {{0x05, 0x14}, {0x04, 0xED}, {0x01, 0x01}, {0x00, 0x03}, {0x00, 0x13}},
     {0x07, 0x06}},
    {"block write of three bytes to an odd address",
     [](PVizizovFdoData f, auto&) {
         // The first byte is the count, three, followed by the data. The routine writes that count
         // to offset 0x06 before the command and copies the data to the block registers from 0x20.
         UCHAR buffer[4] = {3, 0xA1, 0xA2, 0xA3};
         return BusBlockWrite(f, kChip | 1, 0x18, buffer);
     },
     {{0x04, 0xEC},
      {0x06, 3},
      {0x05, 0x18},
      {0x20, 0xA1},
      {0x21, 0xA2},
      {0x22, 0xA3},
      {0x01, 0x01},
      {0x00, 0x05},
      {0x00, 0x15}},
     {0x00}},
    {"block read cut to a maximum of four",
     [](PVizizovFdoData f, auto& out) { return BusBlockRead(f, kChip, 0x14, out.data(), 4); },
     {{0x04, 0xED}, {0x06, 0x00}, {0x05, 0x14}, {0x01, 0x01}, {0x00, 0x05}, {0x00, 0x15}},
     {0x06, 0x00, 0x20, 0x21, 0x22, 0x23}},
};

TEST_F(SchTransactionTest, EachTransferWritesAndReadsItsRegistersInOrder) {
    // The chip is preset so the reads have known values: 0xC3 at 0x11, and the word 0x5678 at 0x14
    // and 0x15.
    machine_.Chip().Poke(0, 0x11, 0xC3);
    machine_.Chip().Poke(0, 0x14, 0x78);
    machine_.Chip().Poke(0, 0x15, 0x56);
    for (const Transfer& t : kTransfers) {
        // Every routine starts by writing back the status it finds, so giving each entry the same
        // leftover status makes its clearing write the same in every table entry.
        host().SetStatusBits(Host::DONE); // as the previous transaction left it
        std::array<UCHAR, 33> out{};
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        const auto log = HostAccesses([&] { status = t.run(fdo, out); });
        EXPECT_EQ(status, STATUS_SUCCESS) << t.name;
        EXPECT_EQ(Writes(log), t.writes) << t.name;
        EXPECT_EQ(DataReads(log), t.dataReads) << t.name;
    }
    EXPECT_EQ(machine_.Chip().Peek(0, 0x10), 0x5A);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x12), 0x34);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x13), 0x12);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x18), 0xA1);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x1A), 0xA3);
    const auto transactions = host().Transactions();
    ASSERT_EQ(transactions.size(), std::size(kTransfers));
    // Entry 4 is the block write called with kChip | 1. The controller saw it in write form,
    // carrying exactly the three data bytes.
    EXPECT_EQ(transactions[4].address, 0xEC) << "a block write goes out in write form";
    EXPECT_EQ(transactions[4].data, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
}

TEST_F(SchTransactionTest, ReadsDeliverWhatTheChipHolds) {
    machine_.Chip().Poke(0, 0x14, 0x78);
    machine_.Chip().Poke(0, 0x15, 0x56);
    UCHAR byte = 0;
    EXPECT_EQ(BusReadByte(fdo, kChip, 0x15, &byte), STATUS_SUCCESS);
    EXPECT_EQ(byte, 0x56);
    ULONG word = 0xFFFFFFFF;
    EXPECT_EQ(BusReadWord(fdo, kChip, 0x14, &word), STATUS_SUCCESS);
    EXPECT_EQ(word, 0x5678u) << "high byte from data 1, low from data 0, upper half 0";
    std::array<UCHAR, 33> block{};
    EXPECT_EQ(BusBlockRead(fdo, kChip, 0x14, block.data(), 32), STATUS_SUCCESS);
    // The count byte is 32, the count this chip reports, though only two of its registers were
    // preset.
    EXPECT_EQ(block[0], 32);
    EXPECT_EQ(block[1], 0x78);
    EXPECT_EQ(block[2], 0x56);
}

// A device that reports a 40-byte block.
TEST_F(SchTransactionTest, BlockCountsAreCutTo32) {
    test_support::LongBlockDevice device;
    // The long-block device is attached at 0x50 for the read part only and is detached before the
    // write part.
    machine_.Smbus().Attach(0x50, &device);
    std::array<UCHAR, 33> read{};
    const auto readLog =
        HostAccesses([&] { EXPECT_EQ(BusBlockRead(fdo, 0x50, 0, read.data(), 255), STATUS_SUCCESS); });
    EXPECT_EQ(read[0], 32);
    // read[32] is the last data byte kept. The device's bytes past 32 are never copied, and the
    // 255 maximum does not raise that cap.
    EXPECT_EQ(read[32], 0xC0 + 31);
    EXPECT_EQ(DataReads(readLog).size(), 2u + 32u) << "data 0, host control, 32 block registers";
    machine_.Smbus().Detach(0x50);

    std::array<UCHAR, 41> write{};
    // A count of 40 followed by forty data bytes numbered 1 to 40.
    write[0] = 40;
    for (int i = 1; i <= 40; ++i)
        write[i] = static_cast<UCHAR>(i);
    host().ClearTransactions();
    const auto log =
        HostAccesses([&] { EXPECT_EQ(BusBlockWrite(fdo, kChip, 0x20, write.data()), STATUS_SUCCESS); });
    size_t blockWrites = 0;
    for (const auto& [offset, value] : Writes(log))
        if (offset >= Host::BLOCK_DATA)
            ++blockWrites;
    // Only 32 block-register writes go out though the count asks for 40. Data 0 carries the cut
    // count, and the chip's register 0x20 + 31 gets data byte 32.
    EXPECT_EQ(blockWrites, 32u);
    EXPECT_EQ(host().PeekRegister(Host::DATA0), 32);
    ASSERT_EQ(host().Transactions().size(), 1u);
    EXPECT_EQ(host().Transactions()[0].data.size(), 32u);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x20 + 31), 32);

    // With a count of 0 the write returns success before any port access, not even a status read.
    write[0] = 0;
    const uint64_t accesses = machine_.Ports().AccessCount();
    EXPECT_EQ(BusBlockWrite(fdo, kChip, 0x20, write.data()), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Ports().AccessCount(), accesses) << "a 0-byte write touches nothing";
}

struct Routine {
    const char* name;
    std::function<NTSTATUS(PVizizovFdoData, ULONG&)> run; // the value read, 0 for writes
    // The number of status polls the routine makes before it gives up. It is 4000 for a byte read,
    // and 128000 for a 32-byte block read.
    size_t budget;
};

const Routine kRoutines[] = {
    {"byte read",
     [](PVizizovFdoData f, ULONG& v) {
         UCHAR b = 0x77;
         const NTSTATUS s = BusReadByte(f, kChip, 0x00, &b);
         v = b;
         return s;
     },
     4000},
    {"byte write", [](PVizizovFdoData f, ULONG&) { return BusWriteByte(f, kChip, 0x10, 1); }, 3000},
    {"word read",
     [](PVizizovFdoData f, ULONG& v) {
         v = 0x77;
         return BusReadWord(f, kChip, 0x00, &v);
     },
     5000},
    {"word write", [](PVizizovFdoData f, ULONG&) { return BusWriteWord(f, kChip, 0x10, 1); }, 4000},
    {"block read",
     [](PVizizovFdoData f, ULONG& v) {
         std::array<UCHAR, 33> b{};
         b[0] = 0x77;
         const NTSTATUS s = BusBlockRead(f, kChip, 0x00, b.data(), 32);
         v = b[0];
         return s;
     },
     128000},
    {"block write",
     [](PVizizovFdoData f, ULONG&) {
         UCHAR b[2] = {1, 0x11};
         return BusBlockWrite(f, kChip, 0x10, b);
     },
     32000},
};

TEST_F(SchTransactionTest, ATransactionThatNeverEndsUsesItsBudgetIsStoppedAndFails) {
    for (const Routine& r : kRoutines) {
        // The controller model keeps the next transaction busy, so the routine spends its whole
        // budget polling.
        host().HangNextTransaction();
        const size_t stopsBefore = host().StopCount();
        ULONG value = 0;
        NTSTATUS status = STATUS_SUCCESS;
        const auto log = HostAccesses([&] { status = r.run(fdo, value); });
        EXPECT_EQ(status, STATUS_UNSUCCESSFUL) << r.name;
        EXPECT_EQ(value, 0u) << r.name << ": a failed read gives 0";
        EXPECT_EQ(StatusReads(log), r.budget + 1) << r.name << ": the clearing read, then the budget";
        EXPECT_EQ(host().StopCount(), stopsBefore + 1) << r.name;
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.back().write && log.back().port == kBase + Host::HOST_CONTROL &&
                    log.back().value == 0)
            << r.name << ": the stop is the last access";
        // After the stop the status no longer shows busy, which is what lets the byte read that
        // follows succeed and return the chip's 0x56.
        EXPECT_EQ(host().PeekRegister(Host::HOST_STATUS) & Host::BUSY, 0) << r.name;
        UCHAR id = 0;
        EXPECT_EQ(BusReadByte(fdo, kChip, 0x00, &id), STATUS_SUCCESS)
            << r.name << ": the controller works again";
        EXPECT_EQ(id, 0x56);
    }
}

struct Failure {
    const char* name;
    std::function<void(sim::Machine&)> arrange;
    UCHAR address;
    bool stopped; // the budget ran out without a done bit
};

// Every case leaves a non-zero status behind. Only the cases marked stopped end with the 0 write
// to host control.
const Failure kFailures[] = {
    {"no device answers at the address", [](sim::Machine&) {}, 0x50, true},
    {"the chip does not acknowledge", [](sim::Machine& m) { m.Chip().FailReads(1); }, kChip, true},
    {"the status ends as 0x03", [](sim::Machine& m) { m.SchSmbusHost().FailNextTransaction(0x03); }, kChip,
     false},
    {"the status ends as a bus error",
     [](sim::Machine& m) { m.SchSmbusHost().FailNextTransaction(Host::BUS_ERR); }, kChip, true},
};

TEST_F(SchTransactionTest, AnyStatusButDoneFailsTheTransaction) {
    for (const Failure& f : kFailures) {
        f.arrange(machine_);
        UCHAR value = 0x77;
        NTSTATUS status = STATUS_SUCCESS;
        const auto log = HostAccesses([&] { status = BusReadByte(fdo, f.address, 0x00, &value); });
        EXPECT_EQ(status, STATUS_UNSUCCESSFUL) << f.name;
        EXPECT_EQ(value, 0) << f.name;
        // There are 4001 status reads in every case, the byte read's budget plus its clearing
        // read. Even a status that ends on a value other than done does not cut the polling short.
        EXPECT_EQ(StatusReads(log), 4001u) << f.name;
        const auto writes = Writes(log);
        ASSERT_FALSE(writes.empty());
        // The stop, a 0 write to host control, is the last write only where f.stopped is set.
        EXPECT_EQ(writes.back() == RegisterWrite(Host::HOST_CONTROL, 0), f.stopped) << f.name;

        // The next transaction clears what this one left in the status first.
        const uint8_t left = host().PeekRegister(Host::HOST_STATUS);
        EXPECT_NE(left, 0) << f.name;
        const auto next =
            HostAccesses([&] { EXPECT_EQ(BusReadByte(fdo, kChip, 0x00, &value), STATUS_SUCCESS); });
        EXPECT_EQ(value, 0x56) << f.name;
        // The third write of the next byte read writes back exactly the status that the failed one
        // left, which clears it before the new transfer.
        EXPECT_EQ(Writes(next)[2], RegisterWrite(Host::HOST_STATUS, left)) << f.name;
    }
}

TEST_F(SchTransactionTest, WithoutABaseEveryRegisterReadsZeroAndTheTransactionFails) {
    PUCHAR base = fdo->PortBase;
    // With a NULL base every register read yields 0 and no controller port is touched. The status
    // therefore never shows done, and the read fails after its 4000 polls.
    fdo->PortBase = NULL;
    UCHAR value = 0x77;
    const uint64_t accesses = machine_.Ports().AccessCount();
    const auto log =
        HostAccesses([&] { EXPECT_EQ(BusReadByte(fdo, kChip, 0x00, &value), STATUS_UNSUCCESSFUL); });
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(log.empty()) << "no controller register is touched";
    EXPECT_EQ(machine_.Ports().AccessCount() - accesses, 4000u)
        << "one delay read per status poll, nothing else";
    EXPECT_TRUE(host().Transactions().empty());
    // The base is put back so the FDO is left as SetUp found it.
    fdo->PortBase = base;
}

} // namespace
