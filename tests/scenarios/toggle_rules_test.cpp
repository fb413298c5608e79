// The output toggles clicked in every link state: which outputs end up on,
// what the chip's paths do, what the toggles and control groups show, the
// keep-settings question after an output comes on, the stored settings and
// the poll around it all.
#include "machine_settings.h"
#include "mode_tables.h"

#include "tests/scenarios/apply_rules_fixture.h"

#include <optional>

namespace {

using namespace standin::test;
using test_support::ApplyRulesTest;
using test_support::Group;
using test_support::LoadEdidFixture;
using test_support::StoredMode;
using test_support::Toggle;

enum class Sink { None, Hdmi, Dvi };
enum class Bars { Same, Hdmi, Vga };
enum class Answer { None, Yes, No };
// How the toggle is clicked: by the user (or, for the hidden notebook toggle
// and toggles the layout hides, by the program), or told of a click while
// its check state reads neither checked nor unchecked.
enum class Click { Normal, Indeterminate };

const Toggle Same{-1, nullptr};

// Set in memory after the start, as other handlers may leave them; -1 leaves
// what the start-up made.
struct Before {
    int channel = -1;
    int notebook = -1, hdmi = -1, vga = -1;
};

// Paths: 1 up, 0 down, -1 not looked at.
struct Paths {
    int lvds, hdmi, vga;
};

struct ToggleCase {
    const char* name;
    Sink sink;
    bool vga;
    int lvdsEnable;
    uint32_t seededChannel; // stored "Output_Channel" before the start
    Before before;
    // Selected in the mode lists; null leaves the list, "" selects nothing.
    const wchar_t* hdmiPick;
    const wchar_t* vgaPick;
    int toggle;
    Click click;
    Answer answer; // None: no question may come
    uint32_t channel;
    Toggle notebookToggle, hdmiToggle, vgaToggle;
    Group notebookGroup, hdmiGroup, vgaGroup, picture;
    Bars bars;
    Paths paths;
    Paths pathsWhileAsked; // the question is up; all -1 when not looked at
    // Nothing at all is written to the chip (a refusal, a click that does nothing).
    bool chipUntouched;
    // The mode the chip then runs, as its active lines and as stored for its
    // kind; 0 and null: not looked at.
    int lines;
    const wchar_t* modePrefix;
    StoredMode mode;
};

void PrintTo(const ToggleCase& c, std::ostream* os) {
    *os << c.name;
}

const int NotebookGroupIds[] = {IDC_NOTEBOOK_MODE_LABEL, IDC_NOTEBOOK_MODE};
const int HdmiGroupIds[] = {IDC_HDMI_MODE_LABEL, IDC_HDMI_MODE};
const int VgaGroupIds[] = {IDC_VGA_MODE_LABEL, IDC_VGA_MODE, IDC_POSITION_GROUP, IDC_VGA_UP,
                           IDC_VGA_DOWN,       IDC_VGA_LEFT, IDC_VGA_RIGHT,      IDC_VGA_CENTER};
const int PictureIds[] = {IDC_H_SCALE_ICON, IDC_V_SCALE_ICON,    IDC_H_SCALE,
                          IDC_V_SCALE,      IDC_RESTORE_DEFAULT, IDC_QUALITY};

// Stored scaling values: the HDMI/DVI pair and the VGA pair.
const int HdmiH = 3, HdmiV = 4, VgaH = 7, VgaV = 9;

class ToggleTest : public ApplyRulesTest {
protected:
    // Starts the program with the sinks attached and the outputs stored, the
    // stored outputs deciding (no automatic detection).
    void StartWith(Sink sink, bool vga, int lvdsEnable, uint32_t seededChannel, int bypassEdid = 0) {
        SeedMachineValue(L"Auto_Detect_Output", 0);
        SeedMachineValue(L"LVDS_Enable", static_cast<uint32_t>(lvdsEnable));
        SeedMachineValue(L"Bypass_EDID", static_cast<uint32_t>(bypassEdid));
        SeedUserValue(L"First_Install", 0);
        SeedUserValue(L"Output_Channel", seededChannel);
        SeedUserValue(L"H_Scan_Mode", HdmiH);
        SeedUserValue(L"V_Scan_Mode", HdmiV);
        SeedUserValue(L"H_Scan_Mode_CRT", VgaH);
        SeedUserValue(L"V_Scan_Mode_CRT", VgaV);
        if (sink == Sink::Hdmi)
            AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
        if (sink == Sink::Dvi)
            AttachHdmi(LoadEdidFixture("dvi_lcd_1680x1050").bytes);
        if (vga)
            AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
        Start();
        ASSERT_NE(panel_, nullptr);
        PostCommand(panel_, ID_SHOW_PANEL);
    }

