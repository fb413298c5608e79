/*
 * Models program-memory download as a guard state machine. The first unlock value, followed by the
 * second, written to the guard register unlocks memory and rewinds the write pointer. Window
 * writes then fill memory in order, and clearing the hold on the microcontroller locks it again. A
 * window write while locked or full sets the not-taken flag, which Read merges into page 3
 * register 0x74 bit 0. PowerOn erases memory but keeps the forced flag and both error counters.
 */
#include "de6718_firmware_unit.h"

#include "common/de6718_firmware.h"

namespace sim {

// Ties the shared firmware header's guard location to this unit's constants at compile time.
static_assert(FIRMWARE_GUARD_PAGE == De6718FirmwareUnit::kGuardPage);
static_assert(FIRMWARE_GUARD_REGISTER == De6718FirmwareUnit::kGuardRegister);

bool De6718FirmwareUnit::Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) {
    if (page != kStatusPage || reg != kStatusRegister)
        return false;
    std::lock_guard lock(mutex_);
    const bool notTaken = not_taken_ || force_not_taken_;
    // Only bit 0 is replaced; the other bits come from storage.
    value = static_cast<uint8_t>((chip.Peek(page, reg) & ~kNotTakenBit) | (notTaken ? kNotTakenBit : 0));
    return true;
}

bool De6718FirmwareUnit::Write(De6718&, uint8_t page, uint8_t reg, uint8_t value) {
    std::lock_guard lock(mutex_);
    if (page == De6718::kFirmwareWindowPage && reg == De6718::kFirmwareWindowRegister) {
        // After an unlock, 8192 bytes are taken, and the 8193rd sets not-taken. The window
        // register itself never stores anything.
        if (guard_ == Guard::Unlocked && write_pointer_ < memory_.size()) {
            memory_[write_pointer_++] = value;
        } else {
            not_taken_ = true;
            ++rejected_;
        }
        return true;
    }
    if (page == kGuardPage && reg == kGuardRegister) {
        // Any other guard write relocks the memory, even while it is unlocked. A repeated first
        // value counts as an error but stays in FirstSeen.
        if (guard_ == Guard::FirstSeen && value == FirmwareUnlockPair[1]) {
            guard_ = Guard::Unlocked;
            write_pointer_ = 0;
            // Not-taken clears only on a successful unlock.
            not_taken_ = false;
        } else {
            if (guard_ == Guard::FirstSeen || value == FirmwareUnlockPair[1])
                ++guard_errors_;
            guard_ = value == FirmwareUnlockPair[0] ? Guard::FirstSeen : Guard::Idle;
        }
        return false; // the register keeps the value as well
    }
    if (page == kControlPage && reg == kControlRegister) {
        held_ = (value & kFirmwareResetBit) == 0;
        // Letting the microcontroller run ends the download: the memory locks.
        if (!held_ && guard_ == Guard::Unlocked)
            guard_ = Guard::Idle;
        return false;
    }
    return false;
}

void De6718FirmwareUnit::PowerOn() {
    std::lock_guard lock(mutex_);
    memory_ = MakeErased();
    write_pointer_ = 0;
    guard_ = Guard::Idle;
    held_ = false;
    not_taken_ = false;
}

size_t De6718FirmwareUnit::BytesLoaded() const {
    std::lock_guard lock(mutex_);
    // The write pointer is not rewound on relock, so this still counts the last download's bytes.
    return write_pointer_;
}

bool De6718FirmwareUnit::Unlocked() const {
    std::lock_guard lock(mutex_);
    return guard_ == Guard::Unlocked;
}

bool De6718FirmwareUnit::MicrocontrollerHeld() const {
    std::lock_guard lock(mutex_);
    return held_;
}

bool De6718FirmwareUnit::NotTaken() const {
    std::lock_guard lock(mutex_);
    return not_taken_ || force_not_taken_;
}

int De6718FirmwareUnit::GuardOrderErrors() const {
    std::lock_guard lock(mutex_);
    return guard_errors_;
}

size_t De6718FirmwareUnit::RejectedBytes() const {
    std::lock_guard lock(mutex_);
    return rejected_;
}

void De6718FirmwareUnit::ForceNotTaken(bool force) {
    std::lock_guard lock(mutex_);
    force_not_taken_ = force;
}

} // namespace sim
