// The power manager as a power policy owner meets it: requested power
// requests delivered from the power manager's own thread, serialised per
// kind until PoStartNextPowerIrp, carrying the shutdown type of the system
// request under way; the system power state machine; the verifier's power
// rules.
#include "kernel_fixture.h"

#include <atomic>
#include <string>

namespace kernel_test {
namespace {

// Requests power IRPs on a started test driver, through PoRequestPowerIrp and SendPower, and
// checks several things: what the driver saw and from which thread and IRQL, how requests of one
// kind queue behind each other, and which verifier rules the kernel reports. Completion gathers
// what PowerDone received; its fields are atomic because the callback runs on the power manager's
// thread while the test thread reads them, and each request's context points to one Completion.
// The driver records every request as a string of verb, S or D followed by the state's numeric
// enum value, and the action's numeric value, so PowerDeviceD3, which is 4, with no action appears
// as "SET D4 0". When Behave asks for it, the driver parks requests, which PassHeldPowerDown or
// CompleteHeldPower later let go, while WaitHeldPower and WaitPowerSeen spin until the driver
// reaches a given count. The fixture resets the driver's behaviour and power records first.
struct Completion {
    std::atomic<int> calls{0};
    std::atomic<NTSTATUS> status{STATUS_PENDING};
    std::atomic<UCHAR> minor{0xFF};
    std::atomic<PDEVICE_OBJECT> device{nullptr};
    std::atomic<KIRQL> irql{0xFF};
};

VOID NTAPI PowerDone(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE, PVOID context,
                     PIO_STATUS_BLOCK status) {
    auto* c = static_cast<Completion*>(context);
    c->minor = minor;
    c->device = device;
    c->status = status->Status;
    c->irql = KeGetCurrentIrql();
    ++c->calls;
}

// A callback that waits, as a driver must not at DISPATCH_LEVEL.
VOID NTAPI WaitingPowerDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID, PIO_STATUS_BLOCK) {
    // The event starts signalled, so the wait returns at once. What the verifier reports is that a
    // wait was made at DISPATCH_LEVEL at all.
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, TRUE);
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
}

// This is a global because the completion routine is installed with a null context.
std::atomic<KIRQL> g_completionIrql{0xFF};

NTSTATUS NTAPI RecordCompletionIrql(PDEVICE_OBJECT, PIRP, PVOID) {
    g_completionIrql = KeGetCurrentIrql();
    // Returning STATUS_MORE_PROCESSING_REQUIRED leaves the IRP with the test, which frees it
    // itself.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

class PowerTest : public KernelTest {
protected:
    // The driver's behaviour and records are global, so they are reset here under the driver's
    // lock before each power test.
    PowerTest() {
        test_driver::Behave() = {};
        std::lock_guard l(test_driver::Seen().lock);
        test_driver::Seen().power.clear();
        test_driver::Seen().powerThreads.clear();
        test_driver::Seen().powerIrqls.clear();
        test_driver::Seen().heldPower.clear();
    }

    // The request goes to the physical device object, and its status is what PoRequestPowerIrp
    // returns: STATUS_PENDING once it is queued.
    NTSTATUS RequestDevice(UCHAR minor, DEVICE_POWER_STATE state, Completion& c) {
        POWER_STATE value;
        value.DeviceState = state;
        return PoRequestPowerIrp(node->Pdo(), minor, value, PowerDone, &c, nullptr);
    }

    static std::vector<std::string> PowerSeen() {
        std::lock_guard l(test_driver::Seen().lock);
        return test_driver::Seen().power;
    }
    static size_t HeldPower() {
        std::lock_guard l(test_driver::Seen().lock);
        return test_driver::Seen().heldPower.size();
    }
    // Waits (without the clock) until the driver has seen `n` power requests.
    static void WaitPowerSeen(size_t n) {
        while (PowerSeen().size() < n)
            std::this_thread::yield();
    }
    // Counts the requests the driver is holding, not the ones it has seen.
    static void WaitHeldPower(size_t n) {
        while (HeldPower() < n)
            std::this_thread::yield();
    }

    // Used in failure messages, so a failing check shows each finding's rule with its detail.
    std::vector<std::string> Details() const {
        std::vector<std::string> lines;
        for (const auto& f : kernel->Findings())
            lines.push_back(f.rule + ": " + f.detail);
        return lines;
    }
    std::vector<std::string> Rules() const {
        std::vector<std::string> rules;
        for (const auto& f : kernel->Findings())
            rules.push_back(f.rule);
        return rules;
    }
};

TEST_F(PowerTest, RequestedPowerRequestComesFromThePowerManagersThreadAtPassiveLevel) {
    InstallAndStart();
    Completion c;
    EXPECT_EQ(RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, c), STATUS_PENDING);
    kernel->RunUntilIdle();
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.status, STATUS_SUCCESS);
    EXPECT_EQ(c.minor, IRP_MN_SET_POWER);
    EXPECT_EQ(c.device, node->Pdo());
    // "SET D4 0" is a device set to PowerDeviceD3 with no system action under way. The record's
    // thread differs from the test's own.
    ASSERT_EQ(PowerSeen(), std::vector<std::string>{"SET D4 0"});
    EXPECT_NE(test_driver::Seen().powerThreads[0], std::this_thread::get_id());
    EXPECT_EQ(test_driver::Seen().powerIrqls[0], PASSIVE_LEVEL);
    // The callback comes from the request's completion, held to DISPATCH_LEVEL.
    EXPECT_EQ(c.irql, DISPATCH_LEVEL);
    EXPECT_TRUE(kernel->Findings().empty()) << ::testing::PrintToString(Details());
}

