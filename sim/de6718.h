// Register-level model of the DE6718 display encoder.
//
// Pages of 128 registers; registers 0x00-0x06 are common to every page,
// 0x00 holds the identifier and 0x03 selects the page (and reads it back).
// Power-on contents are the chip's default image. Units (the DDC engine,
// the microcontroller's program memory, ...) can claim registers and give
// them behaviour of their own.
#pragma once

#include "bus_log.h"
#include "smbus_device.h"
#include "virtual_clock.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

class De6718;

// A piece of the chip with behaviour beyond plain storage.
class ChipUnit {
public:
    virtual ~ChipUnit() = default;
    // Return true when the unit answered the read (value set) or took the write.
    virtual bool Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) = 0;
    virtual bool Write(De6718& chip, uint8_t page, uint8_t reg, uint8_t value) = 0;
    // The chip lost power and comes back: the unit returns to its power-on state.
    virtual void PowerOn() {}
};

class De6718 final : public SmbusDevice {
public:
    static constexpr uint8_t kBusAddress = 0xEC;
    static constexpr uint8_t kIdentifier = 0x56;
    static constexpr int kPages = 8;
    static constexpr int kPageSize = 128;
    static constexpr uint8_t kPageSelect = 0x03;
    static constexpr uint8_t kFirmwareWindowPage = 7;
    static constexpr uint8_t kFirmwareWindowRegister = 0x07;

    explicit De6718(VirtualClock& clock);

    // Back to power-on contents: the default image, page 0 selected.
    void PowerOn();
    // Power removed (the machine sleeps in S3 or deeper): the chip answers
    // nothing on the bus until PowerOn.
    void PowerOff();
    bool Powered() const;

    // SmbusDevice
    bool ReadByte(uint8_t command, uint8_t& value) override;
    bool WriteByte(uint8_t command, uint8_t value) override;
    bool I2cRead(uint8_t command, std::span<uint8_t> data) override;
    bool I2cWrite(uint8_t command, std::span<const uint8_t> data) override;
    bool BlockRead(uint8_t command, std::vector<uint8_t>& data) override;
    bool BlockWrite(uint8_t command, std::span<const uint8_t> data) override;

    // Direct access for tests and units; bypasses faults and the log.
    uint8_t Peek(uint8_t page, uint8_t reg) const;
    void Poke(uint8_t page, uint8_t reg, uint8_t value);
    uint8_t SelectedPage() const { return selected_page_; }

    void SetIdentifier(uint8_t id) { identifier_ = id; }
    uint8_t Identifier() const { return identifier_; }

    // Faults. A fault matches an operation on a page and register (nullopt:
    // any) and fires `count` times (-1: until cleared).
    struct Fault {
        std::optional<BusOp> op;
        std::optional<uint8_t> page;
        std::optional<uint8_t> reg;
        int count = -1;
    };
    void InjectFault(const Fault& fault) { faults_.push_back(fault); }
    void FailReads(int count = -1) { InjectFault({BusOp::Read, std::nullopt, std::nullopt, count}); }
    void FailWrites(int count = -1) { InjectFault({BusOp::Write, std::nullopt, std::nullopt, count}); }
    // A register that reads `value` whatever it holds.
    void ForceValue(uint8_t page, uint8_t reg, uint8_t value) { forced_[Key(page, reg)] = value; }
    void ClearFaults() {
        faults_.clear();
        forced_.clear();
    }

    void AddUnit(std::shared_ptr<ChipUnit> unit) { units_.push_back(std::move(unit)); }
    // A unit that sees every access before the others, e.g. a test's tap
    // that acts when the program reaches a given access.
    void AddUnitFirst(std::shared_ptr<ChipUnit> unit) { units_.insert(units_.begin(), std::move(unit)); }

    BusLog& Log() { return log_; }
    VirtualClock& Clock() { return clock_; }

    // The chip's power-on image of pages 0-4.
    static const std::array<uint8_t, 5 * kPageSize>& PowerOnImage();

private:
    static int Key(uint8_t page, uint8_t reg) { return page * kPageSize + reg; }
    bool FaultFires(BusOp op, uint8_t page, uint8_t reg);
    bool AccessRead(uint8_t reg, uint8_t& value);
    bool AccessWrite(uint8_t reg, uint8_t value);
    uint8_t StoredRead(uint8_t page, uint8_t reg) const;

    VirtualClock& clock_;
    mutable std::recursive_mutex mutex_;
    std::array<std::array<uint8_t, kPageSize>, kPages> regs_{};
    uint8_t selected_page_ = 0;
    bool powered_ = true;
    uint8_t identifier_ = kIdentifier;
    std::vector<Fault> faults_;
    std::map<int, uint8_t> forced_;
    std::vector<std::shared_ptr<ChipUnit>> units_;
    BusLog log_;
};

} // namespace sim
