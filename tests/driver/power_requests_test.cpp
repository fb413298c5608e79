// The driver as its device's power policy owner: system states mapped to
// device states, system and device power requests through the stack, the
// chip saved and restored around a sleep, requests held while the device is
// down, and the failures on the way down and up.
#include "vizizov.h"

#include "user_io.h"

#include "driver_fixture.h"
#include "driver_probe.h"
#include "tests/support/stall_report.h"

#include <atomic>
#include <thread>

namespace {

using standin::kernel::PowerCapabilities;
using test_support::IoResult;

// Minor codes used by the tables and helpers below: kSet for a set-power request, kQuery for a
// query-power request.
constexpr uint8_t kSet = IRP_MN_SET_POWER, kQuery = IRP_MN_QUERY_POWER;

// Fixture shared by the power tests. It wraps the node's power sends and keeps the overlapped
// handles and writer threads it opens so that TearDown can release them.
class PowerRequestTest : public test_support::DriverTest {
protected:
    // Tests read and change the driver's extension fields through this pointer, for example
    // DeviceCaps, WakeState and QueueState.
    PVizizovFdoData Fdo() { return static_cast<PVizizovFdoData>(driver_->Fdo()); }

    // Boots with the bus reporting `caps`, and starts the device.
    void BootWith(const PowerCapabilities& caps) {
        // Boot(false) leaves the device unstarted so the bus capabilities can be set before Start.
        // CapabilitiesOfTheBusReachTheDevice checks that they arrive in DeviceCaps.
        Boot(false);
        Node().SetPowerCapabilities(caps);
        ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
    }
    // The `true` argument makes this a system-state request. Sleeps default to PowerActionSleep,
    // and the returns to S0 below pass PowerActionNone.
    NTSTATUS SetSystem(int state, POWER_ACTION action = PowerActionSleep) {
        return Node().SendPower(kSet, true, state, action);
    }
    // The `false` argument makes this a device-state request. The same flag selects which of the
    // bus's requests FailBusPower fails.
    NTSTATUS SetDevice(int state) { return Node().SendPower(kSet, false, state); }
    // Returns the device states the driver reported, in order. For example, boot, sleep and wake
    // give {D0, D3, D0}.
    std::vector<int> Reported() { return Node().ReportedDevicePowerStates(); }

    // Overlapped: the tests hold several requests of one handle at once.
    HANDLE Open() {
        // Each handle is recorded so TearDown closes it, even when a test ends early.
        HANDLE h = test_support::OpenVizizovOverlapped();
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        handles_.push_back(h);
        return h;
    }
    // Threads are joined before their handles close, so no writer sends on a closed handle, and
    // the base teardown runs last.
    void TearDown() override {
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
        for (HANDLE h : handles_)
            CloseHandle(h);
        DriverTest::TearDown();
    }
    // A byte write of `value` to register 0x10 on a thread of its own.
    void WriteAsync(HANDLE h, uint8_t value, IoResult* result) {
        // The thread fills *result when its request completes. Callers read it only after JoinAll
        // or a join of their own.
        threads_.emplace_back([h, value, result] {
            BusByteRequest r = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0, 0x10, value);
            *result = test_support::Send(h, IOCTL_VIZIZOV_BYTE, r);
        });
    }
    // Spins until the driver holds at least n requests. Calling it after each WriteAsync makes the
    // held order match the send order.
    void WaitHeld(size_t n) {
        while (test_support::HeldRequests(*driver_) < n)
            std::this_thread::yield();
    }
    // Clears the list after joining so TearDown finds nothing left to join.
    void JoinAll() {
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }
    // Collects the values of the successful writes to register 0x10 on any page, in log order.
    // Failed attempts are left out, so a write counts only once it has reached the chip.
    std::vector<int> WritesOfRegister10() {
        std::vector<int> values;
        for (const auto& a : machine_.Chip().Log().Entries())
            if (a.op == sim::BusOp::Write && a.reg == 0x10 && !a.failed)
                values.push_back(a.value);
        return values;
    }

