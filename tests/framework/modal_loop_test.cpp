// The modal loop: creation order, EndDialog during initialisation, other
// windows' messages, nested dialogs, and processes side by side.
#include "test_program.h"

#include "platform/user/test_driver.h"

using namespace standin::test;

// Start returns once the process waits, so by then the dialog is in its modal loop with only
// "create" and "initdialog" logged.
TEST_F(FrameworkTest, CreateComesBeforeInitDialogAndTheLoopRunsUntilEndDialog) {
    INT_PTR result = 0;
    auto* process = Start([&] {
        CTestDialog dlg;
        result = dlg.DoModal();
        return FALSE;
    });
    HWND dlg = Dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"create", "initdialog"}));
    EXPECT_TRUE(IsShown(dlg)); // shown when the queue first ran dry
    ASSERT_TRUE(Click(dlg, IDOK));
    // OK ends the loop: DoModal returns IDOK, main returns FALSE, and the process ends with exit
    // code 0.
    RunUntilIdle();
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(process->ended);
    EXPECT_EQ(process->exitCode, 0u);
    EXPECT_EQ(TestProgram::log.back(), "destroy");
}

TEST_F(FrameworkTest, EndDialogInsideOnInitDialogSkipsTheLoop) {
    INT_PTR result = 0;
    auto* process = Start([&] {
        CTestDialog dlg;
        // EndDialog from OnInitDialog keeps DoModal out of its loop; the window is destroyed
        // before DoModal returns, so "destroy" comes before "returned".
        dlg.onInit = [](CTestDialog& d) { d.EndDialog(IDCANCEL); };
        result = dlg.DoModal();
        Log("returned");
        return FALSE;
    });
    EXPECT_TRUE(process->ended);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"create", "initdialog", "destroy", "returned"}));
}

TEST_F(FrameworkTest, AMissingTemplateMakesDoModalReturnMinusOne) {
    INT_PTR result = 0;
    Start([&] {
        // No dialog template is registered under 999, so DoModal returns -1.
        CTestDialog dlg(999);
        result = dlg.DoModal();
        return FALSE;
    });
    EXPECT_EQ(result, -1);
}

// A nested modal dialog keeps dispatching the messages of the thread's
// other windows: the outer dialog's timer keeps ticking.
TEST_F(FrameworkTest, TheNestedModalLoopDispatchesTheOtherWindowsMessages) {
    INT_PTR inner = 0;
    Start([&] {
        CTestDialog dlg;
        // Timer 7 fires every 1000 ms on the outer dialog.
        dlg.onInit = [](CTestDialog& d) { d.SetTimer(7, 1000, NULL); };
        dlg.onPush = [&](CTestDialog&) {
            CTestDialog child(IDD_CHILD_DIALOG);
            inner = child.DoModal();
        };
        // With m_pMainWnd set, the child, built with no parent, is expected to get the outer
        // dialog as its owner.
        AfxGetApp()->m_pMainWnd = &dlg;
        dlg.DoModal();
        return FALSE;
    });
    HWND dlg = Dialog();
    ASSERT_TRUE(Click(dlg, IDC_PUSH));
    RunUntilIdle();
    HWND child = Dialog(L"Child Dialog");
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(IsShown(child));
    EXPECT_EQ(GetParent(child), dlg);
    // The outer dialog is its owner and disabled while it is up.
    EXPECT_FALSE(IsEnabled(dlg));
    // Click fails on the outer dialog while it is disabled.
    EXPECT_FALSE(Click(dlg, IDC_PUSH));
    TestProgram::log.clear();
    // Three periods of 1000 ms give three ticks, which the child's loop dispatches.
    RunFor(3000);
    EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"timer 7", "timer 7", "timer 7"}));
    ASSERT_TRUE(Click(child, IDCANCEL));
    RunUntilIdle();
    EXPECT_EQ(inner, IDCANCEL);
    EXPECT_TRUE(IsEnabled(dlg));
    EXPECT_EQ(Dialog(L"Child Dialog"), nullptr);
}

TEST_F(FrameworkTest, AProgramThatHidesItsDialogInInitDialogStaysHidden) {
    Start([&] {
        CTestDialog dlg;
        // Hiding the dialog here keeps the loop from showing it when the queue first runs dry.
        dlg.onInit = [](CTestDialog& d) { d.ShowWindow(SW_HIDE); };
        dlg.DoModal();
        return FALSE;
    });
    HWND dlg = Dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(IsShown(dlg));
}

TEST_F(FrameworkTest, TheMainWindowBelongsToItsProcess) {
    CWnd* seen[2] = {nullptr, nullptr};
    int started = 0;
    // Both processes run this lambda; `started` gives each process its own slot in `seen`, which
    // the push hook captures by value as `me`.
    auto main = [&] {
        const int me = started++;
        CTestDialog dlg;
        dlg.onPush = [&, me](CTestDialog&) { seen[me] = AfxGetMainWnd(); };
        AfxGetApp()->m_pMainWnd = &dlg;
        dlg.DoModal();
        return FALSE;
    };
    TestProgram::main = main;
    auto* first = standin::StartProcess(L"C:\\Test\\Test.exe");
    auto* second = standin::StartProcess(L"C:\\Test\\Test.exe");
    RunUntilIdle();
    auto firstWindows = TopLevelWindowsOf(first->Id());
    auto secondWindows = TopLevelWindowsOf(second->Id());
    ASSERT_EQ(firstWindows.size(), 1u);
    ASSERT_EQ(secondWindows.size(), 1u);
    ASSERT_TRUE(Click(firstWindows[0], IDC_PUSH));
    ASSERT_TRUE(Click(secondWindows[0], IDC_PUSH));
    RunUntilIdle();
    ASSERT_NE(seen[0], nullptr);
    ASSERT_NE(seen[1], nullptr);
    // In each process, AfxGetMainWnd returns that process's own dialog.
    EXPECT_EQ(seen[0]->m_hWnd, firstWindows[0]);
    EXPECT_EQ(seen[1]->m_hWnd, secondWindows[0]);
}

TEST_F(FrameworkTest, ExitProcessEndsTheProcessWithItsCode) {
    auto* process = Start([&] {
        CTestDialog dlg;
        // ExitProcess ends the process inside OnInitDialog: DoModal never returns, no dialog
        // remains, and the exit code is 3.
        dlg.onInit = [](CTestDialog&) { ExitProcess(3); };
        dlg.DoModal();
        return FALSE;
    });
    EXPECT_TRUE(process->ended);
    EXPECT_EQ(process->exitCode, 3u);
    EXPECT_EQ(Dialog(), nullptr);
}
