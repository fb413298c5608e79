// The keep-settings question after OK: what it shows second by second, how
// it is answered, how it looks, and what happens when it cannot count.
#include "machine_settings.h"

#include "tests/scenarios/apply_rules_fixture.h"

namespace {

using namespace standin::test;
using test_support::ApplyRulesTest;
using test_support::StoredMode;

// The TV runs "1920 x 1080P @ 60 Hz"; OK is pressed on "1280 x 720P @ 60 Hz".
class CountdownTest : public ApplyRulesTest {
protected:
    void OpenQuestion() {
        ApplyRulesTest::OpenQuestion();
        ASSERT_EQ(ChipOutputSize(), std::make_pair(1280, 720));
    }
    // Moves on to `ms` after the question opened.
    void RunTo(uint32_t ms) {
        ASSERT_GE(ms, elapsed_);
        RunFor(ms - elapsed_);
        elapsed_ = ms;
    }
    std::wstring Shown() const { return Text(Control(question_, IDC_COUNTDOWN)); }
    void ExpectKept(bool kept) {
        EXPECT_EQ(Question(), nullptr);
        EXPECT_EQ(ChipOutputSize(), kept ? std::make_pair(1280, 720) : std::make_pair(1920, 1080));
        EXPECT_EQ(Stored(L"HDMI_Display_Mode_"),
                  kept ? (StoredMode{1280, 720, 1, 60}) : (StoredMode{1920, 1080, 1, 60}));
        for (const auto& t : Timers())
            EXPECT_NE(t.id, (UINT_PTR)IDT_COUNTDOWN);
        EXPECT_TRUE(PollRuns());
        EXPECT_EQ(ApplyPending, 0);
    }

    uint32_t elapsed_ = 0;
};

// One tick a second shows the count and then lowers it: "15" stays for two
// seconds, and the sixteenth tick shows " 0" and answers no.
TEST_F(CountdownTest, ShowsTheSecondsLeftAndAnswersNoAtTheEnd) {
    OpenQuestion();
    const struct {
        uint32_t ms;
        const wchar_t* text;
    } Shows[] = {
        {0, L"15"},    {500, L"15"},  {1500, L"15"},  {2500, L"14"},  {3500, L"13"},  {6500, L"10"},
        {7500, L" 9"}, {9500, L" 7"}, {14500, L" 2"}, {15500, L" 1"}, {15999, L" 1"},
    };
    for (const auto& s : Shows) {
        RunTo(s.ms);
        ASSERT_EQ(Question(), question_) << s.ms;
        EXPECT_EQ(Shown(), s.text) << s.ms;
    }
    RunTo(16500);
    RunUntilIdle();
    ExpectKept(false);
    ExitAndExpectClean(process_);
}

enum class Reply { Yes, No, Escape, Enter };

struct ReplyCase {
    const char* name;
    Reply reply;
    uint32_t atMs;
    const wchar_t* shown; // the count when the user answers
    bool keeps;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class CountdownReply : public CountdownTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CountdownReply, EndsTheQuestionAndItsTimer) {
    const ReplyCase& c = GetParam();
    OpenQuestion();
    RunTo(c.atMs);
    ASSERT_EQ(Question(), question_);
    EXPECT_EQ(Shown(), c.shown);
    switch (c.reply) {
    case Reply::Yes:
        ASSERT_TRUE(Click(question_, IDOK));
        break;
    case Reply::No:
        ASSERT_TRUE(Click(question_, IDCANCEL));
        break;
    case Reply::Escape:
        ASSERT_TRUE(PressEscape(question_));
        break;
    case Reply::Enter:
        ASSERT_TRUE(PressEnter(question_));
        break;
    }
    RunUntilIdle();
    ExpectKept(c.keeps);
    ExitAndExpectClean(process_);
}

const ReplyCase ReplyCases[] = {
    {"YesInTheFirstSecond", Reply::Yes, 900, L"15", true},
    {"YesInTheSecondSecond", Reply::Yes, 1500, L"15", true},
    {"NoAfterFiveTicks", Reply::No, 5500, L"11", false},
    {"EscapeInTheLastSecond", Reply::Escape, 15500, L" 1", false},
    {"YesInTheLastSecond", Reply::Yes, 15500, L" 1", true},
    {"EnterIsYes", Reply::Enter, 3500, L"13", true},
};

INSTANTIATE_TEST_SUITE_P(Table, CountdownReply, ::testing::ValuesIn(ReplyCases),
                         [](const ::testing::TestParamInfo<ReplyCase>& p) {
                             return std::string(p.param.name);
                         });

// The question is a wait: the exit command, the exit hot key and a suspend
// that arrive while it is up are carried out once the apply has ended.
enum class Arrival { ExitCommand, ExitHotKey, Suspend };

struct ArrivalCase {
    const char* name;
    Arrival arrival;
};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
    *os << c.name;
}

