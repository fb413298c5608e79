// The poll's events as one table. Each case starts the program with the
// monitors attached and the settings stored that it names, takes the earlier
// steps that leave the remembered states, then makes one change at a
// connector and lets the one poll tick that notices it run. It then looks at
// what the user sees (toggles, captions, which groups are shown and
// enabled), at the chip (paths, whether the configuration was re-applied),
// at the stored output bits and at the remembered states.
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"
#include "razevez_dlg.h"
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/poll_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace standin::test;
using test_support::HdmiControls;
using test_support::LoadEdidFixture;
using test_support::PollTest;
using test_support::ScalingControls;
using test_support::VgaControls;

enum class Sink { None, Tv, DviMonitor };

// Settings beyond the output bits and the automatic switch-on.
enum class Extra {
    None,
    // The remembered HDMI/DVI mode is the DVI row 1024 x 768 @ 60 Hz.
    RememberDviMode,
    // The HDMI/DVI list is the one mode of the machine settings, which no
    // DVI row matches, so the current row stays the CEA row it was.
    BypassEdid,
};

enum class Step {
    None,
    PlugTv,       // an HDMI TV at the HDMI/DVI connector, then a tick
    UnplugHdmi,   // the sink pulled, then a tick
    AttachVga,    // a VGA monitor at the VGA connector, then a tick
    DetachVga,    // the VGA monitor removed, then a tick
    Suspend,      // the machine goes to sleep
    UnplugAsleep, // the sink pulled while the machine sleeps
    Resume,       // the machine wakes: the start-up runs again
    HdmiOff,      // the user switches the HDMI/DVI output off
};

// -1 (or nullptr) asks nothing.
struct ToggleLook {
    int shown;
    int check;
    const wchar_t* caption;
};
struct GroupLook {
    int shown;
    int enabled;
};
// Which stored scaling values the two sliders show.
enum class Sliders { Hdmi, Vga };

struct PollEventCase {
    const char* name;
    // The start.
    uint32_t autoDetect;
    uint32_t storedChannel;
    Sink sinkAtStart;
    bool vgaAtStart;
    Extra extra;
    std::vector<Step> before;
    Step event;
    // What the tick leaves.
    int hdmiConnected;
    int vgaConnected;
    ULONG channel; // in memory and stored
    bool reapplied;
    ToggleLook hdmiToggle;
    ToggleLook vgaToggle;
    GroupLook hdmiControls;
    GroupLook vgaControls;
    GroupLook scalingControls;
    GroupLook scalingGroup;
    const wchar_t* scalingCaption;
    GroupLook quality;
    int hdmiWasOn;
    int vgaWasOn;
    Sliders sliders;
};

void PrintTo(const PollEventCase& c, std::ostream* os) {
    *os << c.name;
}

const ToggleLook Hidden = {0, -1, nullptr};
const GroupLook Gone = {0, -1};
const GroupLook Any = {-1, -1};

