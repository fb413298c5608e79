// The DE6718's mode hardware that answers the mode-set engine: the clock
// status and reference selection, and the scaler's ratio counters.
#pragma once

#include "de6718.h"

#include <cstdint>

namespace sim {

// Page 4 register 0x51: its low nibble is the chip's clock status, read
// only; writes change the high nibble alone.
class De6718ClockUnit final : public ChipUnit {
public:
    static constexpr uint8_t kPage = 4;
    static constexpr uint8_t kStatusRegister = 0x51;

    void SetStatus(uint8_t nibble) { status_ = static_cast<uint8_t>(nibble & 0x0F); }
    uint8_t Status() const { return status_; }

    bool Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) override;
    bool Write(De6718& chip, uint8_t page, uint8_t reg, uint8_t value) override;

private:
    uint8_t status_ = 0;
};

// The PLL's clock reference as the chip's two reference bits select it:
// page 4 register 0x54 bit 6 enables the reference, page 1 register 0x14
// bit 6 takes the input pixel clock instead of the 27 MHz crystal.
enum class ClockReference { None, Crystal, InputClock };
ClockReference SelectedClockReference(const De6718& chip);

// Page 4 registers 0x2A-0x35: six 11-bit counters (the high eight bits in
// the even register, the low three in bits 2:0 of the odd one) that the
// scaler reports once its reference clock runs. They count the geometry
// the chip was programmed with:
//   C1, C2  line width into the horizontal scaler - 1, its output width - 1
//   C3, C4  input lines - 1, output lines - 1 (halved for interlaced output)
//   C5, C6  line width after the horizontal down-scaler, input width
// Without a reference clock every counter reads 0.
class De6718ScalerUnit final : public ChipUnit {
public:
    static constexpr uint8_t kPage = 4;
    static constexpr uint8_t kFirstCounter = 0x2A;
    static constexpr int kCounters = 6;

    // The six counters as the chip reports them now.
    static std::array<uint16_t, kCounters> Counters(const De6718& chip);

    bool Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) override;
    bool Write(De6718&, uint8_t, uint8_t, uint8_t) override { return false; }
};

// What the chip sends on its HDMI/DVI and VGA outputs, as its output
// registers make it: the raster of page 0 (totals, active sizes, sync
// offsets and widths, the interlace bit 0x1E[5]) and the output PLL's
// pixel clock. The PLL either makes one of its fixed clocks from the 27 MHz
// crystal, 27 MHz x M x U / (N x L) (page 1 0x12[4] set), or divides its
// reference by the 32-bit ratio of page 0 0x5A-0x5D, reference x R /
// (L x F x 2^20), F being the input divider 2^(page 4 0x55[5:3]); L, M, N
// and U are the coded fields of page 1 0x12-0x13 and page 4 0x69 and 0x6E.
struct OutputSignal {
    uint32_t hTotal = 0, hActive = 0, hSyncOffset = 0, hSyncWidth = 0;
    uint32_t vTotal = 0, vActive = 0, vSyncOffset = 0, vSyncWidth = 0;
    bool interlaced = false;
    uint64_t pixelClockHz = 0; // 0 without a reference clock or with a divider code the chip does not know

    // Fields (frames, when progressive) per second, in millihertz.
    uint64_t RefreshMilliHz() const;
};
OutputSignal DecodeOutputSignal(const De6718& chip);

} // namespace sim
