// The apply's ways through: when it runs at all, when it asks, the notebook
// desktop change and its failures, and what NO brings back.
#include "machine_settings.h"
#include "mode_tables.h"

#include "tests/scenarios/apply_rules_fixture.h"

#include <optional>

namespace {

using namespace standin::test;
using test_support::ApplyRulesTest;
using test_support::LoadEdidFixture;
using test_support::StoredMode;

const wchar_t DesktopFailure[] = L"Updating Screen Resolution and Refresh Rate was not successful!!!";
const StoredMode Hdmi1080{1920, 1080, 1, 60};

// One ChangeDisplaySettingsExW call: its flags, the mode asked for, its result.
struct DisplayCall {
    uint32_t flags;
    uint32_t width, height, hz;
    int32_t result;
    bool operator==(const DisplayCall&) const = default;
};

void PrintTo(const DisplayCall& c, std::ostream* os) {
    *os << "{flags " << c.flags << ", " << c.width << " x " << c.height << " @ " << c.hz << " -> " << c.result
        << "}";
}

const DisplayCall Test1024{CDS_TEST, 1024, 768, 60, DISP_CHANGE_SUCCESSFUL};
const DisplayCall Set1024{CDS_UPDATEREGISTRY, 1024, 768, 60, DISP_CHANGE_SUCCESSFUL};
const DisplayCall Test1366{CDS_TEST, 1366, 768, 60, DISP_CHANGE_SUCCESSFUL};
const DisplayCall Set1366{CDS_UPDATEREGISTRY, 1366, 768, 60, DISP_CHANGE_SUCCESSFUL};

DisplayCall Failed(DisplayCall call, int32_t result) {
    call.result = result;
    return call;
}

class ApplyFlowTest : public ApplyRulesTest {
protected:
    std::vector<DisplayCall> DisplayCalls() const {
        std::vector<DisplayCall> out;
        for (const auto& c : machine_->Displays().Changes())
            out.push_back({c.flags, c.requested.width, c.requested.height, c.requested.frequency, c.result});
        return out;
    }
    void ClearDisplayCalls() { displaysSeen_ = machine_->Displays().Changes().size(); }
    std::vector<DisplayCall> NewDisplayCalls() const {
        auto all = DisplayCalls();
        return {all.begin() + static_cast<std::ptrdiff_t>(displaysSeen_), all.end()};
    }
    std::pair<uint32_t, uint32_t> DesktopStored() {
        const auto& a = machine().Displays().Adapter(0);
        return {a.stored.width, a.stored.height};
    }
    void Answer(int button) {
        const HWND question = Question();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(Click(question, button));
        RunUntilIdle();
        ASSERT_EQ(Question(), nullptr);
    }

