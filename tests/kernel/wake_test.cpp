// Wake and mains power as a power policy owner meets them: the root bus
// holding a wait-wake request until the machine's wake line, cancellation
// or a bus that cannot wait for wake, refusing one its device cannot serve,
// waking the machine only from a sleep state the request was armed for; and
// "\Callback\PowerState" hearing of the mains adapter at DISPATCH_LEVEL.
#include "kernel_fixture.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace kernel_test {
namespace {

// Completion record of the latest wait-wake request. The status stays empty while the bus holds
// the request, and 0xFF marks an IRQL not yet seen.
struct WaitWakeResult {
    std::mutex lock;
    std::optional<NTSTATUS> status;
    KIRQL irql = 0xFF;
};
WaitWakeResult g_wake;

// Power completion routine for every request sent here. It stores the final status and the IRQL it
// ran at under the lock, because it may run on a thread other than the test's.
VOID WaitWakeDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID, PIO_STATUS_BLOCK status) {
    std::lock_guard l(g_wake.lock);
    g_wake.status = status->Status;
    g_wake.irql = KeGetCurrentIrql();
}

class WakeTest : public KernelTest {
protected:
    // g_wake outlives each test, so it is reset before each one.
    void SetUp() override {
        std::lock_guard l(g_wake.lock);
        g_wake.status.reset();
        g_wake.irql = 0xFF;
    }
    // A device that can wake the machine from S1 to S3, and signal wake
    // from D0 or D2 (its state in those sleep states).
    static standin::kernel::PowerCapabilities WakeCapable() {
        standin::kernel::PowerCapabilities caps;
        caps.deviceState = {0, 1, 3, 3, 3, 4, 4};
        caps.systemWake = PowerSystemSleeping3;
        caps.deviceWake = PowerDeviceD2;
        caps.deviceD2 = true;
        caps.wakeFromD0 = true;
        caps.wakeFromD2 = true;
        return caps;
    }
    void InstallAndStartWakeCapable() {
        InstallAndStart();
        node->SetPowerCapabilities(WakeCapable());
    }
    // PoRequestPowerIrp returns STATUS_PENDING once the request is sent. RunUntilIdle then lets
    // the bus either hold the request or complete it. The IRP is returned so that a test can
    // cancel it.
    PIRP RequestWaitWake(SYSTEM_POWER_STATE systemState = PowerSystemSleeping3) {
        POWER_STATE state;
        state.SystemState = systemState;
        PIRP irp = nullptr;
        EXPECT_EQ(PoRequestPowerIrp(node->Pdo(), IRP_MN_WAIT_WAKE, state, WaitWakeDone, nullptr, &irp),
                  STATUS_PENDING);
        kernel->RunUntilIdle();
        return irp;
    }
    // Returns a copy taken under the lock; an empty result means the request is still held.
    static std::optional<NTSTATUS> Result() {
        std::lock_guard l(g_wake.lock);
        return g_wake.status;
    }
};

