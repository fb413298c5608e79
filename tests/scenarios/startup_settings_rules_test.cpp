// The start-up's rules for the stored settings: the output bits of the first
// mode set, the remembered modes and the VGA image position.
#include "machine_settings.h"
#include "program_state.h"
#include "resource.h"

#include "tests/scenarios/startup_rules_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::StartupRulesTest;

// --- Output bits of the first mode set ---
//
// The first mode set needs an external output to have a timing to program:
// with the notebook panel alone (bits 0-2 exactly 001) it runs as if the
// HDMI/DVI output were on as well, and the setting is the panel alone again
// afterwards. An HDMI sink is attached and not switched on automatically, so
// that a value left at 3 would show as the HDMI output coming on.
struct FirstModeSetCase {
    const char* name;
    uint32_t outputChannel;
    // Output the first mode set programs: the HDMI row 5 is 1280 x 720, the
    // VGA row 11 is 1024 x 768; none when no output bit gives it a timing.
    std::optional<std::pair<int, int>> programmed;
    uint32_t afterStart; // with the sink attached and not switched on automatically
};

void PrintTo(const FirstModeSetCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstModeSetOutputs : public StartupRulesTest,
                            public ::testing::WithParamInterface<FirstModeSetCase> {};

TEST_P(FirstModeSetOutputs, ProgramTheChipAsTheOutputBitsSay) {
    const FirstModeSetCase& c = GetParam();
    SeedMachineValue(L"Output_Channel", c.outputChannel);
    SeedMachineValue(L"Auto_Detect_Output", 0);
    // The panel may go off, so that the stored bits alone decide.
    SeedMachineValue(L"LVDS_Enable", 0);
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);

    Start();

    EXPECT_EQ(ProgrammedOutputSize(UntilFirmwareDownload()), c.programmed);
    EXPECT_EQ(Output_Channel, c.afterStart);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), c.afterStart);
    const bool hdmiOn = (c.afterStart & 2) != 0;
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), hdmiOn ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), hdmiOn ? L"HDMI On" : L"HDMI Off");
}

const std::pair<int, int> Hdmi720{1280, 720};
const std::pair<int, int> Vga768{1024, 768};

INSTANTIATE_TEST_SUITE_P(Cases, FirstModeSetOutputs,
                         ::testing::Values(FirstModeSetCase{"PanelAloneRunsWithHdmi", 1, Hdmi720, 1},
                                           FirstModeSetCase{"HdmiAlone", 2, Hdmi720, 2},
                                           FirstModeSetCase{"PanelAndHdmi", 3, Hdmi720, 3},
                                           FirstModeSetCase{"PanelAndVgaTakesTheVgaRow", 5, Vga768, 1},
                                           FirstModeSetCase{"AllThree", 7, Hdmi720, 3},
                                           FirstModeSetCase{"NoOutput", 8, std::nullopt, 8},
                                           FirstModeSetCase{"NoBitAtAll", 0, std::nullopt, 0}),
                         [](const ::testing::TestParamInfo<FirstModeSetCase>& p) {
                             return std::string(p.param.name);
                         });

// --- The notebook panel kept on ---
//
// While "LVDS_Enable" is 1 the panel stays on whatever the stored bits and
// the attached monitors say; "no output" (8) gives way to an output that
// comes on instead of being combined with it.
enum class Attached { None, Hdmi, Vga };

struct PanelKeptCase {
    const char* name;
    uint32_t stored, lvdsEnable, autoDetect;
    Attached attached;
    uint32_t afterStart;
    bool panelUp;
};

void PrintTo(const PanelKeptCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelKeptOn : public StartupRulesTest, public ::testing::WithParamInterface<PanelKeptCase> {};

TEST_P(PanelKeptOn, ByTheMachineSettingAndNoOutputGivesWay) {
    const PanelKeptCase& c = GetParam();
    SeedUserValue(L"Output_Channel", c.stored);
    SeedMachineValue(L"LVDS_Enable", c.lvdsEnable);
    SeedMachineValue(L"Auto_Detect_Output", c.autoDetect);
    if (c.attached == Attached::Hdmi)
        AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    if (c.attached == Attached::Vga)
        AttachVga(LoadEdidFixture("analog_1280x1024").bytes);

    Start();

    EXPECT_EQ(Output_Channel, c.afterStart);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), c.afterStart);
    const bool panelOn = (c.afterStart & 1) != 0;
    EXPECT_EQ(CheckState(Item(IDC_NOTEBOOK_TOGGLE)), panelOn ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(Text(Item(IDC_NOTEBOOK_TOGGLE)), panelOn ? L"Notebook On" : L"Notebook Off");
    // The panel path is down when page 0 register 0x0A has bit 3 set.
    EXPECT_EQ((chip().Peek(0, 0x0A) & 0x08) == 0, c.panelUp);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, PanelKeptOn,
                         ::testing::Values(
                             //            name                         stored LVDS auto attached        after panel up
                             PanelKeptCase{"VgaStoredNothingAttached",  4,     1,   0,   Attached::None, 1,    true},
                             PanelKeptCase{"VgaStoredVgaAttached",      4,     1,   0,   Attached::Vga,  5,    true},
                             PanelKeptCase{"NoOutputStored",            8,     1,   0,   Attached::None, 1,    true},
                             PanelKeptCase{"NoOutputGivesWayToPanel",   8,     1,   1,   Attached::Hdmi, 3,    true},
                             PanelKeptCase{"NoOutputGivesWayToHdmi",    8,     0,   1,   Attached::Hdmi, 2,    false},
                             PanelKeptCase{"PanelMayGoOffWithoutLvds",  4,     0,   0,   Attached::Vga,  4,    false}),
                         [](const ::testing::TestParamInfo<PanelKeptCase>& p) {
                             return std::string(p.param.name);
                         });
