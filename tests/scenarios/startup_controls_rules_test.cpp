// The controls the start-up sets after the layout: the notebook toggle, the
// scaling sliders and the quality box.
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

struct ControlsCase {
    const char* name;
    uint32_t outputChannel;
    bool hdmiSink, vgaMonitor; // attached; the outputs come on by themselves
    uint32_t dithering;
    uint32_t outputsAfterLayout;
    int hPosition, vPosition; // the sliders
    int quality;
};

void PrintTo(const ControlsCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupControls : public StartupRulesTest, public ::testing::WithParamInterface<ControlsCase> {};

TEST_P(StartupControls, FollowTheOutputsAndTheSettings) {
    const ControlsCase& c = GetParam();
    SeedMachineValue(L"Output_Channel", c.outputChannel);
    SeedMachineValue(L"H_Scan_Mode", 12);
    SeedMachineValue(L"V_Scan_Mode", 15);
    SeedMachineValue(L"H_Scan_Mode_CRT", 7);
    SeedMachineValue(L"V_Scan_Mode_CRT", 9);
    SeedMachineValue(L"Dithering_Enable", c.dithering);
    // The panel may go off, so that the stored bits alone decide.
    SeedMachineValue(L"LVDS_Enable", 0);
    if (c.hdmiSink)
        AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    if (c.vgaMonitor)
        AttachVga(LoadEdidFixture("analog_1280x1024").bytes);

    Start();

    ASSERT_EQ(Output_Channel, c.outputsAfterLayout);
    const bool notebookOn = (c.outputChannel & 1) != 0;
    EXPECT_EQ(CheckState(Item(IDC_NOTEBOOK_TOGGLE)), notebookOn ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(Text(Item(IDC_NOTEBOOK_TOGGLE)), notebookOn ? L"Notebook On" : L"Notebook Off");
    for (int id : {IDC_H_SCALE, IDC_V_SCALE}) {
        EXPECT_EQ(SliderMin(Item(id)), 0) << id;
        EXPECT_EQ(SliderMax(Item(id)), 20) << id;
    }
    EXPECT_EQ(SliderPosition(Item(IDC_H_SCALE)), c.hPosition);
    EXPECT_EQ(SliderPosition(Item(IDC_V_SCALE)), c.vPosition);
    EXPECT_EQ(CheckState(Item(IDC_QUALITY)), c.quality);
}

// The CRT values (7, 9) serve only when VGA is the one external output on;
// otherwise the HDMI/DVI values (12, 15) do.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupControls,
    ::testing::Values(ControlsCase{"NothingAttached", 1, false, false, 0, 1, 12, 15, BST_UNCHECKED},
                      ControlsCase{"VgaAlone", 1, false, true, 1, 5, 7, 9, BST_CHECKED},
                      ControlsCase{"VgaAloneWithoutThePanel", 4, false, true, 2, 4, 7, 9, BST_CHECKED},
                      ControlsCase{"HdmiAlone", 1, true, false, 0, 3, 12, 15, BST_UNCHECKED},
                      // Both attached: HDMI/DVI wins, VGA ends off.
                      ControlsCase{"BothAttached", 5, true, true, 0, 3, 12, 15, BST_UNCHECKED},
                      // VGA stored on, but nothing to drive it: the bit goes.
                      ControlsCase{"VgaStoredOnNothingAttached", 4, false, false, 0, 0, 12, 15,
                                   BST_UNCHECKED}),
    [](const ::testing::TestParamInfo<ControlsCase>& p) { return std::string(p.param.name); });

} // namespace
