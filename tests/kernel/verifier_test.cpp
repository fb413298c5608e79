// The verifier's findings for drivers that break the kernel's rules, one
// fault per control code of the test driver, and none for a sound request.
#include "kernel_fixture.h"

namespace kernel_test {
namespace {

namespace rule = standin::kernel::rule;

struct FaultCase {
    const char* name;
    ULONG code;
    const char* finding; // null: none
};
// Lets GoogleTest print the case by its name instead of its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Each row pairs a control code of the test driver with the rule the verifier must report first,
// or with null where the request breaks no rule.
const FaultCase kFaults[] = {
    {"SoundRequest", test_driver::kComplete, nullptr},
    {"SoundPendingRequest", test_driver::kWorkItem, nullptr},
    {"PendingNotMarked", test_driver::kPendNotMarked, rule::kPendingNotMarked},
    {"CompletedTwice", test_driver::kCompleteTwice, rule::kCompletedTwice},
    {"ReturnedWithoutCompleting", test_driver::kReturnUncompleted, rule::kReturnedWithoutCompleting},
    {"MarkedPendingButReturnedCompleted", test_driver::kMarkedButCompleted, rule::kMarkedButNotPending},
    {"MutexKeptAfterDispatch", test_driver::kKeepMutex, rule::kLockLeftHeld},
    {"PageableCodeAtDispatchLevel", test_driver::kPagedAtDispatch, rule::kIrqlTooHigh},
    {"WaitAtDispatchLevel", test_driver::kWaitAtDispatch, rule::kIrqlTooHigh},
    {"PoolFreedWithAnotherTag", test_driver::kFreeWithOtherTag, rule::kPoolTagMismatch},
    {"CompletedWithItsCancelRoutineSet", test_driver::kCompleteWithCancelRoutine,
     rule::kCompletedWithCancelRoutine},
};

class VerifierTest : public KernelTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(VerifierTest, FindsTheFaultOfTheRequest) {
    InstallAndStart();
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Control(h, GetParam().code);
    // Lets any work the driver left pending finish before the findings are read.
    kernel->RunUntilIdle();
    const auto findings = kernel->Findings();
    if (!GetParam().finding) {
        // GoogleTest evaluates the streamed message only when the expectation fails, so front() is
        // read only when there is a finding.
        EXPECT_TRUE(findings.empty()) << findings.front().rule << ": " << findings.front().detail;
    } else {
        // Asserted first so that front() is never read on an empty list. Only the first finding is
        // compared.
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(findings.front().rule, GetParam().finding) << findings.front().detail;
    }
}

// The generator names each instance after its case, so a failing run names the fault.
INSTANTIATE_TEST_SUITE_P(Faults, VerifierTest, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(KernelTest, PoolLeftAllocatedIsFoundAtUnload) {
    InstallAndStart();
    HANDLE h = Open();
    Control(h, test_driver::kLeakPool);
    CloseHandle(h);
    // Closing the handle alone reports nothing. The leaked allocation is found only once removal
    // unloads the driver.
    EXPECT_TRUE(kernel->Findings().empty());
    ASSERT_EQ(node->Remove(), STATUS_SUCCESS);
    kernel->RunUntilIdle();
    EXPECT_EQ(test_driver::Seen().unloads, 1);
    const auto findings = kernel->Findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, rule::kPoolLeaked);
    EXPECT_NE(findings[0].detail.find("24 bytes tagged \"TsDr\""), std::string::npos) << findings[0].detail;
}

TEST_F(KernelTest, RequestNeverCompletedIsFoundAtShutdownAndItsCallerReleased) {
    InstallAndStart();
    HANDLE h = Open();
    ControlResult r;
    ControlAsync(h, test_driver::kNeverComplete, 0, r);
    WaitHeld(1);
    kernel->Shutdown();
    // The caller fills r on its own thread, so that thread is joined before r is read and is then
    // dropped from the list.
    threads.back().join();
    threads.clear();
    EXPECT_FALSE(r.ok);
    // Shutdown ended the held request. Its caller sees a failure with error 995, and the verifier
    // reports the request as never completed.
    EXPECT_EQ(r.error, 995u);
    EXPECT_EQ(kernel->Findings().front().rule, rule::kNeverCompleted);
}

struct RemovalCase {
    const char* name;
    test_driver::LeftAtRemoval left;
    const char* finding;
};
void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.name;
}

const RemovalCase kRemovals[] = {
    {"TimerInTheExtensionStillSet", test_driver::LeftAtRemoval::TimerSet, rule::kQueuedAtDeviceDeletion},
    {"DpcInTheExtensionStillQueued", test_driver::LeftAtRemoval::DpcQueued, rule::kQueuedAtDeviceDeletion},
    {"DeletedWithoutDetaching", test_driver::LeftAtRemoval::Attachment, rule::kDeletedWhileAttached},
};

class RemovalVerifierTest : public KernelTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalVerifierTest, FindsWhatTheDriverLeftWhenItsDeviceWent) {
    // Set before InstallAndStart so the driver leaves the chosen object behind when its device is
    // removed.
    test_driver::Behave().leftAtRemoval = GetParam().left;
    InstallAndStart();
    ASSERT_EQ(node->Remove(), STATUS_SUCCESS);
    kernel->RunUntilIdle();
    const auto findings = kernel->Findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, GetParam().finding) << findings[0].detail;
    // The kernel took the object out of its queue: nothing fires later on
    // memory that is gone.
    kernel->AdvanceClock(20'000'000);
    // 20 s later the count is still one.
    EXPECT_EQ(kernel->Findings().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Removals, RemovalVerifierTest, ::testing::ValuesIn(kRemovals),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(KernelTest, RegistryFailuresReachTheDriver) {
    // A value is stored for the first instance and one value write is made to fail. The driver
    // still reads the value, but its "Written" value is absent.
    kernel->SetDriverDword(L"ROOT\\SYSTEM\\0000", L"TestValue", 7);
    kernel->FailRegistryValueWrites(1);
    Install();
    EXPECT_TRUE(test_driver::Seen().registryValueRead);
    EXPECT_FALSE(kernel->DriverValue(L"ROOT\\SYSTEM\\0000", L"Written"));
    ASSERT_EQ(node->Remove(), STATUS_SUCCESS);

    // Cleared so the second install shows whether it read anything itself.
    test_driver::Seen().registryValueRead = false;
    // With one failing open of the device key, the second instance reads nothing, and that failure
    // alone produces no finding.
    kernel->FailDeviceRegistryKeyOpens(1);
    standin::kernel::DeviceNodeOptions second;
    second.instanceId = L"ROOT\\SYSTEM\\0001";
    node = kernel->InstallRootDevice(&test_driver::TestDriverEntry, second);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(test_driver::Seen().registryValueRead);
    EXPECT_TRUE(kernel->Findings().empty());
}

} // namespace
} // namespace kernel_test
