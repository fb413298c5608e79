// What the running driver and the stand-in kernel hold between requests,
// read from the kernel side (no platform header here).
#pragma once

#include "tests/support/driver_backend.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct DriverRest {
    long outstanding;    // the driver's outstanding-I/O count
    size_t held;         // requests in the driver's queue
    size_t liveRequests; // requests the I/O manager has not freed
    uint64_t driverPool; // bytes of pool with the driver's tag
    int openFiles;       // file objects open on the device
    bool operator==(const DriverRest&) const = default;
};

DriverRest RestOf(test_support::DriverBackend& driver);

} // namespace fuzz
