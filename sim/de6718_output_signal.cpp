#include "de6718_mode_units.h"

namespace sim {
namespace {

// A register field: up to four bit ranges of registers on one page, the
// most significant first.
struct Piece {
    uint8_t reg, msb, lsb;
};
struct Field {
    uint8_t page;
    std::array<Piece, 4> pieces;
    int count;
};

uint64_t Read(const De6718& chip, const Field& f) {
    uint64_t value = 0;
    for (int i = 0; i < f.count; ++i) {
        const Piece& p = f.pieces[static_cast<size_t>(i)];
        const int width = p.msb - p.lsb + 1;
        value = (value << width) | ((chip.Peek(f.page, p.reg) >> p.lsb) & ((1u << width) - 1u));
    }
    return value;
}

// The output raster, page 0: the high bits of each pair share a register.
constexpr Field kHTotal{0, {{{0x1F, 6, 3}, {0x21, 7, 0}}}, 2};
constexpr Field kHActive{0, {{{0x1F, 2, 0}, {0x20, 7, 0}}}, 2};
constexpr Field kHSyncOffset{0, {{{0x54, 2, 0}, {0x55, 7, 0}}}, 2};
constexpr Field kHSyncWidth{0, {{{0x54, 5, 3}, {0x56, 7, 0}}}, 2};
constexpr Field kVTotal{0, {{{0x25, 5, 3}, {0x27, 7, 0}}}, 2};
constexpr Field kVActive{0, {{{0x25, 2, 0}, {0x26, 7, 0}}}, 2};
constexpr Field kVSyncOffset{0, {{{0x57, 2, 0}, {0x58, 7, 0}}}, 2};
constexpr Field kVSyncWidth{0, {{{0x57, 5, 3}, {0x59, 7, 0}}}, 2};
constexpr Field kInterlaced{0, {{{0x1E, 5, 5}}}, 1};

// The output PLL.
constexpr Field kInputClockKHz{4, {{{0x0F, 1, 0}, {0x14, 7, 0}, {0x15, 7, 0}}}, 3};
constexpr Field kFixedClock{1, {{{0x12, 4, 4}}}, 1};
constexpr Field kInputDividerLog2{4, {{{0x55, 5, 3}}}, 1};
constexpr Field kOutputDividerLow{1, {{{0x12, 1, 0}, {0x13, 7, 7}}}, 2};
constexpr Field kOutputDividerHigh{4, {{{0x6E, 1, 1}}}, 1};
constexpr Field kPostDivider{4, {{{0x69, 6, 5}}}, 1}; // U - 5
constexpr Field kMultiplier{4, {{{0x69, 4, 3}}}, 1};  // M - 8
constexpr Field kFeedbackCode{4, {{{0x6E, 7, 3}}}, 1};
constexpr Field kRatio{0, {{{0x5A, 7, 0}, {0x5B, 7, 0}, {0x5C, 7, 0}, {0x5D, 7, 0}}}, 4};
constexpr Field kRatioMode{4, {{{0x61, 7, 7}}}, 1};

constexpr uint64_t kCrystalKHz = 27000;

// The chip's 4-bit divider codes and 5-bit ratio codes, by value.
constexpr uint8_t kDividerCodes[] = {0, 4, 1, 8, 2, 5, 3, 12};
constexpr uint8_t kRatioCodes[] = {0, 4, 8, 12, 16, 17, 18, 19, 1, 20, 2, 21, 3, 22, 24, 23};

// The value a code stands for; 0 for a code the chip does not know.
template <size_t N> uint64_t Decode(const uint8_t (&codes)[N], uint64_t code) {
    for (size_t i = 0; i < N; ++i)
        if (codes[i] == code)
            return i + 1;
    return 0;
}

// The output pixel clock in Hz. A fixed clock multiplies the crystal by
// M x U / N and divides it by L; otherwise the 32-bit ratio R gives
// reference x R / (L x F x 2^20), F being the input divider.
uint64_t OutputClockHz(const De6718& chip) {
    const ClockReference reference = SelectedClockReference(chip);
    if (reference == ClockReference::None)
        return 0;
    const uint64_t l =
        Decode(kDividerCodes, Read(chip, kOutputDividerLow) | Read(chip, kOutputDividerHigh) << 3);
    if (l == 0)
        return 0;
    if (Read(chip, kFixedClock)) {
        const uint64_t m = Read(chip, kMultiplier) + 8;
        const uint64_t u = Read(chip, kPostDivider) + 5;
        const uint64_t n = Decode(kRatioCodes, Read(chip, kFeedbackCode));
        return n == 0 ? 0 : kCrystalKHz * 1000 * m * u / (n * l);
    }
    if (!Read(chip, kRatioMode))
        return 0; // the 8-bit ratio of the other mode is not modelled
    const uint64_t referenceKHz =
        reference == ClockReference::InputClock ? Read(chip, kInputClockKHz) : kCrystalKHz;
    const uint64_t f = uint64_t{1} << Read(chip, kInputDividerLog2);
    return Read(chip, kRatio) * referenceKHz * 1000 / (l * f << 20);
}

} // namespace

uint64_t OutputSignal::RefreshMilliHz() const {
    const uint64_t frame = uint64_t{hTotal} * vTotal;
    if (frame == 0)
        return 0;
    return pixelClockHz * 1000 * (interlaced ? 2 : 1) / frame;
}

OutputSignal DecodeOutputSignal(const De6718& chip) {
    OutputSignal s;
    s.hTotal = static_cast<uint32_t>(Read(chip, kHTotal));
    s.hActive = static_cast<uint32_t>(Read(chip, kHActive));
    s.hSyncOffset = static_cast<uint32_t>(Read(chip, kHSyncOffset));
    s.hSyncWidth = static_cast<uint32_t>(Read(chip, kHSyncWidth));
    s.vTotal = static_cast<uint32_t>(Read(chip, kVTotal));
    s.vActive = static_cast<uint32_t>(Read(chip, kVActive));
    s.vSyncOffset = static_cast<uint32_t>(Read(chip, kVSyncOffset));
    s.vSyncWidth = static_cast<uint32_t>(Read(chip, kVSyncWidth));
    s.interlaced = Read(chip, kInterlaced) != 0;
    s.pixelClockHz = OutputClockHz(chip);
    return s;
}

} // namespace sim
