// OK pressed with a mode list's selected text: the text finds its table row
// by whole, case-sensitive label, and the row's kind decides which stored
// mode and which caption follow; a text that finds nothing keeps the row.
#include "machine_settings.h"

#include "tests/scenarios/apply_rules_fixture.h"

namespace {

using namespace standin::test;
using test_support::ApplyRulesTest;
using test_support::StoredMode;

struct LabelCase {
    const char* name;
    bool vgaList;          // the VGA list with a VGA monitor alone; else the HDMI list with the TV alone
    const wchar_t* text;   // null: no row selected
    int row;               // the table row afterwards
    const wchar_t* toggle; // the caption of IDC_HDMI_TOGGLE afterwards
    const wchar_t* stored; // the stored mode that follows the row
    StoredMode mode;
    int chipWidth, chipLines; // 0: not looked at
    bool outputOff;           // IDC_HDMI_TOGGLE unchecked when OK is pressed
};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

class LabelMatch : public ApplyRulesTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelMatch, FindsTheRowOfItsOwnTable) {
    const LabelCase& c = GetParam();
    StartWith(!c.vgaList, c.vgaList);
    // The first start took each monitor's best mode.
    ASSERT_EQ(c.vgaList ? VgaModeIndex : HdmiModeIndex, c.vgaList ? 18 : 9);

    Select(c.vgaList ? IDC_VGA_MODE : IDC_HDMI_MODE, c.text);
    if (c.outputOff)
        SetCheck(IDC_HDMI_TOGGLE, 0);
    Arm(1, 1);
    PressOk();

    EXPECT_EQ(c.vgaList ? VgaModeIndex : HdmiModeIndex, c.row);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), c.toggle);
    EXPECT_EQ(Stored(c.stored), c.mode);
    if (c.chipWidth != 0) {
        EXPECT_EQ(ChipOutputSize(), std::make_pair(c.chipWidth, c.chipLines));
    }
    ExitAndExpectClean(process_);
}

// At the start the TV runs HDMI row 9 ("1920 x 1080P @ 60 Hz"), the VGA
// monitor VGA row 18 ("1280 x 1024 @ 75 Hz").
const wchar_t Hdmi[] = L"HDMI_Display_Mode_", Dvi[] = L"DVI_Display_Mode_", Crt[] = L"CRT_Display_Mode_";
// clang-format off
const LabelCase LabelCases[] = {
    // name                                  VGA    text                     row  toggle       stored mode                chip        output off
    {"CeaLabelFindsTheCeaRow",               false, L"1280 x 720P @ 60 Hz",  5,   L"HDMI On",  Hdmi, {1280, 720, 1, 60},   1280, 720,  false},
    {"PcLabelOfTheSameModeFindsTheDviRow",   false, L"1280 x 720 @ 60 Hz",   43,  L"DVI On",   Dvi,  {1280, 720, 1, 60},   1280, 720,  false},
    {"InterlacedLabelStoresTypeZero",        false, L"1920 x 1080I @ 60 Hz", 7,   L"HDMI On",  Hdmi, {1920, 1080, 0, 60},  0,    0,    false},
    {"CapitalXFindsNothing",                 false, L"1280 X 720P @ 60 Hz",  9,   L"HDMI On",  Hdmi, {1920, 1080, 1, 60},  1920, 1080, false},
    {"VgaLabelInTheHdmiListFindsNothing",    false, L"1280 x 1024 @ 85 Hz",  9,   L"HDMI On",  Hdmi, {1920, 1080, 1, 60},  1920, 1080, false},
    {"HdmiListWithoutSelectionKeepsTheRow",  false, nullptr,                 9,   L"HDMI On",  Hdmi, {1920, 1080, 1, 60},  1920, 1080, false},
    {"VgaLabelFindsTheVgaRow",               true,  L"1280 x 1024 @ 60 Hz",  17,  L"VGA On",   Crt,  {1280, 1024, 1, 60},  1280, 1024, false},
    {"SharedLabelFindsTheVgaRowNotTheDviRow", true, L"1024 x 768 @ 60 Hz",   11,  L"VGA On",   Crt,  {1024, 768, 1, 60},   1024, 768,  false},
    {"VgaOnlyRowFound",                      true,  L"1280 x 1024 @ 85 Hz",  19,  L"VGA On",   Crt,  {1280, 1024, 1, 85},  0,    0,    false},
    {"CeaLabelInTheVgaListFindsNothing",     true,  L"1280 x 720P @ 60 Hz",  18,  L"VGA On",   Crt,  {1280, 1024, 1, 75},  1280, 1024, false},
    {"TrailingBlankFindsNothing",            true,  L"1024 x 768 @ 60 Hz ",  18,  L"VGA On",   Crt,  {1280, 1024, 1, 75},  1280, 1024, false},
    {"VgaListWithoutSelectionKeepsTheRow",   true,  nullptr,                 18,  L"VGA On",   Crt,  {1280, 1024, 1, 75},  1280, 1024, false},
    // With the output off the row still decides the caption; no mode is stored.
    {"DviRowWithTheOutputOff",               false, L"1280 x 720 @ 60 Hz",   43,  L"DVI Off",  Dvi,  {1024, 768, 1, 60},   0,    0,    true},
    {"CeaRowWithTheOutputOff",               false, L"1280 x 720P @ 60 Hz",  5,   L"HDMI Off", Hdmi, {1920, 1080, 1, 60},  0,    0,    true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, LabelMatch, ::testing::ValuesIn(LabelCases),
                         [](const ::testing::TestParamInfo<LabelCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
