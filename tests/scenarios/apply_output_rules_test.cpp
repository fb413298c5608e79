// OK pressed with the toggles in every state the link states allow: which
// outputs end up on, and what the toggles and control groups then show.
#include "machine_settings.h"

#include "tests/scenarios/apply_rules_fixture.h"

namespace {

using namespace standin::test;
using test_support::ApplyRulesTest;
using test_support::Group;
using test_support::StoredMode;
using test_support::Toggle;

// The stored VGA mode: not looked at (no VGA monitor), kept, or rewritten
// from the chosen VGA row.
enum class Crt { None, Kept, Written };

const Toggle Untouched{-1, nullptr};

struct OutputCase {
    const char* name;
    bool hdmi, vga;    // sinks attached
    int seededChannel; // stored "Output_Channel" before the start; -1 none
    int n, d, g;       // notebook, HDMI and VGA toggles when OK is pressed
    uint32_t channel;  // the outputs afterwards
    Toggle hdmiToggle, vgaToggle;
    Group hdmiGroup, vgaGroup, scaling;
    Crt crt;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

const int HdmiGroupIds[] = {IDC_HDMI_MODE, IDC_HDMI_MODE_LABEL};
const int VgaGroupIds[] = {IDC_VGA_MODE, IDC_VGA_MODE_LABEL, IDC_POSITION_GROUP, IDC_VGA_UP,
                           IDC_VGA_DOWN, IDC_VGA_RIGHT,      IDC_VGA_LEFT,       IDC_VGA_CENTER};
const int ScalingIds[] = {IDC_H_SCALE_ICON, IDC_V_SCALE_ICON,    IDC_H_SCALE,
                          IDC_V_SCALE,      IDC_RESTORE_DEFAULT, IDC_QUALITY};

const StoredMode Vga800{800, 600, 1, 60};
const StoredMode Vga1024{1024, 768, 1, 60};

class OutputBits : public ApplyRulesTest, public ::testing::WithParamInterface<OutputCase> {
protected:
    void ExpectToggle(int id, const Toggle& expected, int checkBefore, const std::wstring& textBefore) {
        EXPECT_EQ(CheckState(Item(id)), expected.check < 0 ? checkBefore : expected.check) << id;
        EXPECT_EQ(Text(Item(id)), expected.text ? std::wstring(expected.text) : textBefore) << id;
    }
};

TEST_P(OutputBits, FollowTheTogglesOfTheAttachedSinks) {
    const OutputCase& c = GetParam();
    if (c.seededChannel >= 0)
        SeedUserValue(L"Output_Channel", static_cast<uint32_t>(c.seededChannel));
    // The panel may go off, so that the toggles alone decide.
    SeedMachineValue(L"LVDS_Enable", 0);
    if (c.vga) {
        // Not a first start, which would store the monitor's best mode.
        SeedUserValue(L"First_Install", 0);
        SeedStoredMode(L"CRT_Display_Mode_", Vga800);
    }
    StartWith(c.hdmi, c.vga);
    if (c.vga) {
        ASSERT_EQ(Stored(L"CRT_Display_Mode_"), Vga800);
        Select(IDC_VGA_MODE, L"1024 x 768 @ 60 Hz");
    }
    SetCheck(IDC_NOTEBOOK_TOGGLE, c.n);
    SetCheck(IDC_HDMI_TOGGLE, c.d);
    SetCheck(IDC_VGA_TOGGLE, c.g);
    const auto hdmiBefore = Enabled(HdmiGroupIds);
    const auto vgaBefore = Enabled(VgaGroupIds);
    const auto scalingBefore = Enabled(ScalingIds);
    const int vgaCheckBefore = CheckState(Item(IDC_VGA_TOGGLE));
    const std::wstring vgaTextBefore = Text(Item(IDC_VGA_TOGGLE));

    Arm(1, 1);
    PressOk();

    EXPECT_EQ(Question(), nullptr);
    EXPECT_EQ(Output_Channel, c.channel);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), c.channel);
    ExpectToggle(IDC_HDMI_TOGGLE, c.hdmiToggle, -1, L"");
    ExpectToggle(IDC_VGA_TOGGLE, c.vgaToggle, vgaCheckBefore, vgaTextBefore);
    ExpectGroup("HDMI", HdmiGroupIds, c.hdmiGroup, hdmiBefore);
    ExpectGroup("VGA", VgaGroupIds, c.vgaGroup, vgaBefore);
    ExpectGroup("scaling", ScalingIds, c.scaling, scalingBefore);
    // The chip runs the HDMI/DVI row whenever that output is on, else the VGA row chosen.
    if (c.channel != 8 && (c.channel & 2)) {
        EXPECT_EQ(ChipOutputSize(), c.vga ? std::make_pair(1280, 720) : std::make_pair(1920, 1080));
    } else if (c.channel != 8 && (c.channel & 4)) {
        EXPECT_EQ(ChipOutputSize(), std::make_pair(1024, 768));
    }
    if (c.crt != Crt::None) {
        EXPECT_EQ(Stored(L"CRT_Display_Mode_"), c.crt == Crt::Written ? Vga1024 : Vga800);
    }
    EXPECT_EQ(ApplyPending, 0);
    EXPECT_TRUE(PollRuns());

