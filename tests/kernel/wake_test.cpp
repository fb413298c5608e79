// Wake and mains power as a power policy owner meets them: the root bus
// holding a wait-wake request until the machine's wake line, cancellation
// or a bus that cannot wait for wake, and "\Callback\PowerState" hearing of
// the mains adapter.
#include "kernel_fixture.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace kernel_test {
namespace {

struct WaitWakeResult {
    std::mutex lock;
    std::optional<NTSTATUS> status;
    KIRQL irql = 0xFF;
};
WaitWakeResult g_wake;

VOID WaitWakeDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID, PIO_STATUS_BLOCK status) {
    std::lock_guard l(g_wake.lock);
    g_wake.status = status->Status;
    g_wake.irql = KeGetCurrentIrql();
}

class WakeTest : public KernelTest {
protected:
    void SetUp() override {
        std::lock_guard l(g_wake.lock);
        g_wake.status.reset();
        g_wake.irql = 0xFF;
    }
    PIRP RequestWaitWake() {
        POWER_STATE state;
        state.SystemState = PowerSystemSleeping3;
        PIRP irp = nullptr;
        EXPECT_EQ(PoRequestPowerIrp(node->Pdo(), IRP_MN_WAIT_WAKE, state, WaitWakeDone, nullptr, &irp),
                  STATUS_PENDING);
        kernel->RunUntilIdle();
        return irp;
    }
    static std::optional<NTSTATUS> Result() {
        std::lock_guard l(g_wake.lock);
        return g_wake.status;
    }
};

TEST_F(WakeTest, TheBusHoldsWaitWakeUntilTheMachineWakes) {
    InstallAndStart();
    RequestWaitWake();
    EXPECT_TRUE(node->WaitWakePending());
    EXPECT_TRUE(machine.WakeSignal().Armed());
    EXPECT_FALSE(Result());

    EXPECT_TRUE(machine.WakeSignal().Pull());
    kernel->RunUntilIdle();
    EXPECT_EQ(Result(), STATUS_SUCCESS);
    // Completed as after the wake interrupt, from a DPC.
    EXPECT_EQ(g_wake.irql, DISPATCH_LEVEL);
    EXPECT_FALSE(node->WaitWakePending());
    EXPECT_FALSE(machine.WakeSignal().Armed());
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(WakeTest, ACancelledWaitWakeCompletesCancelledAndDisarmsTheDevice) {
    InstallAndStart();
    PIRP irp = RequestWaitWake();
    ASSERT_NE(irp, nullptr);
    EXPECT_TRUE(IoCancelIrp(irp));
    kernel->RunUntilIdle();
    EXPECT_EQ(Result(), STATUS_CANCELLED);
    EXPECT_FALSE(node->WaitWakePending());
    // Nothing armed: a wake event wakes nothing.
    EXPECT_FALSE(machine.WakeSignal().Pull());
    EXPECT_TRUE(kernel->Findings().empty());
}

class RefusedWaitWakeTest : public WakeTest, public ::testing::WithParamInterface<NTSTATUS> {};

TEST_P(RefusedWaitWakeTest, ABusThatCannotWaitForWakeRefusesAtOnce) {
    InstallAndStart();
    node->RefuseWaitWake(GetParam());
    RequestWaitWake();
    EXPECT_EQ(Result(), GetParam());
    EXPECT_FALSE(node->WaitWakePending());
    EXPECT_FALSE(machine.WakeSignal().Armed());

    // Holding again once the refusal is lifted.
    node->RefuseWaitWake(std::nullopt);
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
    InstallAndStart();
    PIRP first = RequestWaitWake();
    {
        std::lock_guard l(g_wake.lock);
        g_wake.status.reset();
    }
    RequestWaitWake();
    EXPECT_EQ(Result(), STATUS_DEVICE_BUSY);
    EXPECT_TRUE(node->WaitWakePending());
    IoCancelIrp(first);
    kernel->RunUntilIdle();
    EXPECT_FALSE(node->WaitWakePending());
}

TEST_F(WakeTest, AMonitorAttachedWhileTheMachineSleepsWakesItAndCompletesWaitWake) {
    InstallAndStart();
    RequestWaitWake();
    // Awake, an attached monitor is only a hot-plug.
    machine.Ddc().Attach(sim::Connector::Hdmi, sim::Monitor{});
    EXPECT_EQ(machine.WakeSignal().Pulls(), 0);
    EXPECT_TRUE(node->WaitWakePending());

    ASSERT_EQ(kernel->Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(machine.SleepState(), PowerSystemSleeping3);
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
    EXPECT_FALSE(machine.WakeSignal().Pull());
    machine.Ddc().Attach(sim::Connector::Hdmi, sim::Monitor{});
    kernel->RunUntilIdle();
    EXPECT_EQ(machine.SleepState(), PowerSystemSleeping3);
    EXPECT_EQ(kernel->Wake(), STATUS_SUCCESS);
}

struct AcCall {
    ULONG_PTR reason;
    ULONG_PTR value;
};
std::mutex g_acLock;
std::vector<AcCall> g_acCalls;

VOID PowerStateCallback(PVOID, PVOID argument1, PVOID argument2) {
    std::lock_guard l(g_acLock);
    g_acCalls.push_back({reinterpret_cast<ULONG_PTR>(argument1), reinterpret_cast<ULONG_PTR>(argument2)});
}

TEST_F(KernelTest, ThePowerStateCallbackHearsOfTheMainsAdapter) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"\\Callback\\PowerState");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_PERMANENT, nullptr, nullptr);
    PCALLBACK_OBJECT object = nullptr;
    ASSERT_EQ(ExCreateCallback(&object, &attributes, FALSE, TRUE), STATUS_SUCCESS);
    PVOID registration = ExRegisterCallback(object, PowerStateCallback, nullptr);
    ASSERT_NE(registration, nullptr);

    machine.Mains().Set(false);
    machine.Mains().Set(false); // no change, no call
    machine.Mains().Set(true);
    ExUnregisterCallback(registration);
    machine.Mains().Set(false);
    ObDereferenceObject(object);

    std::lock_guard l(g_acLock);
    ASSERT_EQ(g_acCalls.size(), 2u);
    EXPECT_EQ(g_acCalls[0].reason, static_cast<ULONG_PTR>(PO_CB_AC_STATUS));
    EXPECT_EQ(g_acCalls[0].value, 0u);
    EXPECT_EQ(g_acCalls[1].value, 1u);
}

} // namespace
} // namespace kernel_test