TEST_F(WakeTest, TheBusHoldsWaitWakeUntilTheMachineWakes) {
    InstallAndStartWakeCapable();
    RequestWaitWake();
    // The request is held: the bus keeps it, the wake line is armed and no completion has been
    // reported.
    EXPECT_TRUE(node->WaitWakePending());
    EXPECT_TRUE(machine.WakeSignal().Armed());
    EXPECT_FALSE(Result());

    // Pull returns true only while the line is armed, as it is here.
    EXPECT_TRUE(machine.WakeSignal().Pull());
    kernel->RunUntilIdle();
    EXPECT_EQ(Result(), STATUS_SUCCESS);
    // Completed as after the wake interrupt, from a DPC.
    EXPECT_EQ(g_wake.irql, DISPATCH_LEVEL);
    // Completion disarms the line, so another pull would wake nothing.
    EXPECT_FALSE(node->WaitWakePending());
    EXPECT_FALSE(machine.WakeSignal().Armed());
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(WakeTest, ACancelledWaitWakeCompletesCancelledAndDisarmsTheDevice) {
    InstallAndStartWakeCapable();
    PIRP irp = RequestWaitWake();
    ASSERT_NE(irp, nullptr);
    // TRUE because the held request had a cancel routine to call.
    EXPECT_TRUE(IoCancelIrp(irp));
    kernel->RunUntilIdle();
    EXPECT_EQ(Result(), STATUS_CANCELLED);
    EXPECT_FALSE(node->WaitWakePending());
    // Nothing armed: a wake event wakes nothing.
    EXPECT_FALSE(machine.WakeSignal().Pull());
    EXPECT_TRUE(kernel->Findings().empty());
}

// The parameter is the status the bus refuses with; the completion reports it unchanged.
class RefusedWaitWakeTest : public WakeTest, public ::testing::WithParamInterface<NTSTATUS> {};

TEST_P(RefusedWaitWakeTest, ABusThatCannotWaitForWakeRefusesAtOnce) {
    InstallAndStartWakeCapable();
    node->RefuseWaitWake(GetParam());
    // The request is refused at once: the completion runs with the given status and nothing is
    // armed.
    RequestWaitWake();
    EXPECT_EQ(Result(), GetParam());
    EXPECT_FALSE(node->WaitWakePending());
    EXPECT_FALSE(machine.WakeSignal().Armed());

    // Holding again once the refusal is lifted.
    node->RefuseWaitWake(std::nullopt);
    // Cancelled at the end so that no request is left held when the findings are checked.
    PIRP irp = RequestWaitWake();
    EXPECT_TRUE(node->WaitWakePending());
    IoCancelIrp(irp);
    kernel->RunUntilIdle();
    EXPECT_TRUE(kernel->Findings().empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, RefusedWaitWakeTest,
                         ::testing::Values(STATUS_NOT_SUPPORTED, STATUS_NOT_IMPLEMENTED,
                                           STATUS_UNSUCCESSFUL));

TEST_F(WakeTest, ASecondWaitWakeIsRefusedWhileOneIsHeld) {
    InstallAndStartWakeCapable();
    PIRP first = RequestWaitWake();
    {
        // Cleared so that the next status read comes from the second request, not the first.
        std::lock_guard l(g_wake.lock);
        g_wake.status.reset();
    }
    RequestWaitWake();
    // The second request completes with STATUS_DEVICE_BUSY while the first is still held.
    EXPECT_EQ(Result(), STATUS_DEVICE_BUSY);
    EXPECT_TRUE(node->WaitWakePending());
    IoCancelIrp(first);
    kernel->RunUntilIdle();
    EXPECT_FALSE(node->WaitWakePending());
}

TEST_F(WakeTest, AMonitorAttachedWhileTheMachineSleepsWakesItAndCompletesWaitWake) {
    InstallAndStartWakeCapable();
    RequestWaitWake();
    // Awake, an attached monitor is only a hot-plug.
    machine.Ddc().Attach(sim::Connector::Hdmi, sim::Monitor{});
    // While the machine is awake, the attach leaves the wake line unpulled and the request held.
    EXPECT_EQ(machine.WakeSignal().Pulls(), 0);
    EXPECT_TRUE(node->WaitWakePending());

    ASSERT_EQ(kernel->Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(machine.SleepState(), PowerSystemSleeping3);
    // Once the machine sleeps in S3, this attach pulls the wake line once. The machine and the
    // kernel return to the working state, and the request completes with success.
    machine.Ddc().Attach(sim::Connector::Vga, sim::Monitor{});
    kernel->RunUntilIdle();
    EXPECT_EQ(machine.WakeSignal().Pulls(), 1);
    EXPECT_EQ(machine.SleepState(), PowerSystemWorking);
    EXPECT_EQ(kernel->SystemPowerState(), PowerSystemWorking);
    EXPECT_EQ(Result(), STATUS_SUCCESS);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(WakeTest, AnUnarmedDeviceDoesNotWakeASleepingMachine) {
    InstallAndStart();
    ASSERT_EQ(kernel->Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    // No request armed the line, so the pull returns false and the attached monitor leaves the
    // machine in S3. Wake() then brings it back explicitly.
    EXPECT_FALSE(machine.WakeSignal().Pull());
    machine.Ddc().Attach(sim::Connector::Hdmi, sim::Monitor{});
    kernel->RunUntilIdle();
    EXPECT_EQ(machine.SleepState(), PowerSystemSleeping3);
    EXPECT_EQ(kernel->Wake(), STATUS_SUCCESS);
}

// The bus refuses a wait-wake its device cannot serve: one for a sleep
// state deeper than the capabilities' SystemWake, or while the device is in
// a state deeper than DeviceWake (unspecified wake states wake nothing).
struct WaitWakeAdmission {
    const char* name;
    SYSTEM_POWER_STATE asked;
    // Held as int so they can be assigned to the capabilities in place of WakeCapable's values.
    int systemWake;
    int deviceWake;
    DEVICE_POWER_STATE deviceState; // the device state the bus set last
    bool held;
};

// For example, ForS3WhereSystemWakeIsS1 asks for S3 while the device can wake only from S1, so the
// deeper state is refused.
const WaitWakeAdmission kAdmissions[] = {
    {"ForSystemWake", PowerSystemSleeping3, PowerSystemSleeping3, PowerDeviceD2, PowerDeviceD0, true},
    {"ForAShallowerState", PowerSystemSleeping1, PowerSystemSleeping3, PowerDeviceD2, PowerDeviceD0, true},
    {"InTheDeviceWakeState", PowerSystemSleeping3, PowerSystemSleeping3, PowerDeviceD2, PowerDeviceD2, true},
    {"ForHibernationWhereSystemWakeIsS3", PowerSystemHibernate, PowerSystemSleeping3, PowerDeviceD2,
     PowerDeviceD0, false},
    {"ForS3WhereSystemWakeIsS1", PowerSystemSleeping3, PowerSystemSleeping1, PowerDeviceD2, PowerDeviceD0,
     false},
    {"WithoutSystemWake", PowerSystemSleeping1, PowerSystemUnspecified, PowerDeviceD2, PowerDeviceD0, false},
    {"WithoutDeviceWake", PowerSystemSleeping3, PowerSystemSleeping3, PowerDeviceUnspecified, PowerDeviceD0,
     false},
    {"InAStateDeeperThanDeviceWake", PowerSystemSleeping3, PowerSystemSleeping3, PowerDeviceD2, PowerDeviceD3,
     false},
};

class WaitWakeAdmissionTest : public WakeTest, public ::testing::WithParamInterface<WaitWakeAdmission> {};

TEST_P(WaitWakeAdmissionTest, TheBusHoldsOnlyAWaitWakeItsDeviceCanServe) {
    const WaitWakeAdmission& c = GetParam();
    InstallAndStart();
    auto caps = WakeCapable();
    caps.systemWake = c.systemWake;
    caps.deviceWake = c.deviceWake;
    node->SetPowerCapabilities(caps);
    // Any state other than D0 is reached with a set-power request to the PDO before the wait-wake
    // is asked for.
    if (c.deviceState != PowerDeviceD0) {
        POWER_STATE state;
        state.DeviceState = c.deviceState;
        ASSERT_EQ(PoRequestPowerIrp(node->Pdo(), IRP_MN_SET_POWER, state, nullptr, nullptr, nullptr),
                  STATUS_PENDING);
        kernel->RunUntilIdle();
    }
    PIRP irp = RequestWaitWake(c.asked);
    EXPECT_EQ(node->WaitWakePending(), c.held);
    EXPECT_EQ(machine.WakeSignal().Armed(), c.held);
    // A held request is cancelled, so it ends with STATUS_CANCELLED and none stays pending. A
    // refused one was already completed with STATUS_INVALID_DEVICE_STATE.
    if (c.held) {
        EXPECT_FALSE(Result());
        IoCancelIrp(irp);
        kernel->RunUntilIdle();
        EXPECT_EQ(Result(), STATUS_CANCELLED);
    } else {
        EXPECT_EQ(Result(), STATUS_INVALID_DEVICE_STATE);
    }
    EXPECT_TRUE(kernel->Findings().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitWakeAdmissionTest, ::testing::ValuesIn(kAdmissions),
                         [](const auto& p) { return std::string(p.param.name); });

// A device armed for wake from one sleep state has no power to signal with
// in a deeper one: the wake line wakes the machine only from a state no
// deeper than the one the request was armed for, nor than SystemWake.
struct WakeDepth {
    const char* name;
    SYSTEM_POWER_STATE armedFor;
    // SystemWake is set only after the request is held, so the depth is judged when the machine
    // sleeps, not when the request is admitted.
    int systemWakeWhenAsleep;
    int sleep;
    bool wakes;
};

// For example, SleepingDeeperThanSystemWake is held for S3, then SystemWake drops to S1, so
// sleeping in S3 leaves the line unarmed.
const WakeDepth kDepths[] = {
    {"SleepingInTheArmedState", PowerSystemSleeping3, PowerSystemSleeping3, PowerSystemSleeping3, true},
    {"SleepingShallowerThanArmed", PowerSystemSleeping3, PowerSystemSleeping3, PowerSystemSleeping1, true},
    {"SleepingDeeperThanArmed", PowerSystemSleeping1, PowerSystemSleeping3, PowerSystemSleeping2, false},
    {"HibernatingWhileArmedForS3", PowerSystemSleeping3, PowerSystemSleeping3, PowerSystemHibernate, false},
    {"SleepingDeeperThanSystemWake", PowerSystemSleeping3, PowerSystemSleeping1, PowerSystemSleeping3, false},
};

class WakeDepthTest : public WakeTest, public ::testing::WithParamInterface<WakeDepth> {};

TEST_P(WakeDepthTest, TheWakeLineWakesOnlyFromAStateTheDeviceWasArmedFor) {
    const WakeDepth& c = GetParam();
    InstallAndStartWakeCapable();
    PIRP irp = RequestWaitWake(c.armedFor);
    ASSERT_TRUE(node->WaitWakePending());
    auto caps = WakeCapable();
    caps.systemWake = c.systemWakeWhenAsleep;
    node->SetPowerCapabilities(caps);

    ASSERT_EQ(kernel->Sleep(c.sleep), STATUS_SUCCESS);
    // Whether the line stays armed in the chosen sleep state decides whether the VGA attach below
    // can wake the machine.
    EXPECT_EQ(machine.WakeSignal().Armed(), c.wakes);
    machine.Ddc().Attach(sim::Connector::Vga, sim::Monitor{});
    kernel->RunUntilIdle();
    EXPECT_EQ(machine.WakeSignal().Pulls(), c.wakes ? 1 : 0);
    if (c.wakes) {
        EXPECT_EQ(machine.SleepState(), PowerSystemWorking);
        EXPECT_EQ(Result(), STATUS_SUCCESS);
    } else {
        // Not woken: the machine and the kernel stay in the sleep state, and the request stays
        // held.
        EXPECT_EQ(machine.SleepState(), c.sleep);
        EXPECT_EQ(kernel->SystemPowerState(), c.sleep);
        EXPECT_FALSE(Result());
        EXPECT_TRUE(node->WaitWakePending());
        // Back in S0 the request still held arms the device again.
        ASSERT_EQ(kernel->Wake(), STATUS_SUCCESS);
        EXPECT_TRUE(machine.WakeSignal().Armed());
        IoCancelIrp(irp);
        kernel->RunUntilIdle();
        EXPECT_EQ(Result(), STATUS_CANCELLED);
    }
    EXPECT_TRUE(kernel->Findings().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WakeDepthTest, ::testing::ValuesIn(kDepths),
                         [](const auto& p) { return std::string(p.param.name); });

// One call to the power-state callback: argument1 is the reason and argument2 the value.
struct AcCall {
    ULONG_PTR reason;
    ULONG_PTR value;
};
std::mutex g_acLock;
std::vector<AcCall> g_acCalls;

// Guarded by g_acLock, together with g_acCalls.
std::vector<KIRQL> g_acIrqls;

// Records each notification along with the IRQL it arrived at.
VOID PowerStateCallback(PVOID, PVOID argument1, PVOID argument2) {
    std::lock_guard l(g_acLock);
    g_acCalls.push_back({reinterpret_cast<ULONG_PTR>(argument1), reinterpret_cast<ULONG_PTR>(argument2)});
    g_acIrqls.push_back(KeGetCurrentIrql());
}

// Checks for pageable code, which at DISPATCH_LEVEL is a verifier finding.
VOID PageablePowerStateCallback(PVOID, PVOID, PVOID) {
    PAGED_CODE();
}

// The event starts signalled, so the wait returns at once. The finding comes from waiting at
// DISPATCH_LEVEL with no time-out, not from blocking.
VOID WaitingPowerStateCallback(PVOID, PVOID, PVOID) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, TRUE);
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
}

// Create is FALSE, so this only opens the object the kernel already made, and multiple callbacks
// are allowed. A failure leaves null, which callers check.
PCALLBACK_OBJECT OpenPowerState() {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"\\Callback\\PowerState");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_PERMANENT, nullptr, nullptr);
    PCALLBACK_OBJECT object = nullptr;
    EXPECT_EQ(ExCreateCallback(&object, &attributes, FALSE, TRUE), STATUS_SUCCESS);
    return object;
}

TEST_F(KernelTest, ThePowerStateCallbackHearsOfTheMainsAdapter) {
    PCALLBACK_OBJECT object = OpenPowerState();
    ASSERT_NE(object, nullptr);
    PVOID registration = ExRegisterCallback(object, PowerStateCallback, nullptr);
    ASSERT_NE(registration, nullptr);

    // Each change of mains power yields one call. Off then on gives the values 0 and 1, repeating
    // off gives no call, and the change after unregistering reaches no callback.
    machine.Mains().Set(false);
    machine.Mains().Set(false); // no change, no call
    machine.Mains().Set(true);
    ExUnregisterCallback(registration);
    machine.Mains().Set(false);
    // Releases the reference taken when the object was opened.
    ObDereferenceObject(object);

    std::lock_guard l(g_acLock);
    ASSERT_EQ(g_acCalls.size(), 2u);
    EXPECT_EQ(g_acCalls[0].reason, static_cast<ULONG_PTR>(PO_CB_AC_STATUS));
    EXPECT_EQ(g_acCalls[0].value, 0u);
    EXPECT_EQ(g_acCalls[1].value, 1u);
    // The power manager notifies at DISPATCH_LEVEL.
    EXPECT_EQ(g_acIrqls, (std::vector<KIRQL>{DISPATCH_LEVEL, DISPATCH_LEVEL}));
    EXPECT_TRUE(kernel->Findings().empty());
}

class PowerStateCallbackIrqlTest : public KernelTest,
                                   public ::testing::WithParamInterface<PCALLBACK_FUNCTION> {};

TEST_P(PowerStateCallbackIrqlTest, ACallbackThatWaitsOrPagesAtDispatchLevelIsFound) {
    PCALLBACK_OBJECT object = OpenPowerState();
    PVOID registration = ExRegisterCallback(object, GetParam(), nullptr);
    // One change of mains power makes one call of the callback under test at DISPATCH_LEVEL, which
    // gives one finding.
    machine.Mains().Set(false);
    ExUnregisterCallback(registration);
    ObDereferenceObject(object);
    const auto findings = kernel->Findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, standin::kernel::rule::kIrqlTooHigh) << findings[0].detail;
}

INSTANTIATE_TEST_SUITE_P(Callbacks, PowerStateCallbackIrqlTest,
                         ::testing::Values(&PageablePowerStateCallback, &WaitingPowerStateCallback));

} // namespace
} // namespace kernel_test
