/*
 * Emulates the SMBus host controller: PCI config space with a 32-byte I/O base, the host registers
 * behind it, and transactions to devices on an SmbusBus, timed against a virtual clock. Writing
 * START to HST_CNT calls Start. Start either calls the device at once and sets a deadline, or, for
 * byte-by-byte block transfers, moves through ByteOnWire and AwaitAck phases. Each port byte
 * access first runs Advance, so deadlines take effect only when software touches a register.
 * Finish sets status bits and logs the transaction. Test hooks can hold the semaphore, hang the
 * next transaction, or fail it.
 */
#include "ich_smbus.h"

#include <algorithm>

namespace sim {
namespace {

// One byte on the wire costs 9 bit times: 8 data bits plus the acknowledge.
constexpr uint64_t kByteUs = 9 * kSmbusBitMicroseconds;

// Bus time of the bytes ahead of the data of a byte-by-byte transfer.
constexpr uint64_t HeaderMicroseconds(unsigned bytes) {
    // For example, HeaderMicroseconds(4) is (36 + 2) = 38 bit times.
    return (bytes * 9ull + 2ull) * kSmbusBitMicroseconds;
}

} // namespace

IchSmbusController::IchSmbusController(PortSpace& ports, SmbusBus& bus, VirtualClock& clock, uint32_t ioBase)
    : PciConfigSpace(kVendor, kDevice, kClass), ports_(ports), bus_(bus), clock_(clock) {
    // Config writes reach only bits 15..5 of the base register and bits 4..0 of the host
    // configuration.
    SetWritable(kBarOffset, 0x0000FFE0);
    SetWritable(kHostConfigOffset, 0x1F);
    SetDword(kHostConfigOffset, 0x01); // HST_EN
    SetIoBase(ioBase);
}

IchSmbusController::~IchSmbusController() {
    ports_.Unmap(this);
}

void IchSmbusController::SetIoBase(uint32_t base) {
    // The base is aligned down to 32 bytes with bit 0 set.
    SetDword(kBarOffset, base ? (base & ~0x1Fu) | 1u : 0u);
}

uint32_t IchSmbusController::IoBase() const {
    const uint32_t bar = Dword(kBarOffset);
    return bar & 1 ? bar & ~0x1Fu : 0;
}

void IchSmbusController::ConfigChanged(uint8_t offset) {
    if (offset != kBarOffset)
        return;
    const uint32_t bar = Dword(kBarOffset);
    if ((bar & 1) && (bar & ~0x1Fu))
        ports_.Map(bar & ~0x1Fu, 32, this);
    else
        ports_.Unmap(this);
}

uint8_t IchSmbusController::PeekRegister(uint8_t reg) const {
    std::lock_guard lock(mutex_);
    switch (reg) {
    case HST_STS:
        // HOST_BUSY is never stored in sts_. It is reported whenever a transaction is in progress,
        // and PeekRegister has none of StatusRead's semaphore side effects.
        return static_cast<uint8_t>(sts_ | (phase_ == Phase::Idle ? 0 : HOST_BUSY));
    case HST_CNT:
        return cnt_;
    case HST_CMD:
        return cmd_;
    case XMIT_SLVA:
        return slva_;
    case HST_D0:
        return d0_;
    case HST_D1:
        return d1_;
    case HOST_BLOCK_DB:
        return db_;
    case AUX_CTL:
        return aux_;
    default:
        return 0;
    }
}

// INUSE stays set for the next `reads` status reads, and the last of those reads releases it.
void IchSmbusController::HoldSemaphore(int reads) {
    std::lock_guard lock(mutex_);
    sts_ |= INUSE;
    semaphoreHeldReads_ = reads;
}

void IchSmbusController::HangNextTransaction(bool lostInterrupt) {
    std::lock_guard lock(mutex_);
    hangNext_ = true;
    lostInterrupt_ = lostInterrupt;
}

void IchSmbusController::FailNextTransaction(uint8_t errorBits) {
    std::lock_guard lock(mutex_);
    failNext_ = errorBits;
}

std::vector<SmbusTransaction> IchSmbusController::Transactions() const {
    std::lock_guard lock(mutex_);
    return log_.Snapshot();
}

void IchSmbusController::ClearTransactions() {
    std::lock_guard lock(mutex_);
    log_.Clear();
}

size_t IchSmbusController::KillCount() const {
    std::lock_guard lock(mutex_);
    return kills_;
}

uint32_t IchSmbusController::PortRead(uint32_t offset, unsigned width) {
    std::lock_guard lock(mutex_);
    uint32_t value = 0;
    // A wide access is handled as single-byte accesses in ascending offset order, with time
    // advanced before each byte.
    for (unsigned i = 0; i < width; ++i) {
        Advance();
        uint8_t b = 0;
        switch (offset + i) {
        case HST_STS:
            b = StatusRead();
            break;
        case HST_CNT:
            // START never reads back. Reading HST_CNT resets the block buffer index, so the
            // following HOST_BLOCK_DB reads start at buffer_[0].
            b = static_cast<uint8_t>(cnt_ & ~CNT_START);
            index_ = 0;
            break;
        case HST_CMD:
            b = cmd_;
            break;
        case XMIT_SLVA:
            b = slva_;
            break;
        case HST_D0:
            b = d0_;
            break;
        case HST_D1:
            b = d1_;
            break;
        case HOST_BLOCK_DB:
            // With AUX_E32B set, each access steps through the buffer, wrapping modulo its size;
            // otherwise it uses the single db_ register.
            b = (aux_ & AUX_E32B) ? buffer_[index_++ % buffer_.size()] : db_;
            break;
        case AUX_CTL:
            b = aux_;
            break;
        default:
            break;
        }
        value |= static_cast<uint32_t>(b) << (8 * i);
    }
    return value;
}

void IchSmbusController::PortWrite(uint32_t offset, unsigned width, uint32_t value) {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < width; ++i) {
        Advance();
        const auto b = static_cast<uint8_t>(value >> (8 * i));
        switch (offset + i) {
        case HST_STS:
            StatusWrite(b);
            break;
        case HST_CNT: {
            // Busy is sampled before the write, so START during a transaction is ignored. KILL in
            // the same byte wins over START.
            const bool busy = phase_ != Phase::Idle;
            cnt_ = static_cast<uint8_t>(b & ~CNT_START);
            if (b & CNT_KILL)
                Kill();
            else if ((b & CNT_START) && !busy)
                Start();
            break;
        }
        case HST_CMD:
            cmd_ = b;
            break;
        case XMIT_SLVA:
            slva_ = b;
            break;
        case HST_D0:
            d0_ = b;
            break;
        case HST_D1:
            d1_ = b;
            break;
        case HOST_BLOCK_DB:
            if (aux_ & AUX_E32B)
                buffer_[index_++ % buffer_.size()] = b;
            else
                db_ = b;
            break;
        case AUX_CTL:
            // Only bits 1..0 of AUX_CTL are kept.
            aux_ = b & 0x03;
            break;
        default:
            break;
        }
    }
}

