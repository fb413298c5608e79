// How long a file object and a request live: the last handle's close sends
// the cleanup at once, the file object stays while requests still refer to
// it and is closed after the last of them; a freed request is poisoned.
#include "kernel_fixture.h"

#include "platform/kernel/freed_memory.h"

namespace kernel_test {
namespace {

using Events = std::vector<std::string>;

class RequestLifetimeTest : public KernelTest {
protected:
    static Events TakeEvents() {
        std::lock_guard l(test_driver::Seen().lock);
        Events events;
        events.swap(test_driver::Seen().events);
        return events;
    }
};

TEST_F(RequestLifetimeTest, TheCloseWaitsForTheRequestsStillInFlightAfterTheCleanup) {
    InstallAndStart();
    TakeEvents();
    HANDLE h = Open(FILE_FLAG_OVERLAPPED);
    OVERLAPPED ov{};
    ULONG tag = 1;
    EXPECT_FALSE(
        DeviceIoControl(h, test_driver::kHoldPastCleanup, &tag, sizeof tag, nullptr, 0, nullptr, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(TakeEvents(), (Events{"create", "cleanup"}));
    EXPECT_EQ(node->OpenFiles(), 1) << "the request keeps the file object";

    HANDLE other = Open();
    EXPECT_TRUE(Control(other, test_driver::kRelease).ok);
    kernel->RunUntilIdle();
    EXPECT_EQ(static_cast<NTSTATUS>(ov.Internal), STATUS_SUCCESS);
    EXPECT_EQ(TakeEvents(), (Events{"create", "close"}));
    EXPECT_EQ(node->OpenFiles(), 1);
    CloseHandle(other);
    EXPECT_EQ(TakeEvents(), (Events{"cleanup", "close"}));
    EXPECT_EQ(node->OpenFiles(), 0);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(RequestLifetimeTest, ClosingASynchronousHandleDoesNotWaitForItsRequest) {
    InstallAndStart();
    TakeEvents();
    HANDLE h = Open();
    ControlResult held;
    ControlAsync(h, test_driver::kHoldPastCleanup, 2, held);
    WaitHeld(1);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(TakeEvents(), (Events{"create", "cleanup"}));

    HANDLE other = Open();
    EXPECT_TRUE(Control(other, test_driver::kRelease).ok);
    threads.back().join();
    threads.clear();
    EXPECT_TRUE(held.ok);
    kernel->RunUntilIdle();
    EXPECT_EQ(TakeEvents(), (Events{"create", "close"}));
    CloseHandle(other);
    EXPECT_EQ(node->OpenFiles(), 0);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(RequestLifetimeTest, AFreedRequestIsPoisonedAndItsSecondCompletionFound) {
    InstallAndStart();
    PIRP irp = IoAllocateIrp(2, FALSE);
    ASSERT_NE(irp, nullptr);
    PIO_STACK_LOCATION bottom = IoGetNextIrpStackLocation(irp) - 1;
    IoFreeIrp(irp);
#ifdef STANDIN_ADDRESS_SANITIZER
    EXPECT_TRUE(__asan_address_is_poisoned(irp));
    EXPECT_TRUE(__asan_address_is_poisoned(&irp->IoStatus));
    EXPECT_TRUE(__asan_address_is_poisoned(bottom));
#else
    const auto* bytes = reinterpret_cast<const unsigned char*>(irp);
    for (size_t i = 0; i < sizeof(IRP); ++i)
        ASSERT_EQ(bytes[i], standin::kernel::kFreedFill) << "byte " << i;
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(bottom)[0], standin::kernel::kFreedFill);
#endif
    // The verifier's bookkeeping lies outside the poisoned memory.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_TRUE(kernel->HasFinding(standin::kernel::rule::kCompletedTwice));
}

} // namespace
} // namespace kernel_test
