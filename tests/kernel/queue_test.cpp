// Requests that pend: the caller waits until they complete, cleanup of a
// handle cancels only that handle's held requests, a cancel routine runs
// once, work items complete requests on the system's worker threads.
#include "kernel_fixture.h"

#include <atomic>

namespace kernel_test {
namespace {

constexpr DWORD kAborted = 995; // ERROR_OPERATION_ABORTED

TEST_F(KernelTest, CallerWaitsForAHeldRequestUntilItIsReleased) {
    InstallAndStart();
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ControlResult held;
    ControlAsync(h, test_driver::kHold, 1, held);
    WaitHeld(1);
    // The held request has the synchronous handle's turn: the release comes
    // through a handle of its own.
    HANDLE other = Open();
    EXPECT_TRUE(Control(other, test_driver::kRelease).ok);
    threads.back().join();
    threads.pop_back();
    EXPECT_TRUE(held.ok);
    EXPECT_EQ(test_driver::Seen().completedTags, std::vector<ULONG>{1});
    EXPECT_TRUE(kernel->Findings().empty());
    CloseHandle(other);
    CloseHandle(h);
}

TEST_F(KernelTest, CleanupCancelsOnlyTheRequestsOfItsOwnHandle) {
    InstallAndStart();
    // Overlapped handles: requests of one handle run side by side.
    HANDLE first = Open(FILE_FLAG_OVERLAPPED), second = Open(FILE_FLAG_OVERLAPPED);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    ControlResult r1, r2, r3;
    ControlAsync(first, test_driver::kHold, 1, r1);
    WaitHeld(1);
    ControlAsync(second, test_driver::kHold, 2, r2);
    WaitHeld(2);
    ControlAsync(first, test_driver::kHold, 3, r3);
    WaitHeld(3);

    CloseHandle(first);
    threads[0].join();
    threads[2].join();
    EXPECT_FALSE(r1.ok);
    EXPECT_EQ(r1.error, kAborted);
    EXPECT_FALSE(r3.ok);
    EXPECT_EQ(r3.error, kAborted);
    {
        std::lock_guard l(test_driver::Seen().lock);
        EXPECT_EQ(test_driver::Seen().completedTags, (std::vector<ULONG>{1, 3}));
    }

    EXPECT_TRUE(Control(second, test_driver::kRelease).ok);
    threads[1].join();
    threads.clear();
    EXPECT_TRUE(r2.ok);
    EXPECT_EQ(test_driver::Seen().completedTags, (std::vector<ULONG>{1, 3, 2}));
    CloseHandle(second);
    EXPECT_EQ(node->OpenFiles(), 0);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(KernelTest, IoCancelIrpCallsTheCancelRoutineOnceUnderTheCancelLock) {
    InstallAndStart();
    HANDLE h = Open();
    ControlResult held;
    ControlAsync(h, test_driver::kHold, 9, held);
    WaitHeld(1);
    PIRP irp;
    {
        std::lock_guard l(test_driver::Seen().lock);
        irp = test_driver::Seen().lastHeld;
    }
    EXPECT_EQ(IoCancelIrp(irp), TRUE);
    threads.back().join();
    threads.clear();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.error, kAborted);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // Releasing afterwards finds nothing left to complete.
    EXPECT_TRUE(Control(h, test_driver::kRelease).ok);
    EXPECT_EQ(test_driver::Seen().completedTags, std::vector<ULONG>{9});
    EXPECT_TRUE(kernel->Findings().empty());
    CloseHandle(h);
}

TEST_F(KernelTest, WorkItemCompletesAPendingRequestOnAWorkerThread) {
    InstallAndStart();
    HANDLE h = Open();
    EXPECT_TRUE(Control(h, test_driver::kWorkItem).ok);
    ASSERT_EQ(test_driver::Seen().workThreads.size(), 1u);
    EXPECT_NE(test_driver::Seen().workThreads[0], std::this_thread::get_id());
    EXPECT_TRUE(kernel->Findings().empty());
    CloseHandle(h);
}

std::atomic<int> g_running{0};
KEVENT g_go;

VOID BlockingWork(PDEVICE_OBJECT, PVOID context) {
    ++g_running;
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    KeWaitForSingleObject(&g_go, Executive, KernelMode, FALSE, nullptr);
    IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
}

TEST_F(KernelTest, WorkItemsRunOnSeveralWorkerThreadsAtOnce) {
    InstallAndStart();
    KeInitializeEvent(&g_go, NotificationEvent, FALSE);
    for (int i = 0; i < 3; ++i) {
        PIO_WORKITEM item = IoAllocateWorkItem(node->Top());
        IoQueueWorkItem(item, BlockingWork, DelayedWorkQueue, item);
    }
    // Blocked workers count as idle; all three block at once only when each
    // has a thread of its own.
    while (g_running.load() < 3) {
        kernel->RunUntilIdle();
        std::this_thread::yield();
    }
    KeSetEvent(&g_go, IO_NO_INCREMENT, FALSE);
    kernel->RunUntilIdle();
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(KernelTest, FailedWorkItemAllocationIsReportedToTheDriver) {
    InstallAndStart();
    HANDLE h = Open();
    kernel->FailWorkItemAllocation(1);
    const ControlResult r = Control(h, test_driver::kWorkItem);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 1450u); // ERROR_NO_SYSTEM_RESOURCES
    EXPECT_TRUE(Control(h, test_driver::kWorkItem).ok);
    CloseHandle(h);
}

} // namespace
} // namespace kernel_test
