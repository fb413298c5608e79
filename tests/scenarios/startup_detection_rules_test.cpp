// How the start-up decides which monitors are attached: the HDMI/DVI sink by
// its EDID or the hot-plug handshake, the VGA monitor by the load sense, and
// neither when the firmware did not load.
#include "machine_settings.h"
#include "program_state.h"
#include "resource.h"

#include "tests/scenarios/startup_rules_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::StartupRulesTest;

// An HDMI/DVI sink whose EDID never reads valid (its header is wrong), so
// that the start-up asks the chip for the hot-plug state.
std::vector<uint8_t> UnreadableSink() {
    return LoadEdidFixture("analog_1280x1024_bad_header").bytes;
}
std::vector<uint8_t> HdmiTv() {
    return LoadEdidFixture("hdmi_tv_cea3").bytes;
}
std::vector<uint8_t> VgaMonitor() {
    return LoadEdidFixture("analog_1280x1024").bytes;
}

// The chip reports every download as not taken.
void FailFirmwareDownloads(sim::Machine& machine) {
    machine.ChipFirmware().ForceNotTaken(true);
}

class DetectionTest : public StartupRulesTest {
protected:
    sim::De6718DdcUnit& Ddc() { return machine().Ddc(); }

    // Bit 1 of every write to page 0 register 0x74 (the load-sense pulse).
    std::vector<int> LoadSensePulseLevels() {
        std::vector<int> levels;
        for (const auto& a : chip().Log().Entries())
            if (a.op == sim::BusOp::Write && a.page == 0 && a.reg == 0x74)
                levels.push_back((a.value >> 1) & 1);
        return levels;
    }
    size_t VgaBlockRequests() {
        size_t n = 0;
        for (const auto& r : Ddc().BlockRequests())
            n += r.connector == sim::Connector::Vga;
        return n;
    }
    bool Wrote(int page, int reg) {
        for (const auto& a : chip().Log().Entries())
            if (a.op == sim::BusOp::Write && a.page == page && a.reg == reg)
                return true;
        return false;
    }
    // Forgets what the chip saw so far, to look at one start-up alone.
    void ClearRecords() {
        Ddc().ClearRecords();
        chip().Log().Clear();
    }
};

// --- The HDMI/DVI sink's hot-plug handshake ---

enum class Handshake {
    Answers,         // the query completes with the state below
    NeverCompletes,  // register 0x4F never reads done
    StatusReadFails, // every read of register 0x4F fails
};

struct HotPlugCase {
    const char* name;
    int linkedBefore; // 0: a first start; 1: a resume after a start that read the sink's EDID
    Handshake handshake;
    uint8_t state;     // page 1 register 0x26 after the query
    uint32_t answerMs; // how long the query takes (0: the chip's own time)
    int linked;
};

void PrintTo(const HotPlugCase& c, std::ostream* os) {
    *os << c.name;
}

class HotPlugHandshake : public DetectionTest, public ::testing::WithParamInterface<HotPlugCase> {
protected:
    void ArrangeHandshake(const HotPlugCase& c) {
        DetachHdmi();
        AttachHdmi(UnreadableSink());
        if (c.answerMs != 0)
            Ddc().SetHotPlugLatencyMicroseconds(uint64_t{c.answerMs} * 1000);
        switch (c.handshake) {
        case Handshake::Answers:
            Ddc().ForceHotPlugState(c.state);
            break;
        case Handshake::NeverCompletes:
            Ddc().HotPlugNeverCompletes();
            break;
        case Handshake::StatusReadFails:
            chip().InjectFault({sim::BusOp::Read, 0, 0x4F, -1});
            break;
        }
    }
};

TEST_P(HotPlugHandshake, DecidesTheLinkOrLeavesIt) {
    const HotPlugCase& c = GetParam();
    if (c.linkedBefore) {
        AttachHdmi(HdmiTv());
        Start();
        ASSERT_EQ(Dialog()->m_hdmiConnected, 1);
        SuspendAndResume([&] {
            ArrangeHandshake(c);
            ClearRecords();
        });
    } else {
        ArrangeHandshake(c);
        Start();
    }

    EXPECT_EQ(Ddc().HotPlugQueries(), 1);
    EXPECT_EQ(Dialog()->m_hdmiConnected, c.linked);
    // Nothing on the VGA side: the sink alone (DVI, its EDID being invalid)
    // shows the first toggle, nothing attached hides it.
    EXPECT_EQ(IsShown(Item(IDC_HDMI_TOGGLE)), c.linked == 1);
    ExpectRunningHiddenWithPoll();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotPlugHandshake,
    ::testing::Values(HotPlugCase{"Attached01", 0, Handshake::Answers, 0x01, 0, 1},
                      HotPlugCase{"Attached81", 0, Handshake::Answers, 0x81, 0, 1},
                      HotPlugCase{"Other41LeavesNotAttached", 0, Handshake::Answers, 0x41, 0, 0},
                      HotPlugCase{"NotAttached00", 1, Handshake::Answers, 0x00, 0, 0},
                      HotPlugCase{"NotAttached80", 1, Handshake::Answers, 0x80, 0, 0},
                      HotPlugCase{"Other41LeavesAttached", 1, Handshake::Answers, 0x41, 0, 1},
                      HotPlugCase{"Other02LeavesAttached", 1, Handshake::Answers, 0x02, 0, 1},
                      // The handshake is waited for up to 2000 ms.
                      HotPlugCase{"AnswerWithinTheWait", 0, Handshake::Answers, 0x81, 1900, 1},
                      HotPlugCase{"AnswerAfterTheWaitLeavesAttached", 1, Handshake::Answers, 0x00, 2100, 1},
                      HotPlugCase{"NeverCompletesLeavesNotAttached", 0, Handshake::NeverCompletes, 0, 0, 0},
                      HotPlugCase{"NeverCompletesLeavesAttached", 1, Handshake::NeverCompletes, 0, 0, 1},
                      HotPlugCase{"FailedStatusReadLeavesAttached", 1, Handshake::StatusReadFails, 0, 0, 1}),
    [](const ::testing::TestParamInfo<HotPlugCase>& p) { return std::string(p.param.name); });

