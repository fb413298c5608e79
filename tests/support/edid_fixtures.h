// EDID test data (see edid_files.h) and monitors answering with it.
#pragma once

#include "tests/support/edid_files.h"
#include "sim/monitor.h"

#include <cstdint>
#include <vector>

namespace test_support {

// A monitor answering with the fixture's bytes (the first 256 at most).
sim::Monitor MonitorFor(const std::vector<uint8_t>& bytes);

} // namespace test_support
