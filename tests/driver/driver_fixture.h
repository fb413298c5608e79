// A simulated machine with the Vizizov driver on the stand-in kernel. A test
// arranges the machine and the driver parameters, then boots; the verifier
// must be clean when the test ends. Includes no platform header.
#pragma once

#include "tests/support/driver_backend.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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

// A device whose block read answers with 40 bytes (0xC0, 0xC1, ...), more
// than any block transfer may carry.
class LongBlockDevice : public sim::SmbusDevice {
public:
    bool ReadByte(uint8_t, uint8_t&) override { return false; }
    bool WriteByte(uint8_t, uint8_t) override { return false; }
    bool I2cRead(uint8_t, std::span<uint8_t>) override { return false; }
    bool I2cWrite(uint8_t, std::span<const uint8_t>) override { return false; }
    bool BlockRead(uint8_t, std::vector<uint8_t>& data) override {
        data.resize(40);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(0xC0 + i);
        return true;
    }
    bool BlockWrite(uint8_t, std::span<const uint8_t>) override { return false; }
};

} // namespace test_support