    // Handles from Open, closed in TearDown.
    std::vector<HANDLE> handles_;
    // Writer threads from WriteAsync, joined by JoinAll or TearDown.
    std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------
// System state to device state.

struct MappingCase {
    // Test name used as the parameter's suffix.
    const char* name;
    // Capabilities copied into the extension's DeviceCaps.
    PowerCapabilities caps;
    // Selects WakeArmed or WakeDisarmed for the call.
    bool wakeArmed;
    // Either kSet or kQuery.
    uint8_t minor;
    // System state placed in the request.
    int system;
    // Status the mapping function must return.
    NTSTATUS status;
    // Expected device state, compared only when status is a success. The failing rows put 0 here.
    int device;
};

// deviceState is indexed by system state. WakeCaps sets deviceWake to D3 on each call, so a test
// that needs another wake state overrides it afterwards.
PowerCapabilities WakeCaps(int systemWake, std::array<int, 7> states, bool d0, bool d1, bool d2, bool d3) {
    PowerCapabilities c;
    c.deviceState = states;
    c.systemWake = systemWake;
    c.deviceWake = PowerDeviceD3;
    c.wakeFromD0 = d0;
    c.wakeFromD1 = d1;
    c.wakeFromD2 = d2;
    c.wakeFromD3 = d3;
    return c;
}

// Indexed by the SYSTEM_POWER_STATE value and holding DEVICE_POWER_STATE values. Here Working maps
// to D0 (1) and every sleep state to D3 (4).
constexpr std::array<int, 7> kAllD3{0, 1, 4, 4, 4, 4, 4};
// S1 maps to D1 (2), S3 to D2 (3), and the rest of the sleep states to D3.
constexpr std::array<int, 7> kS1D1S3D2{0, 1, 2, 4, 3, 4, 4};
// S3 maps to PowerDeviceUnspecified (0).
constexpr std::array<int, 7> kS3Unspecified{0, 1, 4, 4, 0, 4, 4};

// Read from the rows: an unarmed device goes to D3. An armed one takes the deepest state from D3
// up to the mapped state (or up to D0 when that is unspecified) that it can wake from. For
// example, with S3 unspecified and only wakeFromD1, the result is D1. A query is refused when
// systemWake is shallower than the target or no state can wake, while a set then falls back to D3.
// Hibernate and shutdown fall back to D3 either way.
const MappingCase kMappings[] = {
    {"WorkingIsD0", WakeCaps(4, kAllD3, false, false, false, true), true, kSet, PowerSystemWorking,
     STATUS_SUCCESS, PowerDeviceD0},
    {"UnarmedS1IsD3", WakeCaps(4, kS1D1S3D2, false, true, true, false), false, kSet, PowerSystemSleeping1,
     STATUS_SUCCESS, PowerDeviceD3},
    {"UnarmedS3IsD3", WakeCaps(4, kS1D1S3D2, false, false, true, false), false, kQuery, PowerSystemSleeping3,
     STATUS_SUCCESS, PowerDeviceD3},
    {"UnarmedS4IsD3", PowerCapabilities{}, false, kSet, PowerSystemHibernate, STATUS_SUCCESS, PowerDeviceD3},
    {"ArmedDeepestWakeStateFirst", WakeCaps(4, kAllD3, false, true, true, true), true, kSet,
     PowerSystemSleeping3, STATUS_SUCCESS, PowerDeviceD3},
    {"ArmedWakeFromD2InS3", WakeCaps(4, kS1D1S3D2, false, false, true, false), true, kQuery,
     PowerSystemSleeping3, STATUS_SUCCESS, PowerDeviceD2},
    {"ArmedS1SkipsD3WithoutWake", WakeCaps(4, kS1D1S3D2, false, true, true, false), true, kSet,
     PowerSystemSleeping1, STATUS_SUCCESS, PowerDeviceD2},
    {"ArmedUnspecifiedStateSearchesToD0", WakeCaps(4, kS3Unspecified, false, true, false, false), true, kSet,
     PowerSystemSleeping3, STATUS_SUCCESS, PowerDeviceD1},
    {"SystemWakeShallowerRefusesTheQuery", WakeCaps(2, kAllD3, false, false, false, true), true, kQuery,
     PowerSystemSleeping3, STATUS_UNSUCCESSFUL, 0},
    {"SystemWakeShallowerSetStillSleepsInD3", WakeCaps(2, kAllD3, false, false, false, true), true, kSet,
     PowerSystemSleeping3, STATUS_SUCCESS, PowerDeviceD3},
    {"SystemWakeEqualIsAllowed", WakeCaps(3, kAllD3, false, false, false, true), true, kQuery,
     PowerSystemSleeping2, STATUS_SUCCESS, PowerDeviceD3},
    {"NoWakeCapableStateRefusesTheQuery", WakeCaps(4, kAllD3, true, false, false, false), true, kQuery,
     PowerSystemSleeping3, STATUS_UNSUCCESSFUL, 0},
    {"NoWakeCapableStateSetFallsBackToD3", WakeCaps(4, kAllD3, true, false, false, false), true, kSet,
     PowerSystemSleeping3, STATUS_SUCCESS, PowerDeviceD3},
    {"HibernationFallsBackToD3", WakeCaps(2, kAllD3, false, true, true, false), true, kQuery,
     PowerSystemHibernate, STATUS_SUCCESS, PowerDeviceD3},
    {"ShutdownFallsBackToD3", WakeCaps(2, kAllD3, true, false, false, false), true, kQuery,
     PowerSystemShutdown, STATUS_SUCCESS, PowerDeviceD3},
    {"HibernationWithWakeFromD3", WakeCaps(2, kAllD3, false, false, false, true), true, kSet,
     PowerSystemHibernate, STATUS_SUCCESS, PowerDeviceD3},
};

// Runs one row of kMappings per instance.
class StateMappingTest : public PowerRequestTest, public ::testing::WithParamInterface<MappingCase> {};

// Calls VizizovDeviceStateForSystemState directly on a hand-built request. The row's capabilities
// and wake state are placed in the running extension around the call.
TEST_P(StateMappingTest, SystemStateMapsToTheDeviceStateTheCapabilitiesAllow) {
    const MappingCase& c = GetParam();
    Boot();
    PVizizovFdoData fdo = Fdo();
    // A copy restored after the call, so teardown sees the capabilities the boot produced.
    const DEVICE_CAPABILITIES saved = fdo->DeviceCaps;
    // Copies all seven entries, from PowerSystemUnspecified through PowerSystemShutdown.
    for (int s = 0; s < 7; ++s)
        fdo->DeviceCaps.DeviceState[s] =
            static_cast<DEVICE_POWER_STATE>(c.caps.deviceState[static_cast<size_t>(s)]);
    fdo->DeviceCaps.SystemWake = static_cast<SYSTEM_POWER_STATE>(c.caps.systemWake);
    fdo->DeviceCaps.DeviceWake = static_cast<DEVICE_POWER_STATE>(c.caps.deviceWake);
    fdo->DeviceCaps.WakeFromD0 = c.caps.wakeFromD0;
    fdo->DeviceCaps.WakeFromD1 = c.caps.wakeFromD1;
    fdo->DeviceCaps.WakeFromD2 = c.caps.wakeFromD2;
    fdo->DeviceCaps.WakeFromD3 = c.caps.wakeFromD3;
    // Kept so the armed or disarmed state set below does not outlive the call.
    const LONG wakeState = fdo->WakeState;
    fdo->WakeState = c.wakeArmed ? WakeArmed : WakeDisarmed;

    // One stack location. IoSetNextIrpStackLocation makes it the current one, which is the
    // location the mapping function reads through IoGetCurrentIrpStackLocation.
    PIRP irp = IoAllocateIrp(1, FALSE);
    ASSERT_NE(irp, nullptr);
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_POWER;
    stack->MinorFunction = c.minor;
    stack->Parameters.Power.Type = SystemPowerState;
    stack->Parameters.Power.State.SystemState = static_cast<SYSTEM_POWER_STATE>(c.system);
    // The starting value is never checked, because `device` is compared only for rows that expect
    // success.
    DEVICE_POWER_STATE device = PowerDeviceUnspecified;
    const NTSTATUS status = VizizovDeviceStateForSystemState(fdo, irp, &device);
    IoFreeIrp(irp);
    // State is restored before the expectations run, so a failed expectation still leaves the
    // extension as it was.
    fdo->WakeState = wakeState;
    fdo->DeviceCaps = saved;

    EXPECT_EQ(status, c.status);
    if (NT_SUCCESS(c.status)) {
        EXPECT_EQ(device, c.device);
    }
}

// Names each instance after its row, for example Capabilities/StateMappingTest.WorkingIsD0/0.
INSTANTIATE_TEST_SUITE_P(Capabilities, StateMappingTest, ::testing::ValuesIn(kMappings),
                         [](const auto& p) { return std::string(p.param.name); });

// Checks that capabilities set on the bus before Start are what the extension holds afterwards,
// including a deviceWake of D2 that replaces WakeCaps' D3.
TEST_F(PowerRequestTest, CapabilitiesOfTheBusReachTheDevice) {
    PowerCapabilities caps = WakeCaps(PowerSystemSleeping3, kS1D1S3D2, false, true, true, false);
    caps.deviceWake = PowerDeviceD2;
    BootWith(caps);
    const DEVICE_CAPABILITIES& got = Fdo()->DeviceCaps;
    EXPECT_EQ(got.SystemWake, PowerSystemSleeping3);
    EXPECT_EQ(got.DeviceWake, PowerDeviceD2);
    EXPECT_EQ(got.DeviceState[PowerSystemSleeping1], PowerDeviceD1);
    EXPECT_EQ(got.DeviceState[PowerSystemSleeping3], PowerDeviceD2);
    EXPECT_TRUE(got.WakeFromD2);
    EXPECT_FALSE(got.WakeFromD3);
}

// ---------------------------------------------------------------------------
// Sleep and resume.

TEST_F(PowerRequestTest, SleepSavesTheChipAndResumeRestoresItAndReloadsTheMiniFirmware) {
    // Five registers across pages 1 and 4 are set behind the driver's back and must come back
    // after an S3 sleep.
    Boot();
    struct Saved {
        uint8_t page, reg, value;
    };
    const Saved saved[] = {
        {1, 0x16, 0x3C}, {1, 0x1A, 0x5A}, {4, 0x57, 0x11}, {4, 0x66, 0x22}, {4, 0x68, 0x33}};
    for (const Saved& s : saved)
        machine_.Chip().Poke(s.page, s.reg, s.value);

    // The S3 request takes the device to D3, marks RestoreAfterSleep and leaves the chip
    // unpowered.
    ASSERT_EQ(Kernel().Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD3);
    EXPECT_TRUE(Fdo()->RestoreAfterSleep);
    EXPECT_FALSE(machine_.Chip().Powered());

    // The device is back in D0 only after RunUntilIdle, because the return to S0 completes without
    // waiting for the device.
    ASSERT_EQ(Kernel().Wake(), STATUS_SUCCESS);
    Kernel().RunUntilIdle();
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
    for (const Saved& s : saved)
        EXPECT_EQ(machine_.Chip().Peek(s.page, s.reg), s.value) << int(s.page) << ":" << int(s.reg);
    // The mini firmware has been reloaded in full, at 158 bytes.
    EXPECT_EQ(machine_.ChipFirmware().BytesLoaded(), 158u);
    EXPECT_EQ(Reported(), (std::vector<int>{PowerDeviceD0, PowerDeviceD3, PowerDeviceD0}));
    EXPECT_EQ(Fdo()->SystemPowerState, PowerSystemWorking);
}

// After a sleep, an idle-style return from D2 keeps what the program wrote
// since the resume: the registers saved for the sleep were written back once.
TEST_F(PowerRequestTest, ReturnFromD2AfterASleepKeepsWhatWasWrittenSince) {
    // Sets 0x3C, which the sleep saves and the resume writes back. The 0x99 written afterwards
    // must survive two D2-to-D0 round trips, so the restore is not repeated.
    Boot();
    machine_.Chip().Poke(1, 0x16, 0x3C);
    ASSERT_EQ(Kernel().Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    ASSERT_EQ(Kernel().Wake(), STATUS_SUCCESS);
    Kernel().RunUntilIdle();
    ASSERT_EQ(machine_.Chip().Peek(1, 0x16), 0x3C);
    machine_.Chip().Poke(1, 0x16, 0x99);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(SetDevice(PowerDeviceD2), STATUS_SUCCESS);
        ASSERT_EQ(SetDevice(PowerDeviceD0), STATUS_SUCCESS);
        EXPECT_EQ(machine_.Chip().Peek(1, 0x16), 0x99) << "return " << i;
    }
}

// Hibernation also goes to D3 and records the system state.
TEST_F(PowerRequestTest, HibernationPowersTheDeviceDownAndBack) {
    Boot();
    ASSERT_EQ(Kernel().Sleep(PowerSystemHibernate), STATUS_SUCCESS);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD3);
    EXPECT_EQ(Fdo()->SystemPowerState, PowerSystemHibernate);
    ASSERT_EQ(Kernel().Wake(), STATUS_SUCCESS);
    Kernel().RunUntilIdle();
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
    // Only a sleep's device request asks for the chip to be restored.
    EXPECT_FALSE(Fdo()->RestoreAfterSleep);
}

