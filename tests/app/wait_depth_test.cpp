// Handlers that wait: while one waits (dispatching messages), the exit
// command and the power broadcasts are kept and carried out, in order, when
// it returns; a poll restart asked for meanwhile is made then.
#include "machine_settings.h"
#include "program_state.h"
#include "razevez_dlg.h"
#include "resource.h"

#include "platform/user/process_table.h"
#include "platform/user/registry_hooks.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/support/panel_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace standin::test;
using test_support::PanelTest;

const UINT ID_TEST_WAIT = 0xA001;         // waits, dispatching messages, until released
const UINT ID_TEST_RESTART_POLL = 0xA002; // asks for the poll to start

bool g_release = false;

// The main dialog with one handler that waits as the EDID reads, the
// handshakes and the modal dialogs do.
class CWaitingDlg : public CRazevezDlg {
protected:
    afx_msg void OnTestWait() {
        StopPollTimer();
        {
            WaitScope wait(*this);
            while (!g_release && AfxPumpMessage()) {
            }
        }
        StartPollTimer();
    }
    afx_msg void OnTestRestartPoll() { StartPollTimer(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CWaitingDlg, CRazevezDlg)
ON_COMMAND(ID_TEST_WAIT, OnTestWait)
ON_COMMAND(ID_TEST_RESTART_POLL, OnTestRestartPoll)
END_MESSAGE_MAP()

bool PollRuns(HWND panel) {
    for (const TimerInfo& timer : Timers(panel)) {
        if (timer.id == IDT_POLL) {
            return true;
        }
    }
    return false;
}

class WaitDepthTest : public PanelTest {
protected:
    void SetUp() override {
        g_release = false;
        standin::RegisterImage(L"WaitingPanel.exe", [] {
            CWaitingDlg dialog;
            dialog.DoModal();
            return 0;
        });
        process_ = standin::StartProcess(L"C:\\WaitingPanel.exe");
        RunUntilIdle();
        panel_ = Panel(process_);
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(PollRuns(panel_));
        PostCommand(panel_, ID_TEST_WAIT);
        ASSERT_FALSE(PollRuns(panel_));
    }

    void Release() {
        g_release = true;
        PostMessageW(panel_, WM_NULL, 0, 0);
        RunUntilIdle();
    }

    standin::Process* process_ = nullptr;
    HWND panel_ = NULL;
};

TEST_F(WaitDepthTest, ExitWaitsForTheWaitingHandler) {
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F10));
    RunUntilIdle();
    PostCommand(panel_, ID_EXIT_PANEL);
    EXPECT_FALSE(process_->ended);
    EXPECT_TRUE(IsHotKeyRegistered(MOD_ALT, VK_F10));

    Release();

    EXPECT_TRUE(process_->ended);
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_TRUE(OpenRegistryKeys().empty());
}

TEST_F(WaitDepthTest, SuspendIsCarriedOutWhenTheHandlerReturns) {
    Output_Channel = 3;
    ResumeDone = 1;
    BroadcastPower(PBT_APMSUSPEND);
    RunUntilIdle();
    EXPECT_EQ(Output_Channel, 3u);
    EXPECT_EQ(ResumeDone, 1);

    Release();

    EXPECT_EQ(Output_Channel, 0u);
    EXPECT_EQ(ResumeDone, 0);
    // The suspend stops the poll that the handler's return restarted.
    EXPECT_FALSE(PollRuns(panel_));
    EXPECT_FALSE(IsShown(panel_));
    EXPECT_FALSE(process_->ended);
}

TEST_F(WaitDepthTest, ResumeCancelsAWaitingSuspendAndStillReinitialises) {
    Output_Channel = 3;
    ResumeDone = 1;
    LoadMode = 0;
    BroadcastPower(PBT_APMSUSPEND);
    BroadcastPower(PBT_APMRESUMEAUTOMATIC);
    BroadcastPower(PBT_APMRESUMESUSPEND);
    RunUntilIdle();
    EXPECT_EQ(LoadMode, 0);

    Release();

    // The suspend never ran; the re-initialisation did, once: the outputs
    // as stored by the first start, the settings saved again.
    EXPECT_EQ(Output_Channel, 1u);
    EXPECT_EQ(ResumeDone, 1);
    EXPECT_EQ(LoadMode, 0);
    EXPECT_TRUE(PollRuns(panel_));
    EXPECT_FALSE(process_->ended);
}

TEST_F(WaitDepthTest, EventsRunInTheirOrderAndExitEndsTheProgram) {
    Output_Channel = 3;
    BroadcastPower(PBT_APMSUSPEND);
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F10));
    RunUntilIdle();

    Release();

    EXPECT_EQ(Output_Channel, 0u); // the suspend ran before the exit
    EXPECT_TRUE(process_->ended);
}

TEST_F(WaitDepthTest, OnlyTheOutermostHandlerRestartsThePoll) {
    PostCommand(panel_, ID_TEST_RESTART_POLL);
    EXPECT_FALSE(PollRuns(panel_));

    Release();

    EXPECT_TRUE(PollRuns(panel_));
    EXPECT_FALSE(process_->ended);
}

} // namespace
