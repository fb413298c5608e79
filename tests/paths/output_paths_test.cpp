// Output-path power sequences: final register states per path and output
// bits, which steps run under which settings, failed reads and no device.
#include "device_channel.h"
#include "machine_settings.h"
#include "output_paths.h"

#include "tests/support/machine_fixture.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::Access;

// Every register that one of the six sequences touches.
constexpr std::array<std::pair<uint8_t, uint8_t>, 14> kPathRegisters = {{
    {0, 0x07},
    {0, 0x08},
    {0, 0x09},
    {0, 0x0A},
    {1, 0x08},
    {1, 0x0E},
    {1, 0x11},
    {1, 0x16},
    {1, 0x1A},
    {4, 0x52},
    {4, 0x54},
    {4, 0x63},
    {4, 0x64},
    {4, 0x66},
}};

enum class Path { Vga, Hdmi, Lvds, AllThree };

void RunPath(Path path) {
    switch (path) {
    case Path::Vga:
        SwitchVgaPath();
        break;
    case Path::Hdmi:
        SwitchHdmiPath();
        break;
    case Path::Lvds:
        SwitchLvdsPath();
        break;
    case Path::AllThree: // as the callers run them after a mode set
        SwitchVgaPath();
        SwitchHdmiPath();
        SwitchLvdsPath();
        break;
    }
}

struct Settings {
    ULONG outputChannel;
    ULONG audioType = 0;
    ULONG vgaEnable = 0;
    ULONG driPdPll = 0;
};

void Apply(const Settings& s) {
    Output_Channel = s.outputChannel;
    Audio_Type = s.audioType;
    VGA_Enable = s.vgaEnable;
    DRI_PD_PLL = s.driPdPll;
}

class OutputPathTest : public test_support::MachineTest {
protected:
    void SetUp() override { OpenDevice(); }

    void StartAll(uint8_t value) {
        for (auto [page, reg] : kPathRegisters)
            chip().Poke(page, reg, value);
        chip().Log().Clear();
    }

    // The writes of the sequence other than page selects: {page, register, value}.
    std::vector<Access> RegisterWrites() {
        std::vector<Access> writes;
        for (const Access& a : test_support::Accesses(chip().Log()))
            if (a.op == 'W' && a.reg != 0x03)
                writes.push_back(a);
        return writes;
    }
};

// Final states, worked out step by step from the sequences' tables. Each row
// starts with every touched register at 0x00 (sets show) or 0xFF (clears show).
struct FinalStateCase {
    const char* name;
    Path path;
    Settings settings;
    uint8_t start;
    // In the order of kPathRegisters:
    //  p0:07 08    09    0A    p1:08 0E    11    16    1A    p4:52 54    63    64    66
    std::array<uint8_t, 14> expected;
};