    size_t displaysSeen_ = 0;
};

// --- When the command runs, and whether it asks ---

struct ArmingCase {
    const char* name;
    int applyPending, loadMode;
    bool asks, runs;
    int applyPendingAfter, loadModeAfter;
};

void PrintTo(const ArmingCase& c, std::ostream* os) {
    *os << c.name;
}

class Arming : public ApplyFlowTest, public ::testing::WithParamInterface<ArmingCase> {};

TEST_P(Arming, OnlyAnArmedApplyRunsAndOnlyLoadModeZeroAsks) {
    const ArmingCase& c = GetParam();
    StartWith(true, false);
    Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
    Arm(c.applyPending, c.loadMode);
    const auto pollBefore = Timers(panel_);
    const size_t writesBefore = ChipWrites();

    PressOk();
    EXPECT_EQ(Question() != nullptr, c.asks);
    if (c.asks)
        Answer(IDOK);

    EXPECT_EQ(ApplyPending, c.applyPendingAfter);
    EXPECT_EQ(LoadMode, c.loadModeAfter);
    EXPECT_EQ(HdmiModeIndex, c.runs ? 5 : 9);
    EXPECT_EQ(ChipOutputSize(), c.runs ? std::make_pair(1280, 720) : std::make_pair(1920, 1080));
    EXPECT_EQ(Stored(L"HDMI_Display_Mode_"), (c.runs ? StoredMode{1280, 720, 1, 60} : Hdmi1080));
    if (c.runs) {
        EXPECT_TRUE(PollRuns());
    } else {
        // Untouched: the chip, and the poll timer still counting to its tick.
        EXPECT_EQ(ChipWrites(), writesBefore);
        const auto pollAfter = Timers(panel_);
        ASSERT_EQ(pollAfter.size(), 1u);
        ASSERT_EQ(pollBefore.size(), 1u);
        EXPECT_EQ(pollAfter[0].id, (UINT_PTR)IDT_POLL);
        EXPECT_EQ(pollAfter[0].dueMicroseconds, pollBefore[0].dueMicroseconds);
    }
    ExitAndExpectClean(process_);
}

const ArmingCase ArmingCases[] = {
    {"NotArmed", 0, 0, false, false, 0, 0},
    {"NotArmedLeavesLoadModeAlone", 0, 1, false, false, 0, 1},
    {"ArmedOnlyByExactlyOne", 2, 0, false, false, 2, 0},
    {"LoadModeOneAppliesWithoutAsking", 1, 1, false, true, 0, 0},
    {"LoadModeZeroAsks", 1, 0, true, true, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, Arming, ::testing::ValuesIn(ArmingCases),
                         [](const ::testing::TestParamInfo<ArmingCase>& p) {
                             return std::string(p.param.name);
                         });

// A pick arms the apply and shows OK pressed; pressing it releases it.
TEST_F(ApplyFlowTest, OkShowsPressedFromAPickUntilItIsPressed) {
    StartWith(true, false);
    ASSERT_TRUE(PickComboText(Item(IDC_HDMI_MODE), L"1280 x 720P @ 60 Hz"));
    RunUntilIdle();
    EXPECT_EQ(ApplyPending, 1);
    EXPECT_TRUE(IsPushed(Item(IDC_APPLY)));
    PressOk();
    EXPECT_FALSE(IsPushed(Item(IDC_APPLY)));
    Answer(IDOK);
    EXPECT_FALSE(IsPushed(Item(IDC_APPLY)));
    EXPECT_EQ(ApplyPending, 0);
    ExitAndExpectClean(process_);
}

// --- The mode set the apply runs ---

// After the configuration the apply releases the microcontroller's reset
// when the machine says so, then the chip's, and pauses 200 ms before the
// output paths; a NO runs the same again. Seen in the chip's control
// register: the reset pulse leaves it at 0x2B, each release reads it, clears
// its bit and writes 0x2F.
struct ResetCase {
    const char* name;
    uint32_t reset;
    bool answerNo;
    std::vector<int> releases; // page 4 register 0x52 before each pause: the pulse, then the releases
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ModeSetRun : public ApplyFlowTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ModeSetRun, ReleasesTheResetsThenPausesBeforeThePaths) {
    const ResetCase& c = GetParam();
    SeedMachineValue(L"Reset", c.reset);
    StartWith(true, false);
    Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
    Arm(1, c.answerNo ? 0 : 1);
    const size_t seen = chip().Log().Size();
    PressOk();
    if (c.answerNo)
        Answer(IDCANCEL);

    // The control register writes between two pauses of 200 ms or more.
    const auto log = chip().Log().Entries();
    std::vector<std::vector<int>> beforePause;
    std::vector<int> writes;
    for (size_t i = seen; i < log.size(); ++i) {
        if (i > seen && log[i].time_us - log[i - 1].time_us >= 200000) {
            beforePause.push_back(writes);
            writes.clear();
        }
        if (log[i].op == sim::BusOp::Write && log[i].page == 4 && log[i].reg == 0x52)
            writes.push_back(log[i].value);
    }
    ASSERT_EQ(beforePause.size(), c.answerNo ? 2u : 1u);
    for (const auto& w : beforePause) {
        ASSERT_GE(w.size(), c.releases.size());
        EXPECT_EQ(std::vector<int>(w.end() - static_cast<std::ptrdiff_t>(c.releases.size()), w.end()),
                  c.releases);
    }
    ExitAndExpectClean(process_);
}

const ResetCase ResetCases[] = {
    // The firmware release finds bit 2 already low: 0x2B, then 0x2F; the
    // chip release reads 0x2F: 0x2E, then 0x2F.
    {"ResetOneReleasesTheFirmwareFirst", 1, false, {0x2B, 0x29, 0x2B, 0x2B, 0x2F, 0x2E, 0x2F}},
    {"ResetZeroReleasesTheChipOnly", 0, false, {0x2B, 0x29, 0x2B, 0x2A, 0x2F}},
    {"ResetTwoReleasesTheChipOnly", 2, false, {0x2B, 0x29, 0x2B, 0x2A, 0x2F}},
    {"NoRunsItAgain", 1, true, {0x2B, 0x29, 0x2B, 0x2B, 0x2F, 0x2E, 0x2F}},
};

INSTANTIATE_TEST_SUITE_P(Table, ModeSetRun, ::testing::ValuesIn(ResetCases),
                         [](const ::testing::TestParamInfo<ResetCase>& p) {
                             return std::string(p.param.name);
                         });

// --- The notebook's desktop mode ---

struct DesktopCase {
    const char* name;
    bool panelOnlyList;          // the desktop runs a mode the list cannot hold: one row
    bool noSelection;            // the notebook list has no selected row
    const wchar_t* notebookText; // null: the selection stays on the current mode
    std::vector<std::optional<int32_t>> results;
    std::vector<DisplayCall> calls;
    bool fails;
};

void PrintTo(const DesktopCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopChange : public ApplyFlowTest, public ::testing::WithParamInterface<DesktopCase> {};

// The TV runs HDMI on; OK with another HDMI row and the HDMI toggle off
// would give the notebook alone (1) and row 5.
TEST_P(DesktopChange, IsMadeOnlyForAnotherRowOfALongerList) {
    const DesktopCase& c = GetParam();
    if (c.panelOnlyList) {
        auto& adapter = machine().Displays().Adapter(0);
        adapter.current = adapter.stored = {1024, 768, 32, 75, 0, 0};
    }
    StartWith(true, false);
    if (c.panelOnlyList) {
        ASSERT_EQ(ComboItems(Item(IDC_NOTEBOOK_MODE)), std::vector<std::wstring>{L"1366 by 768 @ 60 Hz"});
    }
    ASSERT_EQ(Output_Channel, 3u);
    if (c.notebookText || c.noSelection)
        Select(IDC_NOTEBOOK_MODE, c.notebookText);
    Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
    SetCheck(IDC_HDMI_TOGGLE, 0);
    machine().Displays().ScriptChangeResults(c.results);
    ClearDisplayCalls();
    ClearMessageBoxes();
    const size_t writesBefore = ChipWrites();
    Arm(1, 1);

    PressOk();

    EXPECT_EQ(NewDisplayCalls(), c.calls);
    EXPECT_EQ(Question(), nullptr);
    EXPECT_TRUE(PollRuns());
    if (!c.fails) {
        EXPECT_TRUE(MessageBoxesShown().empty());
        EXPECT_EQ(ApplyPending, 0);
        EXPECT_EQ(Output_Channel, 1u);
        EXPECT_EQ(HdmiModeIndex, 5);
        EXPECT_EQ(StoredUserValue(L"Output_Channel"), 1);
        ExitAndExpectClean(process_);
        return;
    }

    const auto boxes = MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, DesktopFailure);
    EXPECT_EQ(boxes[0].type & 0xF, (UINT)MB_OK);
    // Nothing of the run took effect, and it stays armed.
    EXPECT_EQ(ChipWrites(), writesBefore);
    EXPECT_EQ(ApplyPending, 1);
    EXPECT_EQ(LoadMode, 1);
    EXPECT_EQ(Output_Channel, 3u);
    EXPECT_EQ(HdmiModeIndex, 9);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 3);
    EXPECT_EQ(DesktopStored(), std::make_pair(1366u, 768u));
    // The notebook list is built anew, on the mode the desktop runs.
    EXPECT_EQ(ComboSelectedText(Item(IDC_NOTEBOOK_MODE)), L"1366 by 768 @ 60 Hz");
    EXPECT_EQ(ComboItems(Item(IDC_NOTEBOOK_MODE)).size(), 7u);

    // The next OK tries again.
    Select(IDC_NOTEBOOK_MODE, c.notebookText);
    ClearDisplayCalls();
    PressOk();
    EXPECT_EQ(NewDisplayCalls(), (std::vector<DisplayCall>{Test1024, Set1024}));
    EXPECT_EQ(ApplyPending, 0);
    EXPECT_EQ(Output_Channel, 1u);
    EXPECT_EQ(DesktopStored(), std::make_pair(1024u, 768u));
    ExitAndExpectClean(process_);
}

const DesktopCase DesktopCases[] = {
    {"SameModeNoChange", false, false, nullptr, {}, {}, false},
    {"OneRowNeverChangesTheDesktop", true, false, nullptr, {}, {}, false},
    {"NoSelectedRowNoChange", false, true, nullptr, {}, {}, false},
    {"AnotherModeIsTestedThenSet", false, false, L"1024 by 768 @ 60 Hz", {}, {Test1024, Set1024}, false},
    {"RefusedTestChangesNothing",
     false,
     false,
     L"1024 by 768 @ 60 Hz",
     {DISP_CHANGE_BADMODE},
     {Failed(Test1024, DISP_CHANGE_BADMODE)},
     true},
    {"RefusedSetChangesNothing",
     false,
     false,
     L"1024 by 768 @ 60 Hz",
     {std::nullopt, DISP_CHANGE_FAILED},
     {Test1024, Failed(Set1024, DISP_CHANGE_FAILED)},
     true},
};

INSTANTIATE_TEST_SUITE_P(Table, DesktopChange, ::testing::ValuesIn(DesktopCases),
                         [](const ::testing::TestParamInfo<DesktopCase>& p) {
                             return std::string(p.param.name);
                         });

// The desktop change tells every window of the new mode before it returns,
// and the dialog refreshes its lists then; the rows this apply chose stay.
// A VGA monitor without a readable EDID has the default list, whose refresh
// would put the VGA row back on "1024 x 768 @ 60 Hz".
TEST_F(ApplyFlowTest, TheDesktopChangeKeepsTheRowsChosen) {
    AttachVga(LoadEdidFixture("analog_1280x1024_bad_header").bytes);
    StartWith(false, false);
    ASSERT_EQ(VgaModeIndex, 11);
    Select(IDC_NOTEBOOK_MODE, L"1024 by 768 @ 60 Hz");
    Select(IDC_VGA_MODE, L"800 x 600 @ 60 Hz");
    Arm(1, 1);
    PressOk();

    EXPECT_EQ(DesktopStored(), std::make_pair(1024u, 768u));
    EXPECT_EQ(VgaModeIndex, 7);
    EXPECT_EQ(ChipOutputSize(), std::make_pair(800, 600));
    EXPECT_EQ(Stored(L"CRT_Display_Mode_"), (StoredMode{800, 600, 1, 60}));
    EXPECT_EQ(ComboSelectedText(Item(IDC_VGA_MODE)), L"800 x 600 @ 60 Hz");
    ExitAndExpectClean(process_);
}

// The same when NO sets the old desktop mode again: the old row runs.
TEST_F(ApplyFlowTest, TheDesktopChangeOfNoKeepsTheOldRows) {
    AttachVga(LoadEdidFixture("analog_1280x1024_bad_header").bytes);
    StartWith(false, false);
    Select(IDC_VGA_MODE, L"800 x 600 @ 60 Hz");
    Arm(1, 1);
    PressOk();
    ASSERT_EQ(VgaModeIndex, 7);

    Select(IDC_NOTEBOOK_MODE, L"1024 by 768 @ 60 Hz");
    Select(IDC_VGA_MODE, L"640 x 480 @ 60 Hz");
    Arm(1, 0);
    PressOk();
    EXPECT_EQ(ChipOutputSize(), std::make_pair(640, 480));
    Answer(IDCANCEL);

    EXPECT_EQ(DesktopStored(), std::make_pair(1366u, 768u));
    EXPECT_EQ(VgaModeIndex, 7);
    EXPECT_EQ(ChipOutputSize(), std::make_pair(800, 600));
    EXPECT_EQ(Stored(L"CRT_Display_Mode_"), (StoredMode{800, 600, 1, 60}));
    EXPECT_EQ(ComboSelectedText(Item(IDC_VGA_MODE)), L"800 x 600 @ 60 Hz");
    ExitAndExpectClean(process_);
}

// The failure message is a wait like any other: a suspend that arrives
// while it is up runs when the apply has returned, so the poll stays
// stopped.
TEST_F(ApplyFlowTest, SuspendDuringTheDesktopFailureMessageRunsAfterTheApply) {
    StartWith(true, false);
    Select(IDC_NOTEBOOK_MODE, L"1024 by 768 @ 60 Hz");
    machine().Displays().ScriptChangeResults({DISP_CHANGE_BADMODE});
    AnswerNextMessageBox(IDOK, 1000);
    Arm(1, 1);
    ASSERT_TRUE(Click(panel_, IDC_APPLY));
    PostMessageW(panel_, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    // The box stays up a second.
    Run(1000);

    ASSERT_EQ(MessageBoxesShown().size(), 1u);
    EXPECT_EQ(ResumeDone, 0);
    EXPECT_EQ(Output_Channel, 0u);
    EXPECT_TRUE(Timers(panel_).empty());
    EXPECT_FALSE(IsShown(panel_));
    ExitAndExpectClean(process_);
}

// --- NO, Esc or silence: what comes back ---

// The mode indices the apply changed come back, each of them, and the
// stored modes and the chip follow them.
TEST_F(ApplyFlowTest, NoBringsBackEveryChangedModeRow) {
    SeedStoredMode(L"CRT_Display_Mode_", {800, 600, 1, 60});
    StartWith(true, true);
    ASSERT_EQ(HdmiModeIndex, 9);
    ASSERT_EQ(VgaModeIndex, 7);
    Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
    Select(IDC_VGA_MODE, L"1024 x 768 @ 60 Hz");
    Arm(1, 0);
    PressOk();
    EXPECT_EQ(ChipOutputSize(), std::make_pair(1280, 720));
    Answer(IDCANCEL);

    EXPECT_EQ(HdmiModeIndex, 9);
    EXPECT_EQ(VgaModeIndex, 7);
    EXPECT_EQ(Output_Channel, 3u);
    EXPECT_EQ(ChipOutputSize(), std::make_pair(1920, 1080));
    EXPECT_EQ(Stored(L"HDMI_Display_Mode_"), Hdmi1080);
    EXPECT_EQ(Stored(L"CRT_Display_Mode_"), (StoredMode{800, 600, 1, 60}));
    EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), L"1920 x 1080P @ 60 Hz");
    EXPECT_EQ(ComboSelectedText(Item(IDC_VGA_MODE)), L"800 x 600 @ 60 Hz");
    EXPECT_EQ(ApplyPending, 0);
    EXPECT_EQ(LoadMode, 0);
    EXPECT_TRUE(PollRuns());
    ExitAndExpectClean(process_);
}

