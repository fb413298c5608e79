// Ordered log of what crossed the simulated control bus at the chip.
#pragma once

#include <cstdint>
#include <mutex>
#include "recent_record.h"

#include <string>
#include <vector>

namespace sim {

enum class BusOp : uint8_t { Read, Write };

struct ChipAccess {
    BusOp op;
    uint8_t page;     // page selected when the access happened
    uint8_t reg;      // register number 0x00-0x7F
    uint8_t value;    // value read or written
    bool failed;      // the chip did not acknowledge (fault injected)
    uint64_t time_us; // virtual time of the access

    bool operator==(const ChipAccess& o) const {
        return op == o.op && page == o.page && reg == o.reg && value == o.value && failed == o.failed;
    }
};

std::string FormatAccess(const ChipAccess& a);

class BusLog {
public:
    void Append(const ChipAccess& a) {
        if (!enabled_)
            return;
        std::lock_guard lock(mutex_);
        entries_.Append(a);
    }
    std::vector<ChipAccess> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_.Snapshot();
    }
    std::vector<ChipAccess> Writes() const;
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return entries_.Size();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        entries_.Clear();
    }

    // Benchmarks turn the log off so that it does not grow without bound.
    void SetEnabled(bool enabled) { enabled_ = enabled; }

private:
    bool enabled_ = true;
    mutable std::mutex mutex_;
    // About a million accesses: several hours of a polling control panel.
    RecentRecord<ChipAccess> entries_{1u << 20};
};

} // namespace sim