uint8_t IchSmbusController::StatusRead() {
    const auto value = static_cast<uint8_t>(sts_ | (phase_ == Phase::Idle ? 0 : HOST_BUSY));
    // The value is captured before the semaphore changes. For example, after HoldSemaphore(2),
    // reads 1 and 2 report INUSE and read 2 clears it. Read 3 then reports it clear and sets it,
    // so that reader owns the semaphore until it writes INUSE.
    if (semaphoreHeldReads_ > 0 && --semaphoreHeldReads_ == 0)
        sts_ &= static_cast<uint8_t>(~INUSE); // the other agent lets go
    else if (semaphoreHeldReads_ == 0)
        sts_ |= INUSE; // the read takes the semaphore
    return value;
}

void IchSmbusController::StatusWrite(uint8_t value) {
    // The acknowledgment is judged before the clear below removes BYTE_DONE. It counts only if a
    // byte was pending and the controller is waiting for an ack.
    const bool ackByte = (value & BYTE_DONE) && (sts_ & BYTE_DONE) && phase_ == Phase::AwaitAck;
    // Status bits are write-1-to-clear. Bits not written as 1 stay as they are.
    sts_ &= static_cast<uint8_t>(~(value & (INTR | DEV_ERR | BUS_ERR | FAILED | SMBALERT | BYTE_DONE)));
    if (value & INUSE) {
        sts_ &= static_cast<uint8_t>(~INUSE);
        semaphoreHeldReads_ = 0;
    }
    if (ackByte)
        OnByteAcknowledged();
}

