// A device on the simulated SMBus, answering transactions at one address.
// Transactions return false when the device does not acknowledge.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sim {

class SmbusDevice {
public:
    virtual ~SmbusDevice() = default;

    virtual bool ReadByte(uint8_t command, uint8_t& value) = 0;
    virtual bool WriteByte(uint8_t command, uint8_t value) = 0;
    // I2C block transfers: the register address, then the data bytes.
    virtual bool I2cRead(uint8_t command, std::span<uint8_t> data) = 0;
    virtual bool I2cWrite(uint8_t command, std::span<const uint8_t> data) = 0;
    // SMBus block transfers: the byte count travels in front of the data.
    virtual bool BlockRead(uint8_t command, std::vector<uint8_t>& data) = 0;
    virtual bool BlockWrite(uint8_t command, std::span<const uint8_t> data) = 0;
};

// Bus time of a transaction at 100 kHz: nine clocks per byte plus start,
// repeated start and stop conditions.
constexpr uint64_t kSmbusBitMicroseconds = 10;
constexpr uint64_t SmbusTransactionMicroseconds(unsigned bytes_on_wire) {
    return (bytes_on_wire * 9ull + 3ull) * kSmbusBitMicroseconds;
}

// The bus: devices by their 8-bit address in write form (bit 0 clear).
class SmbusBus {
public:
    void Attach(uint8_t address, SmbusDevice* device) {
        devices_[static_cast<uint8_t>(address & 0xFE)] = device;
    }
    void Detach(uint8_t address) { devices_.erase(static_cast<uint8_t>(address & 0xFE)); }
    SmbusDevice* At(uint8_t address) const {
        auto it = devices_.find(static_cast<uint8_t>(address & 0xFE));
        return it == devices_.end() ? nullptr : it->second;
    }

private:
    std::map<uint8_t, SmbusDevice*> devices_;
};

} // namespace sim
