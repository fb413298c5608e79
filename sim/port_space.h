// The processor's I/O port space: devices claim port ranges; a port that no
// device decodes reads all ones and ignores writes. Every access costs about
// a microsecond of virtual time, as an ISA-speed port access does, so code
// that busy-waits on a status port sees the hardware move on.
#pragma once

#include "virtual_clock.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

// A device decoding I/O ports. `offset` is relative to the start of the
// range it claimed; `width` is 1, 2 or 4 bytes.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint32_t PortRead(uint32_t offset, unsigned width) = 0;
    virtual void PortWrite(uint32_t offset, unsigned width, uint32_t value) = 0;
};

struct PortAccess {
    bool write;
    uint32_t port;
    unsigned width;
    uint32_t value;
};

class PortSpace {
public:
    static constexpr uint64_t kAccessMicroseconds = 1;

    explicit PortSpace(VirtualClock& clock) : clock_(clock) {}

    // Claims [first, first + count) for `device`; a later claim of the same
    // device replaces its earlier one.
    void Map(uint32_t first, uint32_t count, PortDevice* device);
    void Unmap(PortDevice* device);

    uint32_t Read(uint32_t port, unsigned width);
    void Write(uint32_t port, unsigned width, uint32_t value);

    // Access log of the ports in [first, first + count), off until started.
    void StartLog(uint32_t first = 0, uint32_t count = 0x10000);
    void StopLog();
    std::vector<PortAccess> Log() const;
    void ClearLog();

    uint64_t AccessCount() const {
        std::lock_guard lock(mutex_);
        return accesses_;
    }

private:
    struct Range {
        uint32_t first;
        uint32_t count;
        PortDevice* device;
    };
    PortDevice* Decode(uint32_t port, uint32_t& offset);
    void Record(const PortAccess& a);

    VirtualClock& clock_;
    mutable std::mutex mutex_;
    std::vector<Range> ranges_;
    bool logging_ = false;
    uint32_t logFirst_ = 0, logCount_ = 0;
    std::vector<PortAccess> log_;
    uint64_t accesses_ = 0;
};

constexpr uint32_t AllOnes(unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
}

} // namespace sim