// clang-format off
const FinalStateCase kFinalStates[] = {
    {"HdmiUpAudio1", Path::Hdmi, {0x02, 1}, 0xFF,
     {0xB1, 0x0F, 0xA2, 0xDF, 0xFF, 0x7F, 0x7F, 0xF6, 0xFF, 0xEF, 0xEF, 0xFF, 0xFF, 0xFF}},
    {"HdmiUpAudio0", Path::Hdmi, {0x02, 0}, 0x00,
     {0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"HdmiUpAudio2LikeAudio0", Path::Hdmi, {0x02, 2}, 0xFF,
     {0xF0, 0x0F, 0xA2, 0xDF, 0xFF, 0x7F, 0x7F, 0xF6, 0xFF, 0xEF, 0xEF, 0xFF, 0xFF, 0xFF}},
    {"HdmiDownNoOutput", Path::Hdmi, {0x08}, 0x00,
     {0x5F, 0xF0, 0x5D, 0x20, 0x00, 0x00, 0x80, 0x09, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
    {"HdmiDownVgaOn", Path::Hdmi, {0x04}, 0x00,
     {0x59, 0xF0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"HdmiDownVgaAndPanelOn", Path::Hdmi, {0x05}, 0x00,
     {0x59, 0xF0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"HdmiDownPanelOn", Path::Hdmi, {0x01}, 0x00,
     {0x5F, 0xF0, 0x5D, 0x20, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
    {"VgaUp", Path::Vga, {0x04}, 0xFF,
     {0xF9, 0xF1, 0xA3, 0xDF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xFF, 0xFF}},
    {"VgaDownHdmiOn", Path::Vga, {0x02, 0, 1}, 0x00,
     {0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"VgaDownNoOutput", Path::Vga, {0x08, 0, 0}, 0x00,
     {0x06, 0x0E, 0x5C, 0x20, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
    {"VgaDownSensingOff", Path::Vga, {0x01, 0, 0}, 0xFF,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"VgaDownSensingOn", Path::Vga, {0x01, 0, 1}, 0xFF,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"PanelUpAlonePllOn", Path::Lvds, {0x01, 0, 0, 0}, 0x00,
     {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
    {"PanelUpAlonePllDown", Path::Lvds, {0x01, 0, 0, 1}, 0x00,
     {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
    {"PanelUpWithHdmi", Path::Lvds, {0x03, 0, 0, 1}, 0xFF,
     {0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xEF, 0xFF, 0xEF, 0xFF, 0xFF, 0x03, 0xFE, 0xFD}},
    {"PanelUpWithHdmiFromZero", Path::Lvds, {0x03, 0, 0, 1}, 0x00,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"PanelDownNoOutput", Path::Lvds, {0x08}, 0x00,
     {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0xFC, 0x01, 0x02}},
    {"PanelDownVgaOn", Path::Lvds, {0x04}, 0x00,
     {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x02}},
    {"AllDownNoOutput", Path::AllThree, {0x08}, 0x00,
     {0x5F, 0xFE, 0x5D, 0x28, 0x00, 0x00, 0x90, 0x09, 0x10, 0x00, 0x10, 0xFC, 0x01, 0x02}},
    {"AllUp", Path::AllThree, {0x07, 0, 0, 0}, 0xFF,
     {0xF0, 0x01, 0xA2, 0xD7, 0xFF, 0x7F, 0x6F, 0xF6, 0xEF, 0xEF, 0xEF, 0x03, 0xFE, 0xFD}},
};
// clang-format on

void PrintTo(const FinalStateCase& c, std::ostream* os) {
    *os << c.name;
}

class FinalStateTest : public OutputPathTest, public ::testing::WithParamInterface<FinalStateCase> {};

TEST_P(FinalStateTest, LeavesTheRegistersAsTheStepsSay) {
    const FinalStateCase& c = GetParam();
    Apply(c.settings);
    StartAll(c.start);

    RunPath(c.path);

    for (size_t i = 0; i < kPathRegisters.size(); ++i) {
        const auto [page, reg] = kPathRegisters[i];
        EXPECT_EQ(chip().Peek(page, reg), c.expected[i])
            << "page " << int(page) << " register 0x" << std::hex << int(reg);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FinalStateTest, ::testing::ValuesIn(kFinalStates),
                         [](const auto& param) { return std::string(param.param.name); });

// Which steps run: the registers written, in order, for the conditions that
// steer whole groups of steps.
struct StepCase {
    const char* name;
    Path path;
    Settings settings;
    std::vector<std::pair<int, int>> written; // {page, register}
};

// clang-format off
const StepCase kStepCases[] = {
    // Steps 10-16 only: the blocks that VGA shares stay on.
    {"HdmiOffVgaOn", Path::Hdmi, {0x04},
     {{0, 0x07}, {1, 0x16}, {1, 0x16}, {0, 0x08}, {0, 0x07}, {0, 0x07}, {0, 0x09}}},
    // The PLL bit (step 11) stays as it is while the panel is on.
    {"HdmiOffPanelOn", Path::Hdmi, {0x01},
     {{0, 0x0A}, {0, 0x09}, {0, 0x09}, {0, 0x09}, {0, 0x07}, {1, 0x11}, {0, 0x07}, {4, 0x54},
      {0, 0x09}, {0, 0x07}, {1, 0x16}, {0, 0x08}, {0, 0x07}, {0, 0x07}, {0, 0x09}}},
    // Step 1 only, whatever "VGA_Enable" says.
    {"VgaOffHdmiOn", Path::Vga, {0x02, 0, 1}, {{0, 0x08}}},
    // "VGA_Enable" steers the last step, and only that one.
    {"VgaOffSensingOff", Path::Vga, {0x01, 0, 0},
     {{0, 0x08}, {1, 0x11}, {0, 0x07}, {4, 0x54}, {0, 0x0A}, {0, 0x09}, {0, 0x09}, {0, 0x09},
      {0, 0x07}, {0, 0x09}}},
    {"VgaOffSensingOn", Path::Vga, {0x01, 0, 1},
     {{0, 0x08}, {1, 0x11}, {0, 0x07}, {4, 0x54}, {0, 0x0A}, {0, 0x09}, {0, 0x09}, {0, 0x09},
      {0, 0x07}, {0, 0x09}, {1, 0x08}}},
    // Alone: all nine steps, the shared-block bits set and the PLL bit steered.
    {"PanelAlone", Path::Lvds, {0x01},
     {{1, 0x1A}, {1, 0x11}, {4, 0x66}, {4, 0x64}, {4, 0x63}, {0, 0x0A}, {0, 0x07}, {4, 0x54}, {1, 0x16}}},
    {"PanelWithVga", Path::Lvds, {0x05},
     {{1, 0x1A}, {1, 0x11}, {4, 0x66}, {4, 0x64}, {4, 0x63}, {0, 0x0A}}},
    // The shared panel blocks stay on while another output is.
    {"PanelOffHdmiOn", Path::Lvds, {0x02}, {{0, 0x0A}, {4, 0x66}, {1, 0x11}, {1, 0x1A}}},
};
// clang-format on

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class StepConditionTest : public OutputPathTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepConditionTest, RunsOnlyTheStepsWhoseConditionHolds) {
    const StepCase& c = GetParam();
    Apply(c.settings);
    chip().Log().Clear();

    RunPath(c.path);

    std::vector<std::pair<int, int>> written;
    for (const Access& a : RegisterWrites())
        written.emplace_back(a.page, a.reg);
    EXPECT_EQ(written, c.written);
}

INSTANTIATE_TEST_SUITE_P(Paths, StepConditionTest, ::testing::ValuesIn(kStepCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Each step selects its page, reads, and writes; a failed read counts as 0xFF.
TEST_F(OutputPathTest, FailedReadsBuildTheirWritesOnFF) {
    Apply({0x02, 0});
    chip().FailReads();
    chip().Log().Clear();

    SwitchHdmiPath();

    const std::vector<Access> expected = {
        {'W', 4, 0x52, 0xEF}, {'W', 0, 0x0A, 0xDF}, {'W', 0, 0x09, 0xBF}, {'W', 0, 0x09, 0xF7},
        {'W', 0, 0x09, 0xEF}, {'W', 1, 0x11, 0x7F}, {'W', 0, 0x07, 0xFD}, {'W', 4, 0x54, 0xEF},
        {'W', 0, 0x07, 0xFB}, {'W', 0, 0x09, 0xFB}, {'W', 1, 0x0E, 0x7F}, {'W', 0, 0x07, 0xFE},
        {'W', 1, 0x16, 0xF7}, {'W', 1, 0x16, 0xFE}, {'W', 0, 0x08, 0x0F}, {'W', 0, 0x07, 0xF7},
        {'W', 0, 0x07, 0xFF}, {'W', 0, 0x09, 0xFE},
    };
    EXPECT_EQ(RegisterWrites(), expected);

    // Page select, read, write for every step.
    const auto log = test_support::Accesses(chip().Log());
    ASSERT_EQ(log.size(), 3 * expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[3 * i], (Access{'W', log[3 * i].page, 0x03, expected[i].page})) << "step " << i + 1;
        EXPECT_EQ(log[3 * i + 1].op, 'R');
        EXPECT_EQ(log[3 * i + 1].reg, expected[i].reg);
    }
}

TEST_F(OutputPathTest, WithoutADeviceNothingIsSent) {
    CurrentBusDevice = nullptr;
    bus().ClearRequests();
    chip().Log().Clear();

    for (ULONG channel : {0x00u, 0x07u, 0x08u, 0x01u, 0x06u}) {
        Apply({channel, 1, 1, 1});
        RunPath(Path::AllThree);
    }

    EXPECT_EQ(bus().RequestCount(), 0u);
    EXPECT_EQ(chip().Log().Size(), 0u);
}

} // namespace