// Three writes sent during the sleep are held in order. None reaches the chip until the wake, and
// all complete successfully afterwards.
TEST_F(PowerRequestTest, RequestsSentWhileAsleepAreHeldAndServedAfterTheChipIsRestored) {
    Boot();
    HANDLE h = Open();
    ASSERT_EQ(Kernel().Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    // Each result is filled by its thread and read after JoinAll.
    IoResult results[3];
    for (int i = 0; i < 3; ++i) {
        WriteAsync(h, static_cast<uint8_t>(0xB0 + i), &results[i]);
        WaitHeld(static_cast<size_t>(i + 1));
    }
    EXPECT_TRUE(WritesOfRegister10().empty());
    // Joining before RunUntilIdle works because each sender returns once its held request has been
    // replayed.
    ASSERT_EQ(Kernel().Wake(), STATUS_SUCCESS);
    JoinAll();
    Kernel().RunUntilIdle();
    for (const IoResult& r : results)
        EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(WritesOfRegister10(), (std::vector<int>{0xB0, 0xB1, 0xB2}));
    // The held requests ran only after the mini firmware was back.
    size_t firmwareEnd = 0, firstWrite = 0;
    // firmwareEnd keeps the index of the last write to page 4 register 0x53, and firstWrite the
    // index of the first successful write to register 0x10. The first must come before the second.
    const auto entries = machine_.Chip().Log().Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].op == sim::BusOp::Write && entries[i].page == 4 && entries[i].reg == 0x53)
            firmwareEnd = i;
        if (!firstWrite && entries[i].op == sim::BusOp::Write && entries[i].reg == 0x10 && !entries[i].failed)
            firstWrite = i;
    }
    EXPECT_LT(firmwareEnd, firstWrite);
}

