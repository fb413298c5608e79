/*
 * Holds the plug-in state under a mutex and tells one observer of each real change.
 */
#include "mains_power.h"

#include <utility>

namespace sim {

bool MainsPower::On() const {
    std::lock_guard lock(mutex_);
    return on_;
}

void MainsPower::Set(bool on) {
    std::function<void(bool)> observer;
    {
        std::lock_guard lock(mutex_);
        // Setting the same state again returns at once, without notifying anyone.
        if (on_ == on)
            return;
        on_ = on;
        observer = observer_;
    }
    // The observer is copied under the lock and called after the lock is released.
    if (observer)
        observer(on);
}

void MainsPower::Observe(std::function<void(bool)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

} // namespace sim
