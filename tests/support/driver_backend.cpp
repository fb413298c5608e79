#include "driver_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace test_support {

namespace {

// The suites of this executable that run on one backend only (a list
// separated by colons): a test of theirs must not depend on which.
void ExpectNotBackendFree() {
    // With the variable unset, or when no test is running, there is nothing to check.
    const char* listed = std::getenv("DE_TEST_BACKEND_FREE");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!listed || !test)
        return;
    const std::string_view suite = test->test_suite_name();
    // Each entry is the text up to the next colon. For suite "B" and the list "A:B", "A" does not
    // match, the rest becomes "B", and that matches.
    for (std::string_view rest = listed; !rest.empty();) {
        const auto end = rest.find(':');
        if (rest.substr(0, end) == suite) {
            ADD_FAILURE()
                << "the suite " << suite
                << " runs on one backend only (BACKEND_FREE in its CMakeLists.txt) but asks for one";
            return;
        }
        // Without a further colon the last entry has just been compared, so an empty rest ends the
        // loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
}

} // namespace

Backend BackendFromEnvironment() {
    ExpectNotBackendFree();
    const char* value = std::getenv("DE_TEST_BACKEND");
    // The match is exact, so an unset value, "Driver" or any other text selects the model bus
    // driver.
    return value && std::strcmp(value, "driver") == 0 ? Backend::RealDriver : Backend::ModelBusDriver;
}

DriverBackend::DriverBackend(sim::Machine& machine, const DriverParameters& parameters, bool start)
    : capabilities_(parameters.capabilities), kernel_(std::make_unique<standin::kernel::Kernel>(machine)) {
    for (const auto& [name, value] : parameters.dwords)
        kernel_->SetDriverDword(InstanceId(), name, value);
    for (const auto& value : parameters.raw)
        kernel_->SetDriverValue(InstanceId(), value.name, {value.type, value.data});
    Install(start);
}

void DriverBackend::Install(bool start) {
    standin::kernel::DeviceNodeOptions options;
    options.instanceId = InstanceId();
    // Reset so that a failed install does not report the start status of an earlier node.
    startStatus_ = 0;
    node_ = kernel_->InstallRootDevice(VizizovDriverEntry(), options, &installStatus_);
    // On failure installStatus_ holds the kernel's status and node_ stays null, so Installed() is
    // false.
    if (!node_)
        return;
    // Armed before Start, so a removal caused by a failed start is still copied.
    KeepFdoAtRemoval();
    if (capabilities_)
        node_->SetPowerCapabilities(*capabilities_);
    if (start)
        startStatus_ = node_->Start();
}

int32_t DriverBackend::AddAgain(bool start) {
    // Only the PDO is left on a node that is still in the tree, so the same node is started again
    // instead of being installed.
    if (node_ && !node_->Removed() && node_->Top() == node_->Pdo()) {
        // The stack is built anew on the same node: no copy is current.
        removedFdoTaken_.store(false);
        installStatus_ = 0;
        startStatus_ = start ? node_->Start() : 0;
        return startStatus_;
    }
    Install(start);
    // An install failure is reported ahead of the start status, which stays 0 in that case.
    return installStatus_ != 0 ? installStatus_ : startStatus_;
}

DriverBackend::~DriverBackend() {
    Shutdown();
}

std::vector<std::string> DriverBackend::Shutdown() {
    std::vector<std::string> lines;
    // A second call returns no lines, so the findings reach the caller only once.
    if (shutDown_)
        return lines;
    shutDown_ = true;
    // The device is removed before the kernel shuts down, so the removal path runs and the
    // verifier sees it.
    if (node_ && !node_->Removed())
        node_->Remove();
    kernel_->Shutdown();
    for (const auto& f : kernel_->Findings())
        lines.push_back(f.rule + ": " + f.detail);
    return lines;
}

} // namespace test_support
