/*
 * Models the host controller: the PCI configuration dword at 0x40 holds the I/O base, and
 * ConfigChanged maps or unmaps the 0x40-port window whenever that dword is written. Port writes
 * latch the registers, and setting START while idle makes Start carry out the whole transaction
 * against the bus device at once, recording its data and a ready time computed from the bytes on
 * the wire. The result only shows once a later port access calls Advance after the virtual clock
 * has reached that time; Finish then sets the status bits and logs the transaction. All register
 * and transaction state is held under mutex_.
 */
#include "sch_smbus.h"

#include <algorithm>

namespace sim {

SchSmbusController::SchSmbusController(PortSpace& ports, SmbusBus& bus, VirtualClock& clock, uint32_t ioBase)
    : PciConfigSpace(kVendor, kDevice, kClass), ports_(ports), bus_(bus), clock_(clock) {
    // The mask 0xFFC1 covers the base bits 15-6 and the enable bit 0 of the dword.
    SetWritable(kBarOffset, 0x0000FFC1);
    SetIoBase(ioBase);
}

SchSmbusController::~SchSmbusController() {
    ports_.Unmap(this);
}

void SchSmbusController::SetIoBase(uint32_t base) {
    // A base of 0x1047 is stored as 0x1041, aligned down to 64 ports with the enable bit set; 0
    // stores 0, leaving the enable bit clear.
    SetDword(kBarOffset, base ? (base & 0xFFC0u) | 1u : 0u);
}

uint32_t SchSmbusController::IoBase() const {
    const uint32_t bar = Dword(kBarOffset);
    // A base that is written but not enabled still reads as 0.
    return bar & 1 ? bar & 0xFFC0u : 0;
}

void SchSmbusController::ConfigChanged(uint8_t offset) {
    if (offset != kBarOffset)
        return;
    const uint32_t bar = Dword(kBarOffset);
    // The window decodes only with the enable bit set and a nonzero base; a dword of 0x0001 unmaps
    // it.
    if ((bar & 1) && (bar & 0xFFC0u))
        ports_.Map(bar & 0xFFC0u, kPortCount, this);
    else
        ports_.Unmap(this);
}

uint8_t SchSmbusController::PeekRegister(uint8_t reg) const {
    std::lock_guard lock(mutex_);
    // The block window is 0x20-0x3F, the 32 bytes of block_.
    if (reg >= BLOCK_DATA && reg < BLOCK_DATA + block_.size())
        return block_[reg - BLOCK_DATA];
    switch (reg) {
    case HOST_CONTROL:
        return control_;
    case HOST_STATUS:
        // BUSY is never stored in status_; it reads set whenever a transaction is Running or Hung.
        return static_cast<uint8_t>(status_ | (phase_ == Phase::Idle ? 0 : BUSY));
    case SLAVE_ADDRESS:
        return address_;
    case COMMAND:
        return command_;
    case DATA0:
        return data0_;
    case DATA1:
        return data1_;
    default:
        return 0;
    }
}

void SchSmbusController::SetStatusBits(uint8_t bits) {
    std::lock_guard lock(mutex_);
    // Only DONE, DEV_ERR and BUS_ERR can be set here; a BUSY bit in `bits` is dropped.
    status_ |= static_cast<uint8_t>(bits & (DONE | DEV_ERR | BUS_ERR));
}

void SchSmbusController::HangNextTransaction() {
    std::lock_guard lock(mutex_);
    hangNext_ = true;
}

void SchSmbusController::FailNextTransaction(uint8_t statusBits) {
    std::lock_guard lock(mutex_);
    failNext_ = statusBits;
}

std::vector<SmbusTransaction> SchSmbusController::Transactions() const {
    std::lock_guard lock(mutex_);
    return log_.Snapshot();
}

void SchSmbusController::ClearTransactions() {
    std::lock_guard lock(mutex_);
    log_.Clear();
}

size_t SchSmbusController::StopCount() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

// Bytes are assembled little-endian: a 2-byte read at offset 0 returns host control in the low
// byte and host status in the high byte. Offsets at or past kPortCount read 0.
uint32_t SchSmbusController::PortRead(uint32_t offset, unsigned width) {
    std::lock_guard lock(mutex_);
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        // Each byte accessed first lets a running transaction finish if its ready time has passed,
        // so polling host status sees DONE once the clock reaches readyAt_.
        Advance();
        const uint32_t reg = offset + i;
        uint8_t b = 0;
        if (reg == HOST_CONTROL)
            b = control_;
        else if (reg < kPortCount)
            b = PeekRegister(static_cast<uint8_t>(reg));
        value |= static_cast<uint32_t>(b) << (8 * i);
    }
    return value;
}