TEST_F(PowerTest, ACallbackThatWaitsAtDispatchLevelIsFound) {
    InstallAndStart();
    POWER_STATE state;
    state.DeviceState = PowerDeviceD2;
    ASSERT_EQ(PoRequestPowerIrp(node->Pdo(), IRP_MN_SET_POWER, state, WaitingPowerDone, nullptr, nullptr),
              STATUS_PENDING);
    kernel->RunUntilIdle();
    // The waiting callback produces exactly one finding: the IRQL rule.
    EXPECT_EQ(Rules(), std::vector<std::string>{standin::kernel::rule::kIrqlTooHigh})
        << ::testing::PrintToString(Details());
}

// The root bus finishes power requests as from its interrupt path: the
// completion routines above it run at DISPATCH_LEVEL, though the request
// was sent at PASSIVE_LEVEL.
TEST_F(PowerTest, TheBusCompletesPowerRequestsAtDispatchLevel) {
    InstallAndStart();
    PDEVICE_OBJECT pdo = node->Pdo();
    for (const bool system : {false, true}) {
        g_completionIrql = 0xFF;
        // The IRP gets one stack location more than the bus needs, and the test makes that extra
        // one current. The completion routine is then set in the bus's location and runs when the
        // bus completes the request.
        PIRP irp = IoAllocateIrp(static_cast<CCHAR>(pdo->StackSize + 1), FALSE);
        ASSERT_NE(irp, nullptr);
        IoSetNextIrpStackLocation(irp);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_POWER;
        next->MinorFunction = IRP_MN_SET_POWER;
        next->Parameters.Power.Type = system ? SystemPowerState : DevicePowerState;
        if (system)
            next->Parameters.Power.State.SystemState = PowerSystemWorking;
        else
            next->Parameters.Power.State.DeviceState = PowerDeviceD0;
        IoSetCompletionRoutine(irp, RecordCompletionIrql, nullptr, TRUE, TRUE, TRUE);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        EXPECT_EQ(PoCallDriver(pdo, irp), STATUS_SUCCESS);
        // The routine ran at DISPATCH_LEVEL, and the caller is back at PASSIVE_LEVEL when
        // PoCallDriver returns.
        EXPECT_EQ(g_completionIrql, DISPATCH_LEVEL);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        IoFreeIrp(irp);
    }
    EXPECT_TRUE(kernel->Findings().empty()) << ::testing::PrintToString(Details());
}

TEST_F(PowerTest, RequestedPowerRequestIsNeverSentInTheCallersThread) {
    InstallAndStart();
    Completion c;
    // Asked for at DISPATCH_LEVEL, as from a completion routine: the request
    // goes out later, from the power manager's thread.
    KIRQL irql;
    // IRQL is raised only around the request itself and lowered again before RunUntilIdle delivers
    // it.
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    EXPECT_EQ(RequestDevice(IRP_MN_QUERY_POWER, PowerDeviceD2, c), STATUS_PENDING);
    KeLowerIrql(irql);
    kernel->RunUntilIdle();
    EXPECT_EQ(c.status, STATUS_SUCCESS);
    EXPECT_EQ(test_driver::Seen().powerIrqls.at(0), PASSIVE_LEVEL);
    EXPECT_TRUE(kernel->Findings().empty()) << ::testing::PrintToString(Details());
}

