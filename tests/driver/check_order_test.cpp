// The order in which the driver checks a request, and what the program sees
// for each outcome, through the real driver on the simulated machine.
#include "user_io.h"

#include "driver_fixture.h"

#include <cstring>
#include <string>

namespace {

using test_support::IoResult;

class CheckOrderTest : public test_support::DriverTest {
protected:
    // Clears the chip's log and the SMBus host's transaction list after opening, so later checks
    // see only the accesses the test's own requests cause; the foreign-read check expects exactly
    // one transaction.
    void BootAndOpen() {
        Boot();
        device_ = test_support::OpenVizizov();
        ASSERT_NE(device_, INVALID_HANDLE_VALUE);
        machine_.Chip().Log().Clear();
        machine_.SmbusHost().ClearTransactions();
    }
    // Closes the handle only if BootAndOpen got one, and before the base teardown so the driver
    // sees the close first.
    void TearDown() override {
        if (device_ != INVALID_HANDLE_VALUE)
            CloseHandle(device_);
        DriverTest::TearDown();
    }
    HANDLE device_ = INVALID_HANDLE_VALUE;
};

// One request and the outcome the program should see; inLength and outLength are set apart from
// the record's own size so mismatches between them can be sent.
struct Row {
    const char* name;
    DWORD code;
    std::vector<uint8_t> record; // padded with zeros to the buffer size
    DWORD inLength, outLength;
    BOOL ok;
    DWORD error;
    DWORD returned; // checked on success
};

// Narrows each int to a byte so the table can use plain literals; a value above 255 keeps only its
// low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Each row isolates one check, so a failure names the check that answered. Where two checks could
// both fail, the row shows which wins: a short output buffer gives ERROR_MORE_DATA, while a short
// input buffer, a wrong size field or a bad operation gives ERROR_INVALID_FUNCTION.
TEST_F(CheckOrderTest, EveryOutcomeAsTheProgramSeesIt) {
    BootAndOpen();
    // Byte records are 6 bytes, word records 8, block and I2C block 38, panel timing 52 and
    // backlight 8. A foreign write is refused before the bus (ERROR_INVALID_FUNCTION), while a
    // foreign read goes out and fails with ERROR_GEN_FAILURE as nothing answers at 0x70. Backlight
    // bytes 8, 1 form a 16-bit size of 0x108, and 0x02, 0x43 the sub-command 0x4302.
    const Row rows[] = {
        {"byte read of the identifier", IOCTL_VIZIZOV_BYTE, Bytes({6, 1, 0, 0, 0x00, 0}), 6, 6, TRUE, 0, 6},
        {"byte write to address 0", IOCTL_VIZIZOV_BYTE, Bytes({6, 2, 0, 0, 0x40, 0x5A}), 6, 6, TRUE, 0, 6},
        {"unknown control code", 0x80002024, Bytes({6, 1, 0, 0, 0, 0}), 6, 6, FALSE, ERROR_NOT_SUPPORTED, 0},
        {"output shorter than the record", IOCTL_VIZIZOV_BYTE, Bytes({6, 1, 0, 0, 0, 0}), 6, 5, FALSE,
         ERROR_MORE_DATA, 0},
        {"input shorter than the record", IOCTL_VIZIZOV_BYTE, Bytes({6, 1, 0, 0, 0, 0}), 5, 6, FALSE,
         ERROR_INVALID_FUNCTION, 0},
        {"size 7 in an 8-byte buffer", IOCTL_VIZIZOV_BYTE, Bytes({7, 1, 0, 0, 0, 0, 0, 0}), 8, 8, FALSE,
         ERROR_INVALID_FUNCTION, 0},
        {"operation 0", IOCTL_VIZIZOV_BYTE, Bytes({6, 0, 0, 0, 0, 0}), 6, 6, FALSE, ERROR_INVALID_FUNCTION,
         0},
        {"operation 3", IOCTL_VIZIZOV_BYTE, Bytes({6, 3, 0, 0, 0, 0}), 6, 6, FALSE, ERROR_INVALID_FUNCTION,
         0},
        {"write to a foreign address", IOCTL_VIZIZOV_BYTE, Bytes({6, 2, 0, 0x70, 0x40, 1}), 6, 6, FALSE,
         ERROR_INVALID_FUNCTION, 0},
        {"read from a foreign address with no device", IOCTL_VIZIZOV_BYTE, Bytes({6, 1, 0, 0x70, 0, 0}), 6, 6,
         FALSE, ERROR_GEN_FAILURE, 0},
        {"word read", IOCTL_VIZIZOV_WORD, Bytes({8, 1, 0, 0, 0x40, 0, 0, 0}), 8, 8, TRUE, 0, 8},
        {"word with size 6", IOCTL_VIZIZOV_WORD, Bytes({6, 1, 0, 0, 0x40, 0, 0, 0}), 8, 8, FALSE,
         ERROR_INVALID_FUNCTION, 0},
        {"block write of 0 bytes", IOCTL_VIZIZOV_BLOCK, Bytes({38, 2, 0, 0, 0x40, 0}), 38, 38, TRUE, 0, 38},
        {"I2C read of 0 bytes", IOCTL_VIZIZOV_I2C_BLOCK, Bytes({38, 1, 0, 0, 0x40}), 38, 38, TRUE, 0, 38},
        {"I2C with a short output", IOCTL_VIZIZOV_I2C_BLOCK, Bytes({38, 1, 0, 0, 0x40}), 38, 37, FALSE,
         ERROR_MORE_DATA, 0},
        {"panel timing", IOCTL_VIZIZOV_PANEL_TIMING, Bytes({52, 0, 0, 0}), 52, 52, TRUE, 0, 52},
        {"panel timing with size 53", IOCTL_VIZIZOV_PANEL_TIMING, Bytes({53, 0, 0, 0}), 52, 52, FALSE,
         ERROR_INVALID_FUNCTION, 0},
        {"backlight query", IOCTL_VIZIZOV_BACKLIGHT, Bytes({8, 0, 0x02, 0x43}), 8, 8, TRUE, 0, 8},
        {"backlight sub-command 0x4304", IOCTL_VIZIZOV_BACKLIGHT, Bytes({8, 0, 0x04, 0x43}), 8, 8, FALSE,
         ERROR_INVALID_FUNCTION, 0},
        {"backlight size at 16 bits", IOCTL_VIZIZOV_BACKLIGHT, Bytes({8, 1, 0x02, 0x43}), 8, 8, FALSE,
         ERROR_INVALID_FUNCTION, 0},
    };
    for (const Row& row : rows) {
        // Works on a copy padded to 64 bytes, so bytes past the record are zero and the buffer has
        // room for any of the lengths the rows give.
        std::vector<uint8_t> buffer = row.record;
        buffer.resize(64, 0);
        const IoResult r =
            test_support::SendRecord(device_, row.code, buffer.data(), row.inLength, row.outLength);
        EXPECT_EQ(r.ok, row.ok) << row.name;
        // The byte count is compared only when the call succeeds, and the error code only when it
        // fails.
        if (row.ok)
            EXPECT_EQ(r.returned, row.returned) << row.name;
        else
            EXPECT_EQ(r.error, row.error) << row.name;
    }
}

// A write to address 0 lands on the chip (page 0, register 0x40), and the record still holds 0
// afterwards rather than the chip's real address.
TEST_F(CheckOrderTest, AddressZeroMeansTheChipAndForeignWritesNeverReachTheBus) {
    BootAndOpen();
    BusByteRequest write = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0, 0x40, 0xA5);
    ASSERT_TRUE(test_support::Send(device_, IOCTL_VIZIZOV_BYTE, write).ok);
    EXPECT_EQ(write.Status, VIZIZOV_STATUS_OK);
    EXPECT_EQ(write.Address, 0) << "the record keeps 0";
    EXPECT_EQ(machine_.Chip().Peek(0, 0x40), 0xA5);

