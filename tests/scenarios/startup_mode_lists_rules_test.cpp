// The start-up's mode lists against the row the chip runs: the entry a list
// selects is always the running row, on a first install, when a list holds
// no remembered mode and when the monitor's list stays empty; a DVI sink
// runs a PC mode.
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"
#include "resource.h"

#include "tests/scenarios/startup_rules_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::StartupRulesTest;

// A fixture's bytes with some of them changed and the checksum of each
// block made right again.
std::vector<uint8_t> Edited(const char* fixture, std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    // Offsets count across the whole EDID, so offsets from 128 up land in the second 128-byte
    // block.
    auto bytes = LoadEdidFixture(fixture).bytes;
    // .at throws std::out_of_range for an offset past the fixture's end instead of writing beyond
    // it.
    for (const auto& [offset, value] : changes)
        bytes.at(offset) = value;
    // Only whole 128-byte blocks get a new checksum; a trailing part-block is left as loaded.
    for (size_t block = 0; block + 128 <= bytes.size(); block += 128) {
        uint8_t sum = 0;
        // Sums bytes 0 to 126 of the block, wrapping at eight bits.
        for (size_t k = block; k < block + 127; ++k)
            sum = static_cast<uint8_t>(sum + bytes[k]);
        // Makes the block sum to 0 modulo 256: a sum of 0x30 gives 0xD0, and a sum of 0 gives
        // 0x100, which the cast turns into 0.
        bytes[block + 127] = static_cast<uint8_t>(0x100 - sum);
    }
    return bytes;
}

enum class Output { Hdmi, Vga };

// One start: the output that is on, the EDID it reads, List_All_Modes and First_Install, optional
// remembered modes, and the row label and chip output size expected afterwards.
struct ListCase {
    const char* name;
    Output output;
    std::vector<uint8_t> edid;
    uint32_t listAllModes, firstInstall;
    const wchar_t* crtStored; // a remembered VGA mode, or null
    const wchar_t* running;   // the label of the row the chip runs
    // Width and lines the chip ends up programmed with, compared with ChipOutputSize().
    std::pair<int, int> size;
    // Defaulted so that cases listing only the first eight values leave no HDMI mode remembered.
    const wchar_t* hdmiStored = nullptr; // a remembered HDMI mode, or null
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class ListsShowTheRunningRow : public StartupRulesTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListsShowTheRunningRow, AfterTheStart) {
    const ListCase& c = GetParam();
    // Output_Channel is seeded per output below; with auto-detection set to 0, the assertion after
    // Start checks that the channel stayed 3 or 5.
    SeedMachineValue(L"Auto_Detect_Output", 0);
    SeedMachineValue(L"List_All_Modes", c.listAllModes);
    SeedUserValue(L"First_Install", c.firstInstall);
    if (c.crtStored != nullptr) {
        int w = 0, h = 0, hz = 0;
        // The label must parse into all three numbers, e.g. "1440 x 900 @ 60 Hz" gives 1440, 900
        // and 60; a label in another form stops the test here.
        ASSERT_EQ(swscanf(c.crtStored, L"%d x %d @ %d Hz", &w, &h, &hz), 3);
        SeedUserValue(L"CRT_Display_Mode_WIDTH", static_cast<uint32_t>(w));
        SeedUserValue(L"CRT_Display_Mode_HEIGHT", static_cast<uint32_t>(h));
        SeedUserValue(L"CRT_Display_Mode_TYPE", 1);
        SeedUserValue(L"CRT_Display_Mode_Frequency", static_cast<uint32_t>(hz));
    }
    if (c.hdmiStored != nullptr) {
        int w = 0, h = 0, hz = 0;
        // The CEA form has a scan letter after the height: "1920 x 1080P @ 60 Hz" parses to 1920,
        // 1080 and 60, and TYPE is seeded as 1 to go with the P.
        ASSERT_EQ(swscanf(c.hdmiStored, L"%d x %dP @ %d Hz", &w, &h, &hz), 3);
        SeedUserValue(L"HDMI_Display_Mode_WIDTH", static_cast<uint32_t>(w));
        SeedUserValue(L"HDMI_Display_Mode_HEIGHT", static_cast<uint32_t>(h));
        SeedUserValue(L"HDMI_Display_Mode_TYPE", 1);
        SeedUserValue(L"HDMI_Display_Mode_Frequency", static_cast<uint32_t>(hz));
    }
    if (c.output == Output::Hdmi) {
        // 3 keeps the panel bit 0 together with the HDMI bit 1; the 5 below keeps it together with
        // the VGA bit 2.
        SeedUserValue(L"Output_Channel", 3);
        AttachHdmi(c.edid);
    } else {
        SeedUserValue(L"Output_Channel", 5);
        AttachVga(c.edid);
    }

    Start();

    const bool hdmi = c.output == Output::Hdmi;
    // Asserted so that a start that switched to the other output stops here, before the wrong
    // output's list is checked.
    ASSERT_EQ(Output_Channel, hdmi ? 3u : 5u);
    // Both the combo box's shown entry and the running index's label must equal the expected
    // label, so the list and the program state agree.
    EXPECT_EQ(ComboSelectedText(Item(hdmi ? IDC_HDMI_MODE : IDC_VGA_MODE)), c.running);
    EXPECT_EQ(hdmi ? HdmiModeLabels[HdmiModeIndex] : VgaModeLabels[VgaModeIndex], std::wstring(c.running));
    EXPECT_EQ(ChipOutputSize(), c.size);
    // EDID byte 126 counts the extension blocks; with none there is no CEA block, and the test
    // treats the sink as DVI.
    const bool dviSink = hdmi && c.edid.at(126) == 0;
    if (dviSink) {
        // Code 0 in the HDMI table marks a row without a CEA format, which the message calls a PC
        // mode.
        EXPECT_EQ(HdmiModeTable[HdmiModeIndex].code, 0u) << "a DVI sink runs a PC mode";
        EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"DVI On");
    } else if (hdmi) {
        // Only HDMI starts check the toggle's text; a VGA start checks none here.
        EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"HDMI On");
    }
}