// A request queued for a device refers to the device object the power
// manager will send it to and to the one it was asked for: both stay, and
// with them the driver, until the request has come back, even when the
// device is removed meanwhile.
TEST_F(PowerTest, AQueuedRequestKeepsItsDeviceObjectsAndTheirDriverUntilItIsBack) {
    InstallAndStart();
    // Only the first request is parked. Holding is switched off before the removal, so the queued
    // request is not parked when it arrives.
    test_driver::Behave().holdDevicePower = true;
    Completion first, queued;
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, first);
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD0, queued);
    WaitHeldPower(1);
    test_driver::Behave().holdDevicePower = false;
    ASSERT_EQ(node->Remove(), STATUS_SUCCESS);
    kernel->RunUntilIdle();
    EXPECT_TRUE(node->DriverLoaded()) << "a queued request still refers to the driver's device";
    EXPECT_EQ(test_driver::Seen().unloads, 0);

    // The first request completes; the queued one goes to the deleted
    // device, whose driver is still there to pass it down.
    test_driver::CompleteHeldPower(STATUS_SUCCESS);
    kernel->RunUntilIdle();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(queued.calls, 1);
    // The callback still names the physical device object, although it was deleted meanwhile.
    EXPECT_EQ(queued.device, node->Pdo());
    EXPECT_FALSE(node->DriverLoaded());
    EXPECT_EQ(test_driver::Seen().unloads, 1);
    // Two requests were outstanding when the node was removed, and the rule appears twice.
    EXPECT_EQ(Rules(), (std::vector<std::string>{standin::kernel::rule::kPowerPendingAtRemoval,
                                                 standin::kernel::rule::kPowerPendingAtRemoval}));
}

TEST_F(PowerTest, RequestThatCannotBeMadeFailsAndSendsNothing) {
    InstallAndStart();
    Completion c;
    POWER_STATE state;
    state.DeviceState = PowerDeviceD3;
    // PoRequestPowerIrp rejects this minor code with STATUS_INVALID_PARAMETER_2, naming the minor
    // code argument.
    EXPECT_EQ(PoRequestPowerIrp(node->Pdo(), IRP_MN_POWER_SEQUENCE, state, PowerDone, &c, nullptr),
              STATUS_INVALID_PARAMETER_2);
    // Only the next request fails with this status; c.calls staying 0 shows that no callback runs
    // for a refused request.
    kernel->FailPowerRequests(1, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, c), STATUS_INSUFFICIENT_RESOURCES);
    kernel->RunUntilIdle();
    EXPECT_EQ(c.calls, 0);
    EXPECT_TRUE(PowerSeen().empty());
    // The failure was for one request only.
    EXPECT_EQ(RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, c), STATUS_PENDING);
    kernel->RunUntilIdle();
    EXPECT_EQ(c.calls, 1);
}

TEST_F(PowerTest, NextRequestOfAKindWaitsForPoStartNextPowerIrp) {
    InstallAndStart();
    test_driver::Behave().holdDevicePower = true;
    Completion first, second;
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, first);
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD0, second);
    WaitHeldPower(1);
    kernel->RunUntilIdle();
    // RunUntilIdle does not release the second request, so it stays behind the held first one.
    EXPECT_EQ(PowerSeen(), std::vector<std::string>{"SET D4 0"});

    // A system request is of another kind and is not held back.
    test_driver::Behave().holdDevicePower = false;
    EXPECT_EQ(node->SendPower(IRP_MN_QUERY_POWER, true, PowerSystemSleeping1, PowerActionSleep),
              STATUS_SUCCESS);
    EXPECT_EQ(PowerSeen().size(), 2u);

    test_driver::PassHeldPowerDown(); // PoStartNextPowerIrp lets the second go
    kernel->RunUntilIdle();
    // "QUERY S2 2" is PowerSystemSleeping1 with PowerActionSleep. "SET D1 0" is the second request
    // for PowerDeviceD0, which went out only after the first one was passed down.
    EXPECT_EQ(PowerSeen(), (std::vector<std::string>{"SET D4 0", "QUERY S2 2", "SET D1 0"}));
    EXPECT_EQ(first.status, STATUS_SUCCESS);
    EXPECT_EQ(second.status, STATUS_SUCCESS);
    EXPECT_TRUE(kernel->Findings().empty()) << ::testing::PrintToString(Details());
}