// A row whose mode equals what is stored for its kind is still a change
// when another row ran before: the TV ran HDMI row 9, the DVI mode stored
// from an earlier session is the one picked now.
TEST_F(ApplyFlowTest, NoBringsBackARowThatMatchesTheStoredModeOfItsKind) {
    const StoredMode dvi720{1280, 720, 1, 60};
    SeedStoredMode(L"DVI_Display_Mode_", dvi720);
    StartWith(true, false);
    ASSERT_EQ(HdmiModeIndex, 9);
    ASSERT_EQ(Stored(L"DVI_Display_Mode_"), dvi720);
    Select(IDC_HDMI_MODE, L"1280 x 720 @ 60 Hz");
    Arm(1, 0);
    PressOk();
    EXPECT_EQ(ChipOutputSize(), std::make_pair(1280, 720));
    Answer(IDCANCEL);

    EXPECT_EQ(HdmiModeIndex, 9);
    EXPECT_EQ(ChipOutputSize(), std::make_pair(1920, 1080));
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"HDMI On");
    EXPECT_EQ(Stored(L"HDMI_Display_Mode_"), Hdmi1080);
    EXPECT_EQ(Stored(L"DVI_Display_Mode_"), dvi720);
    ExitAndExpectClean(process_);
}

// NO takes the outputs from the stored "Output_Channel", read as the start-up
// reads it (4 bytes of data, whatever their registry type); when that cannot
// be read the outputs just chosen stay.
enum class StoredChannel { Readable, Binary, Missing, Text, Short };