void IchSmbusController::Advance() {
    // The loop handles every deadline that has passed since the last access, such as several bytes
    // and then the finish.
    for (;;) {
        if (phase_ == Phase::Running && Now() >= readyAt_) {
            Finish(finishBits_);
        } else if (phase_ == Phase::ByteOnWire && Now() >= readyAt_) {
            if (byteRead_) {
                // Bytes beyond what the device returned read as 0xFF.
                db_ = moved_ < bytes_.size() ? bytes_[moved_] : 0xFF;
                ++moved_;
                current_.data.push_back(db_);
                sts_ |= BYTE_DONE;
                // The read stops without an acknowledge when all total_ bytes have moved or
                // software set LAST_BYTE.
                if (moved_ >= total_ || (cnt_ & CNT_LAST_BYTE))
                    Finish(INTR); // not acknowledged, STOP
                else
                    phase_ = Phase::AwaitAck;
            } else {
                ++moved_;
                sts_ |= BYTE_DONE;
                phase_ = Phase::AwaitAck;
            }
        } else {
            return;
        }
    }
}

void IchSmbusController::OnByteAcknowledged() {
    // On a read, the ack starts the next byte. On a write, the ack starts the next byte from the
    // db_ that software loaded before acknowledging.
    if (byteRead_ || moved_ < total_) {
        if (!byteRead_)
            bytes_.push_back(db_);
        phase_ = Phase::ByteOnWire;
        readyAt_ = Now() + kByteUs;
        return;
    }
    // Every byte of a write is on the wire: STOP.
    SmbusDevice* device = bus_.At(slva_);
    const bool i2c = I2cEnabled();
    current_.data = bytes_;
    const bool ok = device && (i2c ? device->I2cWrite(cmd_, bytes_) : device->BlockWrite(cmd_, bytes_));
    phase_ = Phase::Running;
    readyAt_ = Now() + kSmbusBitMicroseconds;
    finishBits_ = ok ? INTR : DEV_ERR;
}

void IchSmbusController::StartByteRead(uint64_t headerUs) {
    byteRead_ = true;
    moved_ = 0;
    phase_ = Phase::ByteOnWire;
    readyAt_ = Now() + headerUs + kByteUs;
}

