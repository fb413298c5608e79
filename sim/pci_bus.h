// PCI bus 0 behind configuration mechanism 1: a 32-bit address written to
// port 0xCF8 (bit 31 enable, bus 23-16, device 15-11, function 10-8,
// register 7-2) selects the dword that ports 0xCFC-0xCFF read and write.
// An absent function, or an access with the enable bit clear, reads all ones.
#pragma once

#include "port_space.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace sim {

class PciFunction {
public:
    virtual ~PciFunction() = default;
    virtual uint32_t ConfigRead(uint8_t offset) = 0; // dword-aligned
    // `mask` selects the bits the access writes (byte enables).
    virtual void ConfigWrite(uint8_t offset, uint32_t value, uint32_t mask) = 0;
};

// A configuration space of 256 bytes with per-bit write masks; the base for
// the modelled functions.
class PciConfigSpace : public PciFunction {
public:
    PciConfigSpace(uint16_t vendor, uint16_t device, uint32_t classCode);

    uint32_t ConfigRead(uint8_t offset) override;
    void ConfigWrite(uint8_t offset, uint32_t value, uint32_t mask) override;

    // Direct access for the machine and tests (no write masks).
    uint32_t Dword(uint8_t offset) const;
    void SetDword(uint8_t offset, uint32_t value);
    void SetWritable(uint8_t offset, uint32_t bits);

protected:
    // Called with the lock held after a configuration write changed a dword.
    virtual void ConfigChanged(uint8_t /*offset*/) {}
    mutable std::recursive_mutex mutex_;

private:
    std::array<uint32_t, 64> dwords_{};
    std::array<uint32_t, 64> writable_{};
};

class PciBus final : public PortDevice {
public:
    static constexpr uint32_t kAddressPort = 0xCF8;
    static constexpr uint32_t kDataPort = 0xCFC;

    explicit PciBus(PortSpace& ports);
    ~PciBus() override;

    void Attach(unsigned device, unsigned function, std::shared_ptr<PciFunction> f);
    void Detach(unsigned device, unsigned function);
    std::shared_ptr<PciFunction> At(unsigned device, unsigned function) const;

    // PortDevice: ports 0xCF8-0xCFF.
    uint32_t PortRead(uint32_t offset, unsigned width) override;
    void PortWrite(uint32_t offset, unsigned width, uint32_t value) override;

    // Configuration accesses as the bus sees them (for tests).
    uint32_t Read(unsigned device, unsigned function, uint8_t offset);
    void Write(unsigned device, unsigned function, uint8_t offset, uint32_t value);

private:
    std::shared_ptr<PciFunction> Selected(uint8_t& offset) const;

    PortSpace& ports_;
    mutable std::mutex mutex_;
    uint32_t address_ = 0;
    std::map<unsigned, std::shared_ptr<PciFunction>> functions_; // device << 3 | function
};

constexpr uint32_t PciId(uint16_t vendor, uint16_t device) {
    return static_cast<uint32_t>(device) << 16 | vendor;
}

} // namespace sim