struct ChannelCase {
    const char* name;
    StoredChannel stored;
    uint32_t channel;
    int64_t storedAfter; // -1: still not a 4-byte value, which the settings leave alone
    int hdmiCheck;
    const wchar_t* hdmiText;
    int vgaCheck;
    const wchar_t* vgaText;
    int chipWidth, chipLines;
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class RevertedChannel : public ApplyFlowTest, public ::testing::WithParamInterface<ChannelCase> {};

// Both sinks, HDMI on (3); OK with the notebook and VGA toggles on and the
// HDMI toggle off (5) and another VGA row, answered NO.
TEST_P(RevertedChannel, ComesFromTheStoredValueWhenItReads) {
    const ChannelCase& c = GetParam();
    SeedStoredMode(L"CRT_Display_Mode_", {800, 600, 1, 60});
    StartWith(true, true);
    ASSERT_EQ(StoredUserValue(L"Output_Channel"), 3);
    SetCheck(IDC_NOTEBOOK_TOGGLE, 1);
    SetCheck(IDC_HDMI_TOGGLE, 0);
    SetCheck(IDC_VGA_TOGGLE, 1);
    Select(IDC_VGA_MODE, L"1024 x 768 @ 60 Hz");
    Arm(1, 0);
    PressOk();
    ASSERT_EQ(Output_Channel, 5u);
    EXPECT_EQ(ChipOutputSize(), std::make_pair(1024, 768));

    auto& registry = machine().Registry();
    sim::RegistryValue bad;
    switch (c.stored) {
    case StoredChannel::Readable:
        break;
    case StoredChannel::Binary:
        bad.type = sim::kRegBinary;
        bad.data = {3, 0, 0, 0};
        registry.PutValue(sim::Hive::CurrentUser, test_support::SettingsKeyPath, L"Output_Channel", bad);
        break;
    case StoredChannel::Missing:
        ASSERT_TRUE(
            registry.DeleteValue(sim::Hive::CurrentUser, test_support::SettingsKeyPath, L"Output_Channel"));
        break;
    case StoredChannel::Text:
        bad.type = sim::kRegSz;
        bad.data.assign(2 * sizeof(wchar_t), 0);
        bad.data[0] = '3';
        registry.PutValue(sim::Hive::CurrentUser, test_support::SettingsKeyPath, L"Output_Channel", bad);
        break;
    case StoredChannel::Short:
        bad.type = sim::kRegDword;
        bad.data = {3, 0};
        registry.PutValue(sim::Hive::CurrentUser, test_support::SettingsKeyPath, L"Output_Channel", bad);
        break;
    }
    Answer(IDCANCEL);

    EXPECT_EQ(Output_Channel, c.channel);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), c.storedAfter);
    EXPECT_EQ(VgaModeIndex, 7);
    EXPECT_EQ(HdmiModeIndex, 9);
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), c.hdmiCheck);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), c.hdmiText);
    EXPECT_EQ(CheckState(Item(IDC_VGA_TOGGLE)), c.vgaCheck);
    EXPECT_EQ(Text(Item(IDC_VGA_TOGGLE)), c.vgaText);
    EXPECT_EQ(ChipOutputSize(), std::make_pair(c.chipWidth, c.chipLines));
    EXPECT_EQ(Stored(L"CRT_Display_Mode_"), (StoredMode{800, 600, 1, 60}));
    ExitAndExpectClean(process_);
}