// clang-format on

// --- Remembered modes ---
//
// The remembered HDMI/DVI mode is looked up by its label: the PC form
// "W x H @ F Hz" from the DVI values when Format_Index is 0, otherwise the
// CEA form "W x H<P|I> @ F Hz" from the HDMI values (P only for TYPE 1); the
// remembered VGA mode by the PC form of the CRT values. A label that names
// no row leaves the index where it was: row 5 and row 11 at a first start.
struct RememberedModeCase {
    const char* name;
    uint32_t formatIndex;
    uint32_t hdmiWidth, hdmiHeight, hdmiType, hdmiFrequency;
    uint32_t dviWidth, dviHeight, dviFrequency;
    uint32_t crtWidth, crtHeight, crtFrequency;
    uint32_t bypassEdid;
    int hdmiIndex;
    int vgaIndex;
};

void PrintTo(const RememberedModeCase& c, std::ostream* os) {
    *os << c.name;
}

class RememberedModes : public StartupRulesTest, public ::testing::WithParamInterface<RememberedModeCase> {};

TEST_P(RememberedModes, FindTheirRowsByLabel) {
    const RememberedModeCase& c = GetParam();
    SeedMachineValue(L"Bypass_EDID", c.bypassEdid);
    const std::pair<const wchar_t*, uint32_t> userValues[] = {
        {L"Format_Index", c.formatIndex},
        {L"HDMI_Display_Mode_WIDTH", c.hdmiWidth},
        {L"HDMI_Display_Mode_HEIGHT", c.hdmiHeight},
        {L"HDMI_Display_Mode_TYPE", c.hdmiType},
        {L"HDMI_Display_Mode_Frequency", c.hdmiFrequency},
        {L"DVI_Display_Mode_WIDTH", c.dviWidth},
        {L"DVI_Display_Mode_HEIGHT", c.dviHeight},
        {L"DVI_Display_Mode_Frequency", c.dviFrequency},
        {L"CRT_Display_Mode_WIDTH", c.crtWidth},
        {L"CRT_Display_Mode_HEIGHT", c.crtHeight},
        {L"CRT_Display_Mode_Frequency", c.crtFrequency},
        {L"First_Install", 0},
    };
    for (const auto& [name, value] : userValues)
        SeedUserValue(name, value);

    Start();

    // Nothing is attached, so no list refresh moves the indices afterwards.
    EXPECT_EQ(HdmiModeIndex, c.hdmiIndex);
    EXPECT_EQ(VgaModeIndex, c.vgaIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RememberedModes,
    ::testing::Values(
        // Format_Index 0: the DVI values, "1280 x 1024 @ 60 Hz" is HDMI row 46.
        RememberedModeCase{"DviValuesForIndexZero", 0, 1920, 1080, 1, 60, 1280, 1024, 60, 1280, 1024, 60, 0,
                           46, 17},
        // "1920 x 1080 @ 60 Hz" is the PC row 57, not a CEA row.
        RememberedModeCase{"DviValuesGiveThePcRow", 0, 1280, 720, 1, 50, 1920, 1080, 60, 1024, 768, 70, 0, 57,
                           12},
        // Any other index: the HDMI values. "1920 x 1080P @ 60 Hz" is row 9.
        RememberedModeCase{"HdmiValuesProgressive", 16, 1920, 1080, 1, 60, 1280, 1024, 60, 1280, 960, 60, 0,
                           9, 15},
        // TYPE 0: "1920 x 1080I @ 60 Hz", row 7.
        RememberedModeCase{"HdmiValuesInterlaced", 100, 1920, 1080, 0, 60, 1280, 1024, 60, 800, 600, 75, 0, 7,
                           9},
        // TYPE 2 is not 1, so interlaced too: "1920 x 1080I @ 50 Hz", row 12.
        RememberedModeCase{"StoredIndex256KeepsTheDefault", 256, 1920, 1080, 2, 50, 1280, 1024, 60, 640, 480,
                           60, 0, 12, 1},
        // No row: "1280 x 720P @ 61 Hz", "1234 x 567 @ 60 Hz", "1280 x 1024 @ 70 Hz".
        RememberedModeCase{"NoHdmiOrVgaRow", 4, 1280, 720, 1, 61, 1280, 1024, 60, 1280, 1024, 70, 0, 5, 11},
        RememberedModeCase{"NoDviRow", 0, 1920, 1080, 1, 60, 1234, 567, 60, 1024, 768, 61, 0, 5, 11},
        // "1280 x 720I @ 60 Hz" names no row although "1280 x 720P" does.
        RememberedModeCase{"ScanLetterCounts", 4, 1280, 720, 0, 60, 1280, 1024, 60, 1024, 768, 60, 0, 5, 11},
        // Bypass_EDID 1 skips the lookups.
        RememberedModeCase{"BypassedEdidKeepsTheRows", 16, 1920, 1080, 1, 60, 1280, 1024, 60, 1280, 1024, 60,
                           1, 5, 11}),
    [](const ::testing::TestParamInfo<RememberedModeCase>& p) { return std::string(p.param.name); });

// --- Outputs remembered as on ---
//
// The stored output bits mark the outputs that were on, so that the poll can
// switch them on again when their monitor comes; the start-up only sets the
// marks, it never clears them.
struct WasOnCase {
    const char* name;
    uint32_t outputChannel;
    int hdmiWasOn, vgaWasOn;
};

void PrintTo(const WasOnCase& c, std::ostream* os) {
    *os << c.name;
}

class RememberedOutputs : public StartupRulesTest, public ::testing::WithParamInterface<WasOnCase> {};

TEST_P(RememberedOutputs, FollowTheStoredBits) {
    const WasOnCase& c = GetParam();
    SeedMachineValue(L"Output_Channel", c.outputChannel);

    Start();

    // Nothing is attached: the layout has cleared bits 1 and 2 again.
    EXPECT_EQ(Output_Channel, c.outputChannel & ~6u);
    EXPECT_EQ(HdmiWasOn, c.hdmiWasOn);
    EXPECT_EQ(VgaWasOn, c.vgaWasOn);
}

INSTANTIATE_TEST_SUITE_P(Cases, RememberedOutputs,
                         ::testing::Values(WasOnCase{"PanelAlone", 1, 0, 0}, WasOnCase{"Hdmi", 3, 1, 0},
                                           WasOnCase{"Vga", 5, 0, 1}, WasOnCase{"All", 7, 1, 1}),
                         [](const ::testing::TestParamInfo<WasOnCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(StartupRulesTest, ResumeKeepsTheMarksOfTheSuspend) {
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    ASSERT_EQ(Output_Channel, 3u);

    // The suspend marks the HDMI output as on; the stored bits then say the
    // panel alone.
    SuspendAndResume([&] { SeedUserValue(L"Output_Channel", 1); });

    EXPECT_EQ(HdmiWasOn, 1);
    EXPECT_EQ(VgaWasOn, 0);
}

// --- VGA image position ---

struct PositionCase {
    const char* name;
    uint32_t storedH, storedV;
    int usedH, usedV;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class VgaPositions : public StartupRulesTest, public ::testing::WithParamInterface<PositionCase> {};

// The picture position the chip runs: page 0 registers 0x3A (horizontal bits
// 7:0), 0x3B (vertical bits 7:0) and 0x39 (bits 11:8 of each, horizontal low).
std::pair<int, int> ChipVgaPosition(const sim::De6718& chip) {
    const int high = chip.Peek(0, 0x39);
    return {((high & 0x0F) << 8) | chip.Peek(0, 0x3A), ((high >> 4) << 8) | chip.Peek(0, 0x3B)};
}

// The member, the setting (in memory and stored) and the chip running the
// VGA output all hold the same position.
TEST_P(VgaPositions, BeyondTwelveBitsRestartAtTheCentre) {
    const PositionCase& c = GetParam();
    SeedMachineValue(L"H_Position", c.storedH);
    SeedMachineValue(L"V_Position", c.storedV);
    SeedMachineValue(L"Auto_Detect_Output", 0);
    SeedUserValue(L"Output_Channel", 5);
    AttachVga(LoadEdidFixture("analog_1280x1024").bytes);

    Start();

    ASSERT_NE(Dialog(), nullptr);
    ASSERT_EQ(Output_Channel, 5u);
    EXPECT_EQ(Dialog()->m_vgaHPosition, c.usedH);
    EXPECT_EQ(Dialog()->m_vgaVPosition, c.usedV);
    EXPECT_EQ(Dialog()->m_positionStep, 1);
    EXPECT_EQ(H_Position, c.usedH);
    EXPECT_EQ(V_Position, c.usedV);
    EXPECT_EQ(StoredUserValue(L"H_Position"), c.usedH);
    EXPECT_EQ(StoredUserValue(L"V_Position"), c.usedV);
    EXPECT_EQ(ChipVgaPosition(chip()), std::make_pair(c.usedH, c.usedV));
}

INSTANTIATE_TEST_SUITE_P(Cases, VgaPositions,
                         ::testing::Values(PositionCase{"TopOfRangeStays", 4095, 4096, 4095, 2048},
                                           PositionCase{"FirstBeyondRange", 4096, 4095, 2048, 4095},
                                           PositionCase{"LargestStored", 65535, 1, 2048, 1}),
                         [](const ::testing::TestParamInfo<PositionCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
