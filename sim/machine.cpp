#include "machine.h"

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {
Machine* g_current = nullptr;
}

Machine::Machine() : chip_(std::make_unique<De6718>(clock_)), clockUnit_(std::make_shared<De6718ClockUnit>()) {
    chip_->AddUnit(clockUnit_);
    chip_->AddUnit(std::make_shared<De6718ScalerUnit>());
    smbus_.Attach(De6718::kBusAddress, chip_.get());
    g_current = this;
}

Machine::~Machine() {
    if (g_current == this)
        g_current = nullptr;
}

Machine& Machine::Current() {
    if (!g_current) {
        std::fputs("no simulated machine is running\n", stderr);
        std::abort();
    }
    return *g_current;
}

Machine* Machine::CurrentOrNull() { return g_current; }

} // namespace sim
