// Alt+F1 while the keep-settings question is up: the import runs nested in
// the question's wait and leaves the poll to the outermost handler; while it
// waits there, a second Alt+F1 is refused as at the top.
#include "platform/framework/test_driver.h"
#include "tests/scenarios/apply_rules_fixture.h"

namespace {

using namespace standin::test;

class ImportDuringQuestionTest : public test_support::ApplyRulesTest {
protected:
    // Starts beside an HDMI TV, applies another mode and leaves the question
    // up, with a register map on the disk and the import's file dialog
    // answered with it after `openForMs`.
    void AskAndPrepareImport(unsigned openForMs) {
        OpenQuestion();
        ASSERT_FALSE(PollRuns());
        machine().Files().WriteText(L"C:\\maps\\one.txt", "x03x02;\r\nx40x2F;\r\n");
        standin::framework::AnswerNextFileDialog(IDOK, L"C:\\maps\\one.txt", openForMs);
    }
};

TEST_F(ImportDuringQuestionTest, TheImportRunsButOnlyTheQuestionsHandlerRestartsThePoll) {
    AskAndPrepareImport(0);
    if (HasFatalFailure())
        return;
    const HWND question = question_;
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
    RunFor(300);
    EXPECT_EQ(chip().Peek(2, 0x40), 0x2F);
    EXPECT_EQ(Question(), question);
    EXPECT_FALSE(PollRuns());

    ASSERT_TRUE(Click(question, IDOK));
    RunUntilIdle();
    EXPECT_EQ(Question(), nullptr);
    EXPECT_TRUE(PollRuns());
    ExitAndExpectClean(process_);
}

TEST_F(ImportDuringQuestionTest, ASecondImportIsRefusedWhileTheNestedImportWaits) {
    const size_t dialogsBefore = standin::framework::FileDialogsShown().size();
    AskAndPrepareImport(3000);
    if (HasFatalFailure())
        return;
    const HWND question = question_;
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
    RunFor(1000);
    // Were the second import taken, its file dialog would take this answer.
    standin::framework::AnswerNextFileDialog(IDCANCEL);
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
    RunFor(2500);

    EXPECT_EQ(standin::framework::FileDialogsShown().size() - dialogsBefore, 1u);
    EXPECT_EQ(standin::framework::PendingFileDialogAnswers(), 1u);
    EXPECT_EQ(chip().Peek(2, 0x40), 0x2F);
    EXPECT_EQ(Question(), question);
    EXPECT_FALSE(PollRuns());

    ASSERT_TRUE(Click(question, IDOK));
    RunUntilIdle();
    EXPECT_TRUE(PollRuns());
    // The kept answer is taken by the next import, a new command.
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
    RunUntilIdle();
    EXPECT_EQ(standin::framework::FileDialogsShown().size() - dialogsBefore, 2u);
    EXPECT_EQ(standin::framework::PendingFileDialogAnswers(), 0u);
    ExitAndExpectClean(process_);
}

} // namespace
