// Kernel synchronisation objects and IRQL: mutexes are recursive for their
// owner and exclusive for others, events of the two kinds, multiple waits,
// spin locks raise to DISPATCH_LEVEL and give it back.
#include "kernel_fixture.h"

namespace kernel_test {
namespace {

// A zero relative timeout makes a wait a poll: if the object is not signalled, it returns
// STATUS_TIMEOUT at once instead of blocking.
LARGE_INTEGER Zero() { return LARGE_INTEGER{}; }

// Polls `object` from a new thread, so the wait comes from a thread that does not own the object.
// Joining before the return means `status` is read only after that thread has written it. With
// `release` set, a mutex the other thread won is given back by that same thread, which leaves the
// state as it was.
NTSTATUS TryFromOtherThread(PVOID object, bool release) {
    NTSTATUS status = STATUS_PENDING;
    std::thread other([&] {
        LARGE_INTEGER zero = Zero();
        status = KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &zero);
        if (status == STATUS_SUCCESS && release)
            KeReleaseMutex(static_cast<PKMUTEX>(object), FALSE);
    });
    other.join();
    return status;
}

TEST_F(KernelTest, MutexIsRecursiveForItsOwnerAndExclusiveForOthers) {
    KMUTEX m;
    KeInitializeMutex(&m, 0);
    // Each acquisition lowers the state by one. It starts at 1 (free), goes to 0 after the first
    // wait and to -1 after the recursive second wait by the same owner.
    EXPECT_EQ(KeReadStateMutex(&m), 1);
    EXPECT_EQ(KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateMutex(&m), -1);
    // While the mutex is held twice, another thread's poll times out. After one release (state 0),
    // it still times out, because the owner holds one level.
    EXPECT_EQ(TryFromOtherThread(&m, true), STATUS_TIMEOUT);
    KeReleaseMutex(&m, FALSE);
    EXPECT_EQ(TryFromOtherThread(&m, true), STATUS_TIMEOUT);
    KeReleaseMutex(&m, FALSE);
    // The second release brings the state back to 1, so only now can the other thread's poll
    // succeed.
    EXPECT_EQ(KeReadStateMutex(&m), 1);
    EXPECT_EQ(TryFromOtherThread(&m, true), STATUS_SUCCESS);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(KernelTest, MutexReleasedByAnotherThreadIsAFinding) {
    KMUTEX m;
    KeInitializeMutex(&m, 0);
    KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr);
    // The release comes from a thread that never acquired the mutex.
    std::thread([&] { KeReleaseMutex(&m, FALSE); }).join();
    EXPECT_TRUE(kernel->HasFinding(standin::kernel::rule::kMutexNotOwned));
    // State 0 means the mutex is still held once, so the release from the other thread did not
    // count. The owner's release that follows leaves the mutex free.
    EXPECT_EQ(KeReadStateMutex(&m), 0);
    KeReleaseMutex(&m, FALSE);
}

TEST_F(KernelTest, WaiterBlockedOnAMutexGetsItWhenReleased) {
    KMUTEX m;
    KeInitializeMutex(&m, 0);
    KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr);
    std::atomic<bool> got{false};
    std::thread other([&] {
        // Blocks here, because the main thread holds the mutex.
        KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr);
        got = true;
        KeReleaseMutex(&m, FALSE);
    });
    // Checked before the release, so the other thread cannot have acquired the mutex yet.
    EXPECT_FALSE(got.load());
    KeReleaseMutex(&m, FALSE);
    other.join();
    EXPECT_TRUE(got.load());
    // Reading 1 after the join shows the other thread released what it acquired.
    EXPECT_EQ(KeReadStateMutex(&m), 1);
}

// Per-kind expectations: `secondWait` is the result of a second poll after a satisfied one, and
// `stateAfter` is what KeReadStateEvent then reads.
struct EventCase {
    const char* name;
    EVENT_TYPE type;
    NTSTATUS secondWait;
    LONG stateAfter;
};
// Lets googletest print a parameter by its name.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }


