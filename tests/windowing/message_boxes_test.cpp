// Message boxes: what the program showed, the scripted answers, the default
// button, and the messages a box dispatches while it is up.
#include "windowing_fixture.h"

using namespace standin::test;

TEST_F(WindowingTest, AMessageBoxRecordsWhatItShowedAndReturnsTheAnswer) {
    HWND owner = MakeWindow();
    // Only the next box is scripted: the second box has no answer, so its one OK button is
    // pressed.
    AnswerNextMessageBox(IDNO);
    EXPECT_EQ(MessageBoxW(owner, L"Keep?", L"Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBoxW(NULL, L"Plain", NULL, MB_OK), IDOK);
    auto shown = MessageBoxesShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].owner, owner);
    EXPECT_EQ(shown[0].text, L"Keep?");
    EXPECT_EQ(shown[0].caption, L"Question");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(shown[0].result, IDNO);
    // A NULL caption is recorded as "Error", the caption Windows shows in its place.
    EXPECT_EQ(shown[1].caption, L"Error");
    // The owner is disabled only while the box is up.
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// A box style and the button expected when no answer is scripted.
struct DefaultButton {
    UINT type;
    int answer;
};

class MessageBoxDefaults : public WindowingTest, public ::testing::WithParamInterface<DefaultButton> {};

TEST_P(MessageBoxDefaults, WithoutAnAnswerTheDefaultButtonIsPressed) {
    EXPECT_EQ(MessageBoxW(NULL, L"text", L"caption", GetParam().type), GetParam().answer);
}

// MB_DEFBUTTONn presses the n-th button of the style; without it the first button is pressed, e.g.
// MB_RETRYCANCEL gives IDRETRY and MB_YESNOCANCEL | MB_DEFBUTTON3 gives IDCANCEL.
INSTANTIATE_TEST_SUITE_P(Table, MessageBoxDefaults,
                         ::testing::Values(DefaultButton{MB_OK, IDOK}, DefaultButton{MB_OKCANCEL, IDOK},
                                           DefaultButton{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                                           DefaultButton{MB_YESNO, IDYES},
                                           DefaultButton{MB_YESNO | MB_DEFBUTTON2, IDNO},
                                           DefaultButton{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                                           DefaultButton{MB_RETRYCANCEL, IDRETRY},
                                           DefaultButton{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE}));

TEST_F(WindowingTest, AnOpenMessageBoxDispatchesTheThreadsMessages) {
    HWND hwnd = MakeWindow();
    SetTimer(hwnd, 3, 1000, NULL);
    PostMessageW(hwnd, WM_USER + 9, 0, 0);
    const uint64_t start = Now();
    // The box stays up for 2500 ms of simulated time before it is answered; Now counts
    // microseconds, so the difference is 2500000.
    AnswerNextMessageBox(IDOK, 2500);
    EXPECT_EQ(MessageBoxW(hwnd, L"Wait", L"Caption", MB_OK), IDOK);
    EXPECT_EQ(Now() - start, 2500000u);
    std::vector<UINT> seen;
    for (auto& r : received)
        seen.push_back(r.message);
    // The posted message is dispatched first; the 1000 ms timer then fires at 1000 and 2000 ms
    // within the 2500 ms, which gives two WM_TIMER and not three.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 9, WM_TIMER, WM_TIMER}));
}
