// What arrives while a resume's start-up waits for the chip: it is kept and
// carried out once the start-up has run to its end.
#include "machine_settings.h"
#include "program_state.h"
#include "resource.h"

#include "tests/scenarios/startup_rules_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::StartupRulesTest;

struct KeptEventCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool ends;
};

void PrintTo(const KeptEventCase& c, std::ostream* os) {
    *os << c.name;
}

class EventDuringResume : public StartupRulesTest, public ::testing::WithParamInterface<KeptEventCase> {};

TEST_P(EventDuringResume, WaitsForTheStartUpToFinish) {
    const KeptEventCase& c = GetParam();
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    ASSERT_EQ(StoredUserValue(L"Output_Channel"), 3);

    // The TV goes while the machine sleeps. The event comes in as the resume's
    // firmware download starts, and is dispatched by the EDID read's wait.
    SuspendAndResume([&] {
        DetachHdmi();
        machine().Ddc().ClearRecords();
        const HWND panel = panel_;
        AtFirstWriteOf(4, 0x03, 0x07, [panel, c] { PostMessageW(panel, c.message, c.wParam, 0); });
    });

    // The start-up ran to its end: the monitors sensed, the layout for
    // nothing attached saved for the user.
    EXPECT_EQ(machine().Ddc().LoadSensePulses(), 1);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 1);
    EXPECT_EQ(process_->ended, c.ends);
    if (c.ends) {
        EXPECT_TRUE(TrayIcons().empty());
        ExpectNothingLeftOpen();
    } else {
        // Suspended again: hidden, no poll, no outputs until the next resume.
        EXPECT_FALSE(IsShown(panel_));
        EXPECT_TRUE(Timers(panel_).empty());
        EXPECT_EQ(Output_Channel, 0u);
        EXPECT_EQ(ResumeDone, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventDuringResume,
    ::testing::Values(KeptEventCase{"ExitCommand", WM_COMMAND, ID_EXIT_PANEL, true},
                      KeptEventCase{"Suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, false}),
    [](const ::testing::TestParamInfo<KeptEventCase>& p) { return std::string(p.param.name); });

} // namespace
