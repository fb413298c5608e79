/*
 * Simulates the chip's paged registers behind its control bus, and formats and filters the bus
 * log. ReadByte, WriteByte and the I2C and block calls take mutex_ and pass each byte to
 * AccessRead or AccessWrite. Those refuse it while power is off or an injected fault fires, let
 * the attached units answer first, fall back to the stored registers and log every attempt with
 * its virtual time. Peek and Poke reach the stored registers directly, without the lock or the
 * log.
 */
#include "de6718.h"

#include <cstdio>

namespace sim {

// A line such as "write page 255 reg 0x7F = 0xFF (no ack)" is about 40 characters, well inside the
// 64-byte buffer.
std::string FormatAccess(const ChipAccess& a) {
    char text[64];
    std::snprintf(text, sizeof text, "%-5s page %u reg 0x%02X = 0x%02X%s",
                  a.op == BusOp::Read ? "read" : "write", a.page, a.reg, a.value,
                  a.failed ? " (no ack)" : "");
    return text;
}

std::vector<ChipAccess> BusLog::Writes() const {
    std::lock_guard lock(mutex_);
    std::vector<ChipAccess> writes;
    for (const auto& e : entries_)
        if (e.op == BusOp::Write)
            writes.push_back(e);
    return writes;
}

De6718::De6718(VirtualClock& clock) : clock_(clock) {
    PowerOn();
}

void De6718::PowerOn() {
    std::lock_guard lock(mutex_);
    for (auto& page : regs_)
        page.fill(0);
    const auto& image = PowerOnImage();
    // Only pages 0 to 4 are loaded from the image, at offset p * kPageSize + r; anything else
    // stays zero from the fill.
    for (int p = 0; p < 5; ++p)
        for (int r = 0; r < kPageSize; ++r)
            regs_[static_cast<size_t>(p)][static_cast<size_t>(r)] =
                image[static_cast<size_t>(p * kPageSize + r)];
    selected_page_ = 0;
    powered_ = true;
    for (auto& unit : units_)
        unit->PowerOn();
}

void De6718::PowerOff() {
    std::lock_guard lock(mutex_);
    powered_ = false;
}

bool De6718::Powered() const {
    std::lock_guard lock(mutex_);
    return powered_;
}

// The page select, register 0x00 (the identifier) and registers 0x01 to 0x06 read the same
// whatever page is selected; page 4 register 0x50 also reads as the identifier.
uint8_t De6718::StoredRead(uint8_t page, uint8_t reg) const {
    if (reg == kPageSelect)
        return selected_page_;
    if (reg == 0x00)
        return identifier_;
    if (reg < 0x07)
        return regs_[0][reg];
    if (page == 4 && reg == 0x50)
        return identifier_;
    return regs_[page % kPages][reg & 0x7F];
}

uint8_t De6718::Peek(uint8_t page, uint8_t reg) const {
    return StoredRead(page, reg);
}

// Registers below 0x07 land in page 0's storage, where StoredRead looks for them.
void De6718::Poke(uint8_t page, uint8_t reg, uint8_t value) {
    if (reg < 0x07)
        regs_[0][reg] = value;
    else
        regs_[page % kPages][reg & 0x7F] = value;
}

// The first armed fault whose set filters all match fires; a positive count is used up one by one,
// zero disarms it, and a negative count never runs out.
bool De6718::FaultFires(BusOp op, uint8_t page, uint8_t reg) {
    for (auto& f : faults_) {
        if (f.count == 0)
            continue;
        if ((f.op && *f.op != op) || (f.page && *f.page != page) || (f.reg && *f.reg != reg))
            continue;
        if (f.count > 0)
            --f.count;
        return true;
    }
    return false;
}

bool De6718::AccessRead(uint8_t reg, uint8_t& value) {
    reg &= 0x7F;
    const uint8_t page = selected_page_;
    if (!powered_ || FaultFires(BusOp::Read, page, reg)) {
        log_.Append({BusOp::Read, page, reg, 0xFF, true, clock_.NowMicroseconds()});
        return false;
    }
    // Units are asked in order and the first that answers wins; a forced value then overrides
    // whatever was read.
    bool answered = false;
    for (auto& unit : units_)
        if ((answered = unit->Read(*this, page, reg, value)))
            break;
    if (!answered)
        value = StoredRead(page, reg);
    if (auto it = forced_.find(Key(page, reg)); it != forced_.end())
        value = it->second;
    log_.Append({BusOp::Read, page, reg, value, false, clock_.NowMicroseconds()});
    return true;
}

bool De6718::AccessWrite(uint8_t reg, uint8_t value) {
    reg &= 0x7F;
    const uint8_t page = selected_page_;
    if (!powered_ || FaultFires(BusOp::Write, page, reg)) {
        log_.Append({BusOp::Write, page, reg, value, true, clock_.NowMicroseconds()});
        return false;
    }
    // The write is logged before any unit sees it, so it shows even when a unit takes it over.
    log_.Append({BusOp::Write, page, reg, value, false, clock_.NowMicroseconds()});
    for (auto& unit : units_)
        if (unit->Write(*this, page, reg, value))
            return true;
    // A page-select value wraps modulo kPages, and writes to register 0x00 are dropped because it
    // reads back as the identifier.
    if (reg == kPageSelect)
        selected_page_ = static_cast<uint8_t>(value % kPages);
    else if (reg != 0x00)
        Poke(page, reg, value);
    return true;
}

bool De6718::ReadByte(uint8_t command, uint8_t& value) {
    std::lock_guard lock(mutex_);
    return AccessRead(command, value);
}

bool De6718::WriteByte(uint8_t command, uint8_t value) {
    std::lock_guard lock(mutex_);
    return AccessWrite(command, value);
}

// Block transfers walk the registers upwards, except at the program-memory
// window, which takes any number of bytes at one address.
static uint8_t BlockRegister(uint8_t page, uint8_t command, size_t i) {
    // For example, command 0x7E walks 0x7E, 0x7F, 0x00, 0x01, since (0x7E + 3) & 0x7F = 0x01.
    if (page == De6718::kFirmwareWindowPage && command == De6718::kFirmwareWindowRegister)
        return command;
    return static_cast<uint8_t>((command + i) & 0x7F);
}

bool De6718::I2cRead(uint8_t command, std::span<uint8_t> data) {
    std::lock_guard lock(mutex_);
    // The window check uses the page selected when the transfer starts; a failed byte stops the
    // transfer after the bytes before it.
    const uint8_t page = selected_page_;
    for (size_t i = 0; i < data.size(); ++i)
        if (!AccessRead(BlockRegister(page, command, i), data[i]))
            return false;
    return true;
}

bool De6718::I2cWrite(uint8_t command, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    const uint8_t page = selected_page_;
    for (size_t i = 0; i < data.size(); ++i)
        if (!AccessWrite(BlockRegister(page, command, i), data[i]))
            return false;
    return true;
}

// The chip has no SMBus block protocol of its own: a block read answers with
// a count of 32 and the registers from `command` upwards; a block write
// stores its bytes from `command` upwards.
bool De6718::BlockRead(uint8_t command, std::vector<uint8_t>& data) {
    data.assign(32, 0);
    return I2cRead(command, data);
}

bool De6718::BlockWrite(uint8_t command, std::span<const uint8_t> data) {
    return I2cWrite(command, data);
}

} // namespace sim
