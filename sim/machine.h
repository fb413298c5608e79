// The simulated notebook: its clock, its control bus with the DE6718 on it,
// and its disk. One machine per process; the stand-in platform runs on the
// machine that is current.
#pragma once

#include "de6718.h"
#include "de6718_mode_units.h"
#include "file_system.h"
#include "smbus_device.h"
#include "virtual_clock.h"

#include <memory>

namespace sim {

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    VirtualClock& Clock() { return clock_; }
    De6718& Chip() { return *chip_; }
    SmbusBus& Smbus() { return smbus_; }
    FileSystem& Files() { return files_; }
    De6718ClockUnit& ClockUnit() { return *clockUnit_; }

    // The machine the platform runs on; set while a Machine exists.
    static Machine& Current();
    static Machine* CurrentOrNull();

private:
    VirtualClock clock_;
    std::unique_ptr<De6718> chip_;
    std::shared_ptr<De6718ClockUnit> clockUnit_;
    SmbusBus smbus_;
    FileSystem files_;
};

} // namespace sim
