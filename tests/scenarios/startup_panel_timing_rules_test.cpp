// Where the start-up takes the notebook panel's timing from: the settings,
// the driver's report, or what the user's settings already hold.
#include <windows.h>
#include <winioctl.h>

#include "machine_settings.h"
#include "mode_records.h"
#include "program_state.h"
#include "vizizov_ioctl.h"

#include "tests/scenarios/startup_rules_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace standin::test;
using test_support::StartupRulesTest;

// The twelve values in the order of the settings' names below.
struct Timing {
    uint32_t hTotal, hActive, hOffset, hSyncWidth;
    uint32_t vTotal, vActive, vOffset, vSyncWidth;
    uint32_t clockKHz, hPolarity, vPolarity, refreshHz;

    std::array<uint32_t, 12> Values() const {
        return {hTotal,  hActive,    hOffset,  hSyncWidth, vTotal,    vActive,
                vOffset, vSyncWidth, clockKHz, hPolarity,  vPolarity, refreshHz};
    }
    bool operator==(const Timing&) const = default;
};

void PrintTo(const Timing& t, std::ostream* os) {
    *os << t.hTotal << "/" << t.hActive << "/" << t.hOffset << "/" << t.hSyncWidth << " " << t.vTotal << "/"
        << t.vActive << "/" << t.vOffset << "/" << t.vSyncWidth << " " << t.clockKHz << " kHz pol "
        << t.hPolarity << t.vPolarity << " " << t.refreshHz << " Hz";
}

const wchar_t* const TimingNames[12] = {
    L"Input_H_Total",   L"Input_H_Active",   L"Input_H_Offset",   L"Input_H_SyncW",
    L"Input_V_Total",   L"Input_V_Active",   L"Input_V_Offset",   L"Input_V_SyncW",
    L"Input_Clock_Frq", L"Input_H_Polarity", L"Input_V_Polarity", L"Input_Refresh_Rate",
};

// What the model driver reports by default: 76000 kHz over 1560 x 806 is
// 60.44 frames a second, which its frame rate gives as 60; both syncs low.
const Timing Driver{1560, 1366, 48, 32, 806, 768, 3, 5, 76000, 0, 0, 60};
// Stored timings: another panel; this panel with other offsets, clock and
// polarity; and the same with no refresh rate.
const Timing OtherPanel{1344, 1024, 24, 136, 806, 768, 3, 6, 65000, 1, 1, 60};
const Timing SameTotals{1560, 1366, 40, 30, 806, 768, 2, 4, 75000, 1, 0, 59};
const Timing SameTotalsNoRefresh{1560, 1366, 40, 30, 806, 768, 2, 4, 75000, 1, 0, 0};
const Timing Zero{};

Timing WorkingTiming() {
    return {PanelTiming.hTotal,        PanelTiming.hActive,   PanelTiming.hSyncOffset, PanelTiming.hSyncWidth,
            PanelTiming.vTotal,        PanelTiming.vActive,   PanelTiming.vSyncOffset, PanelTiming.vSyncWidth,
            PanelTiming.pixelClockKHz, PanelTiming.hPolarity, PanelTiming.vPolarity,   PanelTiming.refreshHz};
}

class PanelTimingTest : public StartupRulesTest {
protected:
    void SeedUserTiming(const Timing& t) {
        const auto values = t.Values();
        for (size_t i = 0; i < values.size(); ++i)
            SeedUserValue(TimingNames[i], values[i]);
    }
    void SeedMachineTiming(const Timing& t) {
        const auto values = t.Values();
        for (size_t i = 0; i < values.size(); ++i)
            SeedMachineValue(TimingNames[i], values[i]);
    }
    // The timing the user's settings hold; a missing value reads as 0xFFFFFFFF.
    Timing StoredUserTiming() const {
        std::array<uint32_t, 12> v{};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<uint32_t>(StoredUserValue(TimingNames[i]));
        return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
    }
    size_t PanelTimingQueries() const {
        size_t n = 0;
        for (const auto& r : bus_->Requests())
            n += r.code == IOCTL_VIZIZOV_PANEL_TIMING;
        return n;
    }
};

