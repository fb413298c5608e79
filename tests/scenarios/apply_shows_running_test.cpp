// After every apply, whatever the keep-settings question's answer, the chip,
// the stored settings and every control agree: the toggles, the lists'
// selections, the groups' enabled states and the trackbars show the
// configuration the chip runs, as a fresh start with those settings shows it.
#include "machine_settings.h"
#include "mode_tables.h"
#include "razevez_dlg.h"

#include "tests/scenarios/apply_rules_fixture.h"

#include <optional>

namespace {

using namespace standin::test;
using test_support::ApplyRulesTest;
using test_support::LoadEdidFixture;
using test_support::StoredMode;

enum class Sink { None, Hdmi, Dvi };

// What starts the apply.
enum class Action {
    OkHdmi1080,       // "1920 x 1080P @ 60 Hz" picked, OK pressed
    OkVga800,         // "800 x 600 @ 60 Hz" picked, OK pressed
    OkDesktopAndHdmi, // another notebook desktop mode and HDMI row, OK pressed
    NotebookToggle,   // the (hidden) notebook toggle clicked by the program
    HdmiToggle,       // IDC_HDMI_TOGGLE clicked
    VgaToggle,        // IDC_VGA_TOGGLE clicked
    ScaleAndOk,       // the horizontal trackbar moved, OK pressed: no question
    HdmiPlugged,      // the poll finds the TV: re-applied without a question
    HdmiUnplugged,    // the poll finds the TV gone beside a VGA monitor
};

enum class Answer { None, Yes, No, TimeOut, NoCountdown };

struct RunningCase {
    const char* name;
    Sink sink;
    bool vga;
    int lvdsEnable;
    uint32_t seededChannel;
    // Set in memory after the start, as a toggle's own handler may leave
    // them; -1 leaves what the start made.
    int channel, vgaCheck;
    Action action;
    Answer answer;
    // The revert's own desktop change fails.
    bool revertDesktopFails = false;
};

void PrintTo(const RunningCase& c, std::ostream* os) {
    *os << c.name;
}

const int HdmiH = 3, HdmiV = 4, VgaH = 7, VgaV = 9;

const int NotebookGroupIds[] = {IDC_NOTEBOOK_MODE_LABEL, IDC_NOTEBOOK_MODE};
const int HdmiGroupIds[] = {IDC_HDMI_MODE_LABEL, IDC_HDMI_MODE};
const int VgaGroupIds[] = {IDC_VGA_MODE_LABEL, IDC_VGA_MODE, IDC_POSITION_GROUP, IDC_VGA_UP,
                           IDC_VGA_DOWN,       IDC_VGA_LEFT, IDC_VGA_RIGHT,      IDC_VGA_CENTER};
const int ScalingIds[] = {IDC_H_SCALE_ICON, IDC_V_SCALE_ICON, IDC_H_SCALE, IDC_V_SCALE, IDC_RESTORE_DEFAULT};

class ShowsWhatRuns : public ApplyRulesTest, public ::testing::WithParamInterface<RunningCase> {
protected:
    void StartWith(const RunningCase& c) {
        SeedMachineValue(L"Auto_Detect_Output", 0);
        SeedMachineValue(L"LVDS_Enable", static_cast<uint32_t>(c.lvdsEnable));
        SeedUserValue(L"First_Install", 0);
        SeedUserValue(L"Output_Channel", c.seededChannel);
        SeedUserValue(L"H_Scan_Mode", HdmiH);
        SeedUserValue(L"V_Scan_Mode", HdmiV);
        SeedUserValue(L"H_Scan_Mode_CRT", VgaH);
        SeedUserValue(L"V_Scan_Mode_CRT", VgaV);
        if (c.sink == Sink::Hdmi)
            AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
        if (c.sink == Sink::Dvi)
            AttachHdmi(LoadEdidFixture("dvi_lcd_1680x1050").bytes);
        if (c.vga)
            AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
        Start();
        ASSERT_NE(panel_, nullptr);
        PostCommand(panel_, ID_SHOW_PANEL);
        RunUntilIdle();
    }

    CRazevezDlg& Dialog() const { return *dynamic_cast<CRazevezDlg*>(CWnd::FromHandlePermanent(panel_)); }

