// Alt+F1 while the keep-settings question is up: the import runs nested in
// the question's wait and leaves the poll to the outermost handler.
#include "platform/framework/test_driver.h"
#include "tests/scenarios/apply_rules_fixture.h"

namespace {

using namespace standin::test;

class ImportDuringQuestionTest : public test_support::ApplyRulesTest {};

TEST_F(ImportDuringQuestionTest, TheImportRunsButOnlyTheQuestionsHandlerRestartsThePoll) {
    StartWith(true, false);
    Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
    Arm(1, 0);
    PressOk();
    const HWND question = Question();
    ASSERT_NE(question, nullptr);
    ASSERT_FALSE(PollRuns());

    machine().Files().WriteText(L"C:\\maps\\one.txt", "x03x02;\r\nx40x2F;\r\n");
    standin::framework::AnswerNextFileDialog(IDOK, L"C:\\maps\\one.txt");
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

} // namespace