// --- First start ---

struct TimingSourceCase {
    const char* name;
    std::optional<Timing> stored; // the user's settings; none: no user key yet
    bool queryFails;
    sim::ModelPanelTiming driver;
    Timing working;    // the panel timing the program runs with
    Timing afterStart; // what the user's settings hold afterwards
};

void PrintTo(const TimingSourceCase& c, std::ostream* os) {
    *os << c.name;
}

sim::ModelPanelTiming DriverWith(bool hSyncHigh, bool vSyncHigh) {
    sim::ModelPanelTiming t;
    t.hSyncHigh = hSyncHigh;
    t.vSyncHigh = vSyncHigh;
    return t;
}

// 76000 kHz over 40 x 20 is a frame rate of 95000, beyond 16 bits:
// 95000 - 65536 = 29464.
sim::ModelPanelTiming DriverWithTinyRaster() {
    sim::ModelPanelTiming t;
    t.hTotal = 40;
    t.vTotal = 20;
    return t;
}

class PanelTimingSources : public PanelTimingTest, public ::testing::WithParamInterface<TimingSourceCase> {};

TEST_P(PanelTimingSources, DecideTheWorkingTimingAndWhatIsStored) {
    const TimingSourceCase& c = GetParam();
    if (c.stored)
        SeedUserTiming(*c.stored);
    bus().failPanelTiming = c.queryFails;
    bus().panel = c.driver;

    Start();

    EXPECT_EQ(PanelTimingQueries(), 1u);
    EXPECT_EQ(WorkingTiming(), c.working);
    EXPECT_EQ(StoredUserTiming(), c.afterStart);
    EXPECT_EQ(InputTimingChanged, 0);
    ExpectRunningHiddenWithPoll();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelTimingSources,
    ::testing::Values(
        // A failed query keeps the stored timing; its zeroed record goes nowhere.
        TimingSourceCase{"FailedQueryKeepsTheStoredTiming", OtherPanel, true, {}, OtherPanel, OtherPanel},
        TimingSourceCase{"FailedQueryWithNothingStored", std::nullopt, true, {}, Zero, Zero},
        // Totals and actives agree and a refresh is stored: kept as it is.
        TimingSourceCase{"SameTotalsAreKept", SameTotals, false, {}, SameTotals, SameTotals},
        // The same without a refresh rate: the driver's timing, stored for the user.
        TimingSourceCase{
            "NoStoredRefreshTakesTheDriversTiming", SameTotalsNoRefresh, false, {}, Driver, Driver},
        TimingSourceCase{"AnotherPanelTakesTheDriversTiming", OtherPanel, false, {}, Driver, Driver},
        TimingSourceCase{"NothingStoredTakesTheDriversTiming", std::nullopt, false, {}, Driver, Driver},
        // Polarities from bits 1 (horizontal) and 2 (vertical) of the PLL control.
        TimingSourceCase{"HorizontalSyncHigh", OtherPanel, false, DriverWith(true, false),
                         Timing{1560, 1366, 48, 32, 806, 768, 3, 5, 76000, 1, 0, 60},
                         Timing{1560, 1366, 48, 32, 806, 768, 3, 5, 76000, 1, 0, 60}},
        TimingSourceCase{"VerticalSyncHigh", OtherPanel, false, DriverWith(false, true),
                         Timing{1560, 1366, 48, 32, 806, 768, 3, 5, 76000, 0, 1, 60},
                         Timing{1560, 1366, 48, 32, 806, 768, 3, 5, 76000, 0, 1, 60}},
        // The refresh is the low 16 bits of the driver's frame rate.
        TimingSourceCase{"RefreshIsTheFrameRatesLowSixteenBits", OtherPanel, false, DriverWithTinyRaster(),
                         Timing{40, 1366, 48, 32, 20, 768, 3, 5, 76000, 0, 0, 29464},
                         Timing{40, 1366, 48, 32, 20, 768, 3, 5, 76000, 0, 0, 29464}}),
    [](const ::testing::TestParamInfo<TimingSourceCase>& p) { return std::string(p.param.name); });