class EventTest : public KernelTest, public ::testing::WithParamInterface<EventCase> {};

// Trace: an unset event's poll times out, and KeSetEvent returns 0, the previous state. A
// notification event stays set, so its second poll succeeds and the state reads 1. A
// synchronization event is reset by the wait it satisfied, so its second poll times out and the
// state reads 0.
TEST_P(EventTest, ASetEventSatisfiesWaitsByItsKind) {
    KEVENT e;
    KeInitializeEvent(&e, GetParam().type, FALSE);
    LARGE_INTEGER zero = Zero();
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    EXPECT_EQ(KeSetEvent(&e, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), GetParam().secondWait);
    EXPECT_EQ(KeReadStateEvent(&e), GetParam().stateAfter);
}

// The lambda takes each test's name suffix from the case's `name`.
INSTANTIATE_TEST_SUITE_P(Kinds, EventTest,
                         ::testing::Values(EventCase{"Notification", NotificationEvent, STATUS_SUCCESS, 1},
                                           EventCase{"Synchronization", SynchronizationEvent, STATUS_TIMEOUT, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// Event `a` starts clear and `b` starts set. WaitAny returns STATUS_WAIT_0 plus the index of a
// signalled object, here 1 for `b`. WaitAll times out while `a` is clear, and returns
// STATUS_WAIT_0 once both are set.
TEST_F(KernelTest, WaitAnyGivesTheIndexAndWaitAllNeedsEveryObject) {
    KEVENT a, b;
    KeInitializeEvent(&a, NotificationEvent, FALSE);
    KeInitializeEvent(&b, NotificationEvent, TRUE);
    PVOID objects[2] = {&a, &b};
    LARGE_INTEGER zero = Zero();
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_WAIT_0 + 1);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_TIMEOUT);
    KeSetEvent(&a, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_WAIT_0);
}

TEST_F(KernelTest, SpinLockRaisesToDispatchLevelAndGivesItBack) {
    KSPIN_LOCK lock, inner;
    KeInitializeSpinLock(&lock);
    KeInitializeSpinLock(&inner);
    KIRQL old;
    // Taken at PASSIVE_LEVEL, so `old` receives PASSIVE_LEVEL and the IRQL becomes DISPATCH_LEVEL.
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // The DPC-level variants take and drop the inner lock without changing the IRQL. The inner
    // lock is released before the outer one, whose release restores `old`.
    KeAcquireSpinLockAtDpcLevel(&inner);
    KeReleaseSpinLockFromDpcLevel(&inner);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(KernelTest, SpinLockRulesBrokenAreFindings) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KeAcquireSpinLockAtDpcLevel(&lock); // below DISPATCH_LEVEL
    EXPECT_TRUE(kernel->HasFinding(standin::kernel::rule::kIrqlTooHigh));
    KeReleaseSpinLockFromDpcLevel(&lock);
    // Cleared so that the next expectation can only be met by the second release below.
    kernel->ClearFindings();
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    KeReleaseSpinLock(&lock, old);
    KeReleaseSpinLock(&lock, old); // not held
    EXPECT_TRUE(kernel->HasFinding(standin::kernel::rule::kLockNotHeld));
}

TEST_F(KernelTest, FastMutexRaisesToApcLevel) {
    FAST_MUTEX m;
    ExInitializeFastMutex(&m);
    ExAcquireFastMutex(&m);
    EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
    NTSTATUS other = STATUS_PENDING;
    // The try-acquire fails while this thread holds the mutex; the result is mapped to
    // STATUS_TIMEOUT for comparison.
    std::thread([&] { other = ExTryToAcquireFastMutex(&m) ? STATUS_SUCCESS : STATUS_TIMEOUT; }).join();
    EXPECT_EQ(other, STATUS_TIMEOUT);
    ExReleaseFastMutex(&m);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_TRUE(kernel->Findings().empty());
}

} // namespace
} // namespace kernel_test
