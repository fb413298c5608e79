// Mains power of the notebook: plugged in or running on its battery. The
// platform observes it and tells drivers of every change.
#pragma once

#include <functional>
#include <mutex>

namespace sim {

class MainsPower {
public:
    bool On() const;
    // Plugs the mains adapter in (true) or out; observers hear of a change.
    void Set(bool on);
    void Observe(std::function<void(bool on)> observer);

private:
    mutable std::mutex mutex_;
    bool on_ = true;
    std::function<void(bool)> observer_;
};

} // namespace sim