    struct ToggleState {
        int check;
        std::wstring text;
    };
    ToggleState StateOf(int id) const { return {CheckState(Item(id)), Text(Item(id))}; }
    void ExpectToggle(const char* what, int id, const Toggle& expected, const ToggleState& before) {
        EXPECT_EQ(CheckState(Item(id)), expected.check < 0 ? before.check : expected.check) << what;
        EXPECT_EQ(Text(Item(id)), expected.text ? std::wstring(expected.text) : before.text) << what;
    }

    // The chip's paths as the power sequences leave them: the panel path is
    // down when page 0 register 0x0A has bit 3 set, the HDMI/DVI transmitter
    // when page 0 register 0x09 has bit 0 set, the VGA DAC when page 0
    // register 0x08 has bits 3:1 set.
    Paths PathsNow() const {
        const sim::De6718& chip = machine_->Chip();
        return {(chip.Peek(0, 0x0A) & 0x08) == 0 ? 1 : 0, (chip.Peek(0, 0x09) & 0x01) == 0 ? 1 : 0,
                (chip.Peek(0, 0x08) & 0x0E) == 0 ? 1 : 0};
    }
    void ExpectPaths(const char* when, const Paths& expected) {
        const Paths now = PathsNow();
        const int want[] = {expected.lvds, expected.hdmi, expected.vga};
        const int got[] = {now.lvds, now.hdmi, now.vga};
        const char* names[] = {"panel", "HDMI/DVI", "VGA"};
        for (int i = 0; i < 3; ++i) {
            if (want[i] >= 0) {
                EXPECT_EQ(got[i], want[i]) << names[i] << " path " << when;
            }
        }
    }

    bool PollStopped() const {
        for (const auto& t : Timers(panel_))
            if (t.id == static_cast<UINT_PTR>(IDT_POLL))
                return false;
        return true;
    }

