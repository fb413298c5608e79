// Firmware download from the file and from the built-in image, as the chip
// sees it: the framing on the control register, the guard pair, the blocks
// through the page 7 window and the completion flag.
#include "de6718_firmware.h"
#include "device_channel.h"
#include "firmware_download.h"

#include "platform/user/process.h"
#include "tests/support/machine_fixture.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Access;

class FirmwareDownloadTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        OpenDevice();
        ClearTraffic();
    }

    void ClearTraffic() {
        bus().ClearRequests();
        chip().Log().Clear();
    }

    // A file in the program's current directory.
    void PutFile(const std::wstring& name, const std::vector<uint8_t>& bytes) {
        machine().Files().Write(standin::CurrentProcess().CurrentDirectory() + L"\\" + name, bytes);
    }

    // Bytes that differ from offset to offset and from the built-in image.
    static std::vector<uint8_t> Pattern(size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>((i * 7 + i / 256 + 3) & 0xFF);
        return bytes;
    }

    // The data counts of the I2C block requests, in order.
    std::vector<int> BlockCounts() const {
        std::vector<int> counts;
        for (const auto& r : bus_->Requests())
            if (r.code == IOCTL_VIZIZOV_I2C_BLOCK)
                counts.push_back(reinterpret_cast<const I2cBlockRequest*>(r.input.data())->Count);
        return counts;
    }

    // The chip's accesses apart from the bytes through the window.
    std::vector<Access> AccessesOutsideWindow() const {
        std::vector<Access> out;
        for (const Access& a : test_support::Accesses(machine_->Chip().Log()))
            if (!(a.page == 7 && a.reg == 0x07))
                out.push_back(a);
        return out;
    }

    std::vector<uint8_t> ProgramMemory(size_t size) {
        auto memory = machine().ChipFirmware().ProgramMemory();
        return {memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(size)};
    }

    // Virtual time between two accesses of the chip's log, by position.
    uint64_t MicrosecondsBetween(size_t from, size_t to) const {
        const auto entries = machine_->Chip().Log().Entries();
        return entries.at(to).time_us - entries.at(from).time_us;
    }
};

TEST_F(FirmwareDownloadTest, MissingFileFailsWithoutChipTraffic) {
    EXPECT_EQ(LoadFirmwareFile("RODE6718.bin"), -1);
    EXPECT_EQ(bus().RequestCount(), 0u);
    EXPECT_EQ(chip().Log().Size(), 0u);
}

TEST_F(FirmwareDownloadTest, UnusableNamesFailWithoutChipTraffic) {
    // A name that does not fit is refused, not cut to the file of the cut name.
    const std::string tooLong(MAX_PATH, 'a');
    PutFile(std::wstring(MAX_PATH - 1, L'a'), Pattern(10));

    EXPECT_EQ(LoadFirmwareFile(nullptr), -1);
    EXPECT_EQ(LoadFirmwareFile(tooLong.c_str()), -1);
    EXPECT_EQ(bus().RequestCount(), 0u);
    EXPECT_EQ(chip().Log().Size(), 0u);
}

TEST_F(FirmwareDownloadTest, FileAboveTheLimitFailsWithoutChipTraffic) {
    PutFile(L"RODE6718.bin", Pattern(8193));

    EXPECT_EQ(LoadFirmwareFile("RODE6718.bin"), -1);
    EXPECT_EQ(bus().RequestCount(), 0u);
    EXPECT_EQ(chip().Log().Size(), 0u);
}

// Files that download: the blocks they go out in and what lands in the
// program memory.
struct FileCase {
    const char* name;
    size_t size;
    std::vector<int> blocks;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareFileTest : public FirmwareDownloadTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FirmwareFileTest, GoesOutInBlocksOfAtMost32) {
    const FileCase& c = GetParam();
    const std::vector<uint8_t> content = Pattern(c.size);
    PutFile(L"RODE6718.bin", content);

    EXPECT_EQ(LoadFirmwareFile("RODE6718.bin"), 0);

    EXPECT_EQ(BlockCounts(), c.blocks);
    EXPECT_EQ(machine().ChipFirmware().BytesLoaded(), c.size);
    EXPECT_EQ(ProgramMemory(c.size), content);
    EXPECT_FALSE(machine().ChipFirmware().NotTaken());
    EXPECT_FALSE(machine().ChipFirmware().MicrocontrollerHeld());
}

INSTANTIATE_TEST_SUITE_P(Firmware, FirmwareFileTest,
                         ::testing::Values(FileCase{"Empty", 0, {}},
                                           FileCase{"Bytes100", 100, {32, 32, 32, 4}},
                                           FileCase{"Bytes32", 32, {32}},
                                           FileCase{"Largest", 8192, std::vector<int>(256, 32)}),
                         [](const auto& param) { return std::string(param.param.name); });

// The whole exchange of a file download, step by step; the control register
// starts at 0x00 so that the bits each step sets show.
TEST_F(FirmwareDownloadTest, FileDownloadFramesTheBlocksOnTheControlRegister) {
    chip().Poke(4, 0x52, 0x00);
    PutFile(L"RODE6718.bin", Pattern(40));

    EXPECT_EQ(LoadFirmwareFile("RODE6718.bin"), 0);

    const std::vector<Access> expected = {
        {'W', 0, 0x03, 4},    {'R', 4, 0x52, 0x00}, {'W', 4, 0x52, 0x20}, // hold: bit 2 clear, bit 5 set
        {'W', 4, 0x5B, 0xA7}, {'W', 4, 0x5B, 0x3E},                       // the guard pair
        {'W', 4, 0x03, 4},    {'W', 4, 0x03, 7},                          // the window's page
        {'W', 7, 0x03, 3},    {'R', 3, 0x74, 0x02},                       // completion flag clear
        {'W', 3, 0x03, 4},    {'R', 4, 0x52, 0x20}, {'W', 4, 0x52, 0x2C}, // release: bits 2, 3 and 5
        {'W', 4, 0x03, 0},
    };
    EXPECT_EQ(AccessesOutsideWindow(), expected);
    EXPECT_EQ(chip().SelectedPage(), 0);

    // 50 ms between holding the microcontroller and the guard pair; 100 ms
    // between the last window byte and the completion check.
    EXPECT_GE(MicrosecondsBetween(2, 3), 50000u);
    const size_t lastWindowByte = 7 + 40 - 1;
    EXPECT_GE(MicrosecondsBetween(lastWindowByte, lastWindowByte + 1), 100000u);
}