const ChannelCase ChannelCases[] = {
    {"Readable", StoredChannel::Readable, 3, 3, 1, L"HDMI On", 0, L"VGA Off", 1920, 1080},
    {"FourBytesOfAnotherType", StoredChannel::Binary, 3, 3, 1, L"HDMI On", 0, L"VGA Off", 1920, 1080},
    {"Missing", StoredChannel::Missing, 5, 5, 0, L"HDMI Off", 1, L"VGA On", 800, 600},
    {"OfAnotherType", StoredChannel::Text, 5, -1, 0, L"HDMI Off", 1, L"VGA On", 800, 600},
    {"OfAnotherSize", StoredChannel::Short, 5, -1, 0, L"HDMI Off", 1, L"VGA On", 800, 600},
};

INSTANTIATE_TEST_SUITE_P(Table, RevertedChannel, ::testing::ValuesIn(ChannelCases),
                         [](const ::testing::TestParamInfo<ChannelCase>& p) {
                             return std::string(p.param.name);
                         });

// The desktop mode with the question: NO sets the old mode again, and the
// panel's idea of the desktop follows only a change that was kept, so the
// next OK with the list on the running mode changes nothing.
struct DesktopAnswerCase {
    const char* name;
    int button;
    std::vector<std::optional<int32_t>> results;
    std::vector<DisplayCall> calls;
    uint32_t desktopWidth;
    bool revertFails;
};