    void ClickToggle(int id) {
        if (!Click(panel_, id)) {
            // Out of the user's reach (the notebook toggle always): the
            // program flips it and tells the dialog.
            SetCheck(id, CheckState(Item(id)) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
            PostMessageW(panel_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
        }
        RunUntilIdle();
    }

    void Act(Action action) {
        switch (action) {
        case Action::OkHdmi1080:
            ASSERT_TRUE(PickComboText(Item(IDC_HDMI_MODE), L"1920 x 1080P @ 60 Hz"));
            RunUntilIdle();
            PressOk();
            break;
        case Action::OkVga800:
            ASSERT_TRUE(PickComboText(Item(IDC_VGA_MODE), L"800 x 600 @ 60 Hz"));
            RunUntilIdle();
            PressOk();
            break;
        case Action::OkDesktopAndHdmi:
            Select(IDC_NOTEBOOK_MODE, L"1024 by 768 @ 60 Hz");
            ASSERT_TRUE(PickComboText(Item(IDC_HDMI_MODE), L"1920 x 1080P @ 60 Hz"));
            RunUntilIdle();
            PressOk();
            break;
        case Action::NotebookToggle:
            ClickToggle(IDC_NOTEBOOK_TOGGLE);
            break;
        case Action::HdmiToggle:
            ClickToggle(IDC_HDMI_TOGGLE);
            break;
        case Action::VgaToggle:
            ClickToggle(IDC_VGA_TOGGLE);
            break;
        case Action::ScaleAndOk:
            ASSERT_TRUE(MoveSlider(Item(IDC_H_SCALE), 12));
            RunUntilIdle();
            PressOk();
            break;
        case Action::HdmiPlugged:
            AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
            Run(2500);
            break;
        case Action::HdmiUnplugged:
            DetachHdmi();
            Run(2500);
            break;
        }
    }

    void Reply(Answer answer) {
        const HWND question = Question();
        ASSERT_EQ(question != nullptr, answer != Answer::None && answer != Answer::NoCountdown);
        switch (answer) {
        case Answer::Yes:
            ASSERT_TRUE(Click(question, IDOK));
            break;
        case Answer::No:
            ASSERT_TRUE(Click(question, IDCANCEL));
            break;
        case Answer::TimeOut:
            Run(17000);
            break;
        case Answer::None:
        case Answer::NoCountdown:
            break;
        }
        RunUntilIdle();
        ASSERT_EQ(Question(), nullptr);
    }

    // The chip, the stored settings and the controls against what runs.
    void ExpectShowsWhatRuns() {
        const ULONG channel = Output_Channel;
        const bool hdmi = Dialog().m_hdmiConnected == 1;
        const bool vga = Dialog().m_vgaConnected == 1;
        const bool panelOn = (channel & 1) != 0;
        const bool hdmiOn = hdmi && (channel & 2) != 0;
        const bool vgaOn = vga && (channel & 4) != 0;
        const bool vgaAlone = vgaOn && !hdmiOn;
        const ModeRow& hdmiRow = HdmiModeTable[HdmiModeIndex];
        const ModeRow& vgaRow = VgaModeTable[VgaModeIndex];
        SCOPED_TRACE(testing::Message() << "Output_Channel " << channel << ", HDMI row " << HdmiModeIndex
                                        << ", VGA row " << VgaModeIndex);

        // The chip and the stored settings.
        EXPECT_EQ(StoredUserValue(L"Output_Channel"), channel);
        if (hdmiOn) {
            EXPECT_EQ(ChipOutputSize(), std::make_pair(int{hdmiRow.hActive}, int{hdmiRow.vActive}));
            const StoredMode running{hdmiRow.hActive, hdmiRow.vActive, hdmiRow.progressive,
                                     hdmiRow.refreshHz};
            EXPECT_EQ(Stored(hdmiRow.code != 0 ? L"HDMI_Display_Mode_" : L"DVI_Display_Mode_"), running);
        } else if (vgaAlone) {
            EXPECT_EQ(ChipOutputSize(), std::make_pair(int{vgaRow.hActive}, int{vgaRow.vActive}));
            const StoredMode running{vgaRow.hActive, vgaRow.vActive, vgaRow.progressive, vgaRow.refreshHz};
            EXPECT_EQ(Stored(L"CRT_Display_Mode_"), running);
        }

        // The toggles. The notebook's toggle and list are never shown: the
        // panel's own desktop mode is changed elsewhere.
        EXPECT_FALSE(IsShown(Item(IDC_NOTEBOOK_TOGGLE)));
        EXPECT_FALSE(IsShown(Item(IDC_NOTEBOOK_MODE)));
        EXPECT_EQ(CheckState(Item(IDC_NOTEBOOK_TOGGLE)), panelOn ? 1 : 0);
        EXPECT_EQ(Text(Item(IDC_NOTEBOOK_TOGGLE)), panelOn ? L"Notebook On" : L"Notebook Off");
        for (int id : NotebookGroupIds)
            EXPECT_EQ(IsEnabled(Item(id)), panelOn) << "notebook control " << id;
        if (hdmi) {
            const std::wstring kind = hdmiRow.code != 0 ? L"HDMI" : L"DVI";
            EXPECT_TRUE(IsShown(Item(IDC_HDMI_TOGGLE)));
            EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), hdmiOn ? 1 : 0);
            EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), kind + (hdmiOn ? L" On" : L" Off"));
        } else if (vga) {
            EXPECT_TRUE(IsShown(Item(IDC_HDMI_TOGGLE)));
            EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), vgaOn ? 1 : 0);
            EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), vgaOn ? L"VGA On" : L"VGA Off");
        }
        EXPECT_EQ(IsShown(Item(IDC_VGA_TOGGLE)), hdmi && vga);
        if (hdmi && vga) {
            EXPECT_EQ(CheckState(Item(IDC_VGA_TOGGLE)), vgaOn ? 1 : 0);
            EXPECT_EQ(Text(Item(IDC_VGA_TOGGLE)), vgaOn ? L"VGA On" : L"VGA Off");
        }

        // The lists and the groups.
        if (hdmi) {
            EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), HdmiModeLabels[HdmiModeIndex]);
            for (int id : HdmiGroupIds)
                EXPECT_EQ(IsEnabled(Item(id)), hdmiOn) << "HDMI control " << id;
        }
        if (vga) {
            EXPECT_EQ(ComboSelectedText(Item(IDC_VGA_MODE)), VgaModeLabels[VgaModeIndex]);
            for (int id : VgaGroupIds)
                EXPECT_EQ(IsEnabled(Item(id)), vgaAlone) << "VGA control " << id;
        }
        // With no external output on, a fresh start leaves the scaling
        // controls of some layouts enabled and disables those of others.
        if (hdmiOn || vgaOn) {
            for (int id : ScalingIds)
                EXPECT_TRUE(IsEnabled(Item(id))) << "scaling control " << id;
        }

        // The trackbars hold the running output's scaling, so a release
        // stores it where it belongs.
        const std::pair<ULONG, ULONG> scaling = vgaAlone ? std::make_pair(H_Scan_Mode_CRT, V_Scan_Mode_CRT)
                                                         : std::make_pair(H_Scan_Mode, V_Scan_Mode);
        EXPECT_EQ(SliderPosition(Item(IDC_H_SCALE)), static_cast<int>(scaling.first));
        EXPECT_EQ(SliderPosition(Item(IDC_V_SCALE)), static_cast<int>(scaling.second));
    }
};

