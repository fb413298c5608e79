// The plug-and-play manager's sequences as the driver sees them, the device
// interface following the device's state, open handles holding up removal,
// the driver key, the root bus's answers and unloading.
#include "kernel_fixture.h"

namespace kernel_test {
namespace {

using Minors = std::vector<UCHAR>;

// Drives a device node through start, stop, removal and failed-start paths. For each step it
// checks the plug-and-play minor codes the driver recorded, the device interface list, open file
// counts, whether the driver is loaded, its unload count, and the kernel's findings. TakePnp
// returns the minor codes seen since its last call and empties the list under the driver's lock,
// so each check sees only what the step before it sent; tests call it once after setup to drop the
// start sequence. Two table-driven suites cover queries answered with chosen statuses and removals
// decided while an open is on its way to the stack. The remaining tests exercise the driver key, a
// failing driver entry, capability and power requests sent to the root bus, and bus failures
// injected with FailBusPnp.
Minors TakePnp() {
    std::lock_guard l(test_driver::Seen().lock);
    Minors seen = test_driver::Seen().pnp;
    test_driver::Seen().pnp.clear();
    return seen;
}

TEST_F(KernelTest, StartRunsTheDriversStartWorkAndEnablesTheInterface) {
    Install();
    EXPECT_TRUE(Present().empty());
    EXPECT_FALSE(node->Started());
    ASSERT_EQ(node->Start(), STATUS_SUCCESS);
    // Start sends the start request and then the state query, and the interface appears only after
    // both.
    EXPECT_EQ(TakePnp(), (Minors{IRP_MN_START_DEVICE, IRP_MN_QUERY_PNP_DEVICE_STATE}));
    EXPECT_TRUE(node->Started());
    ASSERT_EQ(Present().size(), 1u);
    EXPECT_EQ(Present()[0], L"\\\\?\\ROOT#SYSTEM#0000#{3c1f0a52-6b7e-4d21-9a3c-55e0b1d7c942}");
    // The start request's completion ran at IRQL 0, before the driver's start work.
    EXPECT_EQ(test_driver::Seen().events,
              (std::vector<std::string>{"start completion at IRQL 0", "start work"}));
    EXPECT_TRUE(kernel->Findings().empty());
}

// Each case gives the statuses the driver answers the stop and remove queries with, the minor
// codes expected from Stop and from Remove, and whether the node ends up removed.
struct SequenceCase {
    const char* name;
    NTSTATUS queryStop;
    NTSTATUS queryRemove;
    Minors stop;
    Minors remove;
    bool removed;
};
// Lets googletest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

// A refused query is followed by the matching cancel, and the action itself is not sent. For
// example, in RefusedStopIsCancelled the stop query is answered with STATUS_DEVICE_BUSY, Stop
// returns that status, CANCEL_STOP follows, the device stays started, and the later removal still
// goes through.
const SequenceCase kSequences[] = {
    {"StopThenRemove",
     STATUS_SUCCESS,
     STATUS_SUCCESS,
     {IRP_MN_QUERY_STOP_DEVICE, IRP_MN_STOP_DEVICE},
     {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_REMOVE_DEVICE},
     true},
    {"RefusedStopIsCancelled",
     STATUS_DEVICE_BUSY,
     STATUS_SUCCESS,
     {IRP_MN_QUERY_STOP_DEVICE, IRP_MN_CANCEL_STOP_DEVICE},
     {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_REMOVE_DEVICE},
     true},
    {"RefusedRemoveIsCancelled",
     STATUS_SUCCESS,
     STATUS_UNSUCCESSFUL,
     {IRP_MN_QUERY_STOP_DEVICE, IRP_MN_STOP_DEVICE},
     {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE},
     false},
};

class SequenceTest : public KernelTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, QueriesAreFollowedByTheActionOrItsCancellation) {
    test_driver::Behave().queryStopStatus = GetParam().queryStop;
    test_driver::Behave().queryRemoveStatus = GetParam().queryRemove;
    InstallAndStart();
    // Drops the start sequence so that the next TakePnp sees only what Stop sent.
    TakePnp();
    EXPECT_EQ(node->Stop(), GetParam().queryStop);
    EXPECT_EQ(TakePnp(), GetParam().stop);
    // The device stays started only when the stop query was refused.
    EXPECT_EQ(node->Started(), !NT_SUCCESS(GetParam().queryStop));
    EXPECT_EQ(node->Remove(), GetParam().queryRemove);
    EXPECT_EQ(TakePnp(), GetParam().remove);
    // Lets queued work finish before the removal and the driver's unload are checked.
    kernel->RunUntilIdle();
    EXPECT_EQ(node->Removed(), GetParam().removed);
    EXPECT_EQ(node->DriverLoaded(), !GetParam().removed);
    EXPECT_EQ(test_driver::Seen().unloads, GetParam().removed ? 1 : 0);
    // The streamed detail reads front(), but googletest evaluates it only when the expectation
    // fails, which is when the list is not empty.
    EXPECT_TRUE(kernel->Findings().empty()) << kernel->Findings().front().detail;
}

INSTANTIATE_TEST_SUITE_P(Pnp, SequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(KernelTest, AnOpenHandleVetoesAnOrderlyRemoval) {
    InstallAndStart();
    TakePnp();
    HANDLE h = Open();
    // The open handle makes the removal query fail, so Remove returns busy and a cancel follows;
    // after the close, the same call succeeds.
    EXPECT_EQ(node->Remove(), STATUS_DEVICE_BUSY);
    EXPECT_EQ(TakePnp(), (Minors{IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE}));
    CloseHandle(h);
    EXPECT_EQ(node->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(TakePnp(), (Minors{IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_REMOVE_DEVICE}));
    EXPECT_TRUE(Present().empty());
}

// Requests a test sends to a node after its removal find no stack: the
// node's physical device object is gone with it.
TEST_F(KernelTest, ARemovedNodeTakesNoFurtherRequests) {
    InstallAndStart();
    ASSERT_EQ(node->Remove(), STATUS_SUCCESS);
    TakePnp();
    // Both requests fail with STATUS_NO_SUCH_DEVICE. The empty TakePnp below shows that neither
    // reached the driver.
    EXPECT_EQ(node->SendPnp(IRP_MN_QUERY_CAPABILITIES), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(node->SendPower(IRP_MN_SET_POWER, false, PowerDeviceD3, 0), STATUS_NO_SUCH_DEVICE);
    EXPECT_TRUE(TakePnp().empty());
    EXPECT_TRUE(kernel->Findings().empty());
}

// A reference on a driver object keeps the driver loaded after its last
// device object has gone; it unloads when the reference goes.
TEST_F(KernelTest, AReferenceOnTheDriverObjectKeepsTheDriverLoaded) {
    InstallAndStart();
    // The driver object belongs to the device attached on top of the bus's physical device object.
    PDRIVER_OBJECT driver = node->Pdo()->AttachedDevice->DriverObject;
    // The extra reference is dropped later; only then does the driver unload.
    ObReferenceObject(driver);
    ASSERT_EQ(node->Remove(), STATUS_SUCCESS);
    kernel->RunUntilIdle();
    EXPECT_TRUE(node->DriverLoaded());
    EXPECT_EQ(test_driver::Seen().unloads, 0);
    ObDereferenceObject(driver);
    kernel->RunUntilIdle();
    EXPECT_FALSE(node->DriverLoaded());
    EXPECT_EQ(test_driver::Seen().unloads, 1);
    EXPECT_TRUE(kernel->Findings().empty()) << kernel->Findings().front().detail;
}

TEST_F(KernelTest, SurpriseRemovalWaitsForTheLastHandleBeforeRemoving) {
    InstallAndStart();
    TakePnp();
    HANDLE h = Open();
    ControlResult held;
    ControlAsync(h, test_driver::kHold, 4, held);
    WaitHeld(1);
    // The surprise removal fails the held request at once, but REMOVE_DEVICE waits until h closes,
    // so the node is not yet removed at this point.
    node->SurpriseRemove();
    threads.back().join();
    threads.clear();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.error, 2u); // STATUS_NO_SUCH_DEVICE
    EXPECT_EQ(TakePnp(), Minors{IRP_MN_SURPRISE_REMOVAL});
    EXPECT_TRUE(Present().empty());
    EXPECT_FALSE(node->Removed());
    CloseHandle(h);
    EXPECT_EQ(TakePnp(), Minors{IRP_MN_REMOVE_DEVICE});
    kernel->RunUntilIdle();
    EXPECT_TRUE(node->Removed());
    EXPECT_EQ(test_driver::Seen().unloads, 1);
    EXPECT_TRUE(kernel->Findings().empty()) << kernel->Findings().front().detail;
}

// A stack whose start fails is torn down with no query first; one that
// fails to start again after a stop goes as in a surprise removal, since
// handles may be open on it, and is torn down once the last of them closes.
// The node stays in the tree either way, and starts again with its driver
// loaded afresh.
TEST_F(KernelTest, AFailedStartIsFollowedByTheRemovalWithoutAQuery) {
    Install();
    // The count is read here so that the check below is relative to it rather than to an absolute
    // value.
    const int unloads = test_driver::Seen().unloads;
    // The root bus fails the next start with this status until the failure is cleared with
    // std::nullopt.
    node->FailBusPnp(IRP_MN_START_DEVICE, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(node->Start(), STATUS_INSUFFICIENT_RESOURCES);
    // The removal follows the failed start directly, with no removal query in between.
    EXPECT_EQ(TakePnp(), (Minors{IRP_MN_START_DEVICE, IRP_MN_REMOVE_DEVICE}));
    kernel->RunUntilIdle();
    // The node stays in the tree, so the restart below is possible.
    EXPECT_FALSE(node->Removed());
    EXPECT_FALSE(node->Started());
    EXPECT_FALSE(node->DriverLoaded());
    EXPECT_EQ(test_driver::Seen().unloads, unloads + 1);
    EXPECT_TRUE(Present().empty());

    node->FailBusPnp(IRP_MN_START_DEVICE, std::nullopt);
    ASSERT_EQ(node->Start(), STATUS_SUCCESS);
    EXPECT_EQ(TakePnp(), (Minors{IRP_MN_START_DEVICE, IRP_MN_QUERY_PNP_DEVICE_STATE}));
    EXPECT_TRUE(node->DriverLoaded());
    EXPECT_EQ(Present().size(), 1u);
    EXPECT_TRUE(kernel->Findings().empty()) << kernel->Findings().front().detail;
}

TEST_F(KernelTest, AFailedRestartAfterAStopIsTornDownOnceTheLastHandleCloses) {
    InstallAndStart();
    HANDLE h = Open();
    ASSERT_EQ(node->Stop(), STATUS_SUCCESS);
    TakePnp();
    node->FailBusPnp(IRP_MN_START_DEVICE, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(node->Start(), STATUS_UNSUCCESSFUL);
    // h is open across the stop, so the failed restart brings a surprise removal instead of an
    // immediate removal, and the driver stays loaded.
    EXPECT_EQ(TakePnp(), (Minors{IRP_MN_START_DEVICE, IRP_MN_SURPRISE_REMOVAL}));
    EXPECT_TRUE(Present().empty());
    EXPECT_TRUE(node->DriverLoaded());
    CloseHandle(h);
    // REMOVE_DEVICE follows the last close.
    EXPECT_EQ(TakePnp(), Minors{IRP_MN_REMOVE_DEVICE});
    kernel->RunUntilIdle();
    EXPECT_FALSE(node->Removed());
    EXPECT_FALSE(node->DriverLoaded());
    node->FailBusPnp(IRP_MN_START_DEVICE, std::nullopt);
    // The node was not removed from the tree, so it starts again and its driver is loaded once
    // more.
    EXPECT_EQ(node->Start(), STATUS_SUCCESS);
    EXPECT_EQ(Present().size(), 1u);
    EXPECT_TRUE(kernel->Findings().empty()) << kernel->Findings().front().detail;
}

// The held request outlives its handle and takes the file object's last
// reference with it when the surprise removal fails it, on the manager's
// own thread: the removal follows once that request is through.
TEST_F(KernelTest, ARequestFailedBySurpriseRemovalMayCloseTheLastFile) {
    // The driver keeps its held request through the handle's cleanup, so the request still owns
    // the file object after CloseHandle. The flag is shared, so the test resets it at the end.
    test_driver::Behave().keepHeldAtCleanup = true;
    InstallAndStart();
    TakePnp();
    HANDLE h = Open(FILE_FLAG_OVERLAPPED);
    // The hold count is read under the lock so that the wait below asks for one more hold than
    // already exist, not for an absolute number.
    int holds;
    {
        std::lock_guard lock(test_driver::Seen().lock);
        holds = test_driver::Seen().holds;
    }
    ControlResult held;
    ControlAsync(h, test_driver::kHold, 4, held);
    WaitHeld(holds + 1);
    CloseHandle(h);
    EXPECT_EQ(node->OpenFiles(), 1) << "the request keeps its file object";
    node->SurpriseRemove();
    threads.back().join();
    threads.clear();
    EXPECT_FALSE(held.ok);
    // The last reference goes in whichever thread finishes the request: the
    // caller's, or the removal's, whose close a worker then sends.
    kernel->RunUntilIdle();
    // Both minor codes arrive in one batch, because the removal followed once the held request was
    // through.
    EXPECT_EQ(TakePnp(), (Minors{IRP_MN_SURPRISE_REMOVAL, IRP_MN_REMOVE_DEVICE}));
    EXPECT_TRUE(node->Removed());
    EXPECT_TRUE(kernel->Findings().empty()) << kernel->Findings().front().detail;
    test_driver::Behave().keepHeldAtCleanup = false;
}

// A removal decided while an open is on its way to the stack, after the I/O
// manager has let it in but before it reaches the device objects: the open
// holds the device, and the removal follows the open's end or its handle's
// close, never deleting the physical device object under it.
enum class InWindow {
    SurpriseRemovalThenLastOtherClose, // the open's count is the last one left
    LastOtherCloseThenOrderlyRemoval,  // the open's count vetoes the removal
};

struct OpenWindowCase {
    const char* name;
    InWindow action;
    NTSTATUS create;   // the driver's answer to the open, from the window on
    Minors inWindow;   // sent by the action in the window
    Minors afterOpen;  // sent once the open has returned
    Minors afterClose; // sent by its handle's close (and then by a second orderly removal)
};
void PrintTo(const OpenWindowCase& c, std::ostream* os) {
    *os << c.name;
}

// For example, in SurpriseRemovedOpenFails the window brings the surprise removal and the other
// handle's close. The driver then fails the open with STATUS_DELETE_PENDING, so Open returns
// INVALID_HANDLE_VALUE, REMOVE_DEVICE follows the open's end, and nothing is left for a close.
const OpenWindowCase kOpenWindows[] = {
    {"SurpriseRemovedOpenSucceeds",
     InWindow::SurpriseRemovalThenLastOtherClose,
     STATUS_SUCCESS,
     {IRP_MN_SURPRISE_REMOVAL},
     {},
     {IRP_MN_REMOVE_DEVICE}},
    {"SurpriseRemovedOpenFails",
     InWindow::SurpriseRemovalThenLastOtherClose,
     STATUS_DELETE_PENDING,
     {IRP_MN_SURPRISE_REMOVAL},
     {IRP_MN_REMOVE_DEVICE},
     {}},
    {"OrderlyRemovalIsVetoed",
     InWindow::LastOtherCloseThenOrderlyRemoval,
     STATUS_SUCCESS,
     {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE},
     {},
     {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_REMOVE_DEVICE}},
};

class OpenWindowTest : public KernelTest, public ::testing::WithParamInterface<OpenWindowCase> {
protected:
    // createStatus is shared driver behaviour that the window changes, so it is restored for the
    // tests that run after this one.
    ~OpenWindowTest() override { test_driver::Behave().createStatus = STATUS_SUCCESS; }
};

TEST_P(OpenWindowTest, AnAdmittedOpenHoldsTheDeviceAgainstItsRemoval) {
    const OpenWindowCase& c = GetParam();
    InstallAndStart();
    const int unloads = test_driver::Seen().unloads;
    HANDLE other = Open();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    TakePnp();
    int windows = 0;
    // The callback runs while the open is admitted but before it reaches the stack. Inside it,
    // OpenFiles is 1 even after the other handle has closed, which shows that the pending open
    // itself counts.
    node->ObserveOpen([&] {
        ++windows;
        // The driver's answer is set inside the window, so only this open sees it.
        test_driver::Behave().createStatus = c.create;
        if (c.action == InWindow::SurpriseRemovalThenLastOtherClose) {
            node->SurpriseRemove();
            CloseHandle(other);
        } else {
            CloseHandle(other);
            EXPECT_EQ(node->Remove(), STATUS_DEVICE_BUSY);
        }
        EXPECT_EQ(TakePnp(), c.inWindow);
        EXPECT_FALSE(node->Removed());
        EXPECT_EQ(node->OpenFiles(), 1);
    });
    HANDLE h = Open();
    // An empty callback stops later opens from running the window again.
    node->ObserveOpen({});
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, NT_SUCCESS(c.create));
    EXPECT_EQ(TakePnp(), c.afterOpen);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (c.action == InWindow::LastOtherCloseThenOrderlyRemoval) {
        // The orderly removal that was vetoed inside the window is asked for again, now that the
        // last handle is closed.
        EXPECT_EQ(node->Remove(), STATUS_SUCCESS);
    }
    EXPECT_EQ(TakePnp(), c.afterClose);
    kernel->RunUntilIdle();
    EXPECT_TRUE(node->Removed());
    EXPECT_EQ(node->OpenFiles(), 0);
    EXPECT_EQ(test_driver::Seen().unloads, unloads + 1);
    EXPECT_TRUE(kernel->Findings().empty()) << kernel->Findings().front().detail;
}

INSTANTIATE_TEST_SUITE_P(Pnp, OpenWindowTest, ::testing::ValuesIn(kOpenWindows),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(KernelTest, DriverReadsAndWritesItsDriverKey) {
    // The value is set before Install because the driver reads its key while it is being
    // installed. In the same step it also writes the value checked below.
    kernel->SetDriverDword(L"ROOT\\SYSTEM\\0000", L"TestValue", 0x2A);
    Install();
    EXPECT_TRUE(test_driver::Seen().registryValueRead);
    EXPECT_EQ(test_driver::Seen().registryValue, 0x2Au);
    auto written = kernel->DriverValue(L"ROOT\\SYSTEM\\0000", L"Written");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->type, static_cast<uint32_t>(REG_DWORD));
    EXPECT_EQ(written->data, (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
}

TEST_F(KernelTest, RegistryQueryReportsTheSizeItNeeds) {
    kernel->SetDriverDword(L"ROOT\\SYSTEM\\0000", L"Value", 7);
    Install();
    HANDLE key = nullptr;
    ASSERT_EQ(IoOpenDeviceRegistryKey(node->Pdo(), PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL, &key),
              STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"Value");
    const ULONG header = FIELD_OFFSET(KEY_VALUE_FULL_INFORMATION, Name);
    // For the five-character name "Value", this is the header plus 10 bytes of name plus 4 bytes
    // of DWORD data.
    const ULONG needed = header + name.Length + sizeof(ULONG);
    std::vector<UCHAR> buffer(needed);
    ULONG length = 0;
    // A buffer smaller than the fixed header gets STATUS_BUFFER_TOO_SMALL, and length still
    // reports the full size.
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValueFullInformation, buffer.data(), header - 1, &length),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, needed);
    // A buffer one byte short of the full size gets STATUS_BUFFER_OVERFLOW instead.
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValueFullInformation, buffer.data(), needed - 1, &length),
              STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValueFullInformation, buffer.data(), needed, &length),
              STATUS_SUCCESS);
    auto* info = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer.data());
    EXPECT_EQ(info->Type, static_cast<ULONG>(REG_DWORD));
    EXPECT_EQ(info->DataLength, sizeof(ULONG));
    EXPECT_EQ(info->NameLength, name.Length);
    // DataOffset counts from the start of the buffer. The DWORD is stored least significant byte
    // first, so its first byte is 7.
    EXPECT_EQ(buffer[info->DataOffset], 7);
    UNICODE_STRING missing;
    RtlInitUnicodeString(&missing, L"Missing");
    EXPECT_EQ(ZwQueryValueKey(key, &missing, KeyValueFullInformation, buffer.data(), needed, &length),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    // The first close ended the key handle, so closing it again is rejected.
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
}

TEST_F(KernelTest, FailedDriverEntryLoadsNothing) {
    test_driver::Behave().failDriverEntry = true;
    NTSTATUS status = STATUS_SUCCESS;
    // InstallRootDevice returns no node and passes the driver entry's status out through the last
    // argument. Nothing was loaded, so nothing is unloaded.
    EXPECT_EQ(kernel->InstallRootDevice(&test_driver::TestDriverEntry, {}, &status), nullptr);
    EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(test_driver::Seen().unloads, 0);
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(KernelTest, CapabilitiesQueryTravelsTheStackToTheRootBus) {
    InstallAndStart();
    DEVICE_CAPABILITIES caps{};
    caps.Size = sizeof caps;
    caps.Version = 1;
    // Address is preset to all ones, and the check at the end shows that nothing in the stack
    // changed it.
    caps.Address = caps.UINumber = 0xFFFFFFFF;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    // This takes a reference on the top device, which is released after the request is done.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(node->Pdo());
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &event, &iosb);
    ASSERT_NE(irp, nullptr);
    // A PnP request starts out as STATUS_NOT_SUPPORTED, so any layer that does not handle it
    // leaves that status in place.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_CAPABILITIES;
    next->Parameters.DeviceCapabilities.Capabilities = &caps;
    NTSTATUS status = IoCallDriver(top, irp);
    // If the request is pending, its final status arrives in iosb once the event is signalled.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = iosb.Status;
    }
    ObDereferenceObject(top);
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);
    EXPECT_EQ(caps.DeviceState[PowerSystemSleeping3], PowerDeviceD3);
    EXPECT_EQ(caps.SystemWake, PowerSystemUnspecified);
    EXPECT_EQ(caps.DeviceWake, PowerDeviceUnspecified);
    EXPECT_EQ(caps.Address, 0xFFFFFFFFu);
}

