// Callback objects as the object manager keeps them: every open takes a
// reference its caller drops with ObDereferenceObject, every registration
// holds one, a temporary object goes with its last reference and a
// permanent one stays; dropping a reference one does not hold, or keeping
// one past the driver's unload, is found.
#include "kernel_fixture.h"

#include <string>

namespace kernel_test {
namespace {

namespace rule = standin::kernel::rule;

// Does nothing; a registration only needs some routine to hold.
VOID Ignore(PVOID, PVOID, PVOID) {}

class CallbackObjectTest : public KernelTest {
protected:
    // With create TRUE this makes the named object if it is missing. Names match
    // case-insensitively, attributes can add OBJ_PERMANENT, and the last argument allows several
    // registrations on one object. object is nulled first, so a failed call leaves no stale
    // pointer.
    static NTSTATUS Open(const wchar_t* path, BOOLEAN create, ULONG attributes, PCALLBACK_OBJECT& object) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE | attributes, nullptr, nullptr);
        object = nullptr;
        return ExCreateCallback(&object, &oa, create, TRUE);
    }
    // Opens without creating and drops the reference at once, so checking that an object exists
    // leaves its count as it was.
    static bool Exists(const wchar_t* path) {
        PCALLBACK_OBJECT object;
        if (Open(path, FALSE, 0, object) != STATUS_SUCCESS)
            return false;
        ObDereferenceObject(object);
        return true;
    }
    // Returns the rule name of each finding in order, for comparing with an expected list.
    std::vector<std::string> Rules() const {
        std::vector<std::string> rules;
        for (const auto& f : kernel->Findings())
            rules.push_back(f.rule);
        return rules;
    }
};

// PowerState is opened only with create FALSE, so it must exist before any test. kOwn exists only
// while a test's references or registrations keep it.
constexpr const wchar_t* kPowerState = L"\\Callback\\PowerState";
constexpr const wchar_t* kOwn = L"\\Callback\\TestOwn";

// Create and open return the same object with two references; the object goes only when the second
// is dropped, and no finding is raised.
TEST_F(CallbackObjectTest, ATemporaryObjectLivesUntilItsLastReferenceGoes) {
    PCALLBACK_OBJECT created, opened;
    ASSERT_EQ(Open(kOwn, TRUE, 0, created), STATUS_SUCCESS);
    ASSERT_EQ(Open(kOwn, FALSE, 0, opened), STATUS_SUCCESS);
    EXPECT_EQ(opened, created);
    ObDereferenceObject(created);
    EXPECT_TRUE(Exists(kOwn)); // the second open still holds it
    ObDereferenceObject(opened);
    EXPECT_FALSE(Exists(kOwn));
    EXPECT_TRUE(kernel->Findings().empty());
}

// The registration holds its own reference, so the object outlives the caller's drop until
// ExUnregisterCallback releases the last one.
TEST_F(CallbackObjectTest, ARegistrationKeepsTheObjectAlive) {
    PCALLBACK_OBJECT object;
    ASSERT_EQ(Open(kOwn, TRUE, 0, object), STATUS_SUCCESS);
    PVOID registration = ExRegisterCallback(object, Ignore, nullptr);
    ASSERT_NE(registration, nullptr);
    ObDereferenceObject(object);
    EXPECT_TRUE(Exists(kOwn));
    ExUnregisterCallback(registration);
    EXPECT_FALSE(Exists(kOwn));
    EXPECT_TRUE(kernel->Findings().empty());
}

// OBJ_PERMANENT keeps the object after its only reference is dropped.
TEST_F(CallbackObjectTest, APermanentObjectStaysWithoutReferences) {
    PCALLBACK_OBJECT object;
    ASSERT_EQ(Open(kOwn, TRUE, OBJ_PERMANENT, object), STATUS_SUCCESS);
    ObDereferenceObject(object);
    EXPECT_TRUE(Exists(kOwn));
    EXPECT_TRUE(kernel->Findings().empty());
}

