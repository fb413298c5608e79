// Timers and DPCs on the virtual clock: they fire in due order as the clock
// passes them, their DPCs run at DISPATCH_LEVEL on the DPC thread, periodic
// timers repeat, cancelled ones stay quiet, and time-outs end waits.
#include "kernel_fixture.h"

namespace kernel_test {
namespace {

struct Fired {
    int id;
    ULONGLONG time; // interrupt time, 100-ns units
    KIRQL irql;
    std::thread::id thread;
};
std::mutex g_lock;
std::vector<Fired> g_fired;

// DPC routine shared by every timer in these tests. The DPC context carries the test's id, and the
// entry is added under g_lock because the routine runs on the DPC thread while the test thread
// reads the list.
VOID Record(PKDPC, PVOID context, PVOID, PVOID) {
    std::lock_guard l(g_lock);
    g_fired.push_back({static_cast<int>(reinterpret_cast<intptr_t>(context)), KeQueryInterruptTime(),
                       KeGetCurrentIrql(), std::this_thread::get_id()});
}

// Negative values are relative due times in 100-ns units, so 10 ms becomes -100000.
LARGE_INTEGER Relative(LONGLONG milliseconds) {
    LARGE_INTEGER t;
    t.QuadPart = -milliseconds * 10000;
    return t;
}

// Copies only the ids, under the lock, so each comparison sees one consistent snapshot.
std::vector<int> FiredIds() {
    std::lock_guard l(g_lock);
    std::vector<int> ids;
    for (const auto& f : g_fired)
        ids.push_back(f.id);
    return ids;
}

struct TimerWithDpc {
    KTIMER timer;
    KDPC dpc;
    void Init(int id) {
        KeInitializeTimer(&timer);
        KeInitializeDpc(&dpc, Record, reinterpret_cast<PVOID>(static_cast<intptr_t>(id)));
    }
};

TEST_F(KernelTest, TimersFireInDueOrderWithTheirDpcsAtDispatchLevel) {
    TimerWithDpc t[3];
    const LONGLONG dueMs[3] = {30, 10, 20};
    for (int i = 0; i < 3; ++i) {
        t[i].Init(i);
        // FALSE because none of the timers was in the queue before this call.
        EXPECT_FALSE(KeSetTimer(&t[i].timer, Relative(dueMs[i]), &t[i].dpc));
    }
    // The due times are 10, 20 and 30 ms. Advancing 25 ms passes only the second and third timers,
    // which fire in due order as ids 1 then 2. The next 10 ms reaches 35 ms and fires id 0.
    kernel->AdvanceClock(25'000);
    EXPECT_EQ(FiredIds(), (std::vector<int>{1, 2}));
    kernel->AdvanceClock(10'000);
    EXPECT_EQ(FiredIds(), (std::vector<int>{1, 2, 0}));
    std::lock_guard l(g_lock);
    for (size_t i = 0; i < g_fired.size(); ++i) {
        // Each DPC sees the interrupt time of its own due time, not the end of the advance: id 2,
        // due at 20 ms, records 200000.
        EXPECT_EQ(g_fired[i].time, static_cast<ULONGLONG>(dueMs[g_fired[i].id]) * 10000);
        EXPECT_EQ(g_fired[i].irql, DISPATCH_LEVEL);
        EXPECT_NE(g_fired[i].thread, std::this_thread::get_id());
    }
    // The expired timer stays signalled after its DPC has run.
    EXPECT_TRUE(KeReadStateTimer(&t[0].timer));
}

TEST_F(KernelTest, SettingAPendingTimerAgainMovesItAndCancelReportsWhetherItWasPending) {
    TimerWithDpc t;
    t.Init(7);
    EXPECT_FALSE(KeSetTimer(&t.timer, Relative(10), &t.dpc));
    // TRUE because the first setting was still pending. The due time moves to 50 ms, so nothing
    // has fired 20 ms later.
    EXPECT_TRUE(KeSetTimer(&t.timer, Relative(50), &t.dpc));
    kernel->AdvanceClock(20'000);
    EXPECT_TRUE(FiredIds().empty());
    EXPECT_TRUE(KeCancelTimer(&t.timer));
    // The second cancel finds nothing queued and returns FALSE.
    EXPECT_FALSE(KeCancelTimer(&t.timer));
    kernel->AdvanceClock(100'000);
    EXPECT_TRUE(FiredIds().empty());
}

TEST_F(KernelTest, PeriodicTimerFiresOncePerPeriod) {
    TimerWithDpc t;
    KeInitializeTimerEx(&t.timer, SynchronizationTimer);
    KeInitializeDpc(&t.dpc, Record, nullptr);
    KeSetTimerEx(&t.timer, Relative(5), 5, &t.dpc);
    kernel->AdvanceClock(20'000);
    // The first firing is due at 5 ms and the timer repeats every 5 ms, so firings at 5, 10, 15
    // and 20 ms give 4 calls.
    EXPECT_EQ(FiredIds().size(), 4u);
    KeCancelTimer(&t.timer);
    kernel->AdvanceClock(20'000);
    EXPECT_EQ(FiredIds().size(), 4u);
}

TEST_F(KernelTest, DelayingAThreadMovesTheClockAndRunsTheDpcsFallingDue) {
    TimerWithDpc t;
    t.Init(1);
    KeSetTimer(&t.timer, Relative(5), &t.dpc);
    LARGE_INTEGER delay = Relative(10);
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
    // The 10 ms delay ends at 100000 in 100-ns units, and the 5 ms timer fired on the way, at
    // 50000.
    EXPECT_EQ(KeQueryInterruptTime(), 100'000u);
    ASSERT_EQ(FiredIds(), std::vector<int>{1});
    std::lock_guard l(g_lock);
    EXPECT_EQ(g_fired[0].time, 50'000u);
}

TEST_F(KernelTest, StallingMovesTheClockByMicroseconds) {
    KeStallExecutionProcessor(250);
    EXPECT_EQ(machine.Clock().NowMicroseconds(), 250u);
}

TEST_F(KernelTest, TickCountCountsTimeIncrements) {
    // 156250 units of 100 ns is 15.625 ms. One second is 10000000 units, and 10000000 / 156250 =
    // 64 ticks.
    EXPECT_EQ(KeQueryTimeIncrement(), 156'250u);
    kernel->AdvanceClock(1'000'000);
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    EXPECT_EQ(ticks.QuadPart, 64);
}

KEVENT g_never;
NTSTATUS g_waitResult = STATUS_PENDING;

VOID WaitWithTimeout(PDEVICE_OBJECT, PVOID context) {
    LARGE_INTEGER timeout = Relative(10);
    // g_never is never set, so only the 10 ms time-out ends this wait. The work item frees itself
    // once the wait returns.
    g_waitResult = KeWaitForSingleObject(&g_never, Executive, KernelMode, FALSE, &timeout);
    IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
}

TEST_F(KernelTest, AWaitWithATimeoutEndsWhenTheClockPassesIt) {
    InstallAndStart();
    KeInitializeEvent(&g_never, NotificationEvent, FALSE);
    PIO_WORKITEM item = IoAllocateWorkItem(node->Top());
    IoQueueWorkItem(item, WaitWithTimeout, DelayedWorkQueue, item);
    kernel->RunUntilIdle(); // the worker now waits
    EXPECT_EQ(g_waitResult, STATUS_PENDING);
    kernel->AdvanceClock(9'999);
    // 9999 µs is one short of the 10 ms time-out; the last microsecond ends the wait.
    EXPECT_EQ(g_waitResult, STATUS_PENDING);
    kernel->AdvanceClock(1);
    EXPECT_EQ(g_waitResult, STATUS_TIMEOUT);
}

TEST_F(KernelTest, AZeroTimeoutPollsWithoutWaiting) {
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    LARGE_INTEGER zero{};
    // A zero time-out returns at once: STATUS_TIMEOUT while the event is unsignalled, and
    // STATUS_SUCCESS once the notification event is set, since it stays set.
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    KeSetEvent(&e, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
}

} // namespace
} // namespace kernel_test
