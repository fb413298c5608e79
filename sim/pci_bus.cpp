/*
 * Models PCI configuration space and the port-based way of reaching it. Each function keeps dwords
 * with a writable mask per dword; by default only the command register can be written. ConfigWrite
 * changes only bits that are both masked and writable, and it calls ConfigChanged while still
 * holding the mutex, but only when the value changed. SetDword ignores the masks and always
 * notifies. The bus maps eight ports: a whole-dword write to the address register selects a
 * function on bus 0, and ports 4 to 7 reach that function's selected dword in byte lanes.
 */
#include "pci_bus.h"

namespace sim {

PciConfigSpace::PciConfigSpace(uint16_t vendor, uint16_t device, uint32_t classCode) {
    dwords_[0] = PciId(vendor, device);
    // The class code fills bits 31 to 8 above the revision byte, so 0x0C0500 becomes 0x0C050000.
    dwords_[2] = classCode << 8;
    writable_[1] = 0x0000FFFF; // command register
}

uint32_t PciConfigSpace::ConfigRead(uint8_t offset) {
    std::lock_guard lock(mutex_);
    return dwords_[offset / 4];
}

void PciConfigSpace::ConfigWrite(uint8_t offset, uint32_t value, uint32_t mask) {
    std::lock_guard lock(mutex_);
    uint32_t& d = dwords_[offset / 4];
    const uint32_t bits = mask & writable_[offset / 4];
    const uint32_t before = d;
    d = (d & ~bits) | (value & bits);
    if (d != before)
        ConfigChanged(static_cast<uint8_t>(offset & 0xFC));
}

uint32_t PciConfigSpace::Dword(uint8_t offset) const {
    std::lock_guard lock(mutex_);
    return dwords_[offset / 4];
}

void PciConfigSpace::SetDword(uint8_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    dwords_[offset / 4] = value;
    ConfigChanged(static_cast<uint8_t>(offset & 0xFC));
}

void PciConfigSpace::SetWritable(uint8_t offset, uint32_t bits) {
    std::lock_guard lock(mutex_);
    writable_[offset / 4] = bits;
}

PciBus::PciBus(PortSpace& ports) : ports_(ports) {
    ports_.Map(kAddressPort, 8, this);
}

PciBus::~PciBus() {
    ports_.Unmap(this);
}

void PciBus::Attach(unsigned device, unsigned function, std::shared_ptr<PciFunction> f) {
    std::lock_guard lock(mutex_);
    // The key packs device and function as in bits 15 to 8 of the address register. For example,
    // 31 and 3 give 0xFB.
    functions_[device << 3 | function] = std::move(f);
}

void PciBus::Detach(unsigned device, unsigned function) {
    std::lock_guard lock(mutex_);
    functions_.erase(device << 3 | function);
}

std::shared_ptr<PciFunction> PciBus::At(unsigned device, unsigned function) const {
    std::lock_guard lock(mutex_);
    auto it = functions_.find(device << 3 | function);
    return it == functions_.end() ? nullptr : it->second;
}

std::shared_ptr<PciFunction> PciBus::Selected(uint8_t& offset) const {
    std::lock_guard lock(mutex_);
    // The enable bit 31 must be set and the bus number must be 0. Any other bus reads as empty.
    if (!(address_ & 0x80000000u) || ((address_ >> 16) & 0xFF) != 0)
        return nullptr;
    offset = static_cast<uint8_t>(address_ & 0xFC);
    auto it = functions_.find((address_ >> 8) & 0xFF);
    return it == functions_.end() ? nullptr : it->second;
}

uint32_t PciBus::PortRead(uint32_t offset, unsigned width) {
    if (offset < 4) {
        // The address register answers only whole-dword accesses.
        std::lock_guard lock(mutex_);
        // Accesses narrower than a dword, and offsets 1 to 3, read as all ones.
        return offset == 0 && width == 4 ? address_ : AllOnes(width);
    }
    uint8_t reg = 0;
    auto f = Selected(reg);
    if (!f)
        return AllOnes(width);
    // The port offset picks the byte lane. For example, offset 6 with width 2 shifts by 16 and
    // returns the upper half of the dword.
    const unsigned shift = 8 * (offset - 4);
    return (f->ConfigRead(reg) >> shift) & AllOnes(width);
}

void PciBus::PortWrite(uint32_t offset, unsigned width, uint32_t value) {
    if (offset < 4) {
        if (offset == 0 && width == 4) {
            std::lock_guard lock(mutex_);
            // The mask keeps the enable bit, bus, device, function and register bits. It clears
            // the reserved bits and the low two bits, so the register is always dword-aligned.
            address_ = value & 0x80FFFFFCu;
        }
        return;
    }
    uint8_t reg = 0;
    auto f = Selected(reg);
    if (!f)
        return;
    const unsigned shift = 8 * (offset - 4);
    f->ConfigWrite(reg, value << shift, AllOnes(width) << shift);
}

uint32_t PciBus::Read(unsigned device, unsigned function, uint8_t offset) {
    auto f = At(device, function);
    // A missing function reads as 0xFFFFFFFF. The full mask in Write still passes through each
    // function's writable bits.
    return f ? f->ConfigRead(static_cast<uint8_t>(offset & 0xFC)) : 0xFFFFFFFFu;
}

void PciBus::Write(unsigned device, unsigned function, uint8_t offset, uint32_t value) {
    if (auto f = At(device, function))
        f->ConfigWrite(static_cast<uint8_t>(offset & 0xFC), value, 0xFFFFFFFFu);
}

} // namespace sim
