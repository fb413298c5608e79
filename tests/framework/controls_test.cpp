// Controls as the user and the program see them: check boxes, combo boxes
// and sliders, and which of their changes notify the dialog.
#include "test_program.h"

#include "platform/user/test_driver.h"

#include <algorithm>

using namespace standin::test;

namespace {

// Start runs the lambda as the program: it shows a modal CTestDialog whose onInit hands the
// dialog's address to the fixture, and DoModal keeps that object alive while the test drives it.
class ControlsTest : public FrameworkTest {
protected:
    void SetUp() override {
        Start([this] {
            CTestDialog dlg;
            dlg.onInit = [this](CTestDialog& d) { dialog = &d; };
            dlg.DoModal();
            return FALSE;
        });
        hwnd = Dialog();
        ASSERT_NE(hwnd, nullptr);
        // Clearing the log after start-up limits each test's expectations to the traffic that test
        // causes.
        TestProgram::log.clear();
    }

    // Runs `action` on the program's thread (as a handler of the program).
    void InProgram(std::function<void(CTestDialog&)> action) {
        // The action runs as the push button's handler, so it runs on the program's thread;
        // RunUntilIdle waits for it, and the "push" entries the click logs are dropped so only the
        // action's effects stay. The handler stays installed afterwards.
        dialog->onPush = [action](CTestDialog& d) { action(d); };
        ASSERT_TRUE(Click(hwnd, IDC_PUSH));
        RunUntilIdle();
        TestProgram::log.erase(std::remove(TestProgram::log.begin(), TestProgram::log.end(), "push"),
                               TestProgram::log.end());
    }

    // Null until the dialog's onInit runs during Start.
    CTestDialog* dialog = nullptr;
    HWND hwnd = NULL;
};

} // namespace

// initial and afterClick are check states: 0 unchecked, 1 checked, 2 indeterminate.
struct ClickCase {
    const char* name;
    int control;
    int initial;
    int afterClick;
    bool notifies;
};

class CheckBoxClicks : public ControlsTest, public ::testing::WithParamInterface<ClickCase> {};

// The check is read two ways, through the helper and through BM_GETCHECK, and only the auto check
// box has its notification checked, logged as "auto check" with the new state.
TEST_P(CheckBoxClicks, AUserClickChangesTheCheckAsTheStyleSaysThenNotifies) {
    const ClickCase& c = GetParam();
    HWND button = Control(hwnd, c.control);
    SendMessageW(button, BM_SETCHECK, static_cast<WPARAM>(c.initial), 0);
    EXPECT_EQ(CheckState(button), c.initial);
    ASSERT_TRUE(Click(button));
    RunUntilIdle();
    EXPECT_EQ(CheckState(button), c.afterClick);
    EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), c.afterClick);
    if (c.control == IDC_AUTO_CHECK) {
        EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"auto check " + std::to_string(c.afterClick)}));
    }
}

// An auto check box goes to 1 only from 0, so indeterminate 2 also clears to 0; a plain check box
// keeps its state; a three-state one steps 1 to 2 to 0. Each name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(Table, CheckBoxClicks,
                         ::testing::Values(ClickCase{"AutoOff", IDC_AUTO_CHECK, 0, 1, true},
                                           ClickCase{"AutoOn", IDC_AUTO_CHECK, 1, 0, true},
                                           ClickCase{"AutoIndeterminate", IDC_AUTO_CHECK, 2, 0, true},
                                           ClickCase{"PlainStays", IDC_PLAIN_CHECK, 1, 1, true},
                                           ClickCase{"ThreeStateOnToIndeterminate", IDC_THREE_STATE, 1, 2, true},
                                           ClickCase{"ThreeStateIndeterminateToOff", IDC_THREE_STATE, 2, 0, true}),
                         [](const ::testing::TestParamInfo<ClickCase>& p) { return std::string(p.param.name); });

// Program-side changes log nothing, and BM_GETSTATE reports both bits at once: BST_CHECKED |
// BST_PUSHED = 0x1 | 0x4 = 0x5.
TEST_F(ControlsTest, SettingTheCheckSendsNothing) {
    InProgram([](CTestDialog& d) {
        d.m_autoCheck.SetCheck(BST_CHECKED);
        d.m_autoCheck.SetState(TRUE);
    });
    HWND button = Control(hwnd, IDC_AUTO_CHECK);
    EXPECT_EQ(CheckState(button), BST_CHECKED);
    EXPECT_TRUE(IsPushed(button));
    EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0), BST_CHECKED | BST_PUSHED);
    EXPECT_TRUE(TestProgram::log.empty());
}

