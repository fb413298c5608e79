/*
 * Gives page 4 register 0x51 a read-only low nibble taken from the unit's own status, and reads
 * the PLL reference from two stored bits; Read and Write leave every other register to the chip.
 */
#include "de6718_mode_units.h"

namespace sim {

bool De6718ClockUnit::Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) {
    if (page != kPage || reg != kStatusRegister)
        return false;
    // The stored low nibble never reaches a read; the unit's status always replaces it.
    value = static_cast<uint8_t>((chip.Peek(page, reg) & 0xF0) | status_);
    return true;
}

bool De6718ClockUnit::Write(De6718& chip, uint8_t page, uint8_t reg, uint8_t value) {
    if (page != kPage || reg != kStatusRegister)
        return false;
    // Writing 0xA5 over a stored 0x3C stores 0xAC.
    chip.Poke(page, reg, static_cast<uint8_t>((value & 0xF0) | (chip.Peek(page, reg) & 0x0F)));
    return true;
}

ClockReference SelectedClockReference(const De6718& chip) {
    constexpr uint8_t kReferenceBit = 0x40;
    if (!(chip.Peek(4, 0x54) & kReferenceBit))
        return ClockReference::None;
    return (chip.Peek(1, 0x14) & kReferenceBit) ? ClockReference::InputClock : ClockReference::Crystal;
}

} // namespace sim
