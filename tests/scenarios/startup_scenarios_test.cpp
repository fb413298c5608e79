// The program's start on the simulated machine: nothing attached, and the
// starts it refuses.
#include "device_channel.h"
#include "program_state.h"
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace standin::test;
using test_support::ScenarioTest;

class StartupScenario : public ScenarioTest {};

TEST_F(StartupScenario, FirstStartWithNothingAttachedHidesTheExternalControls) {
    Start();
    ASSERT_FALSE(process_->ended);
    ASSERT_NE(panel_, nullptr);

    EXPECT_FALSE(IsShown(panel_));
    ASSERT_EQ(TrayIcons().size(), 1u);
    EXPECT_TRUE(MessageBoxesShown().empty());
    // The panel's own output stays; no external control is shown.
    EXPECT_EQ(Text(Item(IDC_NOTEBOOK_TOGGLE)), L"Notebook On");
    EXPECT_EQ(CheckState(Item(IDC_NOTEBOOK_TOGGLE)), BST_CHECKED);
    for (int id : {IDC_HDMI_TOGGLE, IDC_VGA_TOGGLE, IDC_HDMI_MODE, IDC_VGA_MODE, IDC_SCALING_GROUP, IDC_H_SCALE})
        EXPECT_FALSE(IsShown(Item(id))) << id;
    // The chip identified, its control bit 4 cleared; its firmware taken.
    EXPECT_EQ(chip().Peek(4, 0x52) & 0x10, 0);
    EXPECT_EQ(chip().Peek(1, 0x0F) & 0x80, 0);
    EXPECT_EQ(chip().Peek(4, 0x57) & 0x02, 0x02);
    // The choices are saved for the user, and the first start is over.
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 1);
    EXPECT_EQ(StoredUserValue(L"First_Install"), 0);
    // The poll runs every two seconds.
    const auto timers = Timers(panel_);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].id, (UINT_PTR)IDT_POLL);
    EXPECT_EQ(timers[0].elapse, 2000u);
    // Ticks with nothing attached change nothing.
    Run(6000);
    EXPECT_FALSE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_GE(machine().Ddc().HotPlugQueries(), 3);
    EXPECT_GE(machine().Ddc().LoadSensePulses(), 3);

    ExitAndExpectClean(process_);
}

struct RefusedStart {
    const char* name;
    bool driverInstalled;
    uint8_t chipId;
    std::vector<std::wstring> messages;
};

void PrintTo(const RefusedStart& c, std::ostream* os) {
    *os << c.name;
}

class RefusedStartScenario : public ScenarioTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartScenario, TellsTheUserAndEnds) {
    const RefusedStart& c = GetParam();
    bus().SetInterfaceEnabled(c.driverInstalled);
    chip().SetIdentifier(c.chipId);

    Start();

    EXPECT_TRUE(process_->ended);
    EXPECT_EQ(process_->exitCode, 0u);
    const auto boxes = MessageBoxesShown();
    ASSERT_EQ(boxes.size(), c.messages.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, c.messages[i]);
        EXPECT_EQ(boxes[i].caption, L"Razevez");
    }
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(Panel(), nullptr);
    ExpectNothingLeftOpen();
    // Nothing was programmed on a chip that did not identify.
    for (const auto& a : test_support::Accesses(chip().Log()))
        EXPECT_FALSE(a.op == 'W' && a.reg != 0x03) << a.reg;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStartScenario,
    ::testing::Values(RefusedStart{"NoDriver", false, 0x56, {L"DE6718 Driver is not installed!"}},
                      RefusedStart{"OtherChip",
                                   true,
                                   0x55,
                                   {L"DE6718 Communications Device is not installed!",
                                    L"DE6718 Media Control Center is now terminated!"}}),
    [](const ::testing::TestParamInfo<RefusedStart>& p) { return std::string(p.param.name); });

} // namespace
