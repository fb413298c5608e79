// Monitors coming and going while the program runs: the poll notices them
// within one period, reads their EDID and programs the chip.
#include "machine_settings.h"
#include "program_state.h"
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::ScenarioTest;

// Width and lines of a mode label "W x H..." (0, 0 when it is none).
std::pair<int, int> LabelSize(const std::wstring& label) {
    int w = 0, h = 0;
    std::swscanf(label.c_str(), L"%d x %d", &w, &h);
    return {w, h};
}

class HotPlugScenario : public ScenarioTest {
protected:
    void StartWithNothingAttached() {
        Start();
        ASSERT_NE(panel_, nullptr);
        ASSERT_FALSE(IsShown(Item(IDC_HDMI_TOGGLE)));
    }
};

TEST_F(HotPlugScenario, HdmiTvPluggedInComesOnWithinOnePollPeriod) {
    StartWithNothingAttached();
    machine().Ddc().ClearRecords();

    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Run(2000);

    // Its EDID was read, base block and extension.
    EXPECT_GE(machine().Ddc().BlockRequests().size(), 16u);
    EXPECT_TRUE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"HDMI On");
    EXPECT_TRUE(IsEnabled(Item(IDC_HDMI_MODE)));
    ASSERT_FALSE(ComboItems(Item(IDC_HDMI_MODE)).empty());
    const std::wstring chosen = ComboSelectedText(Item(IDC_HDMI_MODE));
    ASSERT_FALSE(chosen.empty());
    // The chip runs the chosen row.
    EXPECT_EQ(ChipOutputLines(), LabelSize(chosen).second) << chosen;
    // The HDMI output is on and stored; the poll runs again.
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 3);
    EXPECT_FALSE(IsShown(panel_));
    ASSERT_EQ(Timers(panel_).size(), 1u);
    EXPECT_EQ(Timers(panel_)[0].id, (UINT_PTR)IDT_POLL);

    // Unplugged: the HDMI controls go, the output bit is cleared and stored.
    DetachHdmi();
    Run(2000);
    EXPECT_FALSE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_FALSE(IsShown(Item(IDC_HDMI_MODE)));
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 1);

    ExitAndExpectClean(process_);
}

TEST_F(HotPlugScenario, VgaMonitorAttachedAndDetached) {
    StartWithNothingAttached();

    AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
    Run(2000);

    // Alone, the VGA monitor takes the first toggle.
    EXPECT_TRUE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_FALSE(IsShown(Item(IDC_VGA_TOGGLE)));
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"VGA On");
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
    EXPECT_TRUE(IsShown(Item(IDC_VGA_MODE)));
    EXPECT_TRUE(IsEnabled(Item(IDC_VGA_MODE)));
    EXPECT_EQ(Text(Item(IDC_SCALING_GROUP)), L"VGA Display Scaling");
    const std::wstring chosen = ComboSelectedText(Item(IDC_VGA_MODE));
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(ChipOutputLines(), LabelSize(chosen).second) << chosen;
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 5);

    DetachVga();
    Run(2000);
    EXPECT_FALSE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_FALSE(IsShown(Item(IDC_VGA_MODE)));
    EXPECT_FALSE(IsShown(Item(IDC_SCALING_GROUP)));
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 1);

    ExitAndExpectClean(process_);
}

} // namespace