// The wake succeeds even though the bus fails the device's D0 request. Requests stay held until a
// later device D0 request, with the failure cleared, succeeds.
TEST_F(PowerRequestTest, ReturnToWorkingCompletesWithoutWaitingForTheDevice) {
    Boot();
    ASSERT_EQ(Kernel().Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    // The bus fails the device's way back up: the system is back in S0
    // all the same, and the device stays down with its requests held.
    Node().FailBusPower(kSet, false, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Kernel().Wake(), STATUS_SUCCESS);
    Kernel().RunUntilIdle();
    EXPECT_EQ(Fdo()->SystemPowerState, PowerSystemWorking);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD3);
    EXPECT_EQ(Fdo()->QueueState, HoldRequests);
    // A later device request brings it back.
    Node().FailBusPower(kSet, false, std::nullopt);
    EXPECT_EQ(SetDevice(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
    EXPECT_EQ(Fdo()->QueueState, AllowRequests);
}

// The return to S0 holds its count until the D0 request it asked for has
// completed: a removal right after the resume waits for that request
// instead of overtaking it, and the request never meets a deleted device.
TEST_F(PowerRequestTest, RemovalRightAfterResumeWaitsForTheDeviceRequest) {
    // Two hundred sleep, wake and removal cycles. Each one re-adds the device and requires that
    // the kernel report no findings.
    constexpr int kCycles = 200;
    Boot();
    // Each step below is named to the report with its cycle number.
    test_support::StallReport report;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const std::string at = "cycle " + std::to_string(cycle) + ": ";
        report.Step(at + "sleep");
        ASSERT_EQ(Kernel().Sleep(PowerSystemSleeping3), STATUS_SUCCESS) << "cycle " << cycle;
        report.Step(at + "wake");
        ASSERT_EQ(Kernel().Wake(), STATUS_SUCCESS) << "cycle " << cycle;
        report.Step(at + "removal");
        // The removal follows the wake without RunUntilIdle, so it meets the resume's device
        // request while it is still in flight.
        ASSERT_EQ(Node().Remove(), STATUS_SUCCESS) << "cycle " << cycle;
        Kernel().RunUntilIdle();
        report.Step(at + "adding the device again");
        ASSERT_EQ(driver_->AddAgain(), STATUS_SUCCESS) << "cycle " << cycle;
        Kernel().RunUntilIdle();
        // On failure, prints the first finding's rule and detail.
        ASSERT_TRUE(Kernel().Findings().empty()) << "cycle " << cycle << ": " << Kernel().Findings()[0].rule
                                                 << " " << Kernel().Findings()[0].detail;
    }
}

// The system request is sent directly rather than through Kernel().Sleep. While the system is in
// S3, a device D0 request is refused and the device stays in D3 until the system returns to S0.
TEST_F(PowerRequestTest, DeviceD0IsRefusedWhileTheSystemSleeps) {
    Boot();
    ASSERT_EQ(SetSystem(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD3);
    EXPECT_EQ(SetDevice(PowerDeviceD0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD3);
    ASSERT_EQ(SetSystem(PowerSystemWorking, PowerActionNone), STATUS_SUCCESS);
    Kernel().RunUntilIdle();
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
}

// One row for each way the bus can fail a sleep.
struct FailureCase {
    const char* name;
    uint8_t minor;
    // true fails the bus's system request, false fails its device request.
    bool system; // which of the bus's requests fails
    // Status the S3 system request must return.
    NTSTATUS expected;
    // Device state right after the failed request.
    int deviceAfter;
};

class SleepFailureTest : public PowerRequestTest, public ::testing::WithParamInterface<FailureCase> {};

// After the failure is cleared and the system returns to S0, the device must be in D0 and the
// outstanding count back at the value the other tests expect when settled.
TEST_P(SleepFailureTest, LowerDriversFailingOnTheWayDown) {
    const FailureCase& c = GetParam();
    Boot();
    Node().FailBusPower(c.minor, c.system, STATUS_NOT_SUPPORTED);
    const NTSTATUS status = Node().SendPower(c.minor, true, PowerSystemSleeping3, PowerActionSleep);
    Kernel().RunUntilIdle();
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(Fdo()->DevicePowerState, c.deviceAfter);
    Node().FailBusPower(c.minor, c.system, std::nullopt);
    // Its status is not checked. The device state and the count below are the checks.
    SetSystem(PowerSystemWorking, PowerActionNone);
    Kernel().RunUntilIdle();
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
    Kernel().RunUntilIdle();
    EXPECT_EQ(test_support::OutstandingRequests(*driver_), 2);
}

// A failed device set leaves the device recorded as D3, while a failed device query leaves it in
// D0.
INSTANTIATE_TEST_SUITE_P(Bus, SleepFailureTest,
                         ::testing::Values(
                             // No device request follows a system request the bus failed.
                             FailureCase{"SystemSet", kSet, true, STATUS_NOT_SUPPORTED, PowerDeviceD0},
                             FailureCase{"SystemQuery", kQuery, true, STATUS_NOT_SUPPORTED, PowerDeviceD0},
                             // The device request's failure is the system request's.
                             FailureCase{"DeviceSet", kSet, false, STATUS_NOT_SUPPORTED, PowerDeviceD3},
                             FailureCase{"DeviceQuery", kQuery, false, STATUS_NOT_SUPPORTED, PowerDeviceD0}),
                         [](const auto& p) { return std::string(p.param.name); });

// FailPowerRequests(1, ...) fails the next power request the driver asks for. The S3 set then
// returns that status and the device stays in D0.
TEST_F(PowerRequestTest, DeviceRequestThatCannotBeAskedForFailsTheSystemRequest) {
    Boot();
    Kernel().FailPowerRequests(1, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(SetSystem(PowerSystemSleeping3), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
    Kernel().RunUntilIdle();
    EXPECT_EQ(test_support::OutstandingRequests(*driver_), 2);
}

// Only one work item allocation fails each time. The first D3 and the first D0 fail without
// changing the state, and the retry of each succeeds.
TEST_F(PowerRequestTest, WorkItemFailureFailsTheDeviceRequestBothWays) {
    Boot();
    Kernel().FailWorkItemAllocation(1);
    EXPECT_EQ(SetDevice(PowerDeviceD3), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
    ASSERT_EQ(SetDevice(PowerDeviceD3), STATUS_SUCCESS);
    Kernel().FailWorkItemAllocation(1);
    EXPECT_EQ(SetDevice(PowerDeviceD0), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD3);
    ASSERT_EQ(SetDevice(PowerDeviceD0), STATUS_SUCCESS);
    Kernel().RunUntilIdle();
    EXPECT_EQ(test_support::OutstandingRequests(*driver_), 2);
}

// The first query passes down and succeeds. Once the bus fails queries, the driver returns the
// bus's status and its own state stays D0.
TEST_F(PowerRequestTest, DevicePowerQueryAlwaysGoesDownTheStack) {
    Boot();
    EXPECT_EQ(Node().SendPower(kQuery, false, PowerDeviceD3), STATUS_SUCCESS);
    Node().FailBusPower(kQuery, false, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Node().SendPower(kQuery, false, PowerDeviceD3), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
}

// The second D3 request finds the device already in D3, so nothing new is reported. The final D0
// returns the device to its usual state for teardown.
TEST_F(PowerRequestTest, SecondD3FindsNoChangeAndOnlyPassesDown) {
    Boot();
    ASSERT_EQ(SetDevice(PowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(SetDevice(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(Reported(), (std::vector<int>{PowerDeviceD0, PowerDeviceD3}));
    ASSERT_EQ(SetDevice(PowerDeviceD0), STATUS_SUCCESS);
}

// Before Start, the requests succeed but the driver records no system state and reports no device
// state. The last line returns the system to S0 for teardown.
TEST_F(PowerRequestTest, PowerRequestsBeforeTheStartPassDownUntouched) {
    Boot(false);
    EXPECT_EQ(SetDevice(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(SetSystem(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(Fdo()->SystemPowerState, PowerSystemWorking);
    EXPECT_TRUE(Reported().empty());
    SetSystem(PowerSystemWorking, PowerActionNone);
}

// A power-down from D0 to each low state waits for the request in
// progress: the write has reached the chip before the power-down returns.
// (A D3 also waits for the bus to save the chip; a D2 saves nothing, so only
// the wait keeps it from overtaking the write.)
class PowerDownWaitTest : public PowerRequestTest, public ::testing::WithParamInterface<int> {};

// The test holds the device's bus mutex, so the write waits inside the driver while the power-down
// begins.
TEST_P(PowerDownWaitTest, PowerDownWaitsForTheRequestInProgress) {
    Boot();
    HANDLE h = Open();
    // A request in progress: it waits for the bus inside the driver.
    test_support::AcquireDeviceBusMutex(*driver_);
    // Filled by the writer thread and read after JoinAll.
    IoResult inProgress{};
    WriteAsync(h, 0xC1, &inProgress);
    // Blocks until the write waits for the bus mutex the test holds.
    test_support::WaitUntilWaitingForTheBus(*driver_);
    NTSTATUS status = STATUS_PENDING;
    std::vector<int> writesWhenDone;
    // Runs the power-down on its own thread because it must block until the write completes.
    // writesWhenDone records what the chip has seen at the moment SetDevice returns.
    std::thread power([&] {
        status = SetDevice(GetParam());
        writesWhenDone = WritesOfRegister10();
    });
    // InterlockedCompareExchange with 0 and 0 reads QueueState atomically without changing it. It
    // writes 0 only when the value is already 0.
    while (InterlockedCompareExchange((LONG volatile*)&Fdo()->QueueState, 0, 0) != HoldRequests)
        std::this_thread::yield();
    // Whatever the power-down would do without waiting, it has done when
    // the kernel's threads are at rest.
    Kernel().RunUntilIdle();
    // Only the boot's D0 is reported, so the power-down has not passed the waiting write.
    EXPECT_EQ(Reported(), std::vector<int>{PowerDeviceD0});
    // Releasing the mutex lets the write finish and then the power-down.
    test_support::ReleaseDeviceBusMutex(*driver_);
    power.join();
    JoinAll();
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_TRUE(inProgress.ok);
    // The write was already logged when SetDevice returned.
    EXPECT_EQ(writesWhenDone, std::vector<int>{0xC1});
    EXPECT_EQ(Reported(), (std::vector<int>{PowerDeviceD0, GetParam()}));
    ASSERT_EQ(SetDevice(PowerDeviceD0), STATUS_SUCCESS);
}

// The suffix is the enum value minus one: D2 (3) gives "D2" and D3 (4) gives "D3".
INSTANTIATE_TEST_SUITE_P(LowStates, PowerDownWaitTest, ::testing::Values(PowerDeviceD2, PowerDeviceD3),
                         [](const auto& p) { return "D" + std::to_string(p.param - 1); });

// A system sleep that begins while a power-down waits for a request in
// progress: the sleep's system request holds its count until its device
// request has completed, and that device request comes only after the
// waiting one. The wait leaves the system request's count out.
TEST_F(PowerRequestTest, SleepDuringAPowerDownWaitDoesNotDeadlock) {
    // A D2 power-down waits for a held-up write while an S3 sleep arrives. Both must finish once
    // the write is released.
    Boot();
    HANDLE h = Open();
    test_support::AcquireDeviceBusMutex(*driver_);
    IoResult inProgress{};
    WriteAsync(h, 0xC2, &inProgress);
    test_support::WaitUntilWaitingForTheBus(*driver_);
    NTSTATUS powerDown = STATUS_PENDING, sleep = STATUS_PENDING;
    std::thread power([&] { powerDown = SetDevice(PowerDeviceD2); });
    // The power-down waits for the write; the sleep's system request
    // arrives and takes its count.
    test_support::WaitUntilPowerDownWaits(*driver_);
    // Sleeps on a thread of its own because the S3 request cannot finish while the power-down
    // waits.
    std::thread sleeper([&] { sleep = Kernel().Sleep(PowerSystemSleeping3); });
    // Spins until the sleep's system request has taken its count, so the release below happens
    // with both power requests in flight.
    while (test_support::SystemPowerCounts(*driver_) == 0)
        std::this_thread::yield();
    test_support::ReleaseDeviceBusMutex(*driver_);
    power.join();
    sleeper.join();
    JoinAll();
    EXPECT_TRUE(inProgress.ok);
    EXPECT_EQ(powerDown, STATUS_SUCCESS);
    EXPECT_EQ(sleep, STATUS_SUCCESS);
    // The sleep's device request came after the D2 power-down and left the device in D3.
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD3);
    ASSERT_EQ(Kernel().Wake(), STATUS_SUCCESS);
    Kernel().RunUntilIdle();
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);
    EXPECT_EQ(test_support::OutstandingRequests(*driver_), 2);
}

// After a stop, power changes must leave the chip's log unchanged, and the queue stays held.
TEST_F(PowerRequestTest, StoppedDeviceIsNotTouchedByPowerChanges) {
    Boot();
    ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    ASSERT_EQ(Node().SendPnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    const size_t before = machine_.Chip().Log().Entries().size();
    EXPECT_EQ(SetDevice(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(SetDevice(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Chip().Log().Entries().size(), before);
    // The queue stays held until the device starts again.
    EXPECT_EQ(Fdo()->QueueState, HoldRequests);
}

// Three writes are held while the device is in D3. The D0 request replays them, and the tap below
// stops the replay after the first.
TEST_F(PowerRequestTest, ReplayHeldAgainPutsTheRequestBackAtTheHead) {
    Boot();
    HANDLE h = Open();
    ASSERT_EQ(SetDevice(PowerDeviceD3), STATUS_SUCCESS);
    IoResult results[3];
    for (int i = 0; i < 3; ++i) {
        WriteAsync(h, static_cast<uint8_t>(0xD0 + i), &results[i]);
        WaitHeld(static_cast<size_t>(i + 1));
    }
    // The first replayed write, as it reaches the chip, sets off a stop
    // query, which holds the queue while the replay is under way.
    struct Tap : sim::ChipUnit {
        // Node that receives the stop query.
        standin::kernel::DeviceNode* node;
        // Extension whose QueueState the tap watches.
        PVizizovFdoData fdo;
        // Thread object the test joins after the D0 request returns.
        std::thread* query;
        // Makes the tap act on the first matching write only.
        bool fired = false;
        bool Read(sim::De6718&, uint8_t, uint8_t, uint8_t&) override { return false; }
        // Runs inside the chip's write of 0xD0 to register 0x10. It starts the stop query and
        // spins until the queue is held, so the query lands while the replay is under way.
        bool Write(sim::De6718&, uint8_t, uint8_t reg, uint8_t value) override {
            if (!fired && reg == 0x10 && value == 0xD0) {
                fired = true;
                *query = std::thread([n = node] { n->SendPnp(IRP_MN_QUERY_STOP_DEVICE); });
                while (InterlockedCompareExchange((LONG volatile*)&fdo->QueueState, 0, 0) != HoldRequests)
                    std::this_thread::yield();
            }
            return false;
        }
    };
    std::thread query;
    // Kept alive by the chip once added. The test keeps the pointer only to fill in the fields.
    auto tap = std::make_shared<Tap>();
    tap->node = &Node();
    tap->fdo = Fdo();
    tap->query = &query;
    machine_.Chip().AddUnitFirst(tap);
    // Returns after replaying 0xD0. The other two writes stay held, as the next two checks show.
    ASSERT_EQ(SetDevice(PowerDeviceD0), STATUS_SUCCESS);
    query.join();
    EXPECT_EQ(WritesOfRegister10(), std::vector<int>{0xD0});
    EXPECT_EQ(test_support::HeldRequests(*driver_), 2u);
    // Cancelling the stop releases the queue, and the two remaining writes follow in order.
    ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP_DEVICE), STATUS_SUCCESS);
    JoinAll();
    EXPECT_EQ(WritesOfRegister10(), (std::vector<int>{0xD0, 0xD1, 0xD2}));
}

} // namespace
