// The chipset's integrated graphics device at bus 0, device 2, function 0:
// its PCI identity and the I/O window onto its memory-mapped registers
// (write a register offset to the index port, then read or write the data
// port four bytes above). It holds the notebook panel's timing as the
// display pipe and the LVDS port drive it.
#pragma once

#include "pci_bus.h"

#include <cstdint>
#include <map>

namespace sim {

// A panel mode as the pipe registers hold it.
struct PanelMode {
    uint16_t hTotal, hActive, hSyncStart, hSyncEnd;
    uint16_t vTotal, vActive, vSyncStart, vSyncEnd;
    bool hSyncHigh, vSyncHigh;
    bool pipeB;
};

class IntegratedGraphics final : public PciConfigSpace, public PortDevice {
public:
    static constexpr unsigned kDevice = 2;
    // The family whose display PLL the driver decodes.
    static constexpr uint16_t kPllFamilyDevice = 0xA011;

    enum : uint32_t {
        LVDS = 0x61180,
        PIPE_A_TIMING = 0x60000,
        PIPE_B_TIMING = 0x61000,
        HTOTAL = 0x00,
        HSYNC = 0x08,
        VTOTAL = 0x0C,
        VSYNC = 0x14,
        PIPESRC = 0x1C,
        DPLL = 0x6018,
        DPLL_DIVISOR = 0x6048,
        PP_ON_DELAYS = 0x61208,
        PP_OFF_DELAYS = 0x6120C,
        PP_DIVISOR = 0x61210,
        BLC_PWM_CTL = 0x61254,
    };
    static constexpr uint32_t kLvdsPipeB = 1u << 30, kLvdsHSyncLow = 1u << 20, kLvdsVSyncLow = 1u << 21;

    // The notebook's 1366 x 768 panel at 76 MHz: the PLL's M = 95, N = 4,
    // P1 = 6, P2 = 5 from the 96 MHz reference.
    static constexpr PanelMode kNotebookPanel{1560, 1366, 1414, 1446, 806, 768, 771, 776, false, false, true};
    static constexpr uint32_t kNotebookPll = 0x81100000;
    static constexpr uint32_t kNotebookPllDivisor = 0x0010005D;

    IntegratedGraphics(PortSpace& ports, uint16_t deviceId, uint32_t ioBase);
    ~IntegratedGraphics() override;

    // Offset of the I/O base register for this device id.
    static uint8_t BarOffset(uint16_t deviceId);
    void SetIoBase(uint32_t base); // 0: bit 0 of the base register clear
    uint32_t IoBase() const;

    uint32_t Register(uint32_t offset) const;
    void SetRegister(uint32_t offset, uint32_t value);
    void LoadPanel(const PanelMode& mode);
    void SetPll(uint32_t control, uint32_t divisor);

    // PortDevice: index at +0, data at +4.
    uint32_t PortRead(uint32_t offset, unsigned width) override;
    void PortWrite(uint32_t offset, unsigned width, uint32_t value) override;

private:
    void ConfigChanged(uint8_t offset) override;

    PortSpace& ports_;
    uint8_t barOffset_;
    uint32_t index_ = 0;
    std::map<uint32_t, uint32_t> registers_;
};

} // namespace sim