void IchSmbusController::Start() {
    const uint64_t now = Now();
    // The command comes from HST_CNT bits 4..2. Bit 0 of the slave address selects a read.
    const unsigned command = (cnt_ >> 2) & 7;
    const bool read = slva_ & 1;
    SmbusDevice* device = bus_.At(slva_);
    current_ = SmbusTransaction{SmbusTransaction::Kind::Other, slva_, cmd_, {}, 0, now, now};
    byteRead_ = false;
    bytes_.clear();
    total_ = moved_ = 0;

    auto finishAfter = [&](unsigned wireBytes, bool ok) {
        phase_ = Phase::Running;
        // A failed transaction is timed as if only one byte went on the wire.
        readyAt_ = now + SmbusTransactionMicroseconds(ok ? wireBytes : 1);
        finishBits_ = ok ? INTR : DEV_ERR;
    };

    if (hangNext_) {
        hangNext_ = false;
        // A lost interrupt ends after four bytes' time with no status bits. Otherwise the
        // transaction is Hung and never ends on its own; only KILL ends it.
        if (lostInterrupt_) {
            phase_ = Phase::Running;
            readyAt_ = now + SmbusTransactionMicroseconds(4);
            finishBits_ = 0;
        } else {
            phase_ = Phase::Hung;
        }
        return;
    }

    switch (command) {
    case 2: { // byte data
        current_.kind = SmbusTransaction::Kind::ByteData;
        bool ok = device != nullptr;
        if (ok && read) {
            uint8_t v = 0;
            ok = device->ReadByte(cmd_, v);
            if (ok)
                d0_ = v;
        } else if (ok) {
            ok = device->WriteByte(cmd_, d0_);
        }
        current_.data = {d0_};
        // Byte data takes four bytes on the wire when reading and three when writing.
        finishAfter(read ? 4 : 3, ok);
        break;
    }
    case 3: { // word data
        current_.kind = SmbusTransaction::Kind::WordData;
        std::array<uint8_t, 2> w{d0_, d1_};
        bool ok = device && (read ? device->I2cRead(cmd_, w) : device->I2cWrite(cmd_, w));
        if (ok && read) {
            d0_ = w[0];
            d1_ = w[1];
        }
        current_.data = {w[0], w[1]};
        finishAfter(read ? 5 : 4, ok);
        break;
    }
    case 5: { // block; with I2C_EN a write sends no count byte
        const bool i2c = I2cEnabled();
        current_.kind = i2c && !read ? SmbusTransaction::Kind::I2cWrite : SmbusTransaction::Kind::Block;
        if (aux_ & AUX_E32B) {
            if (read) {
                std::vector<uint8_t> data;
                const bool ok = device && device->BlockRead(cmd_, data);
                if (ok) {
                    d0_ = static_cast<uint8_t>(std::min<size_t>(data.size(), 255));
                    std::copy_n(data.begin(), std::min(data.size(), buffer_.size()), buffer_.begin());
                    current_.data = data;
                }
                // The read is timed by the count byte, capped at 255. The buffer receives at most
                // its own size from the device data.
                finishAfter(4u + d0_, ok);
            } else {
                const size_t n = std::min<size_t>(d0_, buffer_.size());
                std::vector<uint8_t> data(buffer_.begin(), buffer_.begin() + static_cast<long>(n));
                current_.data = data;
                const bool ok =
                    device && (i2c ? device->I2cWrite(cmd_, data) : device->BlockWrite(cmd_, data));
                // With I2C_EN the write sends no count byte, which saves one byte of wire time.
                finishAfter(static_cast<unsigned>((i2c ? 2 : 3) + n), ok);
            }
        } else if (read) {
            std::vector<uint8_t> data;
            if (!device || !device->BlockRead(cmd_, data)) {
                finishAfter(1, false);
                break;
            }
            d0_ = static_cast<uint8_t>(std::min<size_t>(data.size(), 255));
            bytes_ = data;
            // The byte-by-byte read moves d0_ bytes, and software reads each one from
            // HOST_BLOCK_DB after BYTE_DONE.
            total_ = d0_;
            StartByteRead(HeaderMicroseconds(4));
        } else {
            if (!device) {
                finishAfter(1, false);
                break;
            }
            total_ = d0_;
            if (total_ == 0) {
                finishAfter(i2c ? 2 : 3, true);
                break;
            }
            // The first data byte is the one software left in db_. Each later byte is taken from
            // db_ at its acknowledgment.
            bytes_.push_back(db_);
            phase_ = Phase::ByteOnWire;
            readyAt_ = now + HeaderMicroseconds(i2c ? 2 : 3) + kByteUs;
        }
        break;
    }
    case 6: { // I2C read: address and register, repeated start, data bytes
        current_.kind = SmbusTransaction::Kind::I2cRead;
        current_.command = d1_;
        current_.address = static_cast<uint8_t>(slva_ | 1);
        // A count of 0 in d0_ reads one byte. HST_D1 carries the device register, and the log
        // records a read address.
        total_ = d0_ ? d0_ : 1;
        bytes_.assign(total_, 0);
        if (!device || !device->I2cRead(d1_, bytes_)) {
            finishAfter(1, false);
            break;
        }
        StartByteRead(HeaderMicroseconds(4));
        break;
    }
    // Other command codes end with FAILED after one byte's time.
    default:
        phase_ = Phase::Running;
        readyAt_ = now + SmbusTransactionMicroseconds(1);
        finishBits_ = FAILED;
        break;
    }

    // The failure hook only replaces the result of transactions that enter Running from Start. For
    // byte-by-byte transfers it stays pending for a later transaction.
    if (failNext_ && phase_ == Phase::Running) {
        finishBits_ = failNext_;
        failNext_ = 0;
    }
}

void IchSmbusController::Finish(uint8_t bits) {
    // Finish clears busy and records the end time. A Kill while idle only counts and logs nothing.
    phase_ = Phase::Idle;
    sts_ |= bits;
    current_.finalStatus = bits;
    current_.endUs = Now();
    log_.Append(current_);
}

void IchSmbusController::Kill() {
    ++kills_;
    if (phase_ != Phase::Idle)
        Finish(FAILED);
}

} // namespace sim
