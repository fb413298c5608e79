/*
 * Routes each processor port access to the device that claimed the port. Read and Write first
 * advance the virtual clock by one access cost, then find the device by scanning the claimed
 * ranges under the mutex. The device is called after that lock is released, and the access is
 * logged if it falls in the watched range.
 */
#include "port_space.h"

#include <algorithm>

namespace sim {

void PortSpace::Map(uint32_t first, uint32_t count, PortDevice* device) {
    std::lock_guard lock(mutex_);
    // Drops the device's earlier range first, so each device holds at most one range.
    std::erase_if(ranges_, [&](const Range& r) { return r.device == device; });
    ranges_.push_back({first, count, device});
}

void PortSpace::Unmap(PortDevice* device) {
    std::lock_guard lock(mutex_);
    std::erase_if(ranges_, [&](const Range& r) { return r.device == device; });
}

PortDevice* PortSpace::Decode(uint32_t port, uint32_t& offset) {
    std::lock_guard lock(mutex_);
    ++accesses_;
    for (const auto& r : ranges_)
        if (port >= r.first && port - r.first < r.count) {
            offset = port - r.first;
            return r.device;
        }
    return nullptr;
}

void PortSpace::Record(const PortAccess& a) {
    std::lock_guard lock(mutex_);
    if (logging_ && a.port >= logFirst_ && a.port - logFirst_ < logCount_)
        log_.push_back(a);
}

uint32_t PortSpace::Read(uint32_t port, unsigned width) {
    clock_.Advance(kAccessMicroseconds);
    uint32_t offset = 0;
    PortDevice* device = Decode(port, offset);
    // The device's answer is cut to the access width, so a one-byte read of a device returning
    // 0x1234 gives 0x34.
    const uint32_t value = device ? device->PortRead(offset, width) & AllOnes(width) : AllOnes(width);
    Record({false, port, width, value});
    return value;
}

void PortSpace::Write(uint32_t port, unsigned width, uint32_t value) {
    clock_.Advance(kAccessMicroseconds);
    value &= AllOnes(width);
    uint32_t offset = 0;
    if (PortDevice* device = Decode(port, offset))
        device->PortWrite(offset, width, value);
    Record({true, port, width, value});
}

void PortSpace::StartLog(uint32_t first, uint32_t count) {
    std::lock_guard lock(mutex_);
    logging_ = true;
    logFirst_ = first;
    logCount_ = count;
}

void PortSpace::StopLog() {
    std::lock_guard lock(mutex_);
    logging_ = false;
}

std::vector<PortAccess> PortSpace::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void PortSpace::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

} // namespace sim
