// The machine's one clock. Nothing in the simulation reads the host clock:
// time moves only when something advances it (a Sleep, a bus transaction,
// a port access, an idle message loop jumping to its next timer).
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

class VirtualClock {
public:
    // Microseconds since the machine was powered on.
    uint64_t NowMicroseconds() const { return now_us_.load(std::memory_order_acquire); }

    void Advance(uint64_t microseconds) { now_us_.fetch_add(microseconds, std::memory_order_acq_rel); }
    void AdvanceMilliseconds(uint64_t ms) { Advance(ms * 1000); }

    // Moves the clock forward to `target`; never backwards.
    void AdvanceTo(uint64_t target_us) {
        uint64_t now = now_us_.load(std::memory_order_acquire);
        while (target_us > now && !now_us_.compare_exchange_weak(now, target_us, std::memory_order_acq_rel)) {
        }
    }

    // The 32-bit millisecond tick count; wraps like the real one.
    uint32_t TickCount() const { return static_cast<uint32_t>(tick_base_ms_ + NowMicroseconds() / 1000); }

    // Makes the tick count read `tick` now, e.g. a little before the 32-bit wrap.
    void SetTickCount(uint32_t tick) {
        tick_base_ms_ = tick - static_cast<uint32_t>(NowMicroseconds() / 1000);
    }

private:
    std::atomic<uint64_t> now_us_{0};
    uint32_t tick_base_ms_ = 0;
};

} // namespace sim
