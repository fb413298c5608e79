// Cancelling user-mode requests: CancelIo, CancelIoEx, CancelSynchronousIo
// and a thread's exit each reach the driver's cancel routine through
// IoCancelIrp; overlapped requests return at once and complete later.
#include "kernel_fixture.h"

#include <atomic>

namespace kernel_test {
namespace {

// Parks requests in the test driver with the hold code, cancels them in one way or another, and
// checks the caller's error and the order of tags in the driver's completed list. Synchronous
// holds run on fixture threads through ControlAsync and are awaited with WaitHeld, which counts
// holds the driver has queued. Overlapped holds are started inline with StartHeld and collected
// with Result. Most tests end by checking that the kernel recorded no findings, and some also
// check that no file object is left open.
constexpr DWORD kAborted = 995; // ERROR_OPERATION_ABORTED

class CancelTest : public KernelTest {
protected:
    // Starts a held request on an overlapped handle; it stays pending.
    static void StartHeld(HANDLE h, ULONG tag, OVERLAPPED& ov) {
        // The OVERLAPPED is zeroed so that nothing from an earlier request is left in it. A parked
        // overlapped request must fail at once with ERROR_IO_PENDING, and that is what the two
        // expectations below check.
        ov = {};
        // The tag is copied into a local so that DeviceIoControl has an input buffer to point at.
        // The driver records the tag in completedTags when the request finishes.
        ULONG argument = tag;
        const BOOL ok =
            DeviceIoControl(h, test_driver::kHold, &argument, sizeof argument, nullptr, 0, nullptr, &ov);
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    // The overlapped request's result, waited for.
    static ControlResult Result(HANDLE h, OVERLAPPED& ov) {
        ControlResult r;
        // Passing TRUE blocks until the request is done. After a cancel, the error read here is
        // kAborted.
        r.ok = GetOverlappedResult(h, &ov, &r.bytes, TRUE);
        r.error = r.ok ? 0 : GetLastError();
        return r;
    }
    // The list is copied under the driver's lock so the test reads a consistent snapshot while
    // other threads may still be completing requests.
    static std::vector<ULONG> Completed() {
        std::lock_guard l(test_driver::Seen().lock);
        return test_driver::Seen().completedTags;
    }
};

TEST_F(CancelTest, CancelIoExWithoutOverlappedCancelsEveryRequestOfTheHandleFromAnyThread) {
    InstallAndStart();
    HANDLE h = Open(FILE_FLAG_OVERLAPPED);
    HANDLE other = Open(FILE_FLAG_OVERLAPPED);
    ControlResult r1, r2, r3;
    // Each hold is awaited before the next one is issued, so threads[i] carries tag i+1 and
    // WaitHeld's running total reaches 1, 2 and 3 in that order.
    ControlAsync(h, test_driver::kHold, 1, r1);
    WaitHeld(1);
    ControlAsync(other, test_driver::kHold, 2, r2);
    WaitHeld(2);
    ControlAsync(h, test_driver::kHold, 3, r3);
    WaitHeld(3);

    // Tags 1 and 3 were issued on h from two different threads, and both are cancelled. Tag 2 on
    // the other handle stays held, so threads[1] is still blocked here.
    EXPECT_TRUE(CancelIoEx(h, nullptr));
    threads[0].join();
    threads[2].join();
    EXPECT_EQ(r1.error, kAborted);
    EXPECT_EQ(r3.error, kAborted);
    EXPECT_EQ(Completed(), (std::vector<ULONG>{1, 3}));

    // With both requests of h gone, a second CancelIoEx finds nothing and fails with
    // ERROR_NOT_FOUND.
    EXPECT_FALSE(CancelIoEx(h, nullptr)) << "nothing left to cancel";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

    EXPECT_TRUE(CancelIoEx(other, nullptr));
    threads[1].join();
    // Every thread has been joined, and the vector is cleared so the fixture's destructor does not
    // join them again.
    threads.clear();
    EXPECT_EQ(r2.error, kAborted);
    CloseHandle(h);
    CloseHandle(other);
    EXPECT_EQ(node->OpenFiles(), 0);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(CancelTest, CancelIoExWithAnOverlappedCancelsThatRequestOnly) {
    InstallAndStart();
    HANDLE h = Open(FILE_FLAG_OVERLAPPED);
    OVERLAPPED first, second;
    StartHeld(h, 1, first);
    StartHeld(h, 2, second);
    DWORD bytes = 0;
    // Passing FALSE does not wait, so ERROR_IO_INCOMPLETE shows that tag 1 is still pending while
    // tag 2 is cancelled.
    EXPECT_FALSE(GetOverlappedResult(h, &first, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    EXPECT_TRUE(CancelIoEx(h, &second));
    EXPECT_EQ(Result(h, second).error, kAborted);
    // Internal holds the NTSTATUS the request was completed with; STATUS_CANCELLED is what
    // surfaces to the caller as kAborted.
    EXPECT_EQ(static_cast<NTSTATUS>(second.Internal), STATUS_CANCELLED);
    EXPECT_FALSE(CancelIoEx(h, &second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

    // The handle is overlapped, so the release runs beside the held request instead of queueing
    // behind it. It lets tag 1 go, which makes the completion order 2 then 1.
    EXPECT_TRUE(Control(h, test_driver::kRelease).ok);
    const ControlResult r = Result(h, first);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Completed(), (std::vector<ULONG>{2, 1}));
    CloseHandle(h);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(CancelTest, CancelIoCancelsOnlyTheCallingThreadsRequests) {
    InstallAndStart();
    HANDLE h = Open(FILE_FLAG_OVERLAPPED);
    OVERLAPPED mine;
    StartHeld(h, 1, mine);
    OVERLAPPED theirs;
    std::atomic<bool> started{false}, cancel{false};
    std::thread other([&] {
        StartHeld(h, 2, theirs);
        started = true;
        // The thread spins here so that its own CancelIo runs only after the main thread has
        // checked that tag 2 survived the main thread's CancelIo.
        while (!cancel)
            std::this_thread::yield();
        EXPECT_TRUE(CancelIo(h));
        // Staying alive until the test is done: the thread's exit would
        // cancel what it left outstanding.
    });
    while (!started)
        std::this_thread::yield();

    EXPECT_TRUE(CancelIo(h));
    EXPECT_EQ(Result(h, mine).error, kAborted);
    // Exactly {1} shows that the CancelIo issued from the main thread left the other thread's tag
    // 2 held.
    EXPECT_EQ(Completed(), std::vector<ULONG>{1});

    cancel = true;
    other.join();
    EXPECT_EQ(Result(h, theirs).error, kAborted);
    EXPECT_EQ(Completed(), (std::vector<ULONG>{1, 2}));
    EXPECT_TRUE(CancelIo(h)) << "nothing to cancel is no failure for CancelIo";
    CloseHandle(h);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(CancelTest, CancelSynchronousIoCancelsTheThreadsPendingRequest) {
    InstallAndStart();
    HANDLE h = Open();
    std::atomic<DWORD> id{0};
    ControlResult held;
    threads.emplace_back([&] {
        id = GetCurrentThreadId();
        // The id is stored before the blocking call, so by the time WaitHeld(1) returns it is
        // already set.
        held = Control(h, test_driver::kHold, 7);
    });
    WaitHeld(1);
    // This handle names the blocked thread, and CancelSynchronousIo aborts the DeviceIoControl
    // that thread is waiting in.
    HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, id);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CancelSynchronousIo(thread));
    threads.back().join();
    threads.clear();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.error, kAborted);
    EXPECT_EQ(Completed(), std::vector<ULONG>{7});

    // The thread's request is over, so nothing is left to cancel. A file handle passed where a
    // thread handle is expected is rejected as well.
    EXPECT_FALSE(CancelSynchronousIo(thread)) << "no request pending";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_FALSE(CancelSynchronousIo(h)) << "not a thread handle";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(thread);
    CloseHandle(h);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(CancelTest, CancelSynchronousIoLeavesOverlappedRequestsAlone) {
    InstallAndStart();
    HANDLE h = Open(FILE_FLAG_OVERLAPPED);
    OVERLAPPED ov;
    StartHeld(h, 1, ov);
    HANDLE self = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
    // The only request of this thread is overlapped, so CancelSynchronousIo finds nothing. The
    // CancelIoEx that follows proves the request was still there.
    EXPECT_FALSE(CancelSynchronousIo(self));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_TRUE(CancelIoEx(h, &ov));
    EXPECT_EQ(Result(h, ov).error, kAborted);
    CloseHandle(self);
    CloseHandle(h);
}

TEST_F(CancelTest, AThreadsExitCancelsTheRequestsItLeftOutstanding) {
    InstallAndStart();
    HANDLE h = Open(FILE_FLAG_OVERLAPPED);
    OVERLAPPED ov;
    // The thread issues the hold and then exits at once. Its exit is the only thing that can
    // cancel tag 5 before Result waits for it.
    std::thread([&] { StartHeld(h, 5, ov); }).join();
    EXPECT_EQ(Result(h, ov).error, kAborted);
    EXPECT_EQ(Completed(), std::vector<ULONG>{5});
    CloseHandle(h);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(CancelTest, OverlappedRequestThatCompletesAtOnceReturnsItsResult) {
    InstallAndStart();
    HANDLE h = Open(FILE_FLAG_OVERLAPPED);
    OVERLAPPED ov{};
    ULONG status = STATUS_SUCCESS;
    uint8_t out[4] = {};
    DWORD bytes = 0;
    EXPECT_TRUE(
        DeviceIoControl(h, test_driver::kComplete, &status, sizeof status, out, sizeof out, &bytes, &ov));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(out[3], 0x5A);
    DWORD transferred = 0;
    EXPECT_TRUE(GetOverlappedResult(h, &ov, &transferred, FALSE));
    EXPECT_EQ(transferred, 4u);
    // A request that completed at once is no longer there to cancel.
    EXPECT_FALSE(CancelIoEx(h, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    CloseHandle(h);
}

TEST_F(CancelTest, RequestsOfASynchronousHandleRunOneAtATime) {
    InstallAndStart();
    HANDLE h = Open();
    // The releases go through a second handle because a kRelease sent on h would queue behind the
    // held request and never reach the driver.
    HANDLE releaser = Open();
    ControlResult first, second;
    ControlAsync(h, test_driver::kHold, 1, first);
    WaitHeld(1);
    ControlAsync(h, test_driver::kHold, 2, second);
    // The second request waits for the first: a release now finds only the
    // first in the driver's queue.
    EXPECT_TRUE(Control(releaser, test_driver::kRelease).ok);
    threads[0].join();
    EXPECT_TRUE(first.ok);
    // The second request reaches the driver only now that the first is finished; the completed
    // list holds tag 1 alone.
    WaitHeld(2);
    EXPECT_EQ(Completed(), std::vector<ULONG>{1});
    EXPECT_TRUE(Control(releaser, test_driver::kRelease).ok);
    threads[1].join();
    threads.clear();
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(Completed(), (std::vector<ULONG>{1, 2}));
    CloseHandle(releaser);
    CloseHandle(h);
    EXPECT_TRUE(kernel->Findings().empty());
}

} // namespace
} // namespace kernel_test
