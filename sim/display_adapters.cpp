/*
 * Sets up the display adapter model with a notebook's defaults and keeps a queue of scripted
 * mode-change results plus a log of the changes made. Each method takes the shared recursive
 * mutex, and callers can hold that mutex through Mutex().
 */
#include "display_adapters.h"

namespace sim {

void DisplayAdapters::Reset() {
    std::lock_guard lock(mutex_);
    DisplayAdapter a;
    a.description = L"Mobile Graphics Controller";
    a.stateFlags = 0x5;
    a.monitors = {{L"Default Monitor", 3, true}, {L"Digital Flat Panel (1366x768)", 3, true}};
    struct Size {
        uint32_t w, h;
    } sizes[] = {{640, 480},  {720, 480},  {800, 600},  {1024, 768},
                 {1280, 720}, {1280, 768}, {1360, 768}, {1366, 768}};
    // This builds 24 modes: for each of the two depths, four sizes up to 1024 wide at 60 and 75
    // Hz, and four wider sizes at 60 Hz only.
    for (uint32_t bpp : {16u, 32u})
        for (const auto& s : sizes)
            for (uint32_t hz : {60u, 75u})
                if (!(hz == 75 && s.w > 1024))
                    a.modes.push_back({s.w, s.h, bpp, hz, 0, 0});
    a.current = {1366, 768, 32, 60, 0, 0};
    a.stored = a.current;
    adapters_ = {a};
    // Reset also drops any results still scripted and clears the change log.
    scripted_.clear();
    changes_.clear();
}

void DisplayAdapters::ScriptChangeResults(std::vector<std::optional<int32_t>> results) {
    std::lock_guard lock(mutex_);
    scripted_.assign(results.begin(), results.end());
}

std::optional<int32_t> DisplayAdapters::TakeScriptedResult() {
    std::lock_guard lock(mutex_);
    if (scripted_.empty())
        return std::nullopt;
    // Results come out in the order they were scripted. An empty queue and a scripted nullopt both
    // return nullopt.
    auto r = scripted_.front();
    scripted_.pop_front();
    return r;
}

void DisplayAdapters::RecordChange(DisplayChange change) {
    std::lock_guard lock(mutex_);
    changes_.push_back(std::move(change));
}

std::vector<DisplayChange> DisplayAdapters::Changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

} // namespace sim
