// How long a file object and a request live: the last handle's close sends
// the cleanup (on a synchronous handle once the request running on it is
// done), the file object stays while requests still refer to it and is
// closed after the last of them; a freed request is poisoned, and what the
// verifier keeps of it stays until no call into a driver refers to it.
#include "kernel_fixture.h"

#include "platform/kernel/freed_memory.h"

#include <atomic>
#include <thread>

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

// The close of a synchronous handle takes the file object's turn first:
// while another thread's request runs on it, the cleanup waits for that
// request, so a driver that holds a synchronous request until the cleanup
// would hang the close, as it does on the platform.
TEST_F(RequestLifetimeTest, ClosingASynchronousHandleWaitsForItsRequestBeforeTheCleanup) {
    InstallAndStart();
    TakeEvents();
    HANDLE h = Open();
    ControlResult held;
    ControlAsync(h, test_driver::kHoldPastCleanup, 2, held);
    WaitHeld(1);
    std::atomic<bool> closing{false};
    std::thread closer([&] {
        closing = true;
        EXPECT_TRUE(CloseHandle(h));
    });
    while (!closing)
        std::this_thread::yield();
    HANDLE other = Open();
    EXPECT_EQ(TakeEvents(), (Events{"create", "create"})) << "no cleanup while the request runs";

    EXPECT_TRUE(Control(other, test_driver::kRelease).ok);
    closer.join();
    threads.back().join();
    threads.clear();
    EXPECT_TRUE(held.ok);
    kernel->RunUntilIdle();
    EXPECT_EQ(TakeEvents(), (Events{"cleanup", "close"}));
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

// A driver whose dispatch routine marks the request pending, hands it to the
// test and returns STATUS_PENDING only when the test lets it: meanwhile the
// request can complete, and be freed, on the test's thread.
KEVENT g_handedOver;
KEVENT g_mayReturn;

NTSTATUS HandOver(PDEVICE_OBJECT, PIRP irp) {
    IoMarkIrpPending(irp);
    KeSetEvent(&g_handedOver, IO_NO_INCREMENT, FALSE);
    KeWaitForSingleObject(&g_mayReturn, Executive, KernelMode, FALSE, nullptr);
    return STATUS_PENDING;
}

NTSTATUS PassPnpDown(PDEVICE_OBJECT device, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(*static_cast<PDEVICE_OBJECT*>(device->DeviceExtension), irp);
}

NTSTATUS HandOverAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT device = nullptr;
    const NTSTATUS status =
        IoCreateDevice(driver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension) = IoAttachDeviceToDeviceStack(device, pdo);
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS HandOverDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = HandOver;
    driver->MajorFunction[IRP_MJ_PNP] = PassPnpDown;
    driver->DriverExtension->AddDevice = HandOverAddDevice;
    return STATUS_SUCCESS;
}

NTSTATUS FreeWhenDone(PDEVICE_OBJECT, PIRP irp, PVOID) {
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The dispatch routine's request completes and is freed on another thread,
// and many requests come and go after it, before the routine returns
// STATUS_PENDING: the verifier still judges that return against the request
// it was sent, not against whatever request came to occupy the memory
// meanwhile (the freed request's record went back to the heap with the
// oldest freed requests).
TEST_F(RequestLifetimeTest, APendingReturnIsJudgedOnItsOwnRequestAfterThatRequestIsFreed) {
    KeInitializeEvent(&g_handedOver, NotificationEvent, FALSE);
    KeInitializeEvent(&g_mayReturn, NotificationEvent, FALSE);
    node = kernel->InstallRootDevice(&HandOverDriverEntry);
    ASSERT_NE(node, nullptr);
    PDEVICE_OBJECT top = node->Top();
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    ASSERT_NE(irp, nullptr);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp, FreeWhenDone, nullptr, TRUE, TRUE, TRUE);
    NTSTATUS returned = STATUS_SUCCESS;
    std::thread sender([&] { returned = IoCallDriver(top, irp); });

    KeWaitForSingleObject(&g_handedOver, Executive, KernelMode, FALSE, nullptr);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // One more request than the kernel keeps freed ones for its checks: the
    // record of the first goes back to the heap, and the last may take its
    // place.
    for (size_t i = 0; i <= standin::kernel::kFreedRequestsKept; ++i) {
        PIRP other = IoAllocateIrp(top->StackSize, FALSE);
        EXPECT_NE(other, nullptr);
        if (other)
            IoFreeIrp(other);
    }
    KeSetEvent(&g_mayReturn, IO_NO_INCREMENT, FALSE);
    sender.join();

    EXPECT_EQ(returned, STATUS_PENDING);
    const auto findings = kernel->Findings();
    EXPECT_TRUE(findings.empty()) << findings.front().rule << ": " << findings.front().detail;
}

} // namespace
} // namespace kernel_test