    void NotifyClicked(int id) {
        PostMessageW(panel_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    void ClickToggle(int id, Click how) {
        if (how == Click::Indeterminate) {
            SetCheck(id, BST_INDETERMINATE);
            NotifyClicked(id);
        } else if (!standin::test::Click(panel_, id)) {
            // Out of the user's reach (the notebook toggle always): the
            // program flips it and tells the dialog.
            SetCheck(id, CheckState(Item(id)) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
            NotifyClicked(id);
        }
        RunUntilIdle();
    }
};

class ToggleRules : public ToggleTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleRules, SwitchTheOutput) {
    const ToggleCase& c = GetParam();
    StartWith(c.sink, c.vga, c.lvdsEnable, c.seededChannel);
    if (HasFatalFailure())
        return;

    if (c.before.channel >= 0)
        Output_Channel = static_cast<ULONG>(c.before.channel);
    if (c.before.notebook >= 0)
        SetCheck(IDC_NOTEBOOK_TOGGLE, c.before.notebook);
    if (c.before.hdmi >= 0)
        SetCheck(IDC_HDMI_TOGGLE, c.before.hdmi);
    if (c.before.vga >= 0)
        SetCheck(IDC_VGA_TOGGLE, c.before.vga);
    if (c.hdmiPick)
        Select(IDC_HDMI_MODE, *c.hdmiPick ? c.hdmiPick : nullptr);
    if (c.vgaPick)
        Select(IDC_VGA_MODE, *c.vgaPick ? c.vgaPick : nullptr);

    const auto notebookBefore = StateOf(IDC_NOTEBOOK_TOGGLE);
    const auto hdmiBefore = StateOf(IDC_HDMI_TOGGLE);
    const auto vgaBefore = StateOf(IDC_VGA_TOGGLE);
    const auto notebookGroupBefore = Enabled(NotebookGroupIds);
    const auto hdmiGroupBefore = Enabled(HdmiGroupIds);
    const auto vgaGroupBefore = Enabled(VgaGroupIds);
    const auto pictureBefore = Enabled(PictureIds);
    const int hBefore = SliderPosition(Item(IDC_H_SCALE));
    const int vBefore = SliderPosition(Item(IDC_V_SCALE));
    // The poll's timer was set at the start; the one running afterwards was
    // set by the click.
    Run(500);
    ASSERT_EQ(Timers(panel_).size(), 1u);
    const size_t writesBefore = ChipWrites();

    ClickToggle(c.toggle, c.click);

    const HWND question = Question();
    ASSERT_EQ(question != nullptr, c.answer != Answer::None);
    if (question != nullptr) {
        EXPECT_TRUE(PollStopped()) << "the poll runs while the question is up";
        ExpectPaths("while asked", c.pathsWhileAsked);
        ASSERT_TRUE(standin::test::Click(question, c.answer == Answer::Yes ? IDOK : IDCANCEL));
        RunUntilIdle();
        ASSERT_EQ(Question(), nullptr);
    }

    EXPECT_EQ(Output_Channel, c.channel);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), c.channel);
    ExpectToggle("notebook toggle", IDC_NOTEBOOK_TOGGLE, c.notebookToggle, notebookBefore);
    ExpectToggle("HDMI toggle", IDC_HDMI_TOGGLE, c.hdmiToggle, hdmiBefore);
    ExpectToggle("VGA toggle", IDC_VGA_TOGGLE, c.vgaToggle, vgaBefore);
    ExpectGroup("notebook", NotebookGroupIds, c.notebookGroup, notebookGroupBefore);
    ExpectGroup("HDMI", HdmiGroupIds, c.hdmiGroup, hdmiGroupBefore);
    ExpectGroup("VGA", VgaGroupIds, c.vgaGroup, vgaGroupBefore);
    ExpectGroup("picture", PictureIds, c.picture, pictureBefore);
    const std::pair<int, int> bars = c.bars == Bars::Hdmi  ? std::make_pair(HdmiH, HdmiV)
                                     : c.bars == Bars::Vga ? std::make_pair(VgaH, VgaV)
                                                           : std::make_pair(hBefore, vBefore);
    EXPECT_EQ(SliderPosition(Item(IDC_H_SCALE)), bars.first);
    EXPECT_EQ(SliderPosition(Item(IDC_V_SCALE)), bars.second);
    if (c.bars != Bars::Same) {
        EXPECT_EQ(SliderMin(Item(IDC_H_SCALE)), 0);
        EXPECT_EQ(SliderMax(Item(IDC_V_SCALE)), 20);
    }
    ExpectPaths("afterwards", c.paths);
    if (c.chipUntouched) {
        EXPECT_EQ(ChipWrites(), writesBefore);
    }
    if (c.lines != 0) {
        EXPECT_EQ(ChipOutputLines(), c.lines);
    }
    if (c.modePrefix != nullptr) {
        EXPECT_EQ(Stored(c.modePrefix), c.mode);
    }

    EXPECT_EQ(ApplyPending, 0);
    EXPECT_EQ(LoadMode, 0);
    ASSERT_TRUE(PollRuns());
    EXPECT_EQ(Timers(panel_)[0].dueMicroseconds, machine_->Clock().NowMicroseconds() + 2000 * 1000)
        << "the poll was not restarted";

