// The DE6718's microcontroller program memory as the download protocol sees
// it: the guard pair on page 4 register 0x5B unlocks it, the page 7 window
// register 0x07 streams bytes into it, the firmware reset bit (bit 2) of page
// 4 register 0x52 holds the microcontroller, and page 3 register 0x74 bit 0
// reports a download that was not taken.
#pragma once

#include "de6718.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace sim {

class De6718FirmwareUnit final : public ChipUnit {
public:
    static constexpr size_t kProgramMemorySize = 8192;
    static constexpr uint8_t kGuardPage = 4;
    static constexpr uint8_t kGuardRegister = 0x5B;
    static constexpr uint8_t kControlPage = 4;
    static constexpr uint8_t kControlRegister = 0x52;
    static constexpr uint8_t kFirmwareResetBit = 0x04;
    static constexpr uint8_t kStatusPage = 3;
    static constexpr uint8_t kStatusRegister = 0x74;
    static constexpr uint8_t kNotTakenBit = 0x01;

    // ChipUnit
    bool Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) override;
    bool Write(De6718& chip, uint8_t page, uint8_t reg, uint8_t value) override;
    // The program is lost with the power; a forced flag stays forced.
    void PowerOn() override;

    // Program memory (erased: 0xFF) and how many bytes the window took since
    // the last unlock.
    std::span<const uint8_t> ProgramMemory() const { return memory_; }
    size_t BytesLoaded() const;

    bool Unlocked() const;
    // The microcontroller is held while the firmware reset bit is clear.
    bool MicrocontrollerHeld() const;
    // The completion flag as the chip reports it.
    bool NotTaken() const;
    // Guard writes that broke the pair's order (a second value first, or
    // anything else after the first value).
    int GuardOrderErrors() const;
    // Window bytes that arrived while the memory was locked or full.
    size_t RejectedBytes() const;

    // Test control: the chip reports the download as not taken whatever
    // happens (until cleared).
    void ForceNotTaken(bool force);

private:
    enum class Guard { Idle, FirstSeen, Unlocked };

    mutable std::mutex mutex_;
    std::array<uint8_t, kProgramMemorySize> memory_ = MakeErased();
    size_t write_pointer_ = 0;
    Guard guard_ = Guard::Idle;
    bool held_ = false;
    bool not_taken_ = false;
    bool force_not_taken_ = false;
    int guard_errors_ = 0;
    size_t rejected_ = 0;

    static std::array<uint8_t, kProgramMemorySize> MakeErased() {
        std::array<uint8_t, kProgramMemorySize> erased;
        erased.fill(0xFF);
        return erased;
    }
};

} // namespace sim