void PrintTo(const DesktopAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopAnswer : public ApplyFlowTest, public ::testing::WithParamInterface<DesktopAnswerCase> {};

TEST_P(DesktopAnswer, DecidesTheDesktopMode) {
    const DesktopAnswerCase& c = GetParam();
    StartWith(true, false);
    Select(IDC_NOTEBOOK_MODE, L"1024 by 768 @ 60 Hz");
    Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
    machine().Displays().ScriptChangeResults(c.results);
    ClearDisplayCalls();
    Arm(1, 0);
    PressOk();
    EXPECT_EQ(DesktopStored(), std::make_pair(1024u, 768u));
    ClearMessageBoxes();
    Answer(c.button);

    EXPECT_EQ(NewDisplayCalls(), c.calls);
    EXPECT_EQ(DesktopStored(), std::make_pair(c.desktopWidth, 768u));
    EXPECT_TRUE(PollRuns());
    if (c.revertFails) {
        // The run ends there: the desktop keeps the new mode, the chip runs
        // the mode of before again, as the settings and the list hold it,
        // and the apply stays armed.
        ASSERT_EQ(MessageBoxesShown().size(), 1u);
        EXPECT_EQ(MessageBoxesShown()[0].text, DesktopFailure);
        EXPECT_EQ(ChipOutputSize(), std::make_pair(1920, 1080));
        EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), L"1920 x 1080P @ 60 Hz");
        EXPECT_EQ(Stored(L"HDMI_Display_Mode_"), Hdmi1080);
        EXPECT_EQ(ApplyPending, 1);
        EXPECT_EQ(HdmiModeIndex, 9);
        EXPECT_EQ(Output_Channel, 3u);
        EXPECT_EQ(ComboSelectedText(Item(IDC_NOTEBOOK_MODE)), L"1024 by 768 @ 60 Hz");
        ExitAndExpectClean(process_);
        return;
    }
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_EQ(ApplyPending, 0);
    const std::wstring running = std::to_wstring(c.desktopWidth) + L" by 768 @ 60 Hz";
    EXPECT_EQ(ComboSelectedText(Item(IDC_NOTEBOOK_MODE)), running);

    ClearDisplayCalls();
    Arm(1, 1);
    PressOk();
    EXPECT_TRUE(NewDisplayCalls().empty());
    ExitAndExpectClean(process_);
}

