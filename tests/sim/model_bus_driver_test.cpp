// The control-bus contract as a client meets it: the order of the driver's
// checks, the status each outcome completes with and what comes back.
#include <windows.h>
#include <winioctl.h>
#include <ntstatus.h>

#include "vizizov_ioctl.h"

#include "tests/support/machine_fixture.h"

#include <cstring>
#include <vector>

namespace {

// Opens the bus driver's device interface for each test and closes it afterwards; tests send
// requests through DeviceIoControl and read the driver's own completion back through Last.
class ContractTest : public test_support::MachineTest {
protected:
    HANDLE device = INVALID_HANDLE_VALUE;

    void SetUp() override {
        device = CreateFileW(bus().InterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { CloseHandle(device); }

    struct Outcome {
        BOOL ok;
        DWORD error;
        DWORD returned;
    };
    // Sends record as both input and output buffer, so whatever the driver copies back overwrites
    // the record in place. returned starts at 0xDEAD so an untouched count stands out, and the
    // last error is cleared first and read only on failure, leaving error 0 on success.
    template <class Record> Outcome Send(DWORD code, Record& record, DWORD inLength, DWORD outLength) {
        DWORD returned = 0xDEAD;
        SetLastError(0);
        const BOOL ok = DeviceIoControl(device, code, &record, inLength, &record, outLength, &returned, NULL);
        return {ok, ok ? 0 : GetLastError(), returned};
    }
    // The common case: the whole record goes in, and the whole record may come back.
    template <class Record> Outcome Send(DWORD code, Record& record) {
        return Send(code, record, sizeof record, sizeof record);
    }
    // The driver's completion of the last request.
    sim::ModelBusDriver::Request Last() const { return bus_->Requests().back(); }
};

TEST_F(ContractTest, ByteWriteToAddressZeroGoesToTheChip) {
    // Status starts at 0x55 so the test can see the driver overwrite it; address 0 is taken as the
    // chip's.
    BusByteRequest r = {6, VIZIZOV_OP_WRITE, 0x55, 0, 0x40, 0x9C};
    chip().WriteByte(0x03, 0);
    const auto out = Send(IOCTL_VIZIZOV_BYTE, r);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.returned, 6u);
    EXPECT_EQ(r.Status, 0x00) << "a client's Status byte is overwritten";
    EXPECT_EQ(r.Address, 0) << "the record keeps its 0";
    EXPECT_EQ(chip().Peek(0, 0x40), 0x9C);
}

TEST_F(ContractTest, WriteToAForeignAddressIsRefusedWithoutTraffic) {
    // Address 0x70 is neither 0 nor the 0xEC the other tests use for the chip, so with wide writes
    // off the write is refused before anything reaches the bus.
    BusByteRequest r = {6, VIZIZOV_OP_WRITE, 0, 0x70, 0x40, 0x9C};
    const auto out = Send(IOCTL_VIZIZOV_BYTE, r);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(Last().status, static_cast<standin::NtStatus>(STATUS_NOT_IMPLEMENTED));
    EXPECT_EQ(Last().information, 6u);
    EXPECT_EQ(r.Status, 0x00) << "nothing is copied back for an error status";
    EXPECT_EQ(chip().Log().Size(), 0u);

    // A read from the same address is carried out; nobody answers there.
    BusByteRequest read = {6, VIZIZOV_OP_READ, 0, 0x70, 0x40, 0};
    const auto readOut = Send(IOCTL_VIZIZOV_BYTE, read);
    EXPECT_FALSE(readOut.ok);
    EXPECT_EQ(readOut.error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(Last().status, static_cast<standin::NtStatus>(STATUS_UNSUCCESSFUL));

    // With wide writes allowed the write is attempted on the bus.
    bus().allowWideWrite = true;
    // The same write now reaches the bus and fails there like the read did, with ERROR_GEN_FAILURE
    // in place of ERROR_INVALID_FUNCTION.
    const auto wide = Send(IOCTL_VIZIZOV_BYTE, r);
    EXPECT_EQ(wide.error, static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// One check the driver must fail: the raw bytes sent, the output length, whether the bus has an
// ICH-type controller, the status and information the driver must complete with and the Win32
// error the client then sees.
struct CheckCase {
    const char* name;
    DWORD code;
    std::vector<uint8_t> record; // what the client sends
    DWORD outLength;
    bool ichController;
    standin::NtStatus status;
    uintptr_t information;
    DWORD error;
    // Lets the test framework print a case by its name only.
    friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class ContractCheckTest : public ContractTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ContractCheckTest, CompletesWithTheStatusOfTheFirstFailingCheck) {
    const CheckCase& c = GetParam();
    bus().ichController = c.ichController;
    std::vector<uint8_t> buffer(c.record);
    // The buffer grows to the output length so the driver may write outLength bytes, while the
    // input length stays the record's own size; for example output_too_short_even_with_right_size
    // sends 5 bytes into a 5-byte buffer.
    buffer.resize(std::max<size_t>(buffer.size(), c.outLength));
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(device, c.code, buffer.data(), static_cast<DWORD>(c.record.size()),
                                    buffer.data(), c.outLength, &returned, NULL);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(Last().status, c.status);
    EXPECT_EQ(Last().information, c.information);
    EXPECT_EQ(chip().Log().Size(), 0u) << "no bus traffic";
}

// Builds a 38-byte I2C block record: size at byte 0, operation at byte 1, address 0xEC at byte 3,
// register 0x07 at byte 4, count in the last byte and zeros between.
std::vector<uint8_t> I2c(uint8_t size, uint8_t op, uint8_t count) {
    std::vector<uint8_t> r(38, 0);
    r[0] = size;
    r[1] = op;
    r[3] = 0xEC;
    r[4] = 0x07;
    r[37] = count;
    return r;
}

// The expectations fix the order of the checks: 5 bytes with a size field of 6 and an output of 5
// fail as a short output, not a short input, so the output length is checked first.
// panel_timing_wrong_size sends 52 zero bytes, whose size field 0 does not match.
INSTANTIATE_TEST_SUITE_P(
    Checks, ContractCheckTest,
    ::testing::Values(CheckCase{"unknown_code",
                                0x80002024,
                                {6, 1, 0, 0xEC, 0, 0},
                                6,
                                true,
                                STATUS_NOT_SUPPORTED,
                                0,
                                ERROR_NOT_SUPPORTED},
                      CheckCase{"output_too_short_even_with_right_size",
                                IOCTL_VIZIZOV_BYTE,
                                {6, 1, 0, 0xEC, 0},
                                5,
                                true,
                                STATUS_BUFFER_OVERFLOW,
                                0,
                                ERROR_MORE_DATA},
                      CheckCase{"wrong_size_field",
                                IOCTL_VIZIZOV_BYTE,
                                {7, 1, 0, 0xEC, 0, 0, 0, 0},
                                8,
                                true,
                                STATUS_INVALID_DEVICE_REQUEST,
                                0,
                                ERROR_INVALID_FUNCTION},
                      CheckCase{"input_shorter_than_record",
                                IOCTL_VIZIZOV_BYTE,
                                {6, 1, 0},
                                6,
                                true,
                                STATUS_INVALID_DEVICE_REQUEST,
                                0,
                                ERROR_INVALID_FUNCTION},
                      CheckCase{"operation_0",
                                IOCTL_VIZIZOV_BYTE,
                                {6, 0, 0, 0xEC, 0, 0},
                                6,
                                true,
                                STATUS_NOT_IMPLEMENTED,
                                0,
                                ERROR_INVALID_FUNCTION},
                      CheckCase{"operation_3",
                                IOCTL_VIZIZOV_BYTE,
                                {6, 3, 0, 0xEC, 0, 0},
                                6,
                                true,
                                STATUS_NOT_IMPLEMENTED,
                                0,
                                ERROR_INVALID_FUNCTION},
                      // Without an ICH-type controller an I2C block request fails before any other check.
                      CheckCase{"i2c_without_ich",
                                IOCTL_VIZIZOV_I2C_BLOCK,
                                {1, 2},
                                2,
                                false,
                                STATUS_NOT_IMPLEMENTED,
                                0,
                                ERROR_INVALID_FUNCTION},
                      CheckCase{"i2c_wrong_operation", IOCTL_VIZIZOV_I2C_BLOCK, I2c(38, 5, 4), 38, true,
                                STATUS_NOT_IMPLEMENTED, 0, ERROR_INVALID_FUNCTION},
                      CheckCase{"backlight_unknown_subcommand",
                                IOCTL_VIZIZOV_BACKLIGHT,
                                {8, 0, 0x04, 0x43, 0, 0, 0, 0},
                                8,
                                true,
                                STATUS_NOT_IMPLEMENTED,
                                0,
                                ERROR_INVALID_FUNCTION},
                      CheckCase{"panel_timing_wrong_size", IOCTL_VIZIZOV_PANEL_TIMING,
                                std::vector<uint8_t>(52, 0), 52, true, STATUS_INVALID_DEVICE_REQUEST, 0,
                                ERROR_INVALID_FUNCTION}),
    [](const auto& param) { return std::string(param.param.name); });

// A count of 40 is cut to 32 in the returned record and 32 bytes are written from register 0x40,
// so the last one, data value 32, lands in 0x40 + 31 = 0x5F.
TEST_F(ContractTest, I2cBlockCountAbove32IsCutInTheRecord) {
    I2cBlockRequest r{};
    r.Size = 38;
    r.Operation = VIZIZOV_OP_WRITE;
    r.Address = 0xEC;
    r.Register = 0x40;
    for (int i = 0; i < 32; ++i)
        r.Data[i] = static_cast<UCHAR>(i + 1);
    r.Count = 40;
    chip().WriteByte(0x03, 0);
    chip().Log().Clear();
    const auto out = Send(IOCTL_VIZIZOV_I2C_BLOCK, r);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(r.Count, 32);
    EXPECT_EQ(chip().Log().Writes().size(), 32u);
    EXPECT_EQ(chip().Peek(0, 0x5F), 32);

    I2cBlockRequest empty{};
    empty.Size = 38;
    empty.Operation = VIZIZOV_OP_READ;
    empty.Count = 0;
    chip().Log().Clear();
    // Count 0 with a read completes without traffic even though address and register are left at
    // 0.
    EXPECT_TRUE(Send(IOCTL_VIZIZOV_I2C_BLOCK, empty).ok) << "a read of 0 bytes completes at once";
    EXPECT_EQ(chip().Log().Size(), 0u);
}

TEST_F(ContractTest, BlockWriteOfNothingSucceedsWithoutTrafficAndReadsAreCut) {
    BusBlockRequest w{};
    w.Size = 38;
    w.Operation = VIZIZOV_OP_WRITE;
    w.Count = 0;
    EXPECT_TRUE(Send(IOCTL_VIZIZOV_BLOCK, w).ok);
    EXPECT_EQ(chip().Log().Size(), 0u);

    BusBlockRequest r{};
    r.Size = 38;
    r.Operation = VIZIZOV_OP_READ;
    r.Command = 0x07;
    EXPECT_TRUE(Send(IOCTL_VIZIZOV_BLOCK, r).ok);
    // The count the driver returns for a read is at most 32, as for the I2C block.
    EXPECT_LE(r.Count, 32);
}

TEST_F(ContractTest, WordTransfersAreLittleEndian) {
    // 0xBEEF goes out low byte first: 0xEF lands in register 0x40 and 0xBE in 0x41 of the selected
    // page 1, and a read of 0x40 joins them back into 0xBEEF.
    BusWordRequest w = {8, VIZIZOV_OP_WRITE, 0, 0xEC, 0x40, 0, 0xBEEF};
    chip().WriteByte(0x03, 1);
    ASSERT_TRUE(Send(IOCTL_VIZIZOV_WORD, w).ok);
    EXPECT_EQ(chip().Peek(1, 0x40), 0xEF);
    EXPECT_EQ(chip().Peek(1, 0x41), 0xBE);
    BusWordRequest r = {8, VIZIZOV_OP_READ, 0, 0xEC, 0x40, 0, 0};
    ASSERT_TRUE(Send(IOCTL_VIZIZOV_WORD, r).ok);
    EXPECT_EQ(r.Data, 0xBEEF);
}

TEST_F(ContractTest, BacklightRestoreBeforeAnySaveWritesNothing) {
    const uint32_t before = bus().backlightRegister;
    // With nothing saved yet a restore succeeds, leaves the register alone and returns the sent
    // Value unchanged.
    BacklightRequest r = {8, BACKLIGHT_RESTORE, 0x1234};
    EXPECT_TRUE(Send(IOCTL_VIZIZOV_BACKLIGHT, r).ok);
    EXPECT_EQ(r.Value, 0x1234u);
    EXPECT_EQ(bus().backlightRegister, before);

    BacklightRequest save = {8, BACKLIGHT_SAVE_AND_DIM, 0};
    EXPECT_TRUE(Send(IOCTL_VIZIZOV_BACKLIGHT, save).ok);
    EXPECT_EQ(save.Value, before);
    // Save-and-dim returns the old register value and keeps its upper 16 bits while setting the
    // lower 16 to 2; for example 0x00A50080 would become 0x00A50002.
    EXPECT_EQ(bus().backlightRegister, (before & 0xFFFF0000u) | 2u);
    BacklightRequest restore = {8, BACKLIGHT_RESTORE, 0};
    EXPECT_TRUE(Send(IOCTL_VIZIZOV_BACKLIGHT, restore).ok);
    EXPECT_EQ(bus().backlightRegister, before);
}

TEST_F(ContractTest, PanelTimingRatesStayAsSentWhenATotalIsZero) {
    // With a horizontal total of 0 the driver returns both rates just as the client sent them.
    bus().panel.hTotal = 0;
    PanelTimingInfo t{};
    t.Size = 52;
    t.LineRate = 11;
    t.FrameRate = 22;
    ASSERT_TRUE(Send(IOCTL_VIZIZOV_PANEL_TIMING, t).ok);
    EXPECT_EQ(t.LineRate, 11u);
    EXPECT_EQ(t.FrameRate, 22u);

    bus().panel.hTotal = 1560;
    ASSERT_TRUE(Send(IOCTL_VIZIZOV_PANEL_TIMING, t).ok);
    // Integer division: 76,000,000 / 1560 leaves 48717, the expected line rate.
    EXPECT_EQ(t.LineRate, 76000u * 1000 / 1560);
    EXPECT_EQ(t.FrameRate, 60u); // 76 MHz / (1560 x 806) = 60.4
}

} // namespace
