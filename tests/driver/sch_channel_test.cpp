// The program's road to the DE6718 on a machine whose chipset has the SCH
// SMBus host controller: the device channel, the real driver on the stand-in
// kernel, the controller model and the chip.
#include "tests/support/machine_fixture.h"

#include "device_channel.h"
#include "user_io.h"

#include <vector>

namespace {

using Host = sim::SchSmbusController;
using Kind = sim::SmbusTransaction::Kind;

class SchChannelTest : public test_support::MachineTest {
protected:
    // The fixture runs the real driver on the SCH controller family, so every request below goes
    // through the controller model's registers before it reaches the chip.
    SchChannelTest() : MachineTest(test_support::Backend::RealDriver, sim::SmbusFamily::Sch) {}
    void SetUp() override {
        OpenDevice();
        // Dropping the transactions logged before each test body makes the counts and indexes
        // below start at the test's own first transaction.
        host().ClearTransactions();
    }
    Host& host() { return machine().SchSmbusHost(); }
};

TEST_F(SchChannelTest, RegisterReadsAndWritesReachTheChip) {
    // error starts non-zero, so the 0 checked after the write shows that the call set it.
    LONG error = 1;
    WriteChipRegister(CurrentBusDevice, 0x10, 0xA5, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(chip().Peek(0, 0x10), 0xA5);
    EXPECT_EQ(ReadChipRegister(CurrentBusDevice, 0x10, &error), 0xA5);
    EXPECT_EQ(error, 0);
    // This is a third byte-data transaction, a read of register 0x00, which reads as 0x56 on this
    // chip.
    EXPECT_EQ(GetChipRegister(0x00), 0x56);

    const auto transactions = host().Transactions();
    ASSERT_EQ(transactions.size(), 3u);
    const Kind kinds[] = {Kind::ByteData, Kind::ByteData, Kind::ByteData};
    // The chip's address goes out in its write form 0xEC for the write and in its read form 0xED
    // for both reads.
    const uint8_t addresses[] = {0xEC, 0xED, 0xED};
    const uint8_t commands[] = {0x10, 0x10, 0x00};
    for (size_t i = 0; i < transactions.size(); ++i) {
        EXPECT_EQ(transactions[i].kind, kinds[i]) << i;
        EXPECT_EQ(transactions[i].address, addresses[i]) << i;
        EXPECT_EQ(transactions[i].command, commands[i]) << i;
        EXPECT_EQ(transactions[i].finalStatus, Host::DONE) << i;
    }
}

TEST_F(SchChannelTest, WordAndBlockRecordsTravelOverTheController) {
    HANDLE device = CurrentBusDevice->Handle;
    // 0xBEEF reaches the chip low byte first: 0xEF lands at 0x12 and 0xBE at 0x13, as the Peek
    // checks confirm.
    BusWordRequest word{sizeof word, VIZIZOV_OP_WRITE, 0, 0, 0x12, 0, 0xBEEF};
    EXPECT_TRUE(test_support::Send(device, IOCTL_VIZIZOV_WORD, word).ok);
    EXPECT_EQ(word.Status, VIZIZOV_STATUS_OK);
    EXPECT_EQ(chip().Peek(0, 0x12), 0xEF);
    EXPECT_EQ(chip().Peek(0, 0x13), 0xBE);
    word = {sizeof word, VIZIZOV_OP_READ, 0, 0, 0x12, 0, 0};
    EXPECT_TRUE(test_support::Send(device, IOCTL_VIZIZOV_WORD, word).ok);
    EXPECT_EQ(word.Data, 0xBEEF);

    BusBlockRequest block{};
    block.Size = sizeof block;
    block.Operation = VIZIZOV_OP_WRITE;
    block.Command = 0x20;
    block.Count = 3;
    block.Data[0] = 0x01;
    block.Data[1] = 0x02;
    block.Data[2] = 0x03;
    EXPECT_TRUE(test_support::Send(device, IOCTL_VIZIZOV_BLOCK, block).ok);
    // Three bytes written at command 0x20 fill registers 0x20 to 0x22, so the last of them, 0x03,
    // sits at 0x22.
    EXPECT_EQ(chip().Peek(0, 0x22), 0x03);
    block = {};
    block.Size = sizeof block;
    block.Operation = VIZIZOV_OP_READ;
    block.Command = 0x20;
    EXPECT_TRUE(test_support::Send(device, IOCTL_VIZIZOV_BLOCK, block).ok);
    // The read reports a count of 32 rather than the 3 bytes written, while its first bytes are
    // the ones the write put there.
    EXPECT_EQ(block.Count, 32);
    EXPECT_EQ(block.Data[0], 0x01);
    EXPECT_EQ(block.Data[2], 0x03);

    std::vector<Kind> kinds;
    for (const auto& t : host().Transactions())
        kinds.push_back(t.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::WordData, Kind::WordData, Kind::Block, Kind::Block}));
}

TEST_F(SchChannelTest, AChipThatDoesNotAnswerReadsAsFailed) {
    // Only one chip read is made to fail, so the GetChipRegister call after it succeeds again.
    chip().FailReads(1);
    LONG error = 0;
    EXPECT_EQ(ReadChipRegister(CurrentBusDevice, 0x00, &error), 0);
    EXPECT_EQ(error, static_cast<LONG>(ERROR_GEN_FAILURE)) << "the failed transfer completes as an error";
    EXPECT_EQ(GetChipRegister(0x00), 0x56) << "the next read goes through";
}

TEST_F(SchChannelTest, TheI2cBlockRequestIsRefused) {
    const UCHAR data[4] = {0x11, 0x22, 0x33, 0x44};
    chip().Log().Clear();
    // The chip log is cleared just before, so its size of 0 shows the refused request never
    // reached the chip, and the empty transaction list shows no controller transaction was
    // started.
    EXPECT_EQ(WriteChipBlock(CurrentBusDevice, data, sizeof data), static_cast<LONG>(ERROR_INVALID_FUNCTION));
    EXPECT_TRUE(host().Transactions().empty());
    EXPECT_EQ(chip().Log().Size(), 0u);
}

} // namespace
