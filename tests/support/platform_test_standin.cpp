// The stand-in: each test on a fresh simulated machine.
#include "platform_test.h"

#include "platform/user/registry_hooks.h"
#include "platform/user/test_hooks.h"
#include "sim/machine.h"

namespace test_support {

struct PlatformTest::Machine {
    sim::Machine machine;
};

PlatformTest::PlatformTest() : machine_(std::make_unique<Machine>()) {}

PlatformTest::~PlatformTest() = default;

// The machine's disk goes with the machine.
TestFile::~TestFile() = default;

std::vector<std::wstring> DebugOutput() {
    return standin::test::DebugOutput();
}

std::optional<std::vector<std::wstring>> OpenRegistryKeys() {
    return standin::test::OpenRegistryKeys();
}

} // namespace test_support