const DesktopAnswerCase DesktopAnswerCases[] = {
    {"YesKeepsTheNewMode", IDOK, {}, {Test1024, Set1024}, 1024, false},
    {"NoSetsTheOldModeAgain", IDCANCEL, {}, {Test1024, Set1024, Test1366, Set1366}, 1366, false},
    {"NoWhoseDesktopChangeFails",
     IDCANCEL,
     {std::nullopt, std::nullopt, DISP_CHANGE_BADMODE},
     {Test1024, Set1024, Failed(Test1366, DISP_CHANGE_BADMODE)},
     1024,
     true},
};

INSTANTIATE_TEST_SUITE_P(Table, DesktopAnswer, ::testing::ValuesIn(DesktopAnswerCases),
                         [](const ::testing::TestParamInfo<DesktopAnswerCase>& p) {
                             return std::string(p.param.name);
                         });

// --- A mode index that names no row ---

// The mode indices come back through the lists and the settings; one that
// names no row of its table runs no row, stores no mode of any kind and
// selects nothing in its list.
TEST_F(ApplyFlowTest, AModeIndexOutsideItsTableStoresNoModeAndSelectsNothing) {
    StartWith(true, true);
    struct Case {
        const char* name;
        bool hdmiToggle;
        int hdmiIndex, vgaIndex;
    };
    const Case cases[] = {
        {"HdmiIndexBelowTheTable", true, -1, 11},
        {"HdmiIndexPastTheTable", true, HDMI_MODE_COUNT, 11},
        {"VgaIndexBelowTheTable", false, 5, -1},
        {"VgaIndexPastTheTable", false, 5, VGA_MODE_COUNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredMode hdmi = Stored(L"HDMI_Display_Mode_");
        const StoredMode dvi = Stored(L"DVI_Display_Mode_");
        const StoredMode crt = Stored(L"CRT_Display_Mode_");
        SetCheck(IDC_HDMI_TOGGLE, c.hdmiToggle ? BST_CHECKED : BST_UNCHECKED);
        SetCheck(IDC_VGA_TOGGLE, c.hdmiToggle ? BST_UNCHECKED : BST_CHECKED);
        Select(IDC_HDMI_MODE, nullptr);
        Select(IDC_VGA_MODE, nullptr);
        HdmiModeIndex = c.hdmiIndex;
        VgaModeIndex = c.vgaIndex;
        Arm(1, 1);

        PressOk();

        EXPECT_EQ(Output_Channel, c.hdmiToggle ? 3u : 5u);
        EXPECT_EQ(HdmiModeIndex, c.hdmiIndex);
        EXPECT_EQ(VgaModeIndex, c.vgaIndex);
        EXPECT_EQ(Stored(L"HDMI_Display_Mode_"), hdmi);
        EXPECT_EQ(Stored(L"DVI_Display_Mode_"), dvi);
        EXPECT_EQ(Stored(L"CRT_Display_Mode_"), crt);
        EXPECT_EQ(ComboSelection(Item(c.hdmiToggle ? IDC_HDMI_MODE : IDC_VGA_MODE)), -1);
        EXPECT_TRUE(PollRuns());
    }
    ExitAndExpectClean(process_);
}

} // namespace