// clang-format off
const PollEventCase PollEventCases[] = {
    // --- A VGA monitor attached ---------------------------------------------
    // Alone: the first toggle serves VGA; it comes on only by the remembered
    // state or with automatic switch-on exactly 1.
    {"VgaAloneStaysOffWithAutoDetect0", 0, 1, Sink::None, false, Extra::None, {}, Step::AttachVga,
     0, 1, 1, false, {1, 0, L"VGA Off"}, Hidden, {0, -1}, {1, 0}, {1, 0}, {1, -1}, L"VGA Display Scaling", Any, 0, 0, Sliders::Hdmi},
    {"VgaAloneStaysOffWithAutoDetect2", 2, 1, Sink::None, false, Extra::None, {}, Step::AttachVga,
     0, 1, 1, false, {1, 0, L"VGA Off"}, Hidden, {0, -1}, {1, 0}, {1, 0}, {1, -1}, L"VGA Display Scaling", Any, 0, 0, Sliders::Hdmi},
    {"VgaAloneComesOnByTheStoredOutputs", 0, 5, Sink::None, false, Extra::None, {}, Step::AttachVga,
     0, 1, 5, true, {1, 1, L"VGA On"}, Hidden, {0, 0}, {1, 1}, {1, 1}, {1, -1}, L"VGA Display Scaling", {1, 1}, 0, 1, Sliders::Vga},
    // Beside an HDMI/DVI sink: the second toggle serves VGA; the remembered
    // state switches it on only while HDMI/DVI is off.
    {"VgaBesideHdmiOnStaysOffThoughRemembered", 1, 7, Sink::Tv, false, Extra::None, {}, Step::AttachVga,
     1, 1, 3, false, {1, 1, L"HDMI On"}, {1, 0, L"VGA Off"}, {1, -1}, {1, 0}, {1, -1}, {1, -1},
     L"HDMI / VGA Display Scaling", Any, 1, 1, Sliders::Hdmi},
    {"VgaBesideHdmiOffComesOnByTheStoredOutputs", 0, 5, Sink::Tv, false, Extra::None, {}, Step::AttachVga,
     1, 1, 5, true, {1, 0, L"HDMI Off"}, {1, 1, L"VGA On"}, {1, 0}, {1, 1}, {1, 1}, {1, -1},
     L"HDMI / VGA Display Scaling", {1, 1}, 0, 1, Sliders::Vga},
    {"VgaBesideHdmiOffStaysOffUnremembered", 0, 1, Sink::Tv, false, Extra::None, {}, Step::AttachVga,
     1, 1, 1, false, {1, 0, L"HDMI Off"}, {1, 0, L"VGA Off"}, {1, 0}, {1, 0}, {1, -1}, {1, -1},
     L"HDMI / VGA Display Scaling", Any, 0, 0, Sliders::Hdmi},
    // Automatic switch-on plays no part beside a sink.
    {"VgaBesideHdmiOffStaysOffWithAutoDetect1", 1, 1, Sink::Tv, false, Extra::None, {Step::HdmiOff}, Step::AttachVga,
     1, 1, 1, false, {1, 0, L"HDMI Off"}, {1, 0, L"VGA Off"}, {1, 0}, {1, 0}, {1, -1}, {1, -1},
     L"HDMI / VGA Display Scaling", Any, 0, 0, Sliders::Hdmi},

    // --- The VGA monitor removed --------------------------------------------
    {"VgaAloneRemovedWhileOn", 1, 5, Sink::None, true, Extra::None, {}, Step::DetachVga,
     0, 0, 1, false, Hidden, Hidden, Gone, Gone, Gone, Gone, nullptr, Gone, 0, 1, Sliders::Vga},
    {"VgaAloneRemovedWhileOff", 0, 1, Sink::None, true, Extra::None, {}, Step::DetachVga,
     0, 0, 1, false, Hidden, Hidden, Gone, Gone, Gone, Gone, nullptr, Gone, 0, 0, Sliders::Hdmi},
    {"VgaRemovedWhileHdmiOn", 1, 3, Sink::Tv, true, Extra::None, {}, Step::DetachVga,
     1, 0, 3, false, {1, 1, L"HDMI On"}, {0, 0, nullptr}, {1, 1}, Gone, {1, 1}, {1, -1},
     L"HDMI Display Scaling", Any, 1, 0, Sliders::Hdmi},
    {"VgaRemovedWhileHdmiOffAutoDetect0DisablesScaling", 0, 5, Sink::Tv, true, Extra::None, {}, Step::DetachVga,
     1, 0, 1, false, {1, 0, L"HDMI Off"}, Hidden, {1, 0}, Gone, {1, 0}, {1, -1},
     L"HDMI Display Scaling", Any, 0, 1, Sliders::Vga},
    {"VgaRemovedWhileHdmiOffAutoDetect2HdmiTakesOver", 2, 5, Sink::Tv, true, Extra::None, {}, Step::DetachVga,
     1, 0, 3, true, {1, 1, L"HDMI On"}, {0, 0, L"VGA Off"}, {1, 1}, {0, 0}, {1, 1}, {1, -1},
     L"HDMI Display Scaling", {-1, 1}, 0, 1, Sliders::Hdmi},
    {"VgaRemovedBesideADviRow", 1, 3, Sink::DviMonitor, true, Extra::RememberDviMode, {}, Step::DetachVga,
     1, 0, 3, false, {1, 1, L"DVI On"}, Hidden, Any, Gone, Any, {1, -1}, L"DVI Display Scaling", Any, 1, 0, Sliders::Hdmi},
    {"VgaRemovedWithEdidBypassedBesideACeaRow", 1, 3, Sink::Tv, true, Extra::BypassEdid, {}, Step::DetachVga,
     1, 0, 3, false, {1, 1, nullptr}, Hidden, Any, Gone, Any, {1, -1}, L"DVI Display Scaling", Any, 1, 0, Sliders::Hdmi},

    // --- An HDMI/DVI sink plugged -------------------------------------------
    // Every plug re-applies, also when the output stays off.
    {"HdmiAloneStaysOffYetReapplied", 0, 1, Sink::None, false, Extra::None, {}, Step::PlugTv,
     1, 0, 1, true, {1, 0, L"HDMI Off"}, {0, 0, L"VGA Off"}, {1, 0}, {0, 0}, {1, 0}, {1, -1},
     L"HDMI Display Scaling", {-1, 0}, 0, 0, Sliders::Hdmi},
    {"HdmiAloneStaysOffWithAutoDetect2", 2, 1, Sink::None, false, Extra::None, {}, Step::PlugTv,
     1, 0, 1, true, {1, 0, L"HDMI Off"}, {0, 0, L"VGA Off"}, {1, 0}, {0, 0}, {1, 0}, {1, -1},
     L"HDMI Display Scaling", {-1, 0}, 0, 0, Sliders::Hdmi},
    {"HdmiAloneComesOnByTheStoredOutputs", 0, 3, Sink::None, false, Extra::None, {}, Step::PlugTv,
     1, 0, 3, true, {1, 1, L"HDMI On"}, {0, 0, L"VGA Off"}, {1, 1}, {0, 0}, {1, 1}, {1, -1},
     L"HDMI Display Scaling", {1, 1}, 1, 0, Sliders::Hdmi},
    {"HdmiAloneComesBackAfterAnUnplugWhileOn", 0, 3, Sink::Tv, false, Extra::None, {Step::UnplugHdmi}, Step::PlugTv,
     1, 0, 3, true, {1, 1, L"HDMI On"}, {0, 0, L"VGA Off"}, {1, 1}, {0, 0}, {1, 1}, {1, -1},
     L"HDMI Display Scaling", {1, 1}, 1, 0, Sliders::Hdmi},
    // Switched off before it went away: it stays off when it comes back.
    {"HdmiAloneStaysOffAfterAnUnplugWhileOff", 0, 3, Sink::Tv, false, Extra::None, {Step::HdmiOff, Step::UnplugHdmi},
     Step::PlugTv,
     1, 0, 1, true, {1, 0, L"HDMI Off"}, {0, 0, L"VGA Off"}, {1, 0}, {0, 0}, {1, 0}, {1, -1},
     L"HDMI Display Scaling", Any, 0, 0, Sliders::Hdmi},
    {"HdmiAloneComesBackAfterASleepWhileOn", 0, 3, Sink::Tv, false, Extra::None,
     {Step::Suspend, Step::UnplugAsleep, Step::Resume}, Step::PlugTv,
     1, 0, 3, true, {1, 1, L"HDMI On"}, {0, 0, L"VGA Off"}, {1, 1}, {0, 0}, {1, 1}, {1, -1},
     L"HDMI Display Scaling", {1, 1}, 1, 0, Sliders::Hdmi},
    // Beside a VGA monitor.
    {"HdmiBesideVgaOnTakesPriority", 1, 5, Sink::None, true, Extra::None, {}, Step::PlugTv,
     1, 1, 3, true, {1, 1, L"HDMI On"}, {1, 0, L"VGA Off"}, {1, 1}, {1, 0}, {1, 1}, {1, -1},
     L"HDMI / VGA Display Scaling", {1, 1}, 0, 1, Sliders::Hdmi},
    {"HdmiBesideVgaOnStaysOffAndVgaStaysOn", 0, 5, Sink::None, true, Extra::None, {}, Step::PlugTv,
     1, 1, 5, true, {1, 0, L"HDMI Off"}, {1, 1, L"VGA On"}, {1, 0}, {1, 1}, {1, 1}, {1, -1},
     L"HDMI / VGA Display Scaling", Any, 0, 1, Sliders::Vga},
    {"HdmiBesideVgaOnUnrememberedTurnsVgaOff", 1, 1, Sink::None, true, Extra::None, {}, Step::PlugTv,
     1, 1, 3, true, {1, 1, L"HDMI On"}, {1, 0, L"VGA Off"}, {1, 1}, {1, 0}, {1, 1}, {1, -1},
     L"HDMI / VGA Display Scaling", {1, 1}, 0, 0, Sliders::Hdmi},
    {"HdmiBesideVgaOffBothStayOff", 0, 1, Sink::None, true, Extra::None, {}, Step::PlugTv,
     1, 1, 1, true, {1, 0, L"HDMI Off"}, {1, 0, L"VGA Off"}, {1, 0}, {1, 0}, {1, 0}, {1, -1},
     L"HDMI / VGA Display Scaling", {-1, 0}, 0, 0, Sliders::Hdmi},

    // --- The HDMI/DVI sink unplugged ----------------------------------------
    // Alone: nothing is re-applied; the path goes down and the bits are saved.
    {"HdmiAloneUnpluggedWhileOn", 1, 3, Sink::Tv, false, Extra::None, {}, Step::UnplugHdmi,
     0, 0, 1, false, Hidden, Hidden, Gone, Any, Gone, Gone, nullptr, Gone, 1, 0, Sliders::Hdmi},
    {"HdmiAloneUnpluggedWhileOff", 0, 1, Sink::Tv, false, Extra::None, {}, Step::UnplugHdmi,
     0, 0, 1, false, Hidden, Hidden, Gone, Any, Gone, Gone, nullptr, Gone, 0, 0, Sliders::Hdmi},
    // Beside a VGA monitor: the first toggle takes over the VGA output.
    {"HdmiUnpluggedBesideVgaOn", 0, 5, Sink::Tv, true, Extra::None, {}, Step::UnplugHdmi,
     0, 1, 5, true, {1, 1, L"VGA On"}, Hidden, {0, 0}, {1, 1}, {1, 1}, {1, -1},
     L"VGA Display Scaling", {1, 1}, 0, 1, Sliders::Vga},
    {"HdmiUnpluggedBesideVgaOffAutoDetect0", 0, 3, Sink::Tv, true, Extra::None, {}, Step::UnplugHdmi,
     0, 1, 1, true, {1, 0, L"VGA Off"}, Hidden, {0, 0}, {1, 0}, {1, 0}, {1, 0},
     L"VGA Display Scaling", {-1, 0}, 1, 0, Sliders::Hdmi},
    {"HdmiUnpluggedBesideVgaOffAutoDetect1VgaComesOn", 1, 3, Sink::Tv, true, Extra::None, {}, Step::UnplugHdmi,
     0, 1, 5, true, {1, 1, L"VGA On"}, Hidden, {0, 0}, {1, 1}, {1, 1}, {1, -1},
     L"VGA Display Scaling", {1, 1}, 1, 1, Sliders::Vga},
    // The toggle that served HDMI/DVI now serves VGA: its HDMI/DVI check
    // does not switch the VGA output on.
    {"HdmiUnpluggedBesideVgaOffAutoDetect2VgaStaysOff", 2, 3, Sink::Tv, true, Extra::None, {}, Step::UnplugHdmi,
     0, 1, 1, true, {1, 0, L"VGA Off"}, Hidden, {0, 0}, {1, 0}, {1, 0}, {1, 0},
     L"VGA Display Scaling", {-1, 0}, 1, 0, Sliders::Hdmi},
};
// clang-format on