TEST_F(PanelTimingTest, SettingsSelectedTakeTheStoredValuesWithoutAsking) {
    // Values beyond 16 bits: the 16-bit members take the low 16 bits, the
    // settings keep the whole value.
    const Timing machine{0x10000 + 1344,  1024, 24, 136,         806, 0x20000 + 768, 3, 6,
                         0x10000 + 65000, 1,    1,  0x10000 + 60};
    SeedMachineValue(L"Load_Input_From_INI", 1);
    SeedMachineTiming(machine);

    Start();

    EXPECT_EQ(PanelTimingQueries(), 0u);
    EXPECT_EQ(WorkingTiming(), (Timing{1344, 1024, 24, 136, 806, 768, 3, 6, 0x10000 + 65000, 1, 1, 60}));
    EXPECT_EQ(StoredUserTiming(), machine);
    ExpectRunningHiddenWithPoll();
}

TEST_F(PanelTimingTest, NoTimingAtAllRefusesTheModeSetsAndTheRestRuns) {
    bus().failPanelTiming = true;
    AttachHdmi(test_support::LoadEdidFixture("hdmi_tv_cea3").bytes);

    Start();

    EXPECT_EQ(WorkingTiming(), Zero);
    EXPECT_EQ(ChipError, ERR_ZERO_TIMING);
    // No mode reached the chip...
    EXPECT_EQ(ProgrammedOutputSize(chip().Log().Entries()), std::nullopt);
    // ...but the firmware went in, the sink was found and laid out, and the
    // choices were saved.
    EXPECT_EQ(FirmwareResult, 0);
    EXPECT_EQ(Dialog()->m_hdmiConnected, 1);
    EXPECT_TRUE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 3);
    EXPECT_EQ(StoredUserValue(L"First_Install"), 0);
    ExpectRunningHiddenWithPoll();
}

// --- After a resume ---

struct ResumeTimingCase {
    const char* name;
    std::optional<Timing> stored;
    bool firstQueryFails;
    Timing kept;
};

void PrintTo(const ResumeTimingCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelTimingAfterResume : public PanelTimingTest,
                               public ::testing::WithParamInterface<ResumeTimingCase> {};

TEST_P(PanelTimingAfterResume, KeepsTheStoredTiming) {
    const ResumeTimingCase& c = GetParam();
    if (c.stored)
        SeedUserTiming(*c.stored);
    bus().failPanelTiming = c.firstQueryFails;
    Start();
    ASSERT_EQ(WorkingTiming(), c.kept);

    // The driver now reports another panel, and answers.
    SuspendAndResume([&] {
        bus().failPanelTiming = false;
        bus().panel.hTotal = 1344;
        bus().panel.hActive = 1024;
        bus().panel.pixelClockKHz = 65000;
    });

    EXPECT_EQ(PanelTimingQueries(), 2u);
    EXPECT_EQ(WorkingTiming(), c.kept);
    EXPECT_EQ(StoredUserTiming(), c.kept);
    ExpectRunningHiddenWithPoll();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelTimingAfterResume,
    ::testing::Values(ResumeTimingCase{"DriversTimingOfTheFirstStart", std::nullopt, false, Driver},
                      // Not even a timing without a refresh rate is replaced.
                      ResumeTimingCase{"StoredTimingWithoutRefresh", SameTotalsNoRefresh, true,
                                       SameTotalsNoRefresh}),
    [](const ::testing::TestParamInfo<ResumeTimingCase>& p) { return std::string(p.param.name); });

} // namespace
