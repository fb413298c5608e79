/*
 * Builds the machine and its backend. Every constructor delegates to the three-argument one, which
 * either installs the model bus driver alone or starts the real driver and interposes the model in
 * front of it as a recorder. The destructor turns the verifier's findings into test failures.
 * Small helpers render the chip's access log for comparisons.
 */
#include "machine_fixture.h"

#include "device_channel.h"

#include <ostream>

namespace test_support {

// With no arguments the backend comes from the environment, on an ICH controller.
MachineTest::MachineTest() : MachineTest(BackendFromEnvironment(), sim::SmbusFamily::Ich) {}

MachineTest::MachineTest(Backend backend, sim::SmbusFamily family) : MachineTest(backend, family, {}) {}

MachineTest::MachineTest(const DriverParameters& parameters)
    : MachineTest(Backend::RealDriver, sim::SmbusFamily::Ich, parameters) {}

MachineTest::MachineTest(Backend backend, sim::SmbusFamily family, const DriverParameters& parameters)
    : machine_(std::make_unique<sim::Machine>(family)) {
    if (backend == Backend::ModelBusDriver) {
        bus_ = sim::InstallModelBusDriver(*machine_);
        return;
    }
    // Problems are recorded as non-fatal failures and construction goes on, so bus() always has a
    // driver.
    driver_ = std::make_unique<DriverBackend>(*machine_, parameters);
    EXPECT_TRUE(driver_->Installed()) << "driver not installed: " << std::hex << driver_->InstallStatus();
    EXPECT_EQ(driver_->StartStatus(), 0) << "device did not start";
    bus_ = sim::InterposeModelBusDriver(*machine_, DriverBackend::InstanceId());
    // The fallback keeps bus() usable after the failure has been recorded.
    if (!bus_) {
        ADD_FAILURE() << "the driver's device interface is not present";
        bus_ = std::make_shared<sim::ModelBusDriver>(*machine_);
    }
    // Cleared so that a test's log starts after the accesses made by install and start.
    machine_->Chip().Log().Clear();
}

MachineTest::~MachineTest() {
    if (!driver_)
        return;
    // The current channel is closed before Shutdown removes the device and stops the kernel.
    CloseBusDevice();
    for (const auto& finding : driver_->Shutdown())
        ADD_FAILURE() << "verifier: " << finding;
}

void MachineTest::OpenDevice() {
    CurrentBusDevice = GetBusDevice();
    // A failing ASSERT here returns only from OpenDevice, and the calling test goes on.
    ASSERT_NE(CurrentBusDevice, nullptr);
}

std::vector<std::string> MachineTest::ChipLog(bool writesOnly) const {
    std::vector<std::string> lines;
    for (const auto& a : machine_->Chip().Log().Entries())
        if (!writesOnly || a.op == sim::BusOp::Write)
            lines.push_back(sim::FormatAccess(a));
    return lines;
}

std::vector<Access> Accesses(const sim::BusLog& log) {
    std::vector<Access> out;
    for (const auto& a : log.Entries())
        out.push_back({a.op == sim::BusOp::Read ? 'R' : 'W', a.page, a.reg, a.value});
    return out;
}

void PrintTo(const Access& a, std::ostream* os) {
    char text[48];
    // For example {'W', 1, 0x10, 0xFF} prints as "{W page 1 reg 0x10 = 0xFF}".
    std::snprintf(text, sizeof text, "{%c page %d reg 0x%02X = 0x%02X}", a.op, a.page, a.reg, a.value);
    *os << text;
}

} // namespace test_support
