/*
 * Simulates the display data channel engine as one pending operation timed on the virtual clock.
 * Writing a command to page 0 register 0x4F records a deadline and reports busy; nothing runs in
 * the background. Each Read or Write first calls Settle, which completes the operation once the
 * clock has passed its deadline, filling the page 1 window or hot-plug register through Poke.
 * Monitors, latencies, done values, fault settings and the request records share one recursive
 * mutex with the setters, and the records accumulate until ClearRecords.
 */
#include "de6718_ddc_unit.h"

namespace sim {

De6718DdcUnit::De6718DdcUnit(VirtualClock& clock) : clock_(clock) {}

void De6718DdcUnit::Attach(Connector c, Monitor monitor) {
    // The observer is copied under the lock and called after the lock is released, so it never
    // runs while holding the unit's mutex.
    std::function<void(Connector)> observer;
    {
        std::lock_guard lock(mutex_);
        Port(c).monitor = std::move(monitor);
        observer = attachObserver_;
    }
    if (observer)
        observer(c);
}

void De6718DdcUnit::SetAttachObserver(std::function<void(Connector)> observer) {
    std::lock_guard lock(mutex_);
    attachObserver_ = std::move(observer);
}

void De6718DdcUnit::Detach(Connector c) {
    std::lock_guard lock(mutex_);
    // A block read already in flight looks up the monitor only when it completes, so after Detach
    // it ends with kNoAnswer.
    Port(c).monitor.reset();
}

const Monitor* De6718DdcUnit::MonitorOn(Connector c) const {
    std::lock_guard lock(mutex_);
    // The pointer refers to the unit's own storage and keeps meaning only until the monitor on
    // that connector is replaced or detached; the lock covers just the lookup.
    return Port(c).monitor ? &*Port(c).monitor : nullptr;
}

void De6718DdcUnit::SetBlockLatencyMicroseconds(Connector c, uint64_t us) {
    std::lock_guard lock(mutex_);
    Port(c).latencyUs = us;
}

void De6718DdcUnit::SetHotPlugLatencyMicroseconds(uint64_t us) {
    std::lock_guard lock(mutex_);
    hotPlugLatencyUs_ = us;
}

void De6718DdcUnit::SetDoneValue(Connector c, uint8_t value) {
    std::lock_guard lock(mutex_);
    Port(c).doneValue = value;
}

void De6718DdcUnit::SetHotPlugDoneValue(uint8_t value) {
    std::lock_guard lock(mutex_);
    hotPlugDoneValue_ = value;
}

void De6718DdcUnit::StickBusy(int reads) {
    std::lock_guard lock(mutex_);
    stuckBusyReads_ = reads;
}

void De6718DdcUnit::ForceStatus(std::optional<uint8_t> value) {
    std::lock_guard lock(mutex_);
    forcedStatus_ = value;
}

void De6718DdcUnit::NeverReady(Connector c, uint8_t block, int count, uint8_t status) {
    std::lock_guard lock(mutex_);
    // Complete uses the first fault that matches with a nonzero count, so faults added later for
    // the same block wait until earlier ones run out.
    neverReady_.push_back({c, block, count, status});
}

void De6718DdcUnit::CorruptByte(Connector c, uint32_t offset, uint8_t mask, int count) {
    std::lock_guard lock(mutex_);
    corrupt_.push_back({c, offset, mask, count});
}

void De6718DdcUnit::HotPlugNeverCompletes(int count) {
    std::lock_guard lock(mutex_);
    hotPlugNeverCompletes_ = count;
}

void De6718DdcUnit::ForceHotPlugState(std::optional<uint8_t> value) {
    std::lock_guard lock(mutex_);
    forcedHotPlug_ = value;
}

void De6718DdcUnit::ForceLoadSense(std::optional<uint8_t> value) {
    std::lock_guard lock(mutex_);
    forcedLoadSense_ = value;
}

void De6718DdcUnit::ClearFaults() {
    std::lock_guard lock(mutex_);
    stuckBusyReads_ = 0;
    forcedStatus_.reset();
    neverReady_.clear();
    corrupt_.clear();
    hotPlugNeverCompletes_ = 0;
    forcedHotPlug_.reset();
    forcedLoadSense_.reset();
}

std::vector<De6718DdcUnit::BlockRequest> De6718DdcUnit::BlockRequests() const {
    std::lock_guard lock(mutex_);
    return requests_.Snapshot();
}

int De6718DdcUnit::HotPlugQueries() const {
    std::lock_guard lock(mutex_);
    return hotPlugQueries_;
}

int De6718DdcUnit::LoadSensePulses() const {
    std::lock_guard lock(mutex_);
    return loadSensePulses_;
}

void De6718DdcUnit::ClearRecords() {
    std::lock_guard lock(mutex_);
    requests_.Clear();
    hotPlugQueries_ = 0;
    loadSensePulses_ = 0;
}

// Finishes an operation whose time has come; every access to the chip looks
// here first, so the window is filled before anything can read it.
void De6718DdcUnit::Settle(De6718& chip) {
    // A query marked never-ending stays pending until a new command overwrites pending_. With zero
    // latency the operation completes on the very next access.
    if (pending_ != Op::None && !pendingNeverEnds_ && clock_.NowMicroseconds() >= doneAt_)
        Complete(chip);
}

void De6718DdcUnit::Complete(De6718& chip) {
    const Op op = pending_;
    pending_ = Op::None;
    if (op == Op::HotPlug) {
        // The hot-plug query always reports the HDMI connector's monitor, whatever block register
        // 0x50 selects.
        const Monitor* m = Port(Connector::Hdmi).monitor ? &*Port(Connector::Hdmi).monitor : nullptr;
        const uint8_t state = forcedHotPlug_ ? *forcedHotPlug_ : m ? m->hotPlugState : 0x00;
        chip.Poke(1, kHotPlugRegister, state);
        status_ = hotPlugDoneValue_;
        return;
    }
    auto& port = Port(pendingConnector_);
    // A count of -1 is never decremented, so that fault matches every time; a matching fault
    // leaves the window untouched.
    for (auto& f : neverReady_) {
        if (f.count == 0 || f.c != pendingConnector_ || f.block != pendingBlock_)
            continue;
        if (f.count > 0)
            --f.count;
        status_ = f.status;
        return;
    }
    // Checked after the never-ready faults, so a fault's status wins even when no monitor is
    // attached.
    if (!port.monitor || !port.monitor->answersDdc) {
        status_ = kNoAnswer;
        return;
    }
    // Block 17 gives 272 & 0xFF = 16, the same bytes as block 1; block 16 wraps to offset 0.
    // Corrupt faults at offsets above 0xFF therefore never match.
    const uint32_t first = (pendingBlock_ * 16u) & 0xFFu;
    for (uint32_t k = 0; k < kWindow.size(); ++k) {
        const uint32_t offset = first + k;
        uint8_t byte = port.monitor->EdidByte(offset);
        // Every matching fault with a nonzero count applies its mask, so two faults on one offset
        // XOR together.
        for (auto& f : corrupt_)
            if (f.count != 0 && f.c == pendingConnector_ && f.offset == offset)
                byte ^= f.mask;
        chip.Poke(1, kWindow[k], byte);
    }
    // Counts are decremented once per block read, after the whole window is written, so each byte
    // in the window sees the same set of faults.
    for (auto& f : corrupt_)
        if (f.count > 0 && f.c == pendingConnector_ && f.offset >= first && f.offset < first + 16)
            --f.count;
    status_ = port.doneValue;
}

void De6718DdcUnit::StartBlock(De6718& chip) {
    // Uses the value stored when the command arrives. For example, 0x83 selects VGA block 3.
    const uint8_t select = chip.Peek(0, kBlockRegister);
    pendingConnector_ = (select & kVgaBlockFlag) ? Connector::Vga : Connector::Hdmi;
    pendingBlock_ = select & 0x7F;
    pending_ = Op::Block;
    pendingNeverEnds_ = false;
    // A new command replaces any pending operation, including a hot-plug query that would never
    // end.
    doneAt_ = clock_.NowMicroseconds() + Port(pendingConnector_).latencyUs;
    status_ = kBusy;
    requests_.Append({pendingConnector_, pendingBlock_, clock_.NowMicroseconds()});
}

void De6718DdcUnit::StartHotPlug() {
    pending_ = Op::HotPlug;
    // A count of -1 leaves every later query pending, while a positive count runs down one per
    // query.
    pendingNeverEnds_ = hotPlugNeverCompletes_ != 0;
    if (hotPlugNeverCompletes_ > 0)
        --hotPlugNeverCompletes_;
    doneAt_ = clock_.NowMicroseconds() + hotPlugLatencyUs_;
    status_ = kBusy;
    ++hotPlugQueries_;
}

uint8_t De6718DdcUnit::LoadSense() const {
    if (forcedLoadSense_)
        return *forcedLoadSense_;
    const auto& m = Port(Connector::Vga).monitor;
    return m ? m->loadSense : 0x00;
}

bool De6718DdcUnit::Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) {
    std::lock_guard lock(mutex_);
    Settle(chip);
    if (page != 0 || reg != kStatusRegister)
        return false;
    // A forced status replaces the engine's status, but a stuck-busy fault still sets bit 6 on top
    // of it.
    value = forcedStatus_ ? *forcedStatus_ : status_;
    if (stuckBusyReads_ != 0) {
        value |= kBusy;
        if (stuckBusyReads_ > 0)
            --stuckBusyReads_;
    }
    return true;
}

bool De6718DdcUnit::Write(De6718& chip, uint8_t page, uint8_t reg, uint8_t value) {
    std::lock_guard lock(mutex_);
    Settle(chip);
    // Returning true keeps command bytes out of storage; values other than the two commands are
    // ignored.
    if (page == 0 && reg == kStatusRegister) {
        if (value == kReadBlockCommand)
            StartBlock(chip);
        else if (value == kHotPlugCommand)
            StartHotPlug();
        return true;
    }
    if (page == 0 && reg == kLoadSenseControl) {
        // The new bit 1 is compared with the stored one. Writing 0x02 over 0x00 latches the load,
        // while a second write of 0x02 latches nothing.
        const bool rising = (value & 0x02) && !(chip.Peek(0, kLoadSenseControl) & 0x02);
        if (rising) {
            chip.Poke(1, kLoadSenseResult, LoadSense());
            ++loadSensePulses_;
        }
        return false; // the register keeps the value as plain storage too
    }
    return false;
}

} // namespace sim