TEST_F(CallbackObjectTest, DroppingAReferenceNotHeldIsFound) {
    // The system's own reference to "\Callback\PowerState" is not the driver's.
    PCALLBACK_OBJECT object;
    ASSERT_EQ(Open(kPowerState, FALSE, OBJ_PERMANENT, object), STATUS_SUCCESS);
    ObDereferenceObject(object);
    EXPECT_TRUE(kernel->Findings().empty());
    // This second drop takes a reference the test never got from its open, so it is found as
    // kObjectOverReleased.
    ObDereferenceObject(object);
    EXPECT_EQ(Rules(), std::vector<std::string>{rule::kObjectOverReleased});
    // Nor is a registration's: the object stays for the system and its callers.
    ASSERT_EQ(Open(kPowerState, FALSE, 0, object), STATUS_SUCCESS);
    PVOID registration = ExRegisterCallback(object, Ignore, nullptr);
    ObDereferenceObject(object);
    // This drop would take the registration's reference, which only ExUnregisterCallback may
    // release, so it is a second over-release.
    ObDereferenceObject(object);
    EXPECT_EQ(Rules(), (std::vector<std::string>{rule::kObjectOverReleased, rule::kObjectOverReleased}));
    ExUnregisterCallback(registration);
    // The system's own reference keeps PowerState after the registration goes.
    EXPECT_TRUE(Exists(kPowerState));
}

// After the last reference goes, registering, referencing and dereferencing the object are each
// found, three findings in all, and the registration returns null.
TEST_F(CallbackObjectTest, UsingATemporaryObjectAfterItsLastReferenceIsFound) {
    PCALLBACK_OBJECT object;
    ASSERT_EQ(Open(kOwn, TRUE, 0, object), STATUS_SUCCESS);
    ObDereferenceObject(object);
    EXPECT_EQ(ExRegisterCallback(object, Ignore, nullptr), nullptr);
    ObReferenceObject(object);
    ObDereferenceObject(object);
    EXPECT_EQ(Rules(), std::vector<std::string>(3, rule::kObjectOverReleased));
}

// One unload case: whether the driver keeps its open reference, whether it keeps its registration,
// and the findings expected in order.
struct LeftAtUnload {
    const char* name;
    bool keepReference;
    bool keepRegistration;
    std::vector<std::string> findings;
};

class CallbackLeftAtUnloadTest : public CallbackObjectTest,
                                 public ::testing::WithParamInterface<LeftAtUnload> {};

// The driver opens PowerState and registers, undoes whatever the case does not keep, then is
// removed and unloaded. The findings must match at unload. Kept items are released afterwards so
// the system object's count returns to its start.
TEST_P(CallbackLeftAtUnloadTest, WhatTheDriverStillHoldsOfACallbackObjectIsFoundAtUnload) {
    const LeftAtUnload& c = GetParam();
    InstallAndStart();
    PCALLBACK_OBJECT object;
    ASSERT_EQ(Open(kPowerState, FALSE, OBJ_PERMANENT, object), STATUS_SUCCESS);
    PVOID registration = ExRegisterCallback(object, Ignore, nullptr);
    if (!c.keepRegistration)
        ExUnregisterCallback(registration);
    if (!c.keepReference)
        ObDereferenceObject(object);
    ASSERT_EQ(node->Remove(), STATUS_SUCCESS);
    kernel->RunUntilIdle();
    EXPECT_EQ(test_driver::Seen().unloads, 1);
    EXPECT_EQ(Rules(), c.findings);
    if (c.keepRegistration)
        ExUnregisterCallback(registration);
    if (c.keepReference)
        ObDereferenceObject(object);
}

// Each case is named by its name field. When both are kept, the registration finding comes before
// the reference finding.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallbackLeftAtUnloadTest,
    ::testing::Values(LeftAtUnload{"Nothing", false, false, {}},
                      LeftAtUnload{"AReference", true, false, {rule::kObjectReferenceLeaked}},
                      LeftAtUnload{"ARegistration", false, true, {rule::kCallbackLeftRegistered}},
                      LeftAtUnload{
                          "Both", true, true, {rule::kCallbackLeftRegistered, rule::kObjectReferenceLeaked}}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace kernel_test