// Stored scaling values, all different, so that the sliders tell which pair
// they were loaded with.
struct ScanValue {
    const wchar_t* name;
    uint32_t value;
};
const ScanValue ScanValues[] = {
    {L"H_Scan_Mode", 11},
    {L"V_Scan_Mode", 12},
    {L"H_Scan_Mode_CRT", 5},
    {L"V_Scan_Mode_CRT", 6},
};

// Width and lines of a mode label "W x H..." (0, 0 when it is none).
std::pair<int, int> LabelSize(const std::wstring& label) {
    int w = 0, h = 0;
    std::swscanf(label.c_str(), L"%d x %d", &w, &h);
    return {w, h};
}

class PollEventTable : public PollTest, public ::testing::WithParamInterface<PollEventCase> {
protected:
    void Seed(const PollEventCase& c) {
        SeedMachineValue(L"Auto_Detect_Output", c.autoDetect);
        SeedUserValue(L"Output_Channel", c.storedChannel);
        for (const ScanValue& v : ScanValues)
            SeedUserValue(v.name, v.value);
        if (c.extra == Extra::RememberDviMode) {
            SeedUserValue(L"Format_Index", 0);
            SeedUserValue(L"First_Install", 0);
            SeedUserValue(L"DVI_Display_Mode_WIDTH", 1024);
            SeedUserValue(L"DVI_Display_Mode_HEIGHT", 768);
            SeedUserValue(L"DVI_Display_Mode_Frequency", 60);
        } else if (c.extra == Extra::BypassEdid) {
            SeedMachineValue(L"Bypass_EDID", 1);
            SeedMachineValue(L"Output_H_Active", 1000);
            SeedMachineValue(L"Output_V_Active", 700);
        }
        if (c.sinkAtStart == Sink::Tv)
            AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
        else if (c.sinkAtStart == Sink::DviMonitor)
            AttachHdmi(LoadEdidFixture("dvi_lcd_1680x1050").bytes);
        if (c.vgaAtStart)
            AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
    }