TEST_F(KernelTest, BusFailureReachesTheDriversCaller) {
    InstallAndStart();
    node->FailBusPnp(IRP_MN_CANCEL_STOP_DEVICE, STATUS_UNSUCCESSFUL);
    // The injected failure passes up through the driver to the caller; once it is cleared, the
    // same request succeeds.
    EXPECT_EQ(node->SendPnp(IRP_MN_CANCEL_STOP_DEVICE), STATUS_UNSUCCESSFUL);
    node->FailBusPnp(IRP_MN_CANCEL_STOP_DEVICE, std::nullopt);
    EXPECT_EQ(node->SendPnp(IRP_MN_CANCEL_STOP_DEVICE), STATUS_SUCCESS);
    // A request nobody answers keeps the status it was sent with.
    EXPECT_EQ(node->SendPnp(IRP_MN_QUERY_BUS_INFORMATION), STATUS_NOT_SUPPORTED);
}

// The callback writes these globals, and their starting values show whether it ran at all.
NTSTATUS g_powerStatus = STATUS_PENDING;
UCHAR g_powerMinor = 0xFF;

VOID PowerDone(PDEVICE_OBJECT, UCHAR minor, POWER_STATE, PVOID, PIO_STATUS_BLOCK status) {
    g_powerMinor = minor;
    g_powerStatus = status->Status;
}