TEST_F(DetectionTest, ValidEdidMeansAttachedWithoutAHandshake) {
    AttachHdmi(HdmiTv());
    Ddc().ForceHotPlugState(0x00);

    Start();

    EXPECT_EQ(Ddc().HotPlugQueries(), 0);
    EXPECT_EQ(Dialog()->m_hdmiConnected, 1);
    EXPECT_EQ(Dialog()->m_hdmiEdidValid, 1);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"HDMI On");
}

TEST_F(DetectionTest, HandshakeAcrossTheTickCountWrapIsWaitedFor) {
    AttachHdmi(UnreadableSink());
    Ddc().ForceHotPlugState(0x81);
    Ddc().SetHotPlugLatencyMicroseconds(1'000'000);
    // The query starts 100 ms before the 32-bit tick count wraps and is
    // answered 900 ms after it.
    AtFirstWriteOf(0, 0x4F, 0x46, [this] { machine().Clock().SetTickCount(0xFFFFFFFFu - 99); });

    Start();

    EXPECT_EQ(Ddc().HotPlugQueries(), 1);
    EXPECT_LT(machine().Clock().TickCount(), 0x10000000u);
    EXPECT_EQ(Dialog()->m_hdmiConnected, 1);
}

// --- The VGA monitor's load sense ---

struct LoadSenseCase {
    const char* name;
    int linkedBefore;             // 0: a first start; 1: a resume after a start that sensed the monitor
    std::optional<uint8_t> sense; // page 1 register 0x7C after the pulse; none: its read fails
    int linked;
};

void PrintTo(const LoadSenseCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadSenseAtStart : public DetectionTest, public ::testing::WithParamInterface<LoadSenseCase> {
protected:
    void ArrangeSense(const LoadSenseCase& c) {
        if (c.sense)
            Ddc().ForceLoadSense(*c.sense);
        else
            chip().InjectFault({sim::BusOp::Read, 1, 0x7C, -1});
    }
};

TEST_P(LoadSenseAtStart, DecidesTheLinkOrLeavesIt) {
    const LoadSenseCase& c = GetParam();
    AttachVga(VgaMonitor());
    if (c.linkedBefore) {
        Start();
        ASSERT_EQ(Dialog()->m_vgaConnected, 1);
        SuspendAndResume([&] {
            ArrangeSense(c);
            ClearRecords();
        });
    } else {
        ArrangeSense(c);
        Start();
    }

    EXPECT_EQ(Dialog()->m_vgaConnected, c.linked);
    // Alone, the VGA monitor takes the first toggle; nothing attached hides it.
    EXPECT_EQ(IsShown(Item(IDC_HDMI_TOGGLE)), c.linked == 1);
    if (c.linked == 1) {
        EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"VGA On");
    }
    // One pulse of bit 1, which is left low.
    EXPECT_EQ(LoadSensePulseLevels(), (std::vector<int>{0, 1, 0}));
    ExpectRunningHiddenWithPoll();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSenseAtStart,
    ::testing::Values(LoadSenseCase{"Present54", 0, 0x54, 1}, LoadSenseCase{"Present50", 0, 0x50, 1},
                      // Bits 1:0 are not part of the pattern.
                      LoadSenseCase{"Present53", 0, 0x53, 1},
                      LoadSenseCase{"Undecided58LeavesAbsent", 0, 0x58, 0},
                      LoadSenseCase{"Absent00", 1, 0x00, 0}, LoadSenseCase{"Absent03", 1, 0x03, 0},
                      // At the start all ones counts as absent, as does a failed read.
                      LoadSenseCase{"AbsentFC", 1, 0xFC, 0}, LoadSenseCase{"AbsentFF", 1, 0xFF, 0},
                      LoadSenseCase{"FailedReadIsAbsent", 1, std::nullopt, 0},
                      LoadSenseCase{"Undecided58LeavesPresent", 1, 0x58, 1},
                      LoadSenseCase{"UndecidedA8LeavesPresent", 1, 0xA8, 1}),
    [](const ::testing::TestParamInfo<LoadSenseCase>& p) { return std::string(p.param.name); });