    void Take(Step step) {
        switch (step) {
        case Step::None:
            return;
        case Step::PlugTv:
            AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
            break;
        case Step::UnplugHdmi:
        case Step::UnplugAsleep:
            DetachHdmi();
            break;
        case Step::AttachVga:
            AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
            break;
        case Step::DetachVga:
            DetachVga();
            break;
        case Step::Suspend:
            BroadcastPower(PBT_APMSUSPEND);
            RunUntilIdle();
            return;
        case Step::Resume:
            BroadcastPower(PBT_APMRESUMEAUTOMATIC);
            RunUntilIdle();
            return;
        case Step::HdmiOff:
            PostCommand(panel_, ID_SHOW_PANEL);
            ASSERT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
            ASSERT_TRUE(Click(panel_, IDC_HDMI_TOGGLE));
            RunUntilIdle();
            ASSERT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_UNCHECKED);
            return;
        }
        if (step != Step::UnplugAsleep)
            NextTick();
    }

    static void ExpectToggle(const char* what, HWND toggle, const ToggleLook& look) {
        if (look.shown >= 0) {
            EXPECT_EQ(IsShown(toggle), look.shown == 1) << what << " shown";
        }
        if (look.check >= 0) {
            EXPECT_EQ(CheckState(toggle), look.check) << what << " check";
        }
        if (look.caption != nullptr) {
            EXPECT_EQ(Text(toggle), look.caption) << what << " caption";
        }
    }
};

