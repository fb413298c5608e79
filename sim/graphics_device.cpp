/*
 * Models the integrated graphics device as PCI config space with one writable I/O base register, a
 * sparse map of 32-bit registers, and an 8-byte index/data port window. The constructor sets the
 * base, which maps the window, and then loads the notebook panel's timing, PLL and panel power
 * values. Config writes to the base register reach ConfigChanged, which maps or unmaps the window.
 * Port accesses and Register/SetRegister share the same map under the mutex.
 */
#include "graphics_device.h"

namespace sim {

IntegratedGraphics::IntegratedGraphics(PortSpace& ports, uint16_t deviceId, uint32_t ioBase)
    : PciConfigSpace(0x8086, deviceId, 0x030000), ports_(ports), barOffset_(BarOffset(deviceId)) {
    // Only bits 15..3 of the base register take config writes, so software cannot change bit 0.
    SetWritable(barOffset_, 0x0000FFF8);
    SetIoBase(ioBase);
    LoadPanel(kNotebookPanel);
    SetPll(kNotebookPll, kNotebookPllDivisor);
    SetRegister(PP_ON_DELAYS, 0x07D00001);
    SetRegister(PP_OFF_DELAYS, 0x01F40001);
    SetRegister(PP_DIVISOR, 0x00270F06);
    SetRegister(BLC_PWM_CTL, 0x12C00960);
}

IntegratedGraphics::~IntegratedGraphics() {
    // The window is unmapped on destruction so the port space holds no pointer to this device.
    ports_.Unmap(this);
}

uint8_t IntegratedGraphics::BarOffset(uint16_t deviceId) {
    const unsigned family = deviceId & 0xFF00;
    // For example, 0xA011 & 0xFF00 = 0xA000 selects offset 0x14, while a family such as 0x2A00
    // selects 0x20.
    return family == 0xA000 || family == 0x2700 ? 0x14 : 0x20;
}

void IntegratedGraphics::SetIoBase(uint32_t base) {
    // The base is aligned down to 8 bytes with bit 0 set, so 0x1803 is stored as 0x1801.
    SetDword(barOffset_, base ? (base & ~7u) | 1u : 0u);
}

uint32_t IntegratedGraphics::IoBase() const {
    const uint32_t bar = Dword(barOffset_);
    // A base register whose bit 0 is clear reports 0, meaning no I/O base.
    return bar & 1 ? bar & ~7u : 0;
}

void IntegratedGraphics::ConfigChanged(uint8_t offset) {
    if (offset != barOffset_)
        return;
    const uint32_t bar = Dword(barOffset_);
    // The 8-byte window is mapped only when bit 0 is set and the base is nonzero. Any other value
    // unmaps it.
    if ((bar & 1) && (bar & ~7u))
        ports_.Map(bar & ~7u, 8, this);
    else
        ports_.Unmap(this);
}

uint32_t IntegratedGraphics::Register(uint32_t offset) const {
    std::lock_guard lock(mutex_);
    auto it = registers_.find(offset);
    return it == registers_.end() ? 0 : it->second;
}

void IntegratedGraphics::SetRegister(uint32_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    registers_[offset] = value;
}

void IntegratedGraphics::LoadPanel(const PanelMode& m) {
    auto pair = [](unsigned high, unsigned low) {
        // Each timing register holds two values minus one, the first in the high half. For
        // example, hTotal 1560 and hActive 1366 give 0x06170555.
        return static_cast<uint32_t>((high - 1) << 16 | (low - 1));
    };
    const uint32_t pipe = m.pipeB ? PIPE_B_TIMING : PIPE_A_TIMING;
    SetRegister(pipe + HTOTAL, pair(m.hTotal, m.hActive));
    SetRegister(pipe + HSYNC, pair(m.hSyncEnd, m.hSyncStart));
    SetRegister(pipe + VTOTAL, pair(m.vTotal, m.vActive));
    SetRegister(pipe + VSYNC, pair(m.vSyncEnd, m.vSyncStart));
    SetRegister(pipe + PIPESRC, pair(m.hActive, m.vActive));
    // Sync polarity bits are set for active-low sync. For kNotebookPanel, which uses pipe B with
    // both syncs low, the value is 0xC0300300.
    SetRegister(LVDS, 0x80000300u | (m.pipeB ? kLvdsPipeB : 0) | (m.hSyncHigh ? 0 : kLvdsHSyncLow) |
                          (m.vSyncHigh ? 0 : kLvdsVSyncLow));
}

void IntegratedGraphics::SetPll(uint32_t control, uint32_t divisor) {
    SetRegister(DPLL, control);
    SetRegister(DPLL_DIVISOR, divisor);
}

uint32_t IntegratedGraphics::PortRead(uint32_t offset, unsigned width) {
    std::lock_guard lock(mutex_);
    uint32_t value = 0;
    // Offsets 0-3 address the index; offsets 4-7 address the register that the index selects. An
    // unknown register reads 0.
    if (offset < 4) {
        value = index_;
    } else {
        auto it = registers_.find(index_);
        value = it == registers_.end() ? 0 : it->second;
    }
    // The offset's low two bits select a byte lane, so a one-byte read at offset 5 returns bits
    // 15..8. The result is masked to the access width.
    return value >> (8 * (offset & 3)) & AllOnes(width);
}

void IntegratedGraphics::PortWrite(uint32_t offset, unsigned width, uint32_t value) {
    std::lock_guard lock(mutex_);
    const unsigned shift = 8 * (offset & 3);
    const uint32_t mask = AllOnes(width) << shift;
    // Writing data for an index not in the map creates that register, starting at 0.
    uint32_t& target = offset < 4 ? index_ : registers_[index_];
    // The read-modify-write changes only the lanes the access covers and keeps the register's
    // other bytes.
    target = (target & ~mask) | ((value << shift) & mask);
}

} // namespace sim
