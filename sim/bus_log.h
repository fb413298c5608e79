// Ordered log of what crossed the simulated control bus at the chip.
#pragma once

#include <cstdint>
#include <mutex>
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
        entries_.push_back(a);
    }
    std::vector<ChipAccess> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<ChipAccess> Writes() const;
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

    // Benchmarks turn the log off so that it does not grow without bound.
    void SetEnabled(bool enabled) { enabled_ = enabled; }

private:
    bool enabled_ = true;
    mutable std::mutex mutex_;
    std::vector<ChipAccess> entries_;
};

} // namespace sim