TEST_P(PollEventTable, OneTickFollowsTheChange) {
    const PollEventCase& c = GetParam();
    Seed(c);
    Start();
    ASSERT_NE(panel_, nullptr);
    for (Step step : c.before)
        Take(step);

    // The scaling group's caption follows the kind of the current HDMI/DVI
    // row: the sinks and settings above leave a CEA row, or a DVI row where
    // the DVI mode is remembered.
    if (c.sinkAtStart != Sink::None) {
        ASSERT_EQ(HdmiModeTable[HdmiModeIndex].code != 0, c.extra != Extra::RememberDviMode) << HdmiModeIndex;
    }

    ClearRecords();
    Take(c.event);

    EXPECT_EQ(Dialog().m_hdmiConnected, c.hdmiConnected);
    EXPECT_EQ(Dialog().m_vgaConnected, c.vgaConnected);
    EXPECT_EQ(Output_Channel, c.channel);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), (int64_t)c.channel);
    EXPECT_EQ(ModeSetRan(), c.reapplied);
    // The paths follow the output bits: a re-apply switches every path, a
    // monitor that went away has its own path switched off.
    EXPECT_EQ(HdmiPathUp(), (c.channel & 0x2) != 0);
    EXPECT_EQ(VgaPathUp(), (c.channel & 0x4) != 0);

    EXPECT_FALSE(IsShown(Item(IDC_NOTEBOOK_TOGGLE)));
    EXPECT_FALSE(IsShown(Item(IDC_NOTEBOOK_MODE)));
    ExpectToggle("HDMI/DVI toggle", Item(IDC_HDMI_TOGGLE), c.hdmiToggle);
    ExpectToggle("VGA toggle", Item(IDC_VGA_TOGGLE), c.vgaToggle);
    ExpectGroup("HDMI/DVI controls", HdmiControls, c.hdmiControls.shown, c.hdmiControls.enabled);
    ExpectGroup("VGA controls", VgaControls, c.vgaControls.shown, c.vgaControls.enabled);
    ExpectGroup("scaling controls", ScalingControls, c.scalingControls.shown, c.scalingControls.enabled);
    ExpectGroup("scaling group", {IDC_SCALING_GROUP}, c.scalingGroup.shown, c.scalingGroup.enabled);
    if (c.scalingCaption != nullptr) {
        EXPECT_EQ(Text(Item(IDC_SCALING_GROUP)), c.scalingCaption);
    }
    ExpectGroup("quality", {IDC_QUALITY}, c.quality.shown, c.quality.enabled);
    EXPECT_EQ(HdmiWasOn, c.hdmiWasOn);
    EXPECT_EQ(VgaWasOn, c.vgaWasOn);
    const bool vgaSliders = c.sliders == Sliders::Vga;
    EXPECT_EQ(SliderPosition(Item(IDC_H_SCALE)), vgaSliders ? 5 : 11);
    EXPECT_EQ(SliderPosition(Item(IDC_V_SCALE)), vgaSliders ? 6 : 12);

    // A re-apply programs the chip for the mode selected for the external
    // output that is on (HDMI/DVI when both are).
    if (c.reapplied && (c.channel & 0x6) != 0) {
        const int list = (c.channel & 0x2) ? IDC_HDMI_MODE : IDC_VGA_MODE;
        const std::wstring selected = ComboSelectedText(Item(list));
        EXPECT_EQ(ChipOutputLines(), LabelSize(selected).second) << selected;
    }

    // The poll goes on, whatever the tick did.
    ASSERT_EQ(Timers(panel_).size(), 1u);
    EXPECT_EQ(Timers(panel_)[0].id, (UINT_PTR)IDT_POLL);
    EXPECT_EQ(ApplyPending, 0);
    EXPECT_EQ(LoadMode, 0);
    EXPECT_TRUE(MessageBoxesShown().empty());
}

