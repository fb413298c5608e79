// Where the start-up takes the chip's firmware from: the built-in image, or
// the file "RODE6718.bin" in the program's current directory.
#include "de6718_firmware.h"
#include "program_state.h"
#include "resource.h"

#include "tests/scenarios/startup_rules_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::StartupRulesTest;

enum class Source { BuiltIn, File, None };

struct FirmwareSourceCase {
    const char* name;
    // Seeded as LoadFirmwareOrArray: the cases pick the built-in image for 1 and 2, and the file
    // for 0.
    uint32_t loadFirmwareOrArray;
    bool filePresent;
    Source loaded;
};

void PrintTo(const FirmwareSourceCase& c, std::ostream* os) {
    *os << c.name;
}

// Bytes that differ from the built-in image's.
std::vector<uint8_t> FileImage() {
    // Sixty-four bytes, so FirmwareArray must hold at least that many; each byte is the inverted
    // built-in byte plus its index, wrapped to eight bits, e.g. 0x00 at index 0 gives 0xFF.
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(~FirmwareArray[i] + i);
    return bytes;
}

// The program runs in the folder it is installed in.
std::wstring ProgramFolder() {
    const std::wstring image = test_support::RazevezImagePath;
    // Cuts at the last backslash to leave the folder; with no backslash, npos makes substr return
    // the whole path.
    return image.substr(0, image.find_last_of(L'\\'));
}

class FirmwareSource : public StartupRulesTest, public ::testing::WithParamInterface<FirmwareSourceCase> {};

TEST_P(FirmwareSource, DecidesWhatTheChipRuns) {
    const FirmwareSourceCase& c = GetParam();
    SeedMachineValue(L"LoadFirmwareOrArray", c.loadFirmwareOrArray);
    if (c.filePresent)
        machine().Files().Write(ProgramFolder() + L"\\RODE6718.bin", FileImage());
    // Attached in every case so that the final m_hdmiConnected check shows whether sink detection
    // ran.
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);

    Start();

    const auto& firmware = machine().ChipFirmware();
    const auto memory = firmware.ProgramMemory();
    switch (c.loaded) {
    case Source::BuiltIn:
        // FirmwareResult is 0 after a download and -1 when no image went in.
        EXPECT_EQ(FirmwareResult, 0);
        EXPECT_EQ(firmware.BytesLoaded(), size_t{FIRMWARE_ARRAY_SIZE});
        EXPECT_TRUE(std::equal(FirmwareArray, FirmwareArray + FIRMWARE_ARRAY_SIZE, memory.begin()));
        break;
    case Source::File: {
        const auto file = FileImage();
        EXPECT_EQ(FirmwareResult, 0);
        EXPECT_EQ(firmware.BytesLoaded(), file.size());
        // Compares only the first file.size() bytes of program memory.
        EXPECT_TRUE(std::equal(file.begin(), file.end(), memory.begin()));
        break;
    }
    case Source::None:
        EXPECT_EQ(FirmwareResult, -1);
        EXPECT_EQ(firmware.BytesLoaded(), 0u);
        break;
    }
    // The sink is detected only after a download that went in.
    EXPECT_EQ(Dialog()->m_hdmiConnected, c.loaded == Source::None ? 0 : 1);
    // Every case, the failed download included, must end with the program running hidden with the
    // poll timer.
    ExpectRunningHiddenWithPoll();
}

// Each case's name becomes its test name, so names must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareSource,
    ::testing::Values(FirmwareSourceCase{"BuiltInByDefault", 1, true, Source::BuiltIn},
                      FirmwareSourceCase{"BuiltInForAnyNonZero", 2, true, Source::BuiltIn},
                      FirmwareSourceCase{"FileWhenZero", 0, true, Source::File},
                      FirmwareSourceCase{"MissingFile", 0, false, Source::None}),
    [](const ::testing::TestParamInfo<FirmwareSourceCase>& p) { return std::string(p.param.name); });

} // namespace
