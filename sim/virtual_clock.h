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

    void Advance(uint64_t microseconds) {
        const uint64_t now = now_us_.fetch_add(microseconds, std::memory_order_acq_rel) + microseconds;
        Notify(now);
    }
    void AdvanceMilliseconds(uint64_t ms) { Advance(ms * 1000); }

    // Moves the clock forward to `target`; never backwards. On the way it
    // stops at every time the observer has something due, so that what
    // comes due runs at its time and not late at the end of a long jump.
    void AdvanceTo(uint64_t target_us) {
        for (int guard = 0; guard < 100000; ++guard) {
            Observer* o = observer_.load(std::memory_order_acquire);
            const uint64_t now = NowMicroseconds();
            const uint64_t next = o ? o->NextDueMicroseconds() : UINT64_MAX;
            if (next >= target_us || next <= now)
                break;
            MoveTo(next);
        }
        MoveTo(target_us);
    }

    // Told after every move of the clock, in the thread that moved it: the
    // kernel fires its timers and time-outs as the clock passes them.
    class Observer {
    public:
        virtual void ClockAdvanced(uint64_t now_us) = 0;
        // The next time something of the observer's comes due.
        virtual uint64_t NextDueMicroseconds() const { return UINT64_MAX; }

    protected:
        ~Observer() = default;
    };
    void SetObserver(Observer* observer) { observer_.store(observer, std::memory_order_release); }

    // The 32-bit millisecond tick count; wraps like the real one.
    uint32_t TickCount() const { return static_cast<uint32_t>(tick_base_ms_ + NowMicroseconds() / 1000); }

    // Makes the tick count read `tick` now, e.g. a little before the 32-bit wrap.
    void SetTickCount(uint32_t tick) {
        tick_base_ms_ = tick - static_cast<uint32_t>(NowMicroseconds() / 1000);
    }

private:
    void MoveTo(uint64_t target_us) {
        uint64_t now = now_us_.load(std::memory_order_acquire);
        while (target_us > now && !now_us_.compare_exchange_weak(now, target_us, std::memory_order_acq_rel)) {
        }
        Notify(NowMicroseconds());
    }
    void Notify(uint64_t now) {
        if (Observer* o = observer_.load(std::memory_order_acquire))
            o->ClockAdvanced(now);
    }

    std::atomic<uint64_t> now_us_{0};
    std::atomic<Observer*> observer_{nullptr};
    uint32_t tick_base_ms_ = 0;
};

} // namespace sim