TEST_P(ShowsWhatRuns, AfterTheApply) {
    const RunningCase& c = GetParam();
    StartWith(c);
    if (HasFatalFailure())
        return;
    ExpectShowsWhatRuns();
    if (c.channel >= 0)
        Output_Channel = static_cast<ULONG>(c.channel);
    if (c.vgaCheck >= 0)
        SetCheck(IDC_VGA_TOGGLE, c.vgaCheck);
    if (c.revertDesktopFails)
        machine().Displays().ScriptChangeResults({std::nullopt, std::nullopt, DISP_CHANGE_BADMODE});
    if (c.answer == Answer::NoCountdown)
        FailNextDialogCreation(IDD_KEEP_SETTINGS_DIALOG);

    Act(c.action);
    if (HasFatalFailure())
        return;
    Reply(c.answer);
    if (HasFatalFailure())
        return;

    ExpectShowsWhatRuns();
    ExitAndExpectClean(process_);
}

using S = Sink;
using A = Action;
using R = Answer;

// clang-format off
const RunningCase RunningCases[] = {
    // name                              sink     VGA    LVDS seed  chan VGA  action                  answer
    // The OK button.
    {"OkKept",                           S::Hdmi, false, 1,   3,    -1,  -1,  A::OkHdmi1080,          R::Yes},
    {"OkReverted",                       S::Hdmi, false, 1,   3,    -1,  -1,  A::OkHdmi1080,          R::No},
    {"OkTimedOut",                       S::Hdmi, false, 1,   3,    -1,  -1,  A::OkHdmi1080,          R::TimeOut},
    {"OkWithoutCountdownReverts",        S::Hdmi, false, 1,   3,    -1,  -1,  A::OkHdmi1080,          R::NoCountdown},
    {"OkVgaReverted",                    S::None, true,  1,   5,    -1,  -1,  A::OkVga800,            R::No},
    {"OkScalingAsksNothing",             S::Hdmi, false, 1,   3,    -1,  -1,  A::ScaleAndOk,          R::None},
    // The revert's own desktop change fails: the chip runs the entry
    // configuration again, as the settings and the controls say.
    {"RevertWhoseDesktopChangeFails",    S::Hdmi, false, 1,   3,    -1,  -1,  A::OkDesktopAndHdmi,    R::No,  true},
    // The notebook toggle switched on, then not kept: the panel is off.
    {"NotebookOnReverted",               S::Hdmi, false, 0,   2,    -1,  -1,  A::NotebookToggle,      R::No},
    {"NotebookOnKept",                   S::Hdmi, false, 0,   2,    -1,  -1,  A::NotebookToggle,      R::Yes},
    // HDMI/DVI switched on beside a running VGA output, which gave way.
    {"HdmiOnVgaYieldedReverted",         S::Hdmi, true,  1,   5,    -1,  -1,  A::HdmiToggle,          R::No},
    {"HdmiOnVgaYieldedKept",             S::Hdmi, true,  1,   5,    -1,  -1,  A::HdmiToggle,          R::Yes},
    // VGA switched on beside a running DVI output, which gave way.
    {"VgaOnDviYieldedReverted",          S::Dvi,  true,  1,   3,    -1,  -1,  A::VgaToggle,           R::No},
    {"VgaOnDviYieldedKept",              S::Dvi,  true,  1,   3,    -1,  -1,  A::VgaToggle,           R::Yes},
    {"VgaOnHdmiYieldedTimedOut",         S::Hdmi, true,  1,   3,    -1,  -1,  A::VgaToggle,           R::TimeOut},
    // HDMI/DVI switched off while VGA stays on.
    {"HdmiOffVgaStaysKept",              S::Hdmi, true,  1,   5,    7,   1,   A::HdmiToggle,          R::Yes},
    {"HdmiOffVgaStaysReverted",          S::Hdmi, true,  1,   5,    7,   1,   A::HdmiToggle,          R::No},
    // The first toggle serving a VGA monitor alone.
    {"VgaAloneOnKept",                   S::None, true,  1,   1,    -1,  -1,  A::HdmiToggle,          R::Yes},
    {"VgaAloneOnReverted",               S::None, true,  1,   1,    -1,  -1,  A::HdmiToggle,          R::No},
    {"HdmiAloneOnReverted",              S::Hdmi, false, 1,   1,    -1,  -1,  A::HdmiToggle,          R::No},
    {"HdmiAloneOnWithoutCountdown",      S::Hdmi, false, 1,   1,    -1,  -1,  A::HdmiToggle,          R::NoCountdown},
    // The poll's re-applies.
    {"HdmiPluggedBesideVga",             S::None, true,  1,   5,    -1,  -1,  A::HdmiPlugged,         R::None},
    {"HdmiUnpluggedBesideVga",           S::Hdmi, true,  1,   3,    -1,  -1,  A::HdmiUnplugged,       R::None},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, ShowsWhatRuns, ::testing::ValuesIn(RunningCases),
                         [](const ::testing::TestParamInfo<RunningCase>& p) {
                             return std::string(p.param.name);
                         });

// The trackbars left from a rejected VGA configuration would store the VGA
// scaling, nudged, as the running DVI output's own at their next release.
TEST_F(ShowsWhatRuns, AReleaseAfterARevertStoresTheRunningOutputsScaling) {
    StartWith({"", S::Dvi, true, 1, 3, -1, -1, A::VgaToggle, R::No});
    if (HasFatalFailure())
        return;
    ClickToggle(IDC_VGA_TOGGLE);
    Reply(R::No);
    ASSERT_EQ(Output_Channel, 3u);

    ASSERT_TRUE(MoveSlider(Item(IDC_H_SCALE), SliderPosition(Item(IDC_H_SCALE)) + 1));
    RunUntilIdle();
    PressOk();

    EXPECT_EQ(StoredUserValue(L"H_Scan_Mode"), HdmiH + 1);
    EXPECT_EQ(StoredUserValue(L"V_Scan_Mode"), HdmiV);
    EXPECT_EQ(StoredUserValue(L"H_Scan_Mode_CRT"), VgaH);
    EXPECT_EQ(StoredUserValue(L"V_Scan_Mode_CRT"), VgaV);
    ExitAndExpectClean(process_);
}

} // namespace