    // Drops the first write's transaction so the emptiness check below covers only the foreign
    // write.
    machine_.SmbusHost().ClearTransactions();
    BusByteRequest foreign = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0x70, 0x40, 0x11);
    EXPECT_FALSE(test_support::Send(device_, IOCTL_VIZIZOV_BYTE, foreign).ok);
    EXPECT_TRUE(machine_.SmbusHost().Transactions().empty());

    BusByteRequest read = test_support::ByteRequest(VIZIZOV_OP_READ, 0x70, 0x00);
    EXPECT_FALSE(test_support::Send(device_, IOCTL_VIZIZOV_BYTE, read).ok);
    ASSERT_EQ(machine_.SmbusHost().Transactions().size(), 1u) << "a read from any address is carried out";
    // The read appears on the bus as 0x71, the address 0x70 with its low bit set.
    EXPECT_EQ(machine_.SmbusHost().Transactions()[0].address, 0x71);
}

TEST_F(CheckOrderTest, AllowWideWriteLetsForeignWritesThrough) {
    // Set before BootAndOpen, because the driver reads its parameters when it is loaded.
    SetParameter(L"AllowWideWrite", 1);
    BootAndOpen();
    BusByteRequest foreign = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0x70, 0x40, 0x11);
    const IoResult r = test_support::Send(device_, IOCTL_VIZIZOV_BYTE, foreign);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_GEN_FAILURE)) << "carried out; nobody answers at 0x70";
    ASSERT_EQ(machine_.SmbusHost().Transactions().size(), 1u);
    // The write reaches the bus with 0x70 unchanged, its low bit clear.
    EXPECT_EQ(machine_.SmbusHost().Transactions()[0].address, 0x70);
}