class WhileTheQuestionIsUp : public CountdownTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(WhileTheQuestionIsUp, ArrivalsWaitForTheApplyToEnd) {
    const ArrivalCase& c = GetParam();
    OpenQuestion();
    switch (c.arrival) {
    case Arrival::ExitCommand:
        PostCommand(panel_, ID_EXIT_PANEL);
        break;
    case Arrival::ExitHotKey:
        ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F10));
        RunUntilIdle();
        break;
    case Arrival::Suspend:
        PostMessageW(panel_, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        RunUntilIdle();
        break;
    }
    ASSERT_EQ(Question(), question_);
    EXPECT_FALSE(process_->ended);
    EXPECT_EQ(Output_Channel, 3u);
    // The panel itself takes no clicks while its question is up.
    EXPECT_FALSE(Click(panel_, IDC_APPLY));
    RunTo(1500);
    EXPECT_EQ(Shown(), L"15");

    ASSERT_TRUE(Click(question_, IDOK));
    RunUntilIdle();
    // The apply finished first: the kept mode is stored.
    EXPECT_EQ(Stored(L"HDMI_Display_Mode_"), (StoredMode{1280, 720, 1, 60}));
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 3);
    if (c.arrival == Arrival::Suspend) {
        EXPECT_FALSE(process_->ended);
        EXPECT_EQ(Output_Channel, 0u);
        EXPECT_TRUE(Timers(panel_).empty());
        EXPECT_FALSE(IsShown(panel_));
        ExitAndExpectClean(process_);
    } else {
        EXPECT_TRUE(process_->ended);
        ExpectNothingLeftOpen();
    }
}

const ArrivalCase ArrivalCases[] = {
    {"ExitCommand", Arrival::ExitCommand},
    {"ExitHotKey", Arrival::ExitHotKey},
    {"Suspend", Arrival::Suspend},
};

INSTANTIATE_TEST_SUITE_P(Table, WhileTheQuestionIsUp, ::testing::ValuesIn(ArrivalCases),
                         [](const ::testing::TestParamInfo<ArrivalCase>& p) {
                             return std::string(p.param.name);
                         });

// Only the count is large, bold and red; the question has no close box.
TEST_F(CountdownTest, OnlyTheCountIsLargeBoldAndRed) {
    OpenQuestion();
    EXPECT_EQ(GetWindowLongW(question_, GWL_STYLE) & WS_SYSMENU, 0);
    EXPECT_FALSE(PressCloseBox(question_));
    EXPECT_EQ(Text(Control(question_, IDOK)), L"YES");
    EXPECT_EQ(Text(Control(question_, IDCANCEL)), L"NO");

    std::vector<std::wstring> texts;
    int counts = 0;
    for (HWND child = GetWindow(question_, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR className[32] = {};
        GetClassNameW(child, className, 32);
        if (std::wstring(className) != L"Static")
            continue;
        LOGFONTW font = {};
        const bool hasFont = WindowFont(child, &font);
        const bool large = hasFont && font.lfHeight == 30 && font.lfWeight == 700;
        const bool red = ControlTextColor(child) == RGB(255, 0, 0);
        if (GetDlgCtrlID(child) == IDC_COUNTDOWN) {
            ++counts;
            EXPECT_TRUE(large);
            EXPECT_TRUE(red);
        } else {
            texts.push_back(Text(child));
            EXPECT_FALSE(large) << Text(child);
            EXPECT_FALSE(red) << Text(child);
        }
    }
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(texts, (std::vector<std::wstring>{
                         L"", L"Display settings has been changed. Would you like to keep the settings?",
                         L"second(s) remain."}));
    ASSERT_TRUE(Click(question_, IDOK));
    RunUntilIdle();
    ExitAndExpectClean(process_);
}

// Without its timer the question cannot count: it says so and answers no.
TEST_F(CountdownTest, ATimerThatCannotBeCreatedAnswersNo) {
    StartWith(true, false);
    Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
    Arm(1, 0);
    ClearMessageBoxes();
    FailNextSetTimer(1);
    PressOk();

    const auto boxes = MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Timer cannot be created!");
    EXPECT_EQ(boxes[0].caption, L"Warning");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, (UINT)MB_ICONEXCLAMATION);
    ExpectKept(false);
    ExitAndExpectClean(process_);
}

// A question that cannot be created at all is no answer to keep anything:
// the apply reverts as on NO.
TEST_F(CountdownTest, AQuestionThatCannotBeCreatedRevertsAsNo) {
    StartWith(true, false);
    Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
    Arm(1, 0);
    FailNextDialogCreation(IDD_KEEP_SETTINGS_DIALOG);
    PressOk();

    EXPECT_EQ(HdmiModeIndex, 9);
    EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), L"1920 x 1080P @ 60 Hz");
    ExpectKept(false);
    ExitAndExpectClean(process_);
}

} // namespace