// A click presses and releases the button: a highlight the program set
// is gone by the time the handler runs, and what the handler sets stays.
TEST_F(ControlsTest, AClickReleasesAHighlightedButtonBeforeItsHandlerRuns) {
    HWND push = Control(hwnd, IDC_PUSH);
    HWND check = Control(hwnd, IDC_AUTO_CHECK);
    // pushedInHandler is only checked for the push button, whose click runs onPush; for both
    // buttons the click must leave them released.
    for (HWND button : {push, check}) {
        SendMessageW(button, BM_SETSTATE, TRUE, 0);
        ASSERT_TRUE(IsPushed(button));
        bool pushedInHandler = true;
        dialog->onPush = [&](CTestDialog&) { pushedInHandler = IsPushed(push); };
        ASSERT_TRUE(Click(button));
        RunUntilIdle();
        EXPECT_FALSE(IsPushed(button));
        if (button == push) {
            EXPECT_FALSE(pushedInHandler);
        }
    }

    HWND other = Control(hwnd, IDC_AUTO_CHECK);
    // A highlight set inside the handler comes after the click's release, so it stays.
    dialog->onPush = [other](CTestDialog&) { SendMessageW(other, BM_SETSTATE, TRUE, 0); };
    SendMessageW(push, BM_SETSTATE, TRUE, 0);
    ASSERT_TRUE(Click(push));
    RunUntilIdle();
    EXPECT_FALSE(IsPushed(push));
    EXPECT_TRUE(IsPushed(other));
}

// Clicking c after a unchecks a, and b, never clicked, stays 0.
TEST_F(ControlsTest, ARadioClickChecksItAndClearsItsGroup) {
    HWND a = Control(hwnd, IDC_RADIO_A), b = Control(hwnd, IDC_RADIO_B), c = Control(hwnd, IDC_RADIO_C);
    ASSERT_TRUE(Click(a));
    RunUntilIdle();
    ASSERT_TRUE(Click(c));
    RunUntilIdle();
    EXPECT_EQ(CheckState(a), 0);
    EXPECT_EQ(CheckState(b), 0);
    EXPECT_EQ(CheckState(c), 1);
}

TEST_F(ControlsTest, TheUserCannotClickHiddenOrDisabledButtons) {
    // Click reports false when the user could not reach the control.
    EXPECT_FALSE(Click(hwnd, IDC_HIDDEN_BUTTON));
    EXPECT_FALSE(Click(hwnd, IDC_DISABLED_BUTTON));
    // Nor a button whose dialog is hidden.
    ShowWindow(hwnd, SW_HIDE);
    EXPECT_FALSE(Click(hwnd, IDC_PUSH));
}

TEST_F(ControlsTest, ASortedComboKeepsOneOrdinalOrderWhateverTheOrderOfAdding) {
    const std::vector<std::wstring> labels = {L"800 x 600 @ 60 Hz", L"1280 x 720P @ 60 Hz", L"1024 x 768 @ 60 Hz",
                                              L"1280 x 720 @ 60 Hz", L"640 x 480 @ 60 Hz", L"1920 x 1080I @ 60 Hz",
                                              L"1920 x 1080P @ 50 Hz"};
    // The order compares character codes: '1' < '6' < '8' puts 640 and 800 last, and a space
    // (0x20) before 'P' (0x50) puts "1280 x 720 @" ahead of "1280 x 720P".
    const std::vector<std::wstring> sorted = {L"1024 x 768 @ 60 Hz", L"1280 x 720 @ 60 Hz", L"1280 x 720P @ 60 Hz",
                                              L"1920 x 1080I @ 60 Hz", L"1920 x 1080P @ 50 Hz", L"640 x 480 @ 60 Hz",
                                              L"800 x 600 @ 60 Hz"};
    // The labels go in forward and then reversed, and each pass empties the combo first, so both
    // passes must give the same list.
    for (auto order : {labels, std::vector<std::wstring>(labels.rbegin(), labels.rend())}) {
        InProgram([&](CTestDialog& d) {
            d.m_sortedCombo.ResetContent();
            for (auto& label : order)
                d.m_sortedCombo.AddString(label.c_str());
        });
        EXPECT_EQ(ComboItems(Control(hwnd, IDC_SORTED_COMBO)), sorted);
    }
}