struct VgaSensingOffCase {
    const char* name;
    uint32_t vgaEnable;
    bool atResume;          // off from a resume on, after a start that sensed the monitor
    bool firmwareFailsThen; // the resume's firmware download fails as well
};

void PrintTo(const VgaSensingOffCase& c, std::ostream* os) {
    *os << c.name;
}

class VgaSensingOff : public DetectionTest, public ::testing::WithParamInterface<VgaSensingOffCase> {};

TEST_P(VgaSensingOff, CountsTheMonitorAsAbsent) {
    const VgaSensingOffCase& c = GetParam();
    AttachVga(VgaMonitor());
    if (c.atResume) {
        Start();
        ASSERT_EQ(Dialog()->m_vgaConnected, 1);
        SuspendAndResume([&] {
            SeedMachineValue(L"VGA_Enable", c.vgaEnable);
            if (c.firmwareFailsThen)
                FailFirmwareDownloads(machine());
            ClearRecords();
        });
    } else {
        SeedMachineValue(L"VGA_Enable", c.vgaEnable);
        Start();
    }

    EXPECT_EQ(Dialog()->m_vgaConnected, 0);
    EXPECT_EQ(Ddc().LoadSensePulses(), 0);
    EXPECT_EQ(VgaBlockRequests(), 0u);
    EXPECT_FALSE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_FALSE(IsShown(Item(IDC_VGA_MODE)));
    ExpectRunningHiddenWithPoll();
}

INSTANTIATE_TEST_SUITE_P(Cases, VgaSensingOff,
                         ::testing::Values(VgaSensingOffCase{"ZeroAtStart", 0, false, false},
                                           VgaSensingOffCase{"TwoAtStart", 2, false, false},
                                           VgaSensingOffCase{"ZeroAtResume", 0, true, false},
                                           VgaSensingOffCase{"TwoAtResume", 2, true, false},
                                           // Not even a monitor sensed before the suspend counts.
                                           VgaSensingOffCase{"ZeroAtResumeWithoutFirmware", 0, true, true}),
                         [](const ::testing::TestParamInfo<VgaSensingOffCase>& p) {
                             return std::string(p.param.name);
                         });

// --- Firmware that does not load ---

TEST_F(DetectionTest, FailedFirmwareAtTheFirstStartDetectsNothing) {
    AttachHdmi(HdmiTv());
    AttachVga(VgaMonitor());
    FailFirmwareDownloads(machine());

    Start();

    EXPECT_EQ(FirmwareResult, -1);
    EXPECT_EQ(Dialog()->m_hdmiConnected, 0);
    EXPECT_EQ(Dialog()->m_vgaConnected, 0);
    EXPECT_TRUE(Ddc().BlockRequests().empty());
    EXPECT_EQ(Ddc().HotPlugQueries(), 0);
    EXPECT_EQ(Ddc().LoadSensePulses(), 0);
    EXPECT_FALSE(Wrote(4, 0x57));
    // Laid out for nothing attached, the panel alone stored.
    for (int id : {IDC_HDMI_TOGGLE, IDC_VGA_TOGGLE, IDC_HDMI_MODE, IDC_VGA_MODE, IDC_SCALING_GROUP})
        EXPECT_FALSE(IsShown(Item(id))) << id;
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 1);
    ExpectRunningHiddenWithPoll();
}

TEST_F(DetectionTest, FailedFirmwareAtResumeKeepsTheLinksOfBeforeAndEndsHidden) {
    AttachHdmi(HdmiTv());
    Start();
    ASSERT_EQ(Dialog()->m_hdmiConnected, 1);
    PostCommand(panel_, ID_SHOW_PANEL);
    ASSERT_TRUE(IsShown(panel_));

    // While asleep the TV goes and a VGA monitor comes; the firmware fails.
    SuspendAndResume([&] {
        DetachHdmi();
        AttachVga(VgaMonitor());
        FailFirmwareDownloads(machine());
        ClearRecords();
    });

    EXPECT_EQ(FirmwareResult, -1);
    EXPECT_EQ(Dialog()->m_hdmiConnected, 1);
    EXPECT_EQ(Dialog()->m_vgaConnected, 0);
    EXPECT_TRUE(Ddc().BlockRequests().empty());
    EXPECT_EQ(Ddc().HotPlugQueries(), 0);
    EXPECT_EQ(Ddc().LoadSensePulses(), 0);
    EXPECT_FALSE(Wrote(4, 0x57));
    EXPECT_TRUE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 3);
    ExpectRunningHiddenWithPoll();
}

} // namespace
