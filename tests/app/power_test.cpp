// Suspend and resume, and other power events, as the main dialog sees them.
#include "machine_settings.h"
#include "program_state.h"
#include "razevez_dlg.h"
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/support/panel_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace standin::test;
using test_support::PanelTest;

// True only when the panel has IDT_POLL armed at a 2000 ms period. A timer with that id but
// another period counts as not running, so both the id and the interval are checked.
bool PollRuns(HWND panel) {
    for (const TimerInfo& timer : Timers(panel)) {
        if (timer.id == IDT_POLL && timer.elapse == 2000) {
            return true;
        }
    }
    return false;
}

// Each test starts the panel and requires the dialog and a running poll before any power event, so
// a later check that the poll stopped shows the event's effect.
class PowerTest : public PanelTest {
protected:
    void SetUp() override {
        process_ = StartPanel();
        panel_ = Panel(process_);
        ASSERT_NE(panel_, nullptr);
        dialog_ = dynamic_cast<CRazevezDlg*>(CWnd::FromHandlePermanent(panel_));
        ASSERT_NE(dialog_, nullptr);
        ASSERT_TRUE(PollRuns(panel_));
    }

    // Broadcasts the event and then drains the queue, so the checks that follow see everything the
    // handlers did.
    void Power(WPARAM event) {
        BroadcastPower(event);
        RunUntilIdle();
    }

    standin::Process* process_ = nullptr;
    HWND panel_ = NULL;
    CRazevezDlg* dialog_ = nullptr;
};

// What the suspend remembers of the live outputs.
struct SuspendCase {
    int hdmiConnected;
    int vgaConnected;
    ULONG vgaEnable;
    ULONG outputChannel;
    // The last two fields are the expected HdmiWasOn and VgaWasOn after the suspend; the others
    // are set before it.
    int hdmiWasOn;
    int vgaWasOn;
};

class SuspendTest : public PowerTest, public ::testing::WithParamInterface<SuspendCase> {};

TEST_P(SuspendTest, RemembersTheLiveOutputsStopsThePollAndHides) {
    const SuspendCase& c = GetParam();
    ASSERT_TRUE(ClickTrayIcon(panel_, TRAY_ICON_UID, WM_LBUTTONDBLCLK));
    RunUntilIdle();
    ASSERT_TRUE(IsShown(panel_));
    dialog_->m_hdmiConnected = c.hdmiConnected;
    dialog_->m_vgaConnected = c.vgaConnected;
    VGA_Enable = c.vgaEnable;
    Output_Channel = c.outputChannel;
    // -1 is in neither expectation, so a case expecting 0 shows that the suspend wrote the value
    // itself.
    HdmiWasOn = -1;
    VgaWasOn = -1;
    ResumeDone = 1;

    Power(PBT_APMSUSPEND);

    EXPECT_EQ(HdmiWasOn, c.hdmiWasOn);
    EXPECT_EQ(VgaWasOn, c.vgaWasOn);
    EXPECT_EQ(Output_Channel, 0u);
    EXPECT_EQ(ResumeDone, 0);
    EXPECT_FALSE(PollRuns(panel_));
    EXPECT_FALSE(IsShown(panel_));
    EXPECT_EQ(TrayIcons().size(), 1u);
    EXPECT_FALSE(process_->ended);
}

// Worked rows: with both attached, channel 7 remembers both outputs and channel 1 neither; with
// vgaEnable 0, VGA counts as off even on channel 7.
INSTANTIATE_TEST_SUITE_P(Outputs, SuspendTest,
                         ::testing::Values(SuspendCase{1, 1, 1, 7, 1, 1}, SuspendCase{1, 1, 1, 1, 0, 0},
                                           SuspendCase{0, 0, 1, 7, 0, 0}, SuspendCase{1, 1, 0, 7, 1, 0},
                                           SuspendCase{1, 0, 1, 3, 1, 0}, SuspendCase{0, 1, 1, 5, 0, 1}));

// Reads of the chip's identifier (page 4 register 0x50): the start-up and its
// mode sets make them.
int ChipIdReads(sim::De6718& chip) {
    // Counts the logged reads whose page is 4 and register is 0x50; writes and other registers are
    // not counted.
    int reads = 0;
    for (const auto& a : test_support::Accesses(chip.Log()))
        reads += a.op == 'R' && a.page == 4 && a.reg == 0x50;
    return reads;
}

TEST_F(PowerTest, BothResumeEventsRunTheStartUpOnce) {
    Power(PBT_APMSUSPEND);
    ASSERT_FALSE(PollRuns(panel_));
    LoadMode = 0;

    // Cleared so that only reads made by this resume are counted.
    chip().Log().Clear();
    Power(PBT_APMRESUMEAUTOMATIC);
    EXPECT_EQ(ResumeDone, 1);
    // The start-up ran to its end: the chip checked again, the settings saved.
    EXPECT_GT(ChipIdReads(chip()), 0);
    EXPECT_EQ(LoadMode, 0);
    EXPECT_TRUE(PollRuns(panel_));
    EXPECT_FALSE(IsShown(panel_));

    // The second event finds the re-initialisation done.
    chip().Log().Clear();
    // ResumeDone is already 1 from the first event, so this one finds no chip-ID reads to make.
    Power(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(ChipIdReads(chip()), 0);
    EXPECT_FALSE(process_->ended);
}

TEST_F(PowerTest, OtherPowerEventsAreSwallowed) {
    Output_Channel = 3;
    ResumeDone = 1;
    // 99 is an event code the handler does not name; like the two named events, it leaves the
    // channel, the flag, the poll and the hidden panel as they were.
    for (WPARAM event : {(WPARAM)PBT_APMPOWERSTATUSCHANGE, (WPARAM)PBT_APMQUERYSUSPEND, (WPARAM)99}) {
        Power(event);
    }
    EXPECT_EQ(Output_Channel, 3u);
    EXPECT_EQ(ResumeDone, 1);
    EXPECT_TRUE(PollRuns(panel_));
    EXPECT_FALSE(IsShown(panel_));
}

} // namespace
