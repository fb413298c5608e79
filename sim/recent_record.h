// A record of the latest events of a model: it keeps the newest `capacity`
// entries and drops the oldest beyond them, so a machine that runs for
// simulated weeks keeps flat memory while a test sees everything of the
// short run it looks at. Not synchronised: the owner guards it.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace sim {

template <typename T> class RecentRecord {
public:
    explicit RecentRecord(size_t capacity) : capacity_(capacity) {}

    void Append(T entry) {
        if (entries_.size() == capacity_) {
            entries_.pop_front();
            ++dropped_;
        }
        entries_.push_back(std::move(entry));
    }
    std::vector<T> Snapshot() const { return std::vector<T>(entries_.begin(), entries_.end()); }
    size_t Size() const { return entries_.size(); }
    // Entries dropped since the last Clear because the record was full.
    size_t Dropped() const { return dropped_; }
    void Clear() {
        entries_.clear();
        dropped_ = 0;
    }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    size_t capacity_;
    size_t dropped_ = 0;
    std::deque<T> entries_;
};

} // namespace sim