void SchSmbusController::PortWrite(uint32_t offset, unsigned width, uint32_t value) {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < width; ++i) {
        Advance();
        const uint32_t reg = offset + i;
        const auto b = static_cast<uint8_t>(value >> (8 * i));
        if (reg >= BLOCK_DATA && reg < BLOCK_DATA + block_.size()) {
            block_[reg - BLOCK_DATA] = b;
            continue;
        }
        switch (reg) {
        case HOST_CONTROL:
            // START is never stored, which is why host control reads it as 0.
            control_ = static_cast<uint8_t>(b & ~CNT_START);
            // Writing host control without START while Running or Hung counts a stop and ends the
            // transaction with no status bits; this is the only way a Hung transaction ends.
            if (phase_ != Phase::Idle && !(b & CNT_START)) {
                ++stops_;
                Finish(0);
            } else if ((b & CNT_START) && phase_ == Phase::Idle) {
                Start();
            }
            break;
        case HOST_STATUS:
            // Write 1 to clear: writing 0x03 clears DONE and DEV_ERR and leaves BUS_ERR.
            status_ &= static_cast<uint8_t>(~(b & (DONE | DEV_ERR | BUS_ERR)));
            break;
        case SLAVE_ADDRESS:
            address_ = b;
            break;
        case COMMAND:
            command_ = b;
            break;
        case DATA0:
            data0_ = b;
            break;
        case DATA1:
            data1_ = b;
            break;
        default:
            break;
        }
    }
}

// A Hung transaction has no ready time and never finishes here.
void SchSmbusController::Advance() {
    if (phase_ == Phase::Running && Now() >= readyAt_)
        Finish(finishBits_);
}

void SchSmbusController::Start() {
    const uint64_t now = Now();
    // Bit 0 of the address selects a read; the bus finds the device with that bit masked off.
    const bool read = address_ & 1;
    SmbusDevice* device = bus_.At(address_);
    // The log entry starts as Kind::Other with no data and equal start and end times; each command
    // case fills in its kind and data.
    current_ = SmbusTransaction{SmbusTransaction::Kind::Other, address_, command_, {}, 0, now, now};

    // The hang flag is consumed and no device is accessed.
    if (hangNext_) {
        hangNext_ = false;
        phase_ = Phase::Hung;
        return;
    }

    // Bus time of the bytes on the wire; a device that does not answer is
    // given up after its address byte.
    auto finishAfter = [&](unsigned wireBytes, bool ok) {
        // A byte data write moves 3 bytes: (3 * 9 + 3) * 10 = 300 us. A device that does not
        // answer costs 1 byte, 120 us, and ends with DEV_ERR.
        phase_ = Phase::Running;
        readyAt_ = now + SmbusTransactionMicroseconds(ok ? wireBytes : 1);
        finishBits_ = ok ? DONE : DEV_ERR;
    };

    switch (control_ & 0x07) {
    case CMD_BYTE_DATA: {
        current_.kind = SmbusTransaction::Kind::ByteData;
        bool ok = device != nullptr;
        if (ok && read) {
            uint8_t v = 0;
            ok = device->ReadByte(command_, v);
            if (ok)
                data0_ = v;
        } else if (ok) {
            ok = device->WriteByte(command_, data0_);
        }
        current_.data = {data0_};
        // A read moves 4 bytes on the wire and a write 3.
        finishAfter(read ? 4 : 3, ok);
        break;
    }
    case CMD_WORD_DATA: {
        current_.kind = SmbusTransaction::Kind::WordData;
        std::array<uint8_t, 2> w{data0_, data1_};
        // Word data goes through the device's I2C transfers with a 2-byte span; a write sends data
        // 0 then data 1.
        const bool ok = device && (read ? device->I2cRead(command_, w) : device->I2cWrite(command_, w));
        if (ok && read) {
            data0_ = w[0];
            data1_ = w[1];
        }
        current_.data = {w[0], w[1]};
        finishAfter(read ? 5 : 4, ok);
        break;
    }
    case CMD_BLOCK: {
        current_.kind = SmbusTransaction::Kind::Block;
        if (read) {
            std::vector<uint8_t> data;
            const bool ok = device && device->BlockRead(command_, data);
            if (ok) {
                // The count in data 0 is capped at 255 and only the first 32 bytes reach block_,
                // but the log keeps every byte returned. For 10 bytes the time is 14 wire bytes:
                // 1290 us.
                data0_ = static_cast<uint8_t>(std::min<size_t>(data.size(), 255));
                std::copy_n(data.begin(), std::min(data.size(), block_.size()), block_.begin());
                current_.data = data;
            }
            finishAfter(4u + data0_, ok);
        } else {
            // The count comes from data 0, capped at 32: a count of 40 writes 32 bytes over 35
            // wire bytes.
            const size_t n = std::min<size_t>(data0_, block_.size());
            std::vector<uint8_t> data(block_.begin(), block_.begin() + static_cast<long>(n));
            current_.data = data;
            const bool ok = device && device->BlockWrite(command_, data);
            finishAfter(static_cast<unsigned>(3 + n), ok);
        }
        break;
    }
    default:
        // Any other command code ends with BUS_ERR after one byte's time, 120 us.
        phase_ = Phase::Running;
        readyAt_ = now + SmbusTransactionMicroseconds(1);
        finishBits_ = BUS_ERR;
        break;
    }

    // Only a Running transaction takes the injected failure, so a failure set alongside a hang
    // waits for the next transaction.
    if (failNext_ && phase_ == Phase::Running) {
        finishBits_ = failNext_;
        failNext_ = 0;
    }
}

// Reached from Advance with the prepared bits, or from a stop with 0. Only the three status bits
// reach status_, while finalStatus logs `bits` unmasked.
void SchSmbusController::Finish(uint8_t bits) {
    phase_ = Phase::Idle;
    status_ |= static_cast<uint8_t>(bits & (DONE | DEV_ERR | BUS_ERR));
    current_.finalStatus = bits;
    // The end time is that of the port access that noticed the end, which can be later than
    // readyAt_.
    current_.endUs = Now();
    log_.Append(current_);
}

} // namespace sim