TEST_F(PowerTest, WaitWakeIsNotHeldBehindAPendingDeviceRequest) {
    InstallAndStart();
    // With the bus answering at once, the wake callback can run while the device set request is
    // still held.
    node->RefuseWaitWake(STATUS_NOT_SUPPORTED); // the bus completes it at once
    test_driver::Behave().holdDevicePower = true;
    Completion held, wake;
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, held);
    WaitHeldPower(1);
    POWER_STATE state;
    state.SystemState = PowerSystemSleeping3;
    EXPECT_EQ(PoRequestPowerIrp(node->Pdo(), IRP_MN_WAIT_WAKE, state, PowerDone, &wake, nullptr),
              STATUS_PENDING);
    kernel->RunUntilIdle();
    EXPECT_EQ(wake.calls, 1);
    EXPECT_EQ(held.calls, 0);
    test_driver::PassHeldPowerDown();
    kernel->RunUntilIdle();
    EXPECT_EQ(held.calls, 1);
}

struct ShutdownTypeCase {
    const char* name;
    int systemState;
    POWER_ACTION action;
};

class ShutdownTypeTest : public PowerTest, public ::testing::WithParamInterface<ShutdownTypeCase> {};

TEST_P(ShutdownTypeTest, DeviceRequestCarriesTheShutdownTypeOfTheSystemRequestUnderWay) {
    InstallAndStart();
    test_driver::Behave().holdSystemPower = true;
    NTSTATUS systemStatus = STATUS_PENDING;
    threads.emplace_back([&] {
        // The system request is sent from a thread of its own, because it stays parked in the
        // driver until PassHeldPowerDown.
        systemStatus = node->SendPower(IRP_MN_SET_POWER, true, GetParam().systemState, GetParam().action);
    });
    WaitHeldPower(1);
    Completion c;
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, c);
    // The device request reaches the driver while the system request is still held, so the
    // recorded action can only come from that system request.
    WaitPowerSeen(2);
    test_driver::PassHeldPowerDown();
    threads.back().join();
    // The thread was joined and is removed so the fixture's destructor does not join it again.
    threads.pop_back();
    kernel->RunUntilIdle();
    const auto seen = PowerSeen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "SET D4 " + std::to_string(GetParam().action));
    EXPECT_EQ(systemStatus, STATUS_SUCCESS);

    // Once the system request is done, device requests carry none.
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD0, c);
    kernel->RunUntilIdle();
    // PowerDeviceD0 is 1, and with no system request under way the action is 0.
    EXPECT_EQ(PowerSeen().back(), "SET D1 0");
    EXPECT_TRUE(kernel->Findings().empty()) << ::testing::PrintToString(Details());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ShutdownTypeTest,
    ::testing::Values(ShutdownTypeCase{"Sleep", PowerSystemSleeping3, PowerActionSleep},
                      ShutdownTypeCase{"Hibernate", PowerSystemHibernate, PowerActionHibernate},
                      ShutdownTypeCase{"Shutdown", PowerSystemShutdown, PowerActionShutdown}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PowerTest, RootBusFailsThePowerRequestsItIsToldTo) {
    InstallAndStart();
    // The second argument selects system requests, so device requests of the same minor code still
    // succeed.
    node->FailBusPower(IRP_MN_SET_POWER, true, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(node->SendPower(IRP_MN_SET_POWER, true, PowerSystemSleeping3, PowerActionSleep),
              STATUS_UNSUCCESSFUL);
    // Device requests and queries are not affected.
    EXPECT_EQ(node->SendPower(IRP_MN_SET_POWER, false, PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(node->SendPower(IRP_MN_QUERY_POWER, true, PowerSystemSleeping3, PowerActionSleep),
              STATUS_SUCCESS);
    node->FailBusPower(IRP_MN_QUERY_POWER, false, STATUS_NOT_SUPPORTED);
    Completion c;
    RequestDevice(IRP_MN_QUERY_POWER, PowerDeviceD2, c);
    kernel->RunUntilIdle();
    EXPECT_EQ(c.status, STATUS_NOT_SUPPORTED);
    node->FailBusPower(IRP_MN_SET_POWER, true, std::nullopt);
    EXPECT_EQ(node->SendPower(IRP_MN_SET_POWER, true, PowerSystemSleeping3, PowerActionSleep),
              STATUS_SUCCESS);
    EXPECT_TRUE(kernel->Findings().empty()) << ::testing::PrintToString(Details());
}

TEST_F(PowerTest, PoSetPowerStateRecordsTheStateAndReturnsTheOldOne) {
    InstallAndStart();
    // The top device's recorded state starts at D0 after the start, and each call returns the
    // state it replaces.
    PDEVICE_OBJECT fdo = node->Top();
    POWER_STATE state;
    state.DeviceState = PowerDeviceD3;
    EXPECT_EQ(PoSetPowerState(fdo, DevicePowerState, state).DeviceState, PowerDeviceD0);
    state.DeviceState = PowerDeviceD2;
    EXPECT_EQ(PoSetPowerState(fdo, DevicePowerState, state).DeviceState, PowerDeviceD3);
    state.DeviceState = PowerDeviceD0;
    EXPECT_EQ(PoSetPowerState(fdo, DevicePowerState, state).DeviceState, PowerDeviceD2);
    EXPECT_EQ(node->ReportedDevicePowerStates(),
              (std::vector<int>{PowerDeviceD3, PowerDeviceD2, PowerDeviceD0}));
}

// Each case pairs a wrong way of passing the request down with the rule the kernel reports for it.
struct PowerFaultCase {
    const char* name;
    test_driver::PowerPassing passing;
    const char* rule;
};

class PowerFaultTest : public PowerTest, public ::testing::WithParamInterface<PowerFaultCase> {};

TEST_P(PowerFaultTest, VerifierFindsTheWayTheRequestWasPassedDown) {
    InstallAndStart();
    test_driver::Behave().powerPassing = GetParam().passing;
    Completion c;
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, c);
    kernel->RunUntilIdle();
    EXPECT_TRUE(kernel->HasFinding(GetParam().rule)) << ::testing::PrintToString(Rules());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PowerFaultTest,
    ::testing::Values(PowerFaultCase{"CompletedWithoutStartNext", test_driver::PowerPassing::WithoutStartNext,
                                     standin::kernel::rule::kPowerNotStarted},
                      PowerFaultCase{"SentWithIoCallDriver", test_driver::PowerPassing::WithIoCallDriver,
                                     standin::kernel::rule::kPowerSentWithIoCallDriver},
                      PowerFaultCase{"NeitherCopiedNorSkipped",
                                     test_driver::PowerPassing::WithoutStackLocation,
                                     standin::kernel::rule::kPowerStackLocation},
                      PowerFaultCase{"CompletionRoutineOnASkippedLocation",
                                     test_driver::PowerPassing::SkipWithCompletion,
                                     standin::kernel::rule::kPowerStackLocation},
                      PowerFaultCase{"CopiedWithTheCallersCompletionRoutine",
                                     test_driver::PowerPassing::CopyWithCallerCompletion,
                                     standin::kernel::rule::kPowerStackLocation}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PowerTest, RequestNotStartedStillLetsTheNextOneGoOnceItIsBack) {
    InstallAndStart();
    test_driver::Behave().powerPassing = test_driver::PowerPassing::WithoutStartNext;
    Completion first, second;
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, first);
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD0, second);
    // Even without PoStartNextPowerIrp, the second request goes out once the first is back, and
    // the rule is still reported.
    kernel->RunUntilIdle();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(kernel->HasFinding(standin::kernel::rule::kPowerNotStarted));
}

TEST_F(PowerTest, PowerRequestStillPendingAtRemovalIsFound) {
    InstallAndStart();
    test_driver::Behave().holdDevicePower = true;
    Completion c;
    RequestDevice(IRP_MN_SET_POWER, PowerDeviceD3, c);
    WaitHeldPower(1);
    EXPECT_EQ(node->Remove(), STATUS_SUCCESS);
    // The finding is reported at removal, while the request is still held.
    EXPECT_TRUE(kernel->HasFinding(standin::kernel::rule::kPowerPendingAtRemoval));
    // The held request finishes with this status, which reaches the caller's callback.
    test_driver::CompleteHeldPower(STATUS_NO_SUCH_DEVICE);
    kernel->RunUntilIdle();
    EXPECT_EQ(c.status, STATUS_NO_SUCH_DEVICE);
}

TEST_F(PowerTest, SleepQueriesThenSetsAndTheChipLosesPower) {
    InstallAndStart();
    // A register is written before sleep. After wake it holds the power-on image's value, which
    // shows the chip lost power.
    machine.Chip().Poke(1, 0x16, 0x42);
    ASSERT_EQ(kernel->Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(kernel->SystemPowerState(), PowerSystemSleeping3);
    EXPECT_FALSE(machine.Chip().Powered());
    ASSERT_EQ(kernel->Wake(), STATUS_SUCCESS);
    EXPECT_EQ(kernel->SystemPowerState(), PowerSystemWorking);
    EXPECT_TRUE(machine.Chip().Powered());
    // Back from the power-on image.
    EXPECT_EQ(machine.Chip().Peek(1, 0x16), sim::De6718::PowerOnImage()[1 * 128 + 0x16]);
    // The query and the set carry PowerSystemSleeping3 (4) and PowerActionSleep (2). Wake sends
    // PowerSystemWorking (1) with no action.
    EXPECT_EQ(PowerSeen(), (std::vector<std::string>{"QUERY S4 2", "SET S4 2", "SET S1 0"}));
    EXPECT_TRUE(kernel->Findings().empty()) << ::testing::PrintToString(Details());
}

struct SleepCase {
    const char* name;
    int state;
    POWER_ACTION action;
    bool chipPowered;
};

class SleepStateTest : public PowerTest, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(SleepStateTest, EachSleepStateTellsTheDevicesAndPowersTheChipAsItShould) {
    InstallAndStart();
    const auto& c = GetParam();
    ASSERT_EQ(kernel->Sleep(c.state), STATUS_SUCCESS);
    EXPECT_EQ(machine.Chip().Powered(), c.chipPowered);
    EXPECT_EQ(machine.SleepState(), c.state);
    kernel->Wake();
    // The expected strings are built from the enum values, in the same form the driver records.
    const std::string s = std::to_string(c.state) + " " + std::to_string(c.action);
    EXPECT_EQ(PowerSeen(), (std::vector<std::string>{"QUERY S" + s, "SET S" + s, "SET S1 0"}));
    EXPECT_TRUE(machine.Chip().Powered());
}

// In S1 and S2 the chip keeps power; in S3, S4 and S5 it loses it.
INSTANTIATE_TEST_SUITE_P(States, SleepStateTest,
                         ::testing::Values(SleepCase{"S1", PowerSystemSleeping1, PowerActionSleep, true},
                                           SleepCase{"S2", PowerSystemSleeping2, PowerActionSleep, true},
                                           SleepCase{"S3", PowerSystemSleeping3, PowerActionSleep, false},
                                           SleepCase{"S4", PowerSystemHibernate, PowerActionHibernate, false},
                                           SleepCase{"S5", PowerSystemShutdown, PowerActionShutdown, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PowerTest, RefusedQueryKeepsTheMachineWorking) {
    InstallAndStart();
    test_driver::Behave().systemQueryStatus = STATUS_UNSUCCESSFUL;
    // Sleep returns the refused query's status, and the machine stays in the working state.
    EXPECT_EQ(kernel->Sleep(PowerSystemSleeping3), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(kernel->SystemPowerState(), PowerSystemWorking);
    EXPECT_TRUE(machine.Chip().Powered());
    // The devices that were asked hear that the system stays in S0.
    EXPECT_EQ(PowerSeen(), (std::vector<std::string>{"QUERY S4 2", "SET S1 0"}));
}

TEST_F(PowerTest, UnstartedDeviceStillHearsOfTheTransition) {
    // The device is only installed, not started, yet it still gets the query, the set and the
    // wake.
    Install();
    ASSERT_EQ(kernel->Sleep(PowerSystemHibernate), STATUS_SUCCESS);
    kernel->Wake();
    EXPECT_EQ(PowerSeen().size(), 3u);
}

} // namespace
} // namespace kernel_test
