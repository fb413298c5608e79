// A machine with the DE6718 on its bus and the model bus driver serving the
// control interface: the fast backend of the program's tests.
#pragma once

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
    ~MachineTest() override;

    sim::Machine& machine() { return *machine_; }
    sim::De6718& chip() { return machine_->Chip(); }
    sim::ModelBusDriver& bus() { return *bus_; }

    // Opens the device through the program's channel and makes it current.
    void OpenDevice();

    // The chip's log of accesses, as text, optionally only the writes.
    std::vector<std::string> ChipLog(bool writesOnly = false) const;

    std::unique_ptr<sim::Machine> machine_;
    std::shared_ptr<sim::ModelBusDriver> bus_;
};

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
