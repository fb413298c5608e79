// The processor's I/O port space: 64 K byte-addressed ports that devices
// claim in ranges. An access of 1, 2 or 4 bytes goes to the device that
// claims its first port; ports nobody claims read as all ones and drop
// writes. Every access costs about a microsecond of virtual time, as an
// ISA-speed port access does, so busy-wait loops see the hardware finish.
#pragma once

#include "virtual_clock.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

// A device on the port space. `port` is the absolute port number; `width`
// is 1, 2 or 4 (bytes). Devices guard their own state: accesses may come
// from several threads.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint32_t ReadPort(uint16_t port, unsigned width) = 0;
    virtual void WritePort(uint16_t port, unsigned width, uint32_t value) = 0;
};

class PortSpace {
public:
    static constexpr uint64_t kAccessCostMicroseconds = 1;

    explicit PortSpace(VirtualClock& clock) : clock_(clock) {}

    // Claims ports [first, first + count) for `device` (later claims win
    // where ranges overlap; a device may claim several ranges).
    void Claim(uint16_t first, uint32_t count, PortDevice* device) {
        std::lock_guard lock(mutex_);
        ranges_.push_back({first, first + count, device});
    }
    void Release(PortDevice* device) {
        std::lock_guard lock(mutex_);
        std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
    }

    uint32_t Read(uint32_t port, unsigned width) {
        PortDevice* device = Find(port);
        const uint32_t value = device ? device->ReadPort(static_cast<uint16_t>(port), width) : AllOnes(width);
        clock_.Advance(kAccessCostMicroseconds);
        return value & AllOnes(width);
    }

    void Write(uint32_t port, unsigned width, uint32_t value) {
        if (PortDevice* device = Find(port))
            device->WritePort(static_cast<uint16_t>(port), width, value & AllOnes(width));
        clock_.Advance(kAccessCostMicroseconds);
    }

    uint64_t AccessCount() const {
        std::lock_guard lock(mutex_);
        return accesses_;
    }

private:
    struct Range {
        uint32_t first;
        uint32_t end;
        PortDevice* device;
    };

    static constexpr uint32_t AllOnes(unsigned width) {
        return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    }

    PortDevice* Find(uint32_t port) {
        std::lock_guard lock(mutex_);
        ++accesses_;
        port &= 0xFFFF;
        for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
            if (port >= it->first && port < it->end)
                return it->device;
        return nullptr;
    }

    VirtualClock& clock_;
    mutable std::mutex mutex_;
    std::vector<Range> ranges_;
    uint64_t accesses_ = 0;
};

} // namespace sim
