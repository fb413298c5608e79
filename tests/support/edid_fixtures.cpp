/*
 * Builds a simulated monitor whose EEPROM holds the given EDID bytes, cut to the first 256.
 */
#include "edid_fixtures.h"

#include <algorithm>

namespace test_support {

sim::Monitor MonitorFor(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> eeprom(bytes.begin(),
                                bytes.begin() + static_cast<long>(std::min<size_t>(bytes.size(), 256)));
    return sim::Monitor::WithEdid(std::move(eeprom));
}

} // namespace test_support
