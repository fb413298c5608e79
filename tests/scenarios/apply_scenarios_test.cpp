// Another mode picked and OK pressed: the keep-settings countdown keeps it
// on YES and brings the previous mode back on NO or after sixteen silent
// seconds, on the chip and in the stored settings.
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::ScenarioTest;

// Reads the leading "W x H" of a list label, stopping at the first non-digit: "1280 x 720P @ 60
// Hz" gives {1280, 720}. A label without that shape leaves the unmatched fields at 0.
std::pair<int, int> LabelSize(const std::wstring& label) {
    int w = 0, h = 0;
    std::swscanf(label.c_str(), L"%d x %d", &w, &h);
    return {w, h};
}

// Silence means no reply at all: the countdown is waited out.
enum class Answer { Yes, No, Escape, Silence };

// keeps is true when the answer should leave the newly picked mode running and stored. Otherwise
// the mode selected before the apply is expected back.
struct ApplyCase {
    const char* name;
    Answer answer;
    bool keeps;
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyScenario : public ScenarioTest, public ::testing::WithParamInterface<ApplyCase> {
protected:
    HWND Question() const { return FindTopLevel(L"#32770", L"DE6718 Display Settings"); }
};

TEST_P(ApplyScenario, KeepsOrRestoresTheMode) {
    const ApplyCase& c = GetParam();
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    ASSERT_NE(panel_, nullptr);
    PostCommand(panel_, ID_SHOW_PANEL);
    ASSERT_TRUE(IsShown(panel_));

    const HWND list = Item(IDC_HDMI_MODE);
    const std::wstring before = ComboSelectedText(list);
    // Before anything changes, the chip's output lines and the stored width must match the
    // starting selection, so the later checks compare against a known baseline.
    ASSERT_EQ(ChipOutputLines(), LabelSize(before).second) << before;
    const int64_t storedWidth = StoredUserValue(L"HDMI_Display_Mode_WIDTH");
    ASSERT_EQ(storedWidth, LabelSize(before).first);
    std::wstring other;
    // Takes the first progressive entry ("P @") whose size differs from the running one. That
    // makes a keep and a revert tell apart by size alone.
    for (const auto& item : ComboItems(list))
        if (item.find(L"P @") != std::wstring::npos && LabelSize(item) != LabelSize(before)) {
            other = item;
            break;
        }
    ASSERT_FALSE(other.empty());

    // Picking through the list, unlike the fixture's quiet Select, notifies the dialog, which is
    // expected to push the apply button.
    ASSERT_TRUE(PickComboText(list, other));
    RunUntilIdle();
    EXPECT_TRUE(IsPushed(Item(IDC_APPLY)));
    ASSERT_TRUE(Click(panel_, IDC_APPLY));
    RunUntilIdle();

    // The chip runs the new mode while the question is up.
    const HWND question = Question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(ChipOutputLines(), LabelSize(other).second);
    EXPECT_EQ(Text(Control(question, IDC_COUNTDOWN)), L"15");
    EXPECT_EQ(ControlTextColor(Control(question, IDC_COUNTDOWN)), RGB(255, 0, 0));
    // While the question is up the panel has no timers, so the poll is paused until the answer.
    EXPECT_TRUE(Timers(panel_).empty());

    switch (c.answer) {
    case Answer::Yes:
        ASSERT_TRUE(Click(question, IDOK));
        break;
    case Answer::No:
        ASSERT_TRUE(Click(question, IDCANCEL));
        break;
    case Answer::Escape:
        ASSERT_TRUE(PressEscape(question));
        break;
    // After 15 silent seconds the question is still up showing " 1". The further second ends it as
    // an answer of no.
    case Answer::Silence:
        RunFor(15000);
        ASSERT_EQ(Question(), question);
        EXPECT_EQ(Text(Control(question, IDC_COUNTDOWN)), L" 1");
        RunFor(1000);
        break;
    }
    RunUntilIdle();

    EXPECT_EQ(Question(), nullptr);
    // Stored width and height are checked against the same label's size as the chip's line count.
    const std::wstring expected = c.keeps ? other : before;
    EXPECT_EQ(ChipOutputLines(), LabelSize(expected).second);
    EXPECT_EQ(StoredUserValue(L"HDMI_Display_Mode_WIDTH"), LabelSize(expected).first);
    EXPECT_EQ(StoredUserValue(L"HDMI_Display_Mode_HEIGHT"), LabelSize(expected).second);
    // Only the mode changes; the output channel and the toggle caption stay as before.
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 3);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"HDMI On");
    // The poll runs again.
    ASSERT_EQ(Timers(panel_).size(), 1u);
    EXPECT_EQ(Timers(panel_)[0].id, (UINT_PTR)IDT_POLL);

    ExitAndExpectClean(process_);
}

INSTANTIATE_TEST_SUITE_P(Answers, ApplyScenario,
                         ::testing::Values(ApplyCase{"Yes", Answer::Yes, true}, ApplyCase{"No", Answer::No, false},
                                           ApplyCase{"Escape", Answer::Escape, false},
                                           ApplyCase{"Silence", Answer::Silence, false}),
                         [](const ::testing::TestParamInfo<ApplyCase>& p) { return std::string(p.param.name); });

} // namespace

namespace {

// A mode whose output width has the default low byte (1920: 0x80) after one
// that had another (1280: 0x00): the chip must run the full width.
TEST_F(ScenarioTest, ChipRunsTheFullWidthOfTheTvsMode) {
    // At start, without any apply, the chip's full output size must equal the size in the selected
    // label.
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    const std::wstring chosen = ComboSelectedText(Item(IDC_HDMI_MODE));
    EXPECT_EQ(ChipOutputSize(), LabelSize(chosen)) << chosen;
    ExitAndExpectClean(process_);
}

} // namespace
