// A request's walk up its stack: completion routines called with their own
// device, on success, error or cancel as asked, STATUS_MORE_PROCESSING_REQUIRED
// stopping the walk until the owner completes again, pending propagated to
// the callers above.
#include "kernel_fixture.h"

namespace kernel_test {
namespace {

// A driver with two device objects on the root device: `lower` serves the
// request, `upper` passes it down as the case says.
struct Case {
    const char* name;
    bool skip;                 // upper skips its location instead of copying it
    UCHAR invokeOn;            // SL_INVOKE_* of upper's completion routine (0: none set)
    NTSTATUS routineReturns;   // what upper's routine returns
    bool waitAndRecomplete;    // upper waits for its routine, then completes again
    bool lowerPends;           // lower completes from a work item
    NTSTATUS lowerStatus;
    NTSTATUS expected;         // what the sender sees
    std::vector<std::string> log;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }


const Case* g_case;
std::mutex g_logLock;
std::vector<std::string> g_log;
PDEVICE_OBJECT g_upper, g_lower;

// Takes the lock because LowerWork logs from a worker thread while the test thread reads g_log
// after the request completes.
void Log(std::string s) {
    std::lock_guard l(g_logLock);
    g_log.push_back(std::move(s));
}

// Device extension of both stack devices: below is the device IoAttachDeviceToDeviceStack
// returned, and event lets UpperRoutine wake Dispatch in the wait-and-recomplete cases.
struct StackExt {
    PDEVICE_OBJECT below;
    KEVENT event;
};
StackExt* SExt(PDEVICE_OBJECT d) { return static_cast<StackExt*>(d->DeviceExtension); }

// The log text records whether the routine got its own device and whether PendingReturned was set,
// so each case's expected log checks both at once.
NTSTATUS UpperRoutine(PDEVICE_OBJECT device, PIRP irp, PVOID) {
    Log(std::string("upper routine") + (device == g_upper ? "" : " on a foreign device") +
        (irp->PendingReturned ? ", pending" : ""));
    // Returning STATUS_MORE_PROCESSING_REQUIRED stops the walk here; the event lets Dispatch,
    // possibly waiting on another thread, complete the request again.
    if (g_case->waitAndRecomplete) {
        KeSetEvent(&SExt(device)->event, IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // Marking pending again is what carries a lower pending return up to the sender; without it,
    // the PendingLowerPropagatesThroughTheRoutine case would fail.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    return g_case->routineReturns;
}

// Runs on a worker thread, so the request completes after Dispatch has already returned
// STATUS_PENDING.
VOID LowerWork(PDEVICE_OBJECT, PVOID context) {
    auto* irp = static_cast<PIRP>(context);
    Log("lower completes later");
    irp->IoStatus.Status = g_case->lowerStatus;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

PIO_WORKITEM g_lowerItem;

// Both devices share this dispatch routine and are told apart by comparing against g_upper and
// g_lower.
NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    if (device == g_lower) {
        if (g_case->lowerPends) {
            // Marked pending before queuing, since the work item may complete the request before
            // this routine returns.
            IoMarkIrpPending(irp);
            IoQueueWorkItem(g_lowerItem, LowerWork, DelayedWorkQueue, irp);
            return STATUS_PENDING;
        }
        Log("lower completes");
        irp->IoStatus.Status = g_case->lowerStatus;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return g_case->lowerStatus;
    }
    // A skipped location leaves upper nothing to run on completion, so lower's return value and
    // final status reach the sender directly.
    if (g_case->skip) {
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(SExt(device)->below, irp);
    }
    IoCopyCurrentIrpStackLocationToNext(irp);
    if (g_case->invokeOn)
        IoSetCompletionRoutine(irp, UpperRoutine, nullptr, (g_case->invokeOn & SL_INVOKE_ON_SUCCESS) != 0,
                               (g_case->invokeOn & SL_INVOKE_ON_ERROR) != 0,
                               (g_case->invokeOn & SL_INVOKE_ON_CANCEL) != 0);
    // Without waiting, upper returns whatever lower's IoCallDriver returned, including
    // STATUS_PENDING.
    if (!g_case->waitAndRecomplete)
        return IoCallDriver(SExt(device)->below, irp);
    // On synchronous completion the routine has already signalled before IoCallDriver returns, so
    // the wait happens only on STATUS_PENDING.
    KeInitializeEvent(&SExt(device)->event, NotificationEvent, FALSE);
    if (IoCallDriver(SExt(device)->below, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&SExt(device)->event, Executive, KernelMode, FALSE, nullptr);
    Log("upper completes again");
    // The second completion overrides lower's status: in
    // MoreProcessingStopsTheWalkUntilCompletedAgain, lower reports STATUS_SUCCESS, yet the sender
    // sees STATUS_INVALID_DEVICE_STATE.
    irp->IoStatus.Status = g_case->expected;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return g_case->expected;
}

// PnP requests pass down unchanged so the root device below handles them.
NTSTATUS PassPnp(PDEVICE_OBJECT device, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(SExt(device)->below, irp);
}

PDEVICE_OBJECT AddOne(PDRIVER_OBJECT driver, PDEVICE_OBJECT below) {
    PDEVICE_OBJECT d = nullptr;
    IoCreateDevice(driver, sizeof(StackExt), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &d);
    SExt(d)->below = IoAttachDeviceToDeviceStack(d, below);
    // Clearing the initializing flag lets the new device take requests.
    d->Flags &= ~DO_DEVICE_INITIALIZING;
    return d;
}

NTSTATUS StackAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    g_lower = AddOne(driver, pdo);
    g_upper = AddOne(driver, g_lower);
    g_lowerItem = IoAllocateWorkItem(g_lower);
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS StackDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Dispatch;
    driver->MajorFunction[IRP_MJ_PNP] = PassPnp;
    driver->DriverExtension->AddDevice = StackAddDevice;
    return STATUS_SUCCESS;
}

constexpr UCHAR kAll = SL_INVOKE_ON_SUCCESS | SL_INVOKE_ON_ERROR | SL_INVOKE_ON_CANCEL;

// Example: RoutineOnSuccessOnlySkippedOnError has lower fail with STATUS_UNSUCCESSFUL, so the
// success-only routine never runs and the log holds only "lower completes".
const Case kCases[] = {
    {"RoutineSeesItsOwnDeviceAfterSynchronousCompletion", false, kAll, STATUS_SUCCESS, false, false, STATUS_SUCCESS,
     STATUS_SUCCESS, {"lower completes", "upper routine"}},
    {"RoutineOnSuccessOnlySkippedOnError", false, SL_INVOKE_ON_SUCCESS, STATUS_SUCCESS, false, false,
     STATUS_UNSUCCESSFUL, STATUS_UNSUCCESSFUL, {"lower completes"}},
    {"RoutineOnErrorOnlySkippedOnSuccess", false, SL_INVOKE_ON_ERROR, STATUS_SUCCESS, false, false, STATUS_SUCCESS,
     STATUS_SUCCESS, {"lower completes"}},
    {"PendingLowerPropagatesThroughTheRoutine", false, kAll, STATUS_SUCCESS, false, true, STATUS_SUCCESS,
     STATUS_SUCCESS, {"lower completes later", "upper routine, pending"}},
    {"PendingPropagatesPastASkippedLocation", true, 0, STATUS_SUCCESS, false, true, STATUS_DEVICE_BUSY,
     STATUS_DEVICE_BUSY, {"lower completes later"}},
    {"MoreProcessingStopsTheWalkUntilCompletedAgain", false, kAll, STATUS_SUCCESS, true, false, STATUS_SUCCESS,
     STATUS_INVALID_DEVICE_STATE, {"lower completes", "upper routine", "upper completes again"}},
    {"MoreProcessingAfterAPendingLower", false, kAll, STATUS_SUCCESS, true, true, STATUS_SUCCESS,
     STATUS_NOT_SUPPORTED, {"lower completes later", "upper routine, pending", "upper completes again"}},
};

class CompletionWalkTest : public KernelTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CompletionWalkTest, SenderSeesTheStatusAndTheRoutinesRunInOrder) {
    // Set before the driver is installed, because Dispatch and the routines read the case through
    // this pointer.
    g_case = &GetParam();
    node = kernel->InstallRootDevice(&StackDriverEntry);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->Top(), g_upper);
    ASSERT_EQ(g_upper->StackSize, 3);

    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    ULONG in = 7, out = 0;
    // The kernel signals done and fills iosb when the request finishes; the sender reads iosb only
    // after a pending return.
    PIRP irp = IoBuildDeviceIoControlRequest(test_driver::kComplete, g_upper, &in, sizeof in, &out, sizeof out, FALSE,
                                             &done, &iosb);
    ASSERT_NE(irp, nullptr);
    NTSTATUS status = IoCallDriver(g_upper, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = iosb.Status;
    }
    EXPECT_EQ(status, GetParam().expected);
    // The event must be signalled even when the request completed synchronously.
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(iosb.Status, GetParam().expected);
    {
        std::lock_guard l(g_logLock);
        EXPECT_EQ(g_log, GetParam().log);
    }
    // The work item is freed only here, after every possible use; RunUntilIdle then drains the
    // workers before the findings are read.
    IoFreeWorkItem(g_lowerItem);
    kernel->RunUntilIdle();
    EXPECT_TRUE(kernel->Findings().empty()) << kernel->Findings().front().rule;
}

// Each instance is named after its case name.
INSTANTIATE_TEST_SUITE_P(Walk, CompletionWalkTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A request built for a device's stack carries one location per device and
// reaches each device's dispatch with its own location current.
TEST_F(KernelTest, StackLocationsFollowTheDeviceStack) {
    InstallAndStart();
    PDEVICE_OBJECT top = node->Top();
    EXPECT_EQ(top->StackSize, 2);
    EXPECT_EQ(node->Pdo()->AttachedDevice, top);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    // Expects the test driver to fill all 6 bytes of out with 0x5A and report 6 in Information.
    ULONG in = static_cast<ULONG>(STATUS_SUCCESS);
    UCHAR out[6] = {};
    PIRP irp = IoBuildDeviceIoControlRequest(test_driver::kComplete, top, &in, sizeof in, out, sizeof out, FALSE, &done,
                                             &iosb);
    // The built request takes its location count from top->StackSize: one location for the PDO and
    // one for the driver's device.
    ASSERT_EQ(irp->StackCount, 2);
    EXPECT_EQ(IoCallDriver(top, irp), STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, sizeof out);
    for (UCHAR b : out)
        EXPECT_EQ(b, 0x5A);
}

} // namespace
} // namespace kernel_test