    ExitAndExpectClean(process_);
}

const Toggle NotebookOn{1, L"Notebook On"}, NotebookOff{0, L"Notebook Off"};
const Toggle HdmiOn{1, L"HDMI On"}, HdmiOff{0, L"HDMI Off"}, DviOn{1, L"DVI On"}, DviOff{0, L"DVI Off"};
const Toggle VgaOn{1, L"VGA On"}, VgaOff{0, L"VGA Off"};
const Toggle Checked{1, nullptr}, Indeterminate{2, nullptr};
const Paths Any{-1, -1, -1};

const wchar_t Hdmi720[] = L"1280 x 720P @ 60 Hz";
const StoredMode Stored720{1280, 720, 1, 60};
const wchar_t Vga1024[] = L"1024 x 768 @ 60 Hz";
const StoredMode Stored1024{1024, 768, 1, 60};
const wchar_t NoPick[] = L"";

constexpr int NB = IDC_NOTEBOOK_TOGGLE, HT = IDC_HDMI_TOGGLE, VT = IDC_VGA_TOGGLE;
using G = Group;
using A = Answer;
using S = Sink;
constexpr Click N = Click::Normal;

// clang-format off
const ToggleCase ToggleCases[] = {
    // --- Neither sink: only the panel, which cannot go off ---
    {"NoneNotebookOffRefusedByLvdsEnable", S::None, false, 1, 1, {}, nullptr, nullptr, NB, N, A::None, 1,
     NotebookOn, Same, Same, G::Enabled, G::Same, G::Same, G::Same, Bars::Same, {1, -1, -1}, Any,
     true, 0, nullptr, {}},
    {"NoneNotebookOffRefusedAsOnlyOutput", S::None, false, 0, 1, {}, nullptr, nullptr, NB, N, A::None, 1,
     NotebookOn, Same, Same, G::Enabled, G::Same, G::Same, G::Same, Bars::Same, {1, -1, -1}, Any,
     true, 0, nullptr, {}},
    {"NoneFirstToggleDoesNothing", S::None, false, 1, 1, {}, nullptr, nullptr, HT, N, A::None, 1,
     Same, Checked, Same, G::Same, G::Same, G::Same, G::Same, Bars::Same, {1, -1, -1}, Any,
     true, 0, nullptr, {}},
    {"NoneVgaToggleDoesNothing", S::None, false, 1, 1, {}, nullptr, nullptr, VT, N, A::None, 1,
     Same, Same, Checked, G::Same, G::Same, G::Same, G::Same, Bars::Same, {1, -1, -1}, Any,
     true, 0, nullptr, {}},

    // --- HDMI sink alone ---
    {"HdmiOffPanelStays", S::Hdmi, false, 1, 3, {}, nullptr, nullptr, HT, N, A::None, 1,
     Same, HdmiOff, Same, G::Same, G::Disabled, G::Same, G::Disabled, Bars::Same, {1, 0, -1}, Any,
     false, 0, nullptr, {}},
    {"HdmiOffRefusedAsOnlyOutput", S::Hdmi, false, 0, 2, {}, nullptr, nullptr, HT, N, A::None, 2,
     Same, HdmiOn, Same, G::Same, G::Enabled, G::Same, G::Same, Bars::Same, {-1, 1, -1}, Any,
     true, 0, nullptr, {}},
    {"HdmiOnKept", S::Hdmi, false, 1, 1, {}, Hdmi720, nullptr, HT, N, A::Yes, 3,
     Same, HdmiOn, Same, G::Same, G::Enabled, G::Disabled, G::Enabled, Bars::Hdmi, {1, 1, -1}, {1, 1, -1},
     false, 720, L"HDMI_Display_Mode_", Stored720},
    {"HdmiOnReverted", S::Hdmi, false, 1, 1, {}, Hdmi720, nullptr, HT, N, A::No, 1,
     Same, HdmiOff, Same, G::Same, G::Disabled, G::Disabled, G::Disabled, Bars::Hdmi, {1, 0, -1}, {1, 1, -1},
     false, 0, nullptr, {}},
    {"HdmiNotebookOff", S::Hdmi, false, 0, 3, {}, nullptr, nullptr, NB, N, A::None, 2,
     NotebookOff, Same, Same, G::Disabled, G::Same, G::Same, G::Same, Bars::Same, {0, 1, -1}, Any,
     false, 0, nullptr, {}},
    {"HdmiNotebookOffRefusedByLvdsEnable", S::Hdmi, false, 1, 3, {}, nullptr, nullptr, NB, N, A::None, 3,
     NotebookOn, Same, Same, G::Enabled, G::Same, G::Same, G::Same, Bars::Same, {1, 1, -1}, Any,
     true, 0, nullptr, {}},
    {"HdmiNotebookRefusalSetsPanelBit", S::Hdmi, false, 1, 2, {2, 1, -1, -1}, nullptr, nullptr, NB, N, A::None, 3,
     NotebookOn, Same, Same, G::Enabled, G::Same, G::Same, G::Same, Bars::Same, Any, Any,
     true, 0, nullptr, {}},
    // "No output" gives way to the panel bit rather than taking it on.
    {"HdmiNotebookRefusalReplacesNoOutput", S::Hdmi, false, 1, 3, {8, 1, -1, -1}, nullptr, nullptr, NB, N, A::None, 1,
     NotebookOn, Same, Same, G::Enabled, G::Same, G::Same, G::Same, Bars::Same, Any, Any,
     true, 0, nullptr, {}},
    {"HdmiNotebookOnKept", S::Hdmi, false, 0, 2, {}, nullptr, nullptr, NB, N, A::Yes, 3,
     NotebookOn, Same, Same, G::Enabled, G::Same, G::Same, G::Same, Bars::Same, {1, 1, -1}, Any,
     false, 0, nullptr, {}},
    // NO leaves the panel off, and the toggle shows it.
    {"HdmiNotebookOnReverted", S::Hdmi, false, 0, 2, {}, nullptr, nullptr, NB, N, A::No, 2,
     NotebookOff, Same, Same, G::Disabled, G::Same, G::Same, G::Same, Bars::Same, {0, 1, -1}, {1, 1, -1},
     false, 0, nullptr, {}},
    {"HdmiUnknownCheckStateOnlySaves", S::Hdmi, false, 1, 3, {1, -1, -1, -1}, nullptr, nullptr, HT,
     Click::Indeterminate, A::None, 1,
     Same, Indeterminate, Same, G::Same, G::Same, G::Same, G::Same, Bars::Same, {1, 1, -1}, Any,
     true, 0, nullptr, {}},

    // --- DVI sink alone: the same toggle with the DVI captions ---
    {"DviOnKept", S::Dvi, false, 1, 1, {}, nullptr, nullptr, HT, N, A::Yes, 3,
     Same, DviOn, Same, G::Same, G::Enabled, G::Disabled, G::Enabled, Bars::Hdmi, {1, 1, -1}, {1, 1, -1},
     false, 0, nullptr, {}},
    {"DviOff", S::Dvi, false, 1, 3, {}, nullptr, nullptr, HT, N, A::None, 1,
     Same, DviOff, Same, G::Same, G::Disabled, G::Same, G::Disabled, Bars::Same, {1, 0, -1}, Any,
     false, 0, nullptr, {}},
    {"DviOffRefusedAsOnlyOutput", S::Dvi, false, 0, 2, {}, nullptr, nullptr, HT, N, A::None, 2,
     Same, DviOn, Same, G::Same, G::Enabled, G::Same, G::Same, Bars::Same, {-1, 1, -1}, Any,
     true, 0, nullptr, {}},

    // --- VGA monitor alone: IDC_HDMI_TOGGLE serves VGA ---
    {"VgaOffPanelStays", S::None, true, 1, 5, {}, nullptr, nullptr, HT, N, A::None, 1,
     Same, VgaOff, Same, G::Same, G::Same, G::Disabled, G::Disabled, Bars::Same, {1, -1, 0}, Any,
     false, 0, nullptr, {}},
    {"VgaOffRefusedAsOnlyOutput", S::None, true, 0, 4, {}, nullptr, nullptr, HT, N, A::None, 4,
     Same, VgaOn, Same, G::Same, G::Same, G::Enabled, G::Same, Bars::Same, {-1, -1, 1}, Any,
     true, 0, nullptr, {}},
    {"VgaOnKept", S::None, true, 1, 1, {}, nullptr, Vga1024, HT, N, A::Yes, 5,
     Same, VgaOn, Same, G::Same, G::Disabled, G::Enabled, G::Enabled, Bars::Vga, {1, -1, 1}, {1, -1, 1},
     false, 768, L"CRT_Display_Mode_", Stored1024},
    // With no external output on, the trackbars hold the HDMI/DVI scaling,
    // as at a start.
    {"VgaOnReverted", S::None, true, 1, 1, {}, nullptr, Vga1024, HT, N, A::No, 1,
     Same, VgaOff, Same, G::Same, G::Disabled, G::Disabled, G::Disabled, Bars::Hdmi, {1, -1, 0}, {1, -1, 1},
     false, 0, nullptr, {}},
    {"VgaOnWithoutListedModeAppliesNothing", S::None, true, 1, 1, {}, nullptr, NoPick, HT, N, A::None, 1,
     Same, VgaOn, Same, G::Same, G::Same, G::Enabled, G::Enabled, Bars::Vga, {1, -1, 0}, Any,
     false, 0, nullptr, {}},

    // --- Both attached ---
    {"BothHdmiOnVgaYields", S::Hdmi, true, 1, 5, {}, Hdmi720, nullptr, HT, N, A::Yes, 3,
     Same, HdmiOn, VgaOff, G::Same, G::Enabled, G::Disabled, G::Enabled, Bars::Hdmi, {1, 1, 0}, {1, -1, 0},
     false, 720, L"HDMI_Display_Mode_", Stored720},
    // The VGA output yields at once, whether or not an apply follows.
    {"BothHdmiOnWithoutListedModeVgaStillYields", S::Hdmi, true, 1, 5, {}, NoPick, nullptr, HT, N, A::None, 1,
     Same, HdmiOn, VgaOff, G::Same, G::Enabled, G::Disabled, G::Enabled, Bars::Hdmi, {1, 0, 0}, Any,
     false, 0, nullptr, {}},
    // NO brings the VGA output back, with its controls and scaling.
    {"BothHdmiOnVgaYieldsReverted", S::Hdmi, true, 1, 5, {}, Hdmi720, nullptr, HT, N, A::No, 5,
     Same, HdmiOff, VgaOn, G::Same, G::Disabled, G::Enabled, G::Enabled, Bars::Vga, {1, 0, 1}, {1, -1, 0},
     false, 0, nullptr, {}},
    {"BothHdmiOffVgaStaysOn", S::Hdmi, true, 1, 5, {7, 1, 1, 1}, nullptr, Vga1024, HT, N, A::Yes, 5,
     Same, HdmiOff, VgaOn, G::Same, G::Disabled, G::Enabled, G::Enabled, Bars::Same, {1, 0, 1}, {-1, 0, -1},
     false, 768, L"CRT_Display_Mode_", Stored1024},
    {"BothHdmiOffAtSixAllowed", S::Hdmi, true, 0, 4, {6, 0, 1, 1}, nullptr, Vga1024, HT, N, A::Yes, 4,
     Same, HdmiOff, VgaOn, G::Same, G::Disabled, G::Enabled, G::Enabled, Bars::Same, {-1, 0, 1}, {-1, 0, -1},
     false, 768, L"CRT_Display_Mode_", Stored1024},
    {"BothHdmiOffRefusedAsOnlyOutput", S::Hdmi, true, 0, 2, {}, nullptr, nullptr, HT, N, A::None, 2,
     Same, HdmiOn, Same, G::Same, G::Enabled, G::Same, G::Same, Bars::Same, {-1, 1, -1}, Any,
     true, 0, nullptr, {}},
    {"BothVgaOnHdmiYields", S::Hdmi, true, 1, 3, {}, nullptr, Vga1024, VT, N, A::Yes, 5,
     Same, HdmiOff, VgaOn, G::Same, G::Disabled, G::Enabled, G::Enabled, Bars::Vga, {1, 0, 1}, {1, 0, 1},
     false, 768, L"CRT_Display_Mode_", Stored1024},
    // NO brings the HDMI output back, and the trackbars with its scaling.
    {"BothVgaOnHdmiYieldsReverted", S::Hdmi, true, 1, 3, {}, nullptr, Vga1024, VT, N, A::No, 3,
     Same, HdmiOn, VgaOff, G::Same, G::Enabled, G::Disabled, G::Enabled, Bars::Hdmi, {1, 1, 0}, {1, 0, 1},
     false, 0, nullptr, {}},
    // The HDMI/DVI output that yields is left to the apply's path sequences.
    {"BothVgaOnWithoutListedModeLeavesHdmiPath", S::Hdmi, true, 1, 3, {}, nullptr, NoPick, VT, N, A::None, 1,
     Same, HdmiOff, VgaOn, G::Same, G::Disabled, G::Enabled, G::Enabled, Bars::Vga, {1, 1, 0}, Any,
     false, 0, nullptr, {}},
    {"BothVgaOffPanelStays", S::Hdmi, true, 1, 5, {}, nullptr, nullptr, VT, N, A::None, 1,
     Same, Same, VgaOff, G::Same, G::Same, G::Disabled, G::Disabled, Bars::Same, {1, 0, 0}, Any,
     false, 0, nullptr, {}},
    {"BothVgaOffRefusedAsOnlyOutput", S::Hdmi, true, 0, 4, {}, nullptr, nullptr, VT, N, A::None, 4,
     Same, Same, VgaOn, G::Same, G::Same, G::Same, G::Same, Bars::Same, {-1, -1, 1}, Any,
     true, 0, nullptr, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, ToggleRules, ::testing::ValuesIn(ToggleCases),
                         [](const ::testing::TestParamInfo<ToggleCase>& p) {
                             return std::string(p.param.name);
                         });

// --- The captions of IDC_HDMI_TOGGLE in its HDMI/DVI role ---
//
// HDMI when the sink's EDID has an extension block, the EDID is not bypassed
// and the running row is a CEA mode; DVI for a PC row with the EDID in use;
// otherwise a toggle switched on (or yielding) leaves the caption and one
// switched off reads DVI. The mode lists select nothing, so no apply follows
// and rewrites the caption.

struct CaptionCase {
    const char* name;
    Sink sink;
    bool vga;
    int bypassEdid;
    uint32_t seededChannel;
    bool pcRow; // the running HDMI row is a PC mode
    int toggle;
    const wchar_t* caption; // null: as before
};

void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.name;
}

class HdmiCaptions : public ToggleTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(HdmiCaptions, FollowTheSinkAndTheRunningRow) {
    const CaptionCase& c = GetParam();
    StartWith(c.sink, c.vga, 1, c.seededChannel, c.bypassEdid);
    if (HasFatalFailure())
        return;
    if (c.pcRow) {
        int row = 0;
        while (row < HDMI_MODE_COUNT && HdmiModeTable[row].code != 0)
            ++row;
        ASSERT_LT(row, HDMI_MODE_COUNT);
        HdmiModeIndex = row;
    }
    Select(IDC_HDMI_MODE, nullptr);
    Select(IDC_VGA_MODE, nullptr);
    const std::wstring before = Text(Item(IDC_HDMI_TOGGLE));

