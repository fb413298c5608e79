// The control panel on the real driver with its power features on: the
// device powers down between the panel's polls and comes back for each of
// them, and a monitor attached while the machine sleeps wakes it through the
// armed device, after which the panel shows the monitor.
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/wake_probe.h"

#include <gtest/gtest.h>

namespace {

using namespace standin::test;
using test_support::DriverParameters;
using test_support::LoadEdidFixture;

constexpr int kD0 = 1, kS0 = 1, kS3 = 4;

DriverParameters PowerFeatures(const wchar_t* feature) {
    DriverParameters parameters;
    parameters.dwords.emplace_back(feature, 1);
    parameters.capabilities = test_support::WakeCapableBus();
    return parameters;
}

int PowerDowns(const std::vector<int>& states) {
    int downs = 0;
    for (size_t i = 1; i < states.size(); ++i)
        downs += states[i - 1] == kD0 && states[i] != kD0;
    return downs;
}

class IdleScenario : public test_support::ScenarioTest {
protected:
    IdleScenario() : ScenarioTest(PowerFeatures(L"PowerSaveEnabled")) {}
};

TEST_F(IdleScenario, TheDeviceIdlesBetweenPollsAndEveryPollIsServed) {
    // Idle periods well within the poll's two seconds.
    test_support::SetIdleTimeouts(*driver(), 600, 600);
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    ASSERT_FALSE(process_->ended);
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
    const size_t before = driver_->Node().ReportedDevicePowerStates().size();

    Run(20'000);
    const auto states = driver_->Node().ReportedDevicePowerStates();
    EXPECT_GE(PowerDowns({states.begin() + static_cast<long>(before) - 1, states.end()}), 5);

    // The polls still see the outputs: the TV unplugged is noticed.
    DetachHdmi();
    Run(4'000);
    EXPECT_FALSE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 1);
    EXPECT_TRUE(MessageBoxesShown().empty());
    ExitAndExpectClean(process_);
}

class WakeScenario : public test_support::ScenarioTest {
protected:
    WakeScenario() : ScenarioTest(PowerFeatures(L"WaitWakeEnabled")) {}
};

TEST_F(WakeScenario, AMonitorAttachedWhileTheMachineSleepsWakesItAndThePanelShowsIt) {
    Start();
    ASSERT_FALSE(process_->ended);
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_UNCHECKED);
    ASSERT_TRUE(driver_->Node().WaitWakePending());

    BroadcastPower(PBT_APMSUSPEND);
    RunUntilIdle();
    ASSERT_EQ(driver_->Kernel().Sleep(kS3), 0);
    EXPECT_EQ(machine().SleepState(), kS3);

    // The armed device wakes the machine; wait-wake is armed again.
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    driver_->Kernel().RunUntilIdle();
    EXPECT_EQ(machine().SleepState(), kS0);
    EXPECT_EQ(machine().WakeSignal().Pulls(), 1);
    EXPECT_TRUE(driver_->Node().WaitWakePending());

    BroadcastPower(PBT_APMRESUMEAUTOMATIC);
    BroadcastPower(PBT_APMRESUMESUSPEND);
    RunUntilIdle();
    EXPECT_FALSE(process_->ended);
    EXPECT_EQ(test_support::DevicePowerStateOf(*driver_), kD0);
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 3);
    EXPECT_TRUE(MessageBoxesShown().empty());
    ExitAndExpectClean(process_);
}

} // namespace
