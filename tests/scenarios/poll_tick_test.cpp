// One poll tick on its own: the register it touches every time, the values
// of the load sense and of the hot-plug state that decide something and
// those that do not, the conditions that skip a tick's query, and the ticks
// that must do nothing.
#include "machine_settings.h"
#include "program_state.h"
#include "razevez_dlg.h"
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/poll_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::PollTest;

// Accesses of the log at one register, in order.
std::vector<sim::ChipAccess> AccessesAt(const sim::BusLog& log, int page, int reg) {
    std::vector<sim::ChipAccess> found;
    for (const sim::ChipAccess& a : log.Entries())
        if (a.page == page && a.reg == reg)
            found.push_back(a);
    return found;
}

// --- The tick's fixed work --------------------------------------------------

TEST_F(PollTest, TickRunsLoadSenseThenHotPlugQueryInOrder) {
    Start();
    ClearRecords();
    NextTick();

    // The registers the tick writes and reads, in the order of the tick: bit
    // 1 of page 4 register 0x57; the load-sense pulse on page 0 register 0x74
    // up and down; its result on page 1 register 0x7C; the pulse bit cleared
    // again; the engine's status, the query, its status and the hot-plug
    // state on page 1 register 0x26.
    struct Mark {
        sim::BusOp op;
        int page;
        int reg;
    };
    const Mark expected[] = {
        {sim::BusOp::Read, 4, 0x57},  {sim::BusOp::Write, 4, 0x57}, {sim::BusOp::Read, 0, 0x74},
        {sim::BusOp::Write, 0, 0x74}, {sim::BusOp::Read, 0, 0x74},  {sim::BusOp::Write, 0, 0x74},
        {sim::BusOp::Read, 1, 0x7C},  {sim::BusOp::Read, 0, 0x74},  {sim::BusOp::Write, 0, 0x74},
        {sim::BusOp::Read, 0, 0x4F},  {sim::BusOp::Write, 0, 0x4F}, {sim::BusOp::Read, 0, 0x4F},
        {sim::BusOp::Read, 1, 0x26},
    };
    std::vector<sim::ChipAccess> seen;
    for (const sim::ChipAccess& a : chip().Log().Entries())
        if (a.reg != 0x03 && !(a.op == sim::BusOp::Read && a.reg == 0x4F && !seen.empty() &&
                               seen.back().reg == 0x4F && seen.back().op == sim::BusOp::Read))
            seen.push_back(a);
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].op, expected[i].op) << i;
        EXPECT_EQ(seen[i].page, expected[i].page) << i;
        EXPECT_EQ(seen[i].reg, expected[i].reg) << i;
    }
    // 0x57 gets bit 1 on top of what it read; the pulse rises, falls and is
    // left low; the query command is 0x46.
    EXPECT_EQ(seen[1].value, seen[0].value | 0x02);
    EXPECT_EQ(seen[3].value, seen[2].value | 0x02);
    EXPECT_EQ(seen[5].value, seen[4].value & ~0x02);
    EXPECT_EQ(seen[8].value, seen[7].value & ~0x02);
    EXPECT_EQ(seen[10].value, 0x46);
    EXPECT_EQ(machine().Ddc().LoadSensePulses(), 1);
    EXPECT_EQ(machine().Ddc().HotPlugQueries(), 1);
}

// Register 0x57 of page 4 gets bit 1 at every tick, on top of what it reads;
// a read that fails counts as 0xFF.
struct Register57Case {
    const char* name;
    int forcedRead; // -1: the read fails
    int written;
};

void PrintTo(const Register57Case& c, std::ostream* os) {
    *os << c.name;
}

class Register57Test : public PollTest, public ::testing::WithParamInterface<Register57Case> {};

TEST_P(Register57Test, EveryTickSetsBit1) {
    const Register57Case& c = GetParam();
    Start();
    if (c.forcedRead < 0)
        chip().InjectFault({sim::BusOp::Read, 4, 0x57, -1});
    else
        chip().ForceValue(4, 0x57, static_cast<uint8_t>(c.forcedRead));
    ClearRecords();
    NextTick();
    NextTick();
    NextTick();
    EXPECT_EQ(WritesTo(4, 0x57), 3);
    EXPECT_EQ(WritesOf(4, 0x57, c.written), 3);
}

const Register57Case Register57Cases[] = {
    {"Zero", 0x00, 0x02},
    {"OtherBitsKept", 0x41, 0x43},
    {"AlreadySet", 0x02, 0x02},
    {"FailedRead", -1, 0xFF},
};

