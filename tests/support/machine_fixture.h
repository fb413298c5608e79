// A machine with the DE6718 on its bus and a backend serving the control
// interface: the model bus driver (the fast backend of the program's tests),
// or, when DE_TEST_BACKEND is "driver", the real Vizizov driver on the
// stand-in kernel with the model in front of it only to record requests.
#pragma once

#include "tests/support/driver_backend.h"
#include "sim/machine.h"
#include "sim/model_bus_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test_support {

class MachineTest : public ::testing::Test {
protected:
    MachineTest();
    // A machine of the given SMBus controller family on the given backend.
    MachineTest(Backend backend, sim::SmbusFamily family);
    // The real driver with these driver parameters and bus capabilities.
    explicit MachineTest(const DriverParameters& parameters);
    MachineTest(Backend backend, sim::SmbusFamily family, const DriverParameters& parameters);
    ~MachineTest() override;

    sim::Machine& machine() { return *machine_; }
    sim::De6718& chip() { return machine_->Chip(); }
    // The model bus driver, or, on the real driver, the recorder in front of
    // it (its request record and open-file count hold on both).
    sim::ModelBusDriver& bus() { return *bus_; }
    bool OnRealDriver() const { return driver_ != nullptr; }
    DriverBackend* driver() { return driver_.get(); }

    // Opens the device through the program's channel and makes it current.
    void OpenDevice();

    // The chip's log of accesses, as text, optionally only the writes.
    std::vector<std::string> ChipLog(bool writesOnly = false) const;

    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<DriverBackend> driver_;
    std::shared_ptr<sim::ModelBusDriver> bus_;
};

// For tests of behaviour that only the model bus driver can be made to show
// (a fault it injects itself).
#define SKIP_ON_REAL_DRIVER(why)                                                                             \
    do {                                                                                                     \
        if (OnRealDriver())                                                                                  \
            GTEST_SKIP() << "model bus driver only: " << (why);                                              \
    } while (0)

// A write or read as the chip saw it, for comparing logs: {op, page, reg, value}.
struct Access {
    char op; // 'R' or 'W'
    int page;
    int reg;
    int value;
    bool operator==(const Access&) const = default;
};
std::vector<Access> Accesses(const sim::BusLog& log);
void PrintTo(const Access& a, std::ostream* os);

} // namespace test_support