    ExitAndExpectClean(process_);
}

using G = Group;
const Toggle HdmiOn{1, L"HDMI On"}, HdmiOff{0, L"HDMI Off"}, VgaOn{1, L"VGA On"}, VgaOff{0, L"VGA Off"};
const Toggle FirstVgaOn{1, L"VGA On"}, FirstVgaOff{0, L"VGA Off"}; // IDC_HDMI_TOGGLE serving VGA

// The HDMI row is 9 ("1920 x 1080P @ 60 Hz", code 16), the TV's best mode,
// when the TV alone came at the first start, else the stored default row 5
// ("1280 x 720P @ 60 Hz", code 4): both captions read "HDMI".
// clang-format off
const OutputCase OutputCases[] = {
    // name                                  H      V     seed N  D  G  out  HDMI toggle  VGA toggle  HDMI group   VGA group    scaling      CRT mode
    // Neither sink: the notebook toggle alone counts, and only when checked.
    {"NothingAttachedNotebookOn",            false, false, 8,  1, 1, 1, 1,  FirstVgaOff, Untouched,  G::Disabled, G::Disabled, G::Disabled, Crt::None},
    {"NothingAttachedNotebookOffKeepsOutputs", false, false, 8, 0, 1, 1, 8, FirstVgaOff, Untouched,  G::Disabled, G::Disabled, G::Disabled, Crt::None},
    // HDMI/DVI sink alone: N + 2D; the VGA toggle does not count.
    {"HdmiNotebookAndHdmi",                  true,  false, -1, 1, 1, 0, 3,  HdmiOn,      VgaOff,     G::Enabled,  G::Disabled, G::Same,     Crt::None},
    {"HdmiOnly",                             true,  false, -1, 0, 1, 1, 2,  HdmiOn,      VgaOff,     G::Enabled,  G::Disabled, G::Same,     Crt::None},
    {"HdmiNotebookOnly",                     true,  false, -1, 1, 0, 1, 1,  HdmiOff,     VgaOff,     G::Disabled, G::Disabled, G::Disabled, Crt::None},
    {"HdmiNothingOn",                        true,  false, -1, 0, 0, 0, 8,  HdmiOff,     VgaOff,     G::Disabled, G::Disabled, G::Disabled, Crt::None},
    // VGA monitor alone: N + 4D, the first toggle serving VGA; the VGA toggle does not count.
    {"VgaNotebookAndVga",                    false, true,  -1, 1, 1, 0, 5,  FirstVgaOn,  Untouched,  G::Disabled, G::Same,     G::Same,     Crt::Written},
    {"VgaOnly",                              false, true,  -1, 0, 1, 0, 4,  FirstVgaOn,  Untouched,  G::Disabled, G::Same,     G::Same,     Crt::Written},
    {"VgaNotebookOnlyVgaToggleIgnored",      false, true,  -1, 1, 0, 1, 1,  FirstVgaOff, Untouched,  G::Disabled, G::Disabled, G::Disabled, Crt::Kept},
    {"VgaNothingOn",                         false, true,  -1, 0, 0, 0, 8,  FirstVgaOff, Untouched,  G::Disabled, G::Disabled, G::Disabled, Crt::Kept},
    // Both: N + 2D + 4G; with both external outputs on the chip runs the HDMI row,
// so the VGA toggle reads on while the VGA list, which does not run, is disabled.
    {"BothAllOn",                            true,  true,  -1, 1, 1, 1, 7,  HdmiOn,      VgaOn,      G::Enabled,  G::Disabled, G::Enabled,  Crt::Kept},
    {"BothExternalOn",                       true,  true,  -1, 0, 1, 1, 6,  HdmiOn,      VgaOn,      G::Enabled,  G::Disabled, G::Enabled,  Crt::Kept},
    {"BothNotebookAndVga",                   true,  true,  -1, 1, 0, 1, 5,  HdmiOff,     VgaOn,      G::Disabled, G::Enabled,  G::Enabled,  Crt::Written},
    {"BothVgaOnly",                          true,  true,  -1, 0, 0, 1, 4,  HdmiOff,     VgaOn,      G::Disabled, G::Enabled,  G::Enabled,  Crt::Written},
    {"BothNotebookAndHdmi",                  true,  true,  -1, 1, 1, 0, 3,  HdmiOn,      VgaOff,     G::Enabled,  G::Disabled, G::Same,     Crt::Kept},
    {"BothNothingOn",                        true,  true,  -1, 0, 0, 0, 8,  HdmiOff,     VgaOff,     G::Disabled, G::Disabled, G::Disabled, Crt::Kept},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, OutputBits, ::testing::ValuesIn(OutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