INSTANTIATE_TEST_SUITE_P(Reads, Register57Test, ::testing::ValuesIn(Register57Cases),
                         [](const auto& param) { return std::string(param.param.name); });

// --- The VGA load sense -----------------------------------------------------

struct LoadSenseCase {
    const char* name;
    uint8_t sense;
    bool vgaBefore;
    int vgaAfter;
};

void PrintTo(const LoadSenseCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadSenseTest : public PollTest, public ::testing::WithParamInterface<LoadSenseCase> {};

TEST_P(LoadSenseTest, PollDecidesOnlyOnItsPatterns) {
    const LoadSenseCase& c = GetParam();
    if (c.vgaBefore)
        AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
    Start();
    ASSERT_EQ(Dialog().m_vgaConnected, c.vgaBefore ? 1 : 0);
    machine().Ddc().ForceLoadSense(c.sense);
    ClearRecords();
    NextTick();
    EXPECT_EQ(Dialog().m_vgaConnected, c.vgaAfter);
    EXPECT_EQ(machine().Ddc().LoadSensePulses(), 1);
}

// clang-format off
const LoadSenseCase LoadSenseCases[] = {
    // Present: fields 01, 01, 00 or 01; bits 1:0 do not count.
    {"Present54", 0x54, false, 1},
    {"Present50", 0x50, false, 1},
    {"Present57", 0x57, false, 1},
    {"PresentWhileAttachedChangesNothing", 0x54, true, 1},
    // Absent: bits 7:2 all zero.
    {"Absent00", 0x00, true, 0},
    {"Absent01", 0x01, true, 0},
    {"Absent02", 0x02, true, 0},
    {"Absent03", 0x03, true, 0},
    {"AbsentWhileDetachedChangesNothing", 0x00, false, 0},
    // Neither: nothing changes, either way.
    {"Undecided58WhileDetached", 0x58, false, 0},
    {"Undecided58WhileAttached", 0x58, true, 1},
    {"UndecidedA8WhileDetached", 0xA8, false, 0},
    {"UndecidedA8WhileAttached", 0xA8, true, 1},
    {"UndecidedFCWhileAttached", 0xFC, true, 1},
    {"UndecidedFFWhileAttached", 0xFF, true, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Values, LoadSenseTest, ::testing::ValuesIn(LoadSenseCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Only "VGA_Enable" 1 runs the load sense; the hot-plug query runs anyway.
class VgaEnableTest : public PollTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(VgaEnableTest, OtherValuesLeaveTheVgaConnectorAlone) {
    SeedMachineValue(L"VGA_Enable", GetParam());
    Start();
    AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
    ClearRecords();
    NextTick();
    EXPECT_EQ(Dialog().m_vgaConnected, 0);
    EXPECT_EQ(machine().Ddc().LoadSensePulses(), 0);
    EXPECT_TRUE(AccessesAt(chip().Log(), 0, 0x74).empty());
    EXPECT_TRUE(AccessesAt(chip().Log(), 1, 0x7C).empty());
    EXPECT_EQ(machine().Ddc().HotPlugQueries(), 1);
    EXPECT_FALSE(ModeSetRan());
}

INSTANTIATE_TEST_SUITE_P(Values, VgaEnableTest, ::testing::Values(0u, 2u));

// --- The hot-plug state -----------------------------------------------------

struct HotPlugStateCase {
    const char* name;
    uint8_t state;
    bool sinkBefore;
    int hdmiAfter;
    bool reapplied;
};

void PrintTo(const HotPlugStateCase& c, std::ostream* os) {
    *os << c.name;
}

class HotPlugStateTest : public PollTest, public ::testing::WithParamInterface<HotPlugStateCase> {};

TEST_P(HotPlugStateTest, PollDecidesOnlyOnItsValues) {
    const HotPlugStateCase& c = GetParam();
    if (c.sinkBefore)
        AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    ASSERT_EQ(Dialog().m_hdmiConnected, c.sinkBefore ? 1 : 0);
    machine().Ddc().ForceHotPlugState(c.state);
    ClearRecords();
    NextTick();
    EXPECT_EQ(Dialog().m_hdmiConnected, c.hdmiAfter);
    EXPECT_EQ(ModeSetRan(), c.reapplied);
    // Only a plug reads the sink's EDID.
    EXPECT_EQ(!machine().Ddc().BlockRequests().empty(), c.hdmiAfter == 1 && !c.sinkBefore);
}

// clang-format off
const HotPlugStateCase HotPlugStateCases[] = {
    // A plug is taken whatever the EDID read finds (here: no sink answers).
    {"Plug01", 0x01, false, 1, true},
    {"Plug81", 0x81, false, 1, true},
    {"Unplug00", 0x00, true, 0, false},
    {"Unplug80", 0x80, true, 0, false},
    {"AttachedWhileAttached81", 0x81, true, 1, false},
    {"AbsentWhileAbsent80", 0x80, false, 0, false},
    {"Other02WhileAbsent", 0x02, false, 0, false},
    {"Other02WhileAttached", 0x02, true, 1, false},
    {"Other7FWhileAbsent", 0x7F, false, 0, false},
    {"Other7FWhileAttached", 0x7F, true, 1, false},
    {"OtherFFWhileAttached", 0xFF, true, 1, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Values, HotPlugStateTest, ::testing::ValuesIn(HotPlugStateCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A tick whose query cannot run or cannot finish changes nothing; the next
// tick notices the sink.
struct SkippedQueryCase {
    const char* name;
    std::function<void(sim::Machine&)> fault;
    int queries; // hot-plug queries the spoilt tick starts
};

void PrintTo(const SkippedQueryCase& c, std::ostream* os) {
    *os << c.name;
}

class SkippedQueryTest : public PollTest, public ::testing::WithParamInterface<SkippedQueryCase> {};

TEST_P(SkippedQueryTest, OnlyThatTickMissesThePlug) {
    const SkippedQueryCase& c = GetParam();
    Start();
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    c.fault(machine());
    ClearRecords();
    NextTick();
    EXPECT_EQ(Dialog().m_hdmiConnected, 0);
    EXPECT_EQ(machine().Ddc().HotPlugQueries(), c.queries);
    EXPECT_FALSE(ModeSetRan());
    EXPECT_EQ(Output_Channel, 1u);
    EXPECT_FALSE(IsShown(Item(IDC_HDMI_TOGGLE)));

    // The engine answers in time again.
    chip().ClearFaults();
    machine().Ddc().ClearFaults();
    machine().Ddc().SetHotPlugLatencyMicroseconds(1000);
    NextTick();
    EXPECT_EQ(Dialog().m_hdmiConnected, 1);
    EXPECT_TRUE(ModeSetRan());
    EXPECT_EQ(Output_Channel, 3u);
}

const SkippedQueryCase SkippedQueryCases[] = {
    {"EngineBusy", [](sim::Machine& m) { m.Ddc().StickBusy(1); }, 0},
    {"StatusReadFails",
     [](sim::Machine& m) {
         m.Chip().InjectFault({sim::BusOp::Read, 0, 0x4F, 1});
     },
     0},
    // Done after 600 ms, when the tick has given up at 500 ms.
    {"HandshakeTimesOut", [](sim::Machine& m) { m.Ddc().SetHotPlugLatencyMicroseconds(600000); }, 1},
    {"StateReadFails",
     [](sim::Machine& m) {
         m.Chip().InjectFault({sim::BusOp::Read, 1, 0x26, 1});
     },
     1},
};

INSTANTIATE_TEST_SUITE_P(Faults, SkippedQueryTest, ::testing::ValuesIn(SkippedQueryCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The hot-plug wait measures elapsed time, so a tick count that wraps to 0
// in the middle of the query does not end it early.
TEST_F(PollTest, HandshakeAcrossTheTickCountWrapStillSeesThePlug) {
    Start();
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    machine().Ddc().SetHotPlugLatencyMicroseconds(300000);
    uint64_t due = 0;
    for (const TimerInfo& timer : Timers(panel_))
        if (timer.id == IDT_POLL)
            due = timer.dueMicroseconds;
    ASSERT_NE(due, 0u);
    // The tick count wraps 200 ms after the tick starts: after the 70 ms of
    // the load sense, inside the 300 ms of the query.
    const auto ahead = static_cast<uint32_t>((due - machine().Clock().NowMicroseconds()) / 1000);
    machine().Clock().SetTickCount(0u - 200u - ahead);
    ClearRecords();
    NextTick();
    EXPECT_EQ(machine().Ddc().HotPlugQueries(), 1);
    EXPECT_LT(machine().Clock().TickCount(), 0x80000000u) << "the tick count has wrapped";
    EXPECT_EQ(Dialog().m_hdmiConnected, 1);
    EXPECT_EQ(Output_Channel, 3u);
}

// A chip that answers no request: every read counts as 0xFF, which decides
// nothing, and the tick changes nothing while both monitors change.
TEST_F(PollTest, ChipThatAnswersNothingChangesNothing) {
    AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
    Start();
    ASSERT_EQ(Output_Channel, 5u);
    DetachVga();
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    chip().FailReads(-1);
    chip().FailWrites(-1);
    ClearRecords();
    NextTick();
    EXPECT_EQ(Dialog().m_vgaConnected, 1);
    EXPECT_EQ(Dialog().m_hdmiConnected, 0);
    EXPECT_EQ(Output_Channel, 5u);
    EXPECT_EQ(StoredUserValue(L"Output_Channel"), 5);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"VGA On");

    chip().ClearFaults();
    NextTick();
    EXPECT_EQ(Dialog().m_vgaConnected, 0);
    EXPECT_EQ(Dialog().m_hdmiConnected, 1);
    EXPECT_EQ(Output_Channel, 3u);
}

// --- Ticks that do nothing --------------------------------------------------

TEST_F(PollTest, TimerMessagesOfOtherIdsDoNothing) {
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    DetachHdmi();
    for (UINT_PTR id : {UINT_PTR{1}, UINT_PTR{100000}, UINT_PTR{100002}}) {
        ClearRecords();
        PostMessageW(panel_, WM_TIMER, id, 0);
        RunUntilIdle();
        EXPECT_EQ(chip().Log().Size(), 0u) << id;
        EXPECT_EQ(Dialog().m_hdmiConnected, 1) << id;
    }
}

// While a tick waits inside the EDID read of a newly sensed VGA monitor, the
// poll timer keeps coming due; those ticks do nothing at all.
TEST_F(PollTest, TickDuringAnotherHandlersWaitDoesNothing) {
    Start();
    // A slow monitor whose EDID never checks out: five full attempts, longer
    // than two poll periods.
    machine().Ddc().SetBlockLatencyMicroseconds(sim::Connector::Vga, 150000);
    AttachVga(LoadEdidFixture("analog_1280x1024_bad_checksum").bytes);
    ClearRecords();
    NextTick();

    const auto blocks = machine().Ddc().BlockRequests();
    ASSERT_GE(blocks.size(), 2u);
    const uint64_t readFrom = blocks.front().time_us;
    const uint64_t readTo = blocks.back().time_us;
    ASSERT_GT(readTo - readFrom, 2 * 2000000u);
    for (const sim::ChipAccess& a : chip().Log().Entries()) {
        if (a.time_us <= readFrom || a.time_us >= readTo || a.op != sim::BusOp::Write)
            continue;
        EXPECT_FALSE(a.page == 4 && a.reg == 0x57) << "a tick ran inside the read";
        EXPECT_FALSE(a.page == 0 && a.reg == 0x4F && a.value == 0x46) << "a query ran inside the read";
        EXPECT_FALSE(a.page == 0 && a.reg == 0x74) << "a load sense ran inside the read";
    }
    // The one tick went on after the read: attached without an EDID, and its
    // own hot-plug query.
    EXPECT_EQ(Dialog().m_vgaConnected, 1);
    EXPECT_EQ(Dialog().m_vgaEdidValid, 0);
    EXPECT_EQ(machine().Ddc().LoadSensePulses(), 1);
    EXPECT_EQ(machine().Ddc().HotPlugQueries(), 1);
    ASSERT_EQ(Timers(panel_).size(), 1u);
    EXPECT_EQ(Timers(panel_)[0].id, (UINT_PTR)IDT_POLL);
}

// A VGA monitor whose EDID read finds the engine busy every time, while the
// EDID of the earlier monitor is still recorded as valid, is not attached
// yet: a later tick that reads its EDID attaches it.
TEST_F(PollTest, AttachWithAFailedReadWaitsWhileAnEarlierEdidIsRecorded) {
    AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
    Start();
    ASSERT_EQ(Dialog().m_vgaConnected, 1);
    ASSERT_EQ(Dialog().m_vgaEdidValid, 1);
    DetachVga();
    NextTick();
    ASSERT_EQ(Dialog().m_vgaConnected, 0);

    AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
    machine().Ddc().StickBusy(-1);
    ClearRecords();
    NextTick();
    EXPECT_EQ(Dialog().m_vgaConnected, 0);
    EXPECT_EQ(Dialog().m_vgaEdidValid, 1);
    EXPECT_FALSE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_FALSE(ModeSetRan());
    EXPECT_EQ(Output_Channel, 1u);

    machine().Ddc().StickBusy(0);
    NextTick();
    EXPECT_EQ(Dialog().m_vgaConnected, 1);
    EXPECT_TRUE(IsShown(Item(IDC_HDMI_TOGGLE)));
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"VGA On");
    EXPECT_EQ(Output_Channel, 5u);
}

} // namespace
