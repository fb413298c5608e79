// The DE6718's register contents after power-on, pages 0-4, as the chip's
// data sheet lists them. Kept as text rows so that this transcription stays
// independent of the program's own copy of the default image; a test holds
// the two against each other.
#include "de6718.h"

#include <stdexcept>
#include <string_view>

namespace sim {
namespace {

// Each page is eight 32-digit literals joined into one string, so each row holds 256 hex digits.
// BuildImage pairs these digits into bytes and throws unless the byte count equals
// De6718::kPageSize exactly.
constexpr std::string_view kRows[5] = {
    // page 0
    "56F0F3003658ACDD0F1FB41A80200010"
    "6011E00D000A020000F800000000001A"
    "802000106011E00D000A020800003C00"
    "0101C001018040404788000000860011"
    "0E000000000000000000004040800000"
    "001FFF00801060000A02080000004000"
    "000000012D902022442440001000A04B"
    "18010000208018000001000000FF0F00",
    // page 1
    "56F0F3013658AC20004B006D6A51931C"
    "0008C5A89168290EC8426C0000000000"
    "001007FFB61000001518000000000000"
    "00000000000000000000000B00000000"
    "08601420000020004910FFFFFF000800"
    "0000000000A000000000007A5E6E1F1F"
    "0000002040404000000000FFFFFFFF50"
    "000009000070005000980098FF000000",
    // page 2
    "56F0F3FF3658ACFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
    // page 3
    "56F0F3033658AC0000000000FF000319"
    "40000000000000000000000000000000"
    "000000000011FFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FF091D0F00FFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFF0000"
    "FFF8FF0002FF000000FFFFFFFFFFFFFF",
    // page 4
    "56F0F3043658ACFF000000000000C000"
    "0000000000000000FFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFF00004F074F073B07"
    "3B075000500010000010000000000000"
    "00FFFFFFFF0003000000240040FFFF7F"
    "56802F008460AF020080940080000538"
    "018311018090004040E4000000008910"
    "AC00E08080197D00FFFFFFFFFFFF000C",
};

// Any character outside 0-9 and A-F returns -1. BuildImage skips such characters, so only the
// digits decide the bytes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, high nibble first, so "56" becomes 0x56. Page p fills image bytes p *
// kPageSize up to (p + 1) * kPageSize - 1.
std::array<uint8_t, 5 * De6718::kPageSize> BuildImage() {
    std::array<uint8_t, 5 * De6718::kPageSize> image{};
    for (int page = 0; page < 5; ++page) {
        int count = 0;
        int high = -1;
        for (char c : kRows[page]) {
            int d = HexDigit(c);
            if (d < 0)
                continue;
            // A negative `high` means no nibble is waiting, so this digit is stored as the high
            // half of the next byte.
            if (high < 0) {
                high = d;
                continue;
            }
            // The length is checked before the store, so an overlong row throws instead of writing
            // into the next page's bytes.
            if (count >= De6718::kPageSize)
                throw std::logic_error("power-on image row too long");
            image[static_cast<size_t>(page * De6718::kPageSize + count++)] =
                static_cast<uint8_t>(high << 4 | d);
            high = -1;
        }
        // A short row leaves count below kPageSize. An odd digit count leaves a lone high nibble
        // in `high`. Either case throws.
        if (count != De6718::kPageSize || high >= 0)
            throw std::logic_error("power-on image row too short");
    }
    return image;
}

} // namespace

// The function-local static runs BuildImage only on the first call, and C++ makes that
// initialisation thread-safe. A malformed row throws from that first call. Every caller gets a
// reference to the same array.
const std::array<uint8_t, 5 * De6718::kPageSize>& De6718::PowerOnImage() {
    static const auto image = BuildImage();
    return image;
}

} // namespace sim
