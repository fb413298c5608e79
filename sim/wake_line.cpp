/*
 * Keeps the armed flag, the handler and the pull count under one mutex; Pull copies the handler
 * under the lock and calls it after releasing the lock, so the handler can itself arm, disconnect
 * or pull.
 */
#include "wake_line.h"

#include <utility>

namespace sim {

void WakeLine::Connect(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void WakeLine::Disconnect() {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
}

void WakeLine::Arm(bool armed) {
    std::lock_guard lock(mutex_);
    armed_ = armed;
}

bool WakeLine::Armed() const {
    std::lock_guard lock(mutex_);
    return armed_;
}

bool WakeLine::Pull() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // An unarmed pull neither counts nor calls the handler.
        if (!armed_)
            return false;
        ++pulls_;
        handler = handler_;
    }
    if (handler)
        handler();
    return true;
}

int WakeLine::Pulls() const {
    std::lock_guard lock(mutex_);
    return pulls_;
}

} // namespace sim
