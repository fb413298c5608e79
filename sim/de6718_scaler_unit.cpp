/*
 * Derives the scaler's read-only counters from the chip's geometry registers and serves them as
 * pairs of bytes on the unit's page. Counters decodes sizes from split bit fields, picks between
 * the scaled and plain output sizes, and halves the height when the output is interlaced. Read
 * maps a register in the counter window onto one of those counters. It reads the counter's high
 * bits or low bits, merging the low bits into the stored register's upper bits.
 */
#include "de6718_mode_units.h"

namespace sim {
namespace {

// A size field of the chip: `high` bits of one register above `low` bits of
// the next, or any two bit ranges of two registers.
struct SizeField {
    uint8_t page;
    // Each part names a register and an inclusive msb..lsb bit range of it. The high part's bits
    // end up above all of the low part's bits.
    uint8_t highReg, highMsb, highLsb;
    uint8_t lowReg, lowMsb, lowLsb;
};

// Bits shifts the range down and masks it to its width; for example, Bits(0xB5, 2, 0) gives 0x5.
uint32_t Bits(uint8_t byte, uint8_t msb, uint8_t lsb) {
    return (static_cast<uint32_t>(byte) >> lsb) & ((1u << (msb - lsb + 1)) - 1u);
}

// Example for kInputWidth: register 0x0B = 0x05 and register 0x0C = 0x56 give (0x5 << 8) | 0x56 =
// 0x556, which is 1366.
uint32_t SizeOf(const De6718& chip, const SizeField& f) {
    const uint32_t lowWidth = f.lowMsb - f.lowLsb + 1u;
    return (Bits(chip.Peek(f.page, f.highReg), f.highMsb, f.highLsb) << lowWidth) |
           Bits(chip.Peek(f.page, f.lowReg), f.lowMsb, f.lowLsb);
}

bool Bit(const De6718& chip, uint8_t page, uint8_t reg, uint8_t bit) {
    return (chip.Peek(page, reg) >> bit) & 1u;
}

// The chip's geometry registers.
constexpr SizeField kInputWidth{0, 0x0B, 2, 0, 0x0C, 7, 0};
constexpr SizeField kInputHeight{0, 0x11, 2, 0, 0x12, 7, 0};
constexpr SizeField kOutputWidth{0, 0x1F, 2, 0, 0x20, 7, 0};
constexpr SizeField kOutputHeight{0, 0x25, 2, 0, 0x26, 7, 0};
constexpr SizeField kLineWidth{0, 0x60, 7, 0, 0x61, 2, 0};
// The scaled width takes all of register 0x6A above bits 7..5 of 0x6B. Bits 4..0 of 0x6B form the
// high part of the scaled height.
constexpr SizeField kScaledWidth{4, 0x6A, 7, 0, 0x6B, 7, 5};
constexpr SizeField kScaledHeight{4, 0x6B, 4, 0, 0x6C, 7, 2};

// Counters are 11 bits wide, so a value of 2048 reads back as 0.
uint16_t Counter(uint32_t value) {
    return static_cast<uint16_t>(value & 0x7FF);
}
// A size of 0 gives 0 instead of wrapping to 0x7FF.
uint16_t LastIndex(uint32_t size) {
    return Counter(size == 0 ? 0 : size - 1);
}

} // namespace

std::array<uint16_t, De6718ScalerUnit::kCounters> De6718ScalerUnit::Counters(const De6718& chip) {
    // With no clock reference selected, every counter reads 0.
    if (SelectedClockReference(chip) == ClockReference::None)
        return {};
    const uint32_t inWidth = SizeOf(chip, kInputWidth);
    const uint32_t inHeight = SizeOf(chip, kInputHeight);
    const bool hDownscale = Bit(chip, 0, 0x25, 6);
    const bool scaledOutput = Bit(chip, 4, 0x6C, 0);
    const bool interlaced = Bit(chip, 0, 0x1E, 5);

    const uint32_t lineWidth = hDownscale ? SizeOf(chip, kLineWidth) : inWidth;
    const uint32_t outWidth = scaledOutput ? SizeOf(chip, kScaledWidth) : SizeOf(chip, kOutputWidth);
    uint32_t outHeight = scaledOutput ? SizeOf(chip, kScaledHeight) : SizeOf(chip, kOutputHeight);
    // In interlaced mode the counter spans one field, so an output height of 768 becomes 384.
    if (interlaced)
        outHeight /= 2;
    return {LastIndex(lineWidth), LastIndex(outWidth), LastIndex(inHeight),
            LastIndex(outHeight), Counter(lineWidth),  Counter(inWidth)};
}

bool De6718ScalerUnit::Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) {
    // The window covers two registers per counter, starting at kFirstCounter. A read anywhere else
    // returns false and is left to other code.
    if (page != kPage || reg < kFirstCounter || reg >= kFirstCounter + 2 * kCounters)
        return false;
    const uint16_t counter = Counters(chip)[static_cast<size_t>((reg - kFirstCounter) / 2)];
    // An even offset from kFirstCounter holds counter bits 10..3. An odd offset holds bits 2..0
    // under the register's own bits 7..3. For example, a counter of 0x555 reads as 0xAA, then
    // (stored & 0xF8) | 5.
    const bool highPart = ((reg - kFirstCounter) & 1) == 0;
    value = highPart ? static_cast<uint8_t>(counter >> 3)
                     : static_cast<uint8_t>((chip.Peek(page, reg) & 0xF8) | (counter & 7));
    return true;
}

} // namespace sim