TEST_F(KernelTest, PowerRequestsPassDownToTheRootBus) {
    InstallAndStart();
    EXPECT_EQ(node->SendPower(IRP_MN_SET_POWER, false, PowerDeviceD3, 0), STATUS_SUCCESS);
    EXPECT_EQ(node->SendPower(IRP_MN_QUERY_POWER, true, PowerSystemSleeping3, PowerActionSleep),
              STATUS_SUCCESS);
    POWER_STATE state;
    state.DeviceState = PowerDeviceD0;
    // The request is only queued here; the callback runs during RunUntilIdle.
    EXPECT_EQ(PoRequestPowerIrp(node->Pdo(), IRP_MN_SET_POWER, state, PowerDone, nullptr, nullptr),
              STATUS_PENDING);
    kernel->RunUntilIdle();
    EXPECT_EQ(g_powerMinor, IRP_MN_SET_POWER);
    EXPECT_EQ(g_powerStatus, STATUS_SUCCESS);
    state.SystemState = PowerSystemWorking;
    // From now on the bus completes wait-wake requests at once with this status.
    node->RefuseWaitWake(STATUS_NOT_SUPPORTED);
    PoRequestPowerIrp(node->Pdo(), IRP_MN_WAIT_WAKE, state, PowerDone, nullptr, nullptr);
    kernel->RunUntilIdle();
    EXPECT_EQ(g_powerMinor, IRP_MN_WAIT_WAKE);
    EXPECT_EQ(g_powerStatus, STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(kernel->Findings().empty());
}

} // namespace
} // namespace kernel_test