// A Count of 40 is cut to 32 in the record handed back, and one transaction carries 32 bytes to
// registers 0x10 through 0x2F.
TEST_F(CheckOrderTest, I2cCountAbove32IsCutInTheRecord) {
    BootAndOpen();
    // Zero-filled so every field the test does not set is 0.
    I2cBlockRequest r{};
    r.Size = sizeof r;
    r.Operation = VIZIZOV_OP_WRITE;
    r.Register = 0x10;
    for (int i = 0; i < 32; ++i)
        r.Data[i] = static_cast<UCHAR>(0x80 + i);
    r.Count = 40;
    ASSERT_TRUE(test_support::Send(device_, IOCTL_VIZIZOV_I2C_BLOCK, r).ok);
    EXPECT_EQ(r.Count, 32);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x10), 0x80);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x10 + 31), 0x80 + 31);
    ASSERT_EQ(machine_.SmbusHost().Transactions().size(), 1u);
    EXPECT_EQ(machine_.SmbusHost().Transactions()[0].data.size(), 32u);
}

// The read returns the count the device reports, cut to 32, with Data[i] matching the chip's
// register i on page 0.
TEST_F(CheckOrderTest, BlockReadReturnsTheDevicesCountCutTo32) {
    BootAndOpen();
    BusBlockRequest r{};
    r.Size = sizeof r;
    r.Operation = VIZIZOV_OP_READ;
    r.Command = 0x00;
    ASSERT_TRUE(test_support::Send(device_, IOCTL_VIZIZOV_BLOCK, r).ok);
    EXPECT_EQ(r.Count, 32);
    EXPECT_EQ(r.Data[0], machine_.Chip().Peek(0, 0x00));
    EXPECT_EQ(r.Data[9], machine_.Chip().Peek(0, 0x09));
}

TEST_F(CheckOrderTest, I2cBlockWithoutAnIchControllerIsRefusedFirst) {
    // A chipset with only the second controller family.
    machine_.Pci().Detach(sim::Machine::kSmbusDevice, sim::Machine::kSmbusFunction);
    // An Intel function at 00:1F.0 with class 0x060100; its dword 0x0501 at offset 0x40 gives the
    // port base 0x0500, as the discovery layouts expect.
    auto sch = std::make_shared<sim::PciConfigSpace>(0x8086, 0x8119, 0x060100);
    sch->SetDword(0x40, 0x0501);
    machine_.Pci().Attach(31, 0, sch);
    // Lets the start succeed although no chip answers behind that base, so the device can be
    // opened.
    SetParameter(L"IgnoreQueryFailure", 1);
    Boot();
    device_ = test_support::OpenVizizov();
    ASSERT_NE(device_, INVALID_HANDLE_VALUE);
    // Four bytes fit no I2C block record, so a size check would fail too; getting
    // ERROR_INVALID_FUNCTION shows the controller check comes first.
    uint8_t garbage[4] = {1, 2, 3, 4};
    const IoResult r = test_support::SendRecord(device_, IOCTL_VIZIZOV_I2C_BLOCK, garbage, 4, 4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INVALID_FUNCTION))
        << "not ERROR_MORE_DATA: this check comes first";
}

} // namespace
