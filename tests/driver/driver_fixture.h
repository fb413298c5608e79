// A simulated machine with the Vizizov driver on the stand-in kernel. A test
// arranges the machine and the driver parameters, then boots; the verifier
// must be clean when the test ends. Includes no platform header.
#pragma once

#include "tests/support/driver_backend.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <memory>

namespace test_support {

class DriverTest : public ::testing::Test {
protected:
    DriverTest() = default;
    explicit DriverTest(sim::SmbusFamily family) : machine_(family) {}

    // Loads the driver and adds the device; with `start`, starts it too
    // (and expects the start to succeed unless told otherwise).
    void Boot(bool start = true) {
        driver_ = std::make_unique<DriverBackend>(machine_, parameters_, start);
        ASSERT_TRUE(driver_->Installed()) << std::hex << driver_->InstallStatus();
    }
    void SetParameter(const wchar_t* name, uint32_t value) { parameters_.dwords.emplace_back(name, value); }

    void TearDown() override {
        if (!driver_)
            return;
        for (const auto& finding : driver_->Shutdown())
            ADD_FAILURE() << "verifier: " << finding;
    }

    standin::kernel::DeviceNode& Node() { return driver_->Node(); }
    standin::kernel::Kernel& Kernel() { return driver_->Kernel(); }

    sim::Machine machine_;
    DriverParameters parameters_;
    std::unique_ptr<DriverBackend> driver_;
};

} // namespace test_support