// The VGA monitor names 1280 x 1024 @ 75 Hz, which a 1366 x 768 panel hides
// with "List_All_Modes" 0, and 1440 x 900 @ 60 Hz in standard timing 5.
const std::vector<uint8_t> VgaWith1440x900 = Edited("analog_1280x1024", {{46, 0x95}, {47, 0x00}});
// The DVI sink names its panel in a detailed timing only.
const std::vector<uint8_t> DviDetailedOnly = Edited("dvi_lcd_1680x1050", {{35, 0},
                                                                          {36, 0},
                                                                          {37, 0},
                                                                          {38, 1},
                                                                          {39, 1},
                                                                          {40, 1},
                                                                          {41, 1},
                                                                          {42, 1},
                                                                          {43, 1},
                                                                          {44, 1},
                                                                          {45, 1},
                                                                          {46, 1},
                                                                          {47, 1}});

// The TV's video data block names 720p, 480p and 640 x 480 only, all
// smaller than the 1366 x 768 panel.
const std::vector<uint8_t> TvUpTo720p = Edited("hdmi_tv_cea3", {{133, 0x84},
                                                                {134, 3},
                                                                {135, 2},
                                                                {136, 1},
                                                                {137, 4},
                                                                {138, 3},
                                                                {139, 2},
                                                                {140, 1},
                                                                {141, 4},
                                                                {142, 3},
                                                                {143, 2}});

// The EDID vectors these cases use are namespace constants built during static initialization, so
// each fixture is loaded before any test runs; only the last case sets hdmiStored, and it expects
// that remembered label back as the running row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListsShowTheRunningRow,
    ::testing::Values(ListCase{"FirstInstallTakesTheBestOfferedRow",
                               Output::Vga,
                               VgaWith1440x900,
                               0,
                               1,
                               nullptr,
                               L"1440 x 900 @ 60 Hz",
                               {1440, 900}},
                      ListCase{"RememberedModeTheListLacks",
                               Output::Vga,
                               LoadEdidFixture("analog_1280x1024").bytes,
                               1,
                               0,
                               L"1440 x 900 @ 60 Hz",
                               L"1024 x 768 @ 60 Hz",
                               {1024, 768}},
                      ListCase{"DviSinkNamingNothingListed",
                               Output::Hdmi,
                               DviDetailedOnly,
                               1,
                               0,
                               nullptr,
                               L"1024 x 768 @ 60 Hz",
                               {1024, 768}},
                      ListCase{"DviSinkWhoseModesThePanelHides",
                               Output::Hdmi,
                               Edited("dvi_lcd_1680x1050", {{42, 1}, {43, 1}, {44, 1}, {45, 1}}),
                               0,
                               0,
                               nullptr,
                               L"1024 x 768 @ 60 Hz",
                               {1024, 768}},
                      ListCase{"HdmiSinkWhoseFormatsThePanelHides",
                               Output::Hdmi,
                               TvUpTo720p,
                               0,
                               0,
                               nullptr,
                               L"1280 x 720P @ 60 Hz",
                               {1280, 720}},
                      ListCase{"HdmiSinkOfferedNothingKeepsItsRememberedMode",
                               Output::Hdmi,
                               LoadEdidFixture("hdmi_tv_cea3").bytes,
                               2,
                               0,
                               nullptr,
                               L"1920 x 1080P @ 60 Hz",
                               {1920, 1080},
                               L"1920 x 1080P @ 60 Hz"}),
    [](const ::testing::TestParamInfo<ListCase>& p) { return std::string(p.param.name); });

} // namespace