INSTANTIATE_TEST_SUITE_P(Events, PollEventTable, ::testing::ValuesIn(PollEventCases),
                         [](const ::testing::TestParamInfo<PollEventCase>& param) {
                             return param.param.name;
                         });

// A trackbar release arms an apply that asks nothing (LoadMode 1). An unplug
// before that apply stores its own change and the trackbar's value instead
// of reading back what the user key held.
TEST_F(PollTest, AnUnplugAfterATrackbarReleaseStoresItsChangeAndTheScaling) {
    SeedMachineValue(L"Auto_Detect_Output", 0);
    SeedUserValue(L"Output_Channel", 3);
    SeedUserValue(L"H_Scan_Mode", 11);
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    ASSERT_NE(panel_, nullptr);
    PostCommand(panel_, ID_SHOW_PANEL);
    ASSERT_TRUE(MoveSlider(Item(IDC_H_SCALE), 14));
    RunUntilIdle();
    ASSERT_EQ(LoadMode, 1);

    DetachHdmi();
    NextTick();

    EXPECT_EQ(Dialog().m_hdmiConnected, 0);
    EXPECT_EQ(Output_Channel, 1u);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 1);
    EXPECT_EQ(H_Scan_Mode, 14u);
    EXPECT_EQ(StoredUserValue(L"H_Scan_Mode"), 14);
}

} // namespace