TEST_F(ControlsTest, AnUnsortedComboKeepsTheOrderOfAdding) {
    InProgram([](CTestDialog& d) {
        CComboBox* combo = static_cast<CComboBox*>(d.GetDlgItem(IDC_UNSORTED_COMBO));
        combo->AddString(L"b");
        combo->AddString(L"a");
        // InsertString puts c at index 0 even though it was added last, since an unsorted combo
        // does not reorder.
        combo->InsertString(0, L"c");
    });
    EXPECT_EQ(ComboItems(Control(hwnd, IDC_UNSORTED_COMBO)), (std::vector<std::wstring>{L"c", L"b", L"a"}));
}

TEST_F(ControlsTest, OnlyAUsersChoiceNotifiesASelectionChange) {
    int selected = 0, badIndex = 0, text = 0;
    InProgram([&](CTestDialog& d) {
        d.m_sortedCombo.AddString(L"b");
        d.m_sortedCombo.AddString(L"a");
        d.m_sortedCombo.AddString(L"c");
        // With b, a, c sorted to a, b, c: SetCurSel(1) returns 1, index 3 is past the end and
        // gives CB_ERR, and SelectString matches "C" to "c" at index 2 regardless of case.
        selected = d.m_sortedCombo.SetCurSel(1);
        badIndex = d.m_sortedCombo.SetCurSel(3);
        text = d.m_sortedCombo.SelectString(-1, L"C");
    });
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(badIndex, CB_ERR);
    EXPECT_EQ(text, 2);
    EXPECT_TRUE(TestProgram::log.empty());
    HWND combo = Control(hwnd, IDC_SORTED_COMBO);
    // Only this user pick logs, with index 0 for "a".
    ASSERT_TRUE(PickComboText(combo, L"a"));
    RunUntilIdle();
    EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"pick 0"}));
    EXPECT_EQ(ComboSelectedText(combo), L"a");
}

TEST_F(ControlsTest, ComboTextsAndSearchesFollowTheRules) {
    int exact = 0, missing = 0, length = 0, lenBad = 0;
    CString second;
    InProgram([&](CTestDialog& d) {
        d.m_sortedCombo.AddString(L"Alpha");
        d.m_sortedCombo.AddString(L"beta");
        // The exact search ignores case, so "BETA" finds "beta" at 1, but a prefix such as "bet"
        // does not count; length 4 is the characters of "beta" and index 5 is out of range.
        exact = d.m_sortedCombo.FindStringExact(-1, L"BETA");
        missing = d.m_sortedCombo.FindStringExact(-1, L"bet");
        length = d.m_sortedCombo.GetLBTextLen(1);
        lenBad = d.m_sortedCombo.GetLBTextLen(5);
        d.m_sortedCombo.GetLBText(1, second);
    });
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(missing, CB_ERR);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(lenBad, CB_ERR);
    EXPECT_EQ(second, L"beta");
}

TEST_F(ControlsTest, MovingTheSliderScrollsThenReleasesItsCapture) {
    InProgram([](CTestDialog& d) {
        d.m_slider.SetRange(0, 20);
        d.m_slider.SetTicFreq(1);
        d.m_slider.SetPos(30);
    });
    HWND slider = Control(hwnd, IDC_SLIDER);
    EXPECT_EQ(SliderPosition(slider), 20); // set positions are clamped to the range
    EXPECT_TRUE(TestProgram::log.empty());
    ASSERT_TRUE(MoveSlider(slider, 7));
    RunUntilIdle();
    EXPECT_EQ(SliderPosition(slider), 7);
    // One drag logs three scroll notifications, whose first numbers equal TB_THUMBTRACK (5),
    // TB_THUMBPOSITION (4) and TB_ENDTRACK (8), then the capture release at position 7.
    EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"hscroll 5 7", "hscroll 4 7", "hscroll 8 0", "released 7"}));
}