TEST_F(FirmwareDownloadTest, BuiltInImageGoesOutIn212Blocks) {
    chip().Poke(4, 0x52, 0x00);

    EXPECT_EQ(LoadFirmwareArray(), 0);

    std::vector<int> blocks(211, 32);
    blocks.push_back(28);
    EXPECT_EQ(BlockCounts(), blocks);
    EXPECT_EQ(ProgramMemory(FIRMWARE_ARRAY_SIZE),
              std::vector<uint8_t>(FirmwareArray, FirmwareArray + FIRMWARE_ARRAY_SIZE));
    EXPECT_EQ(machine().ChipFirmware().BytesLoaded(), size_t{FIRMWARE_ARRAY_SIZE});

    const std::vector<Access> expected = {
        {'W', 0, 0x03, 4},    {'R', 4, 0x52, 0x00},
        {'W', 4, 0x52, 0x29},                       // hold: bit 2 clear, bits 0, 3, 5 set
        {'W', 4, 0x5B, 0xA7}, {'W', 4, 0x5B, 0x3E}, //
        {'W', 4, 0x03, 4},    {'W', 4, 0x03, 7},    //
        {'W', 7, 0x03, 3},    {'R', 3, 0x74, 0x02}, //
        {'W', 3, 0x03, 4},    {'R', 4, 0x52, 0x29},
        {'W', 4, 0x52, 0x2D}, // release: bits 2 and 5
        {'W', 4, 0x03, 0},
    };
    EXPECT_EQ(AccessesOutsideWindow(), expected);
    EXPECT_LT(MicrosecondsBetween(2, 3), 50000u); // no pause before the guard pair
}

// The chip reports the download as not taken: -1, and the microcontroller
// stays held with page 3 selected.
TEST_F(FirmwareDownloadTest, CompletionFlagSetFailsAndLeavesTheFirmwareResetClear) {
    machine().ChipFirmware().ForceNotTaken(true);
    PutFile(L"RODE6718.bin", Pattern(100));

    EXPECT_EQ(LoadFirmwareFile("RODE6718.bin"), -1);
    EXPECT_EQ(chip().Peek(4, 0x52) & 0x04, 0);
    EXPECT_TRUE(machine().ChipFirmware().MicrocontrollerHeld());
    EXPECT_EQ(chip().SelectedPage(), 3);

    ClearTraffic();
    EXPECT_EQ(LoadFirmwareArray(), -1);
    const auto log = test_support::Accesses(chip().Log());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (Access{'R', 3, 0x74, 0x03})); // nothing follows the flag's read
}

TEST_F(FirmwareDownloadTest, UnreadableCompletionFlagFails) {
    chip().InjectFault({sim::BusOp::Read, 3, 0x74, -1});
    EXPECT_EQ(LoadFirmwareArray(), -1);
    EXPECT_EQ(chip().Peek(4, 0x52) & 0x04, 0);
}

// A failed read of the control register: the holding write is built on 0xFF.
TEST_F(FirmwareDownloadTest, FailedControlReadHoldsFromFF) {
    chip().InjectFault({sim::BusOp::Read, 4, 0x52, 1});
    EXPECT_EQ(LoadFirmwareArray(), 0);
    const auto writes = chip().Log().Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[1].reg, 0x52);
    EXPECT_EQ(writes[1].value, 0xFB);
}

// The chip misses the first guard value: the model sees the pair out of
// order, keeps the memory locked and flags the download.
TEST_F(FirmwareDownloadTest, LostGuardValueFailsTheDownload) {
    chip().InjectFault({sim::BusOp::Write, 4, 0x5B, 1});

    EXPECT_EQ(LoadFirmwareArray(), -1);
    EXPECT_EQ(machine().ChipFirmware().GuardOrderErrors(), 1);
    EXPECT_EQ(machine().ChipFirmware().BytesLoaded(), 0u);
    EXPECT_EQ(machine().ChipFirmware().RejectedBytes(), size_t{FIRMWARE_ARRAY_SIZE});
}

TEST_F(FirmwareDownloadTest, WithoutADeviceNothingIsSentAndTheDownloadFails) {
    CurrentBusDevice = nullptr;
    EXPECT_EQ(LoadFirmwareArray(), -1);
    EXPECT_EQ(bus().RequestCount(), 0u);
    EXPECT_EQ(chip().Log().Size(), 0u);
}

// A later download after a failed one starts over at the memory's start.
TEST_F(FirmwareDownloadTest, DownloadAfterAFailedOneSucceeds) {
    machine().ChipFirmware().ForceNotTaken(true);
    EXPECT_EQ(LoadFirmwareArray(), -1);
    machine().ChipFirmware().ForceNotTaken(false);

    PutFile(L"RODE6718.bin", Pattern(64));
    EXPECT_EQ(LoadFirmwareFile("RODE6718.bin"), 0);
    EXPECT_EQ(ProgramMemory(64), Pattern(64));
}

} // namespace
