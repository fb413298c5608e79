// The simulator's one reference to the control-bus driver's entry point,
// compiled against the kernel-mode headers so that its type is checked.
#include "vizizov.h"

#include "tools/simulator/simulator.h"

namespace simulator {

standin::kernel::DriverEntryRoutine ControlBusDriverEntry() {
    return &DriverEntry;
}

} // namespace simulator
