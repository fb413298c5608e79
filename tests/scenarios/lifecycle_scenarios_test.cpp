// The program's life around the start: suspend and resume, a second start,
// and the two ways to end it.
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::ScenarioTest;

class LifecycleScenario : public ScenarioTest {};

TEST_F(LifecycleScenario, SuspendAndResumeRunTheStartUpOnceAndEndHidden) {
    // The TV is attached before the start, so the start-up finds it and switches the HDMI output
    // on.
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    PostCommand(panel_, ID_SHOW_PANEL);
    ASSERT_TRUE(IsShown(panel_));

    // Going to sleep stops the poll timer and hides the panel, even though it was shown.
    BroadcastPower(PBT_APMSUSPEND);
    RunUntilIdle();
    EXPECT_TRUE(Timers(panel_).empty());
    EXPECT_FALSE(IsShown(panel_));

    machine().Ddc().ClearRecords();
    // Both resume broadcasts are sent, yet the single poll timer and single tray icon checked
    // below show the start-up ran only once.
    BroadcastPower(PBT_APMRESUMEAUTOMATIC);
    BroadcastPower(PBT_APMRESUMESUSPEND);
    RunUntilIdle();

    // One re-run: one start-up hot-plug detection, the TV on again.
    EXPECT_FALSE(process_->ended);
    EXPECT_FALSE(IsShown(panel_));
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 3);
    ASSERT_EQ(Timers(panel_).size(), 1u);
    EXPECT_EQ(Timers(panel_)[0].id, (UINT_PTR)IDT_POLL);
    EXPECT_EQ(TrayIcons().size(), 1u);

    ExitAndExpectClean(process_);
}

TEST_F(LifecycleScenario, SecondStartShowsTheFirstAndLeavesItRunning) {
    Start();
    // The second start ends at once and brings up the first one's panel without any message box.
    standin::Process* second = StartPanel();
    EXPECT_TRUE(second->ended);
    EXPECT_TRUE(IsShown(panel_));
    EXPECT_TRUE(MessageBoxesShown().empty());
    ExitAndExpectClean(process_);
}

TEST_F(LifecycleScenario, AltF10EndsTheProgramCleanly) {
    Start();
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F10));
    RunUntilIdle();
    EXPECT_TRUE(process_->ended);
    EXPECT_TRUE(TrayIcons().empty());
    // Unlike the panel-scoped checks above, Timers() without a window requires that no timer is
    // left at all.
    EXPECT_TRUE(Timers().empty());
    ExpectNothingLeftOpen();
}

} // namespace
