// The machine's wake line: a device whose bus has armed it for wake pulls
// the line on a wake event (a monitor attached while the machine sleeps, or
// a scripted wake), and the platform, connected to the line, wakes the
// machine and tells the bus. Unarmed, a wake event changes nothing.
#pragma once

#include <functional>
#include <mutex>

namespace sim {

class WakeLine {
public:
    // The platform's side of the line: called, in the pulling thread, for
    // every wake event while the device is armed.
    void Connect(std::function<void()> handler);
    void Disconnect();

    // The bus arms the device's wake while it holds a wait-wake request.
    void Arm(bool armed);
    bool Armed() const;

    // A wake event; true when the armed device pulled the line.
    bool Pull();
    // How many times the line was pulled.
    int Pulls() const;

private:
    mutable std::mutex mutex_;
    std::function<void()> handler_;
    bool armed_ = false;
    int pulls_ = 0;
};

} // namespace sim