    ClickToggle(c.toggle, Click::Normal);

    ASSERT_EQ(Question(), nullptr);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), c.caption ? std::wstring(c.caption) : before);
    ExitAndExpectClean(process_);
}

// clang-format off
const CaptionCase CaptionCases[] = {
    // name                              sink     VGA    bypass seed PC row toggle caption
    {"HdmiSinkOn",                       S::Hdmi, false, 0,     1,   false, HT,    L"HDMI On"},
    {"HdmiSinkOff",                      S::Hdmi, false, 0,     3,   false, HT,    L"HDMI Off"},
    {"HdmiSinkPcRowOn",                  S::Hdmi, false, 0,     1,   true,  HT,    L"DVI On"},
    {"HdmiSinkPcRowOff",                 S::Hdmi, false, 0,     3,   true,  HT,    L"DVI Off"},
    {"HdmiSinkBypassedOnLeaves",         S::Hdmi, false, 1,     1,   false, HT,    nullptr},
    {"HdmiSinkBypassedOff",              S::Hdmi, false, 1,     3,   false, HT,    L"DVI Off"},
    {"HdmiSinkBypassedPcRowOnLeaves",    S::Hdmi, false, 1,     1,   true,  HT,    nullptr},
    {"DviSinkOn",                        S::Dvi,  false, 0,     1,   false, HT,    L"DVI On"},
    {"DviSinkOff",                       S::Dvi,  false, 0,     3,   false, HT,    L"DVI Off"},
    // HDMI/DVI yields to VGA.
    {"HdmiYieldsToVga",                  S::Hdmi, true,  0,     3,   false, VT,    L"HDMI Off"},
    {"HdmiPcRowYieldsToVga",             S::Hdmi, true,  0,     3,   true,  VT,    L"DVI Off"},
    {"HdmiBypassedYieldsToVgaLeaves",    S::Hdmi, true,  1,     3,   false, VT,    nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, HdmiCaptions, ::testing::ValuesIn(CaptionCases),
                         [](const ::testing::TestParamInfo<CaptionCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
