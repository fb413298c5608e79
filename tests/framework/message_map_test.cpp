// Message maps: entries of every kind reach their handlers, a derived map
// chains to its base, and what no map takes gets the default processing.
#include "test_program.h"

#include "platform/user/test_driver.h"

using namespace standin::test;

namespace {

// Derives from the test dialog and takes over one command; the rest must
// still reach the base class's map.
class CDerivedDialog : public CTestDialog {
protected:
    afx_msg void OnPushOverride() { Log("derived push"); }
    afx_msg void OnSysCommand(UINT id, LPARAM l) {
        Log("syscommand " + std::to_string(id));
        CTestDialog::OnSysCommand(id, l);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedDialog, CTestDialog)
ON_BN_CLICKED(IDC_PUSH, OnPushOverride)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

} // namespace

TEST_F(FrameworkTest, EntriesOfEveryKindReachTheirHandlers) {
    Start([&] {
        CTestDialog dlg;
        dlg.DoModal();
        return FALSE;
    });
    HWND dlg = Dialog();
    TestProgram::log.clear();
    EXPECT_EQ(SendMessageW(dlg, WM_APP + 5, 9, 0), 42);
    EXPECT_EQ(SendMessageW(dlg, CTestDialog::s_registered, 4, 0), 7);
    PostMessageW(dlg, WM_TIMER, 12, 0);
    RunUntilIdle();
    EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"user 9", "registered 4", "timer 12"}));
}

TEST_F(FrameworkTest, ADerivedMapChainsToItsBase) {
    Start([&] {
        CDerivedDialog dlg;
        dlg.DoModal();
        return FALSE;
    });
    HWND dlg = Dialog();
    TestProgram::log.clear();
    ASSERT_TRUE(Click(dlg, IDC_PUSH));
    ASSERT_TRUE(Click(dlg, IDC_AUTO_CHECK));
    EXPECT_EQ(SendMessageW(dlg, WM_APP + 5, 1, 0), 42);
    RunUntilIdle();
    EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"user 1", "derived push", "auto check 1"}));
    // The base dialog's map still ends the dialog on Cancel.
    ASSERT_TRUE(Click(dlg, IDCANCEL));
    RunUntilIdle();
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(FrameworkTest, TheCloseBoxReachesOnCancelThroughTheDefaultProcessing) {
    INT_PTR result = 0;
    Start([&] {
        CDerivedDialog dlg;
        result = dlg.DoModal();
        return FALSE;
    });
    HWND dlg = Dialog();
    TestProgram::log.clear();
    ASSERT_TRUE(PressCloseBox(dlg));
    RunUntilIdle();
    EXPECT_EQ(TestProgram::log.front(), "syscommand " + std::to_string(SC_CLOSE));
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(FrameworkTest, EscapeIsCancel) {
    INT_PTR result = 0;
    Start([&] {
        CTestDialog dlg;
        result = dlg.DoModal();
        return FALSE;
    });
    ASSERT_TRUE(PressEscape(Dialog()));
    RunUntilIdle();
    EXPECT_EQ(result, IDCANCEL);
}
