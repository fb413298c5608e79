// The chipset's ICH-type SMBus host controller: its PCI function (class
// 0x0C0500, I/O base at 0x20, host configuration at 0x40 with I2C_EN) and
// its host registers, clocking each transaction onto the simulated SMBus
// in virtual time at 100 kHz.
//
// Host registers (byte offsets from the I/O base):
//   0x00 HST_STS   0 HOST_BUSY, 1 INTR, 2 DEV_ERR, 3 BUS_ERR, 4 FAILED,
//                  5 SMBALERT_STS, 6 INUSE_STS (a read returns it and sets
//                  it; writing 1 clears it), 7 BYTE_DONE_STS; write 1 clears
//   0x02 HST_CNT   1 KILL, 4-2 command, 5 LAST_BYTE, 6 START (reads 0);
//                  a read resets the block buffer's index
//   0x03 HST_CMD, 0x04 XMIT_SLVA, 0x05 HST_D0, 0x06 HST_D1
//   0x07 HOST_BLOCK_DB  the 32-byte buffer with AUX_CTL E32B, else one byte
//   0x0D AUX_CTL   1 E32B
#pragma once

#include "recent_record.h"
#include "pci_bus.h"
#include "smbus_device.h"
#include "smbus_transaction.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

class IchSmbusController final : public PciConfigSpace, public PortDevice {
public:
    static constexpr uint16_t kVendor = 0x8086;
    static constexpr uint16_t kDevice = 0x3B30;
    static constexpr uint32_t kClass = 0x0C0500;
    static constexpr uint8_t kBarOffset = 0x20;
    static constexpr uint8_t kHostConfigOffset = 0x40;
    static constexpr uint32_t kI2cEnable = 0x04;

    enum : uint8_t {
        HST_STS = 0x00,
        HST_CNT = 0x02,
        HST_CMD = 0x03,
        XMIT_SLVA = 0x04,
        HST_D0 = 0x05,
        HST_D1 = 0x06,
        HOST_BLOCK_DB = 0x07,
        AUX_CTL = 0x0D
    };
    enum : uint8_t {
        HOST_BUSY = 0x01,
        INTR = 0x02,
        DEV_ERR = 0x04,
        BUS_ERR = 0x08,
        FAILED = 0x10,
        SMBALERT = 0x20,
        INUSE = 0x40,
        BYTE_DONE = 0x80
    };
    enum : uint8_t { CNT_KILL = 0x02, CNT_LAST_BYTE = 0x20, CNT_START = 0x40 };
    enum : uint8_t { AUX_E32B = 0x02 };

    IchSmbusController(PortSpace& ports, SmbusBus& bus, VirtualClock& clock, uint32_t ioBase);
    ~IchSmbusController() override;

    // Moves the I/O base as firmware would (0: no base, bit 0 of the base
    // register clear).
    void SetIoBase(uint32_t base);
    uint32_t IoBase() const;

    // PortDevice
    uint32_t PortRead(uint32_t offset, unsigned width) override;
    void PortWrite(uint32_t offset, unsigned width, uint32_t value) override;

    // Register contents without side effects, for tests.
    uint8_t PeekRegister(uint8_t reg) const;
    bool I2cEnabled() const { return (Dword(kHostConfigOffset) & kI2cEnable) != 0; }

    // Faults.
    // Another agent (firmware) holds INUSE_STS for the next `reads` status
    // reads; -1: until software clears the bit.
    void HoldSemaphore(int reads);
    // The next transaction never completes on its own (HOST_BUSY stays)
    // until KILL; with `lostInterrupt` it ends without setting INTR.
    void HangNextTransaction(bool lostInterrupt = false);
    // The next transaction ends with these error bits (BUS_ERR, FAILED).
    void FailNextTransaction(uint8_t errorBits);

    std::vector<SmbusTransaction> Transactions() const;
    void ClearTransactions();
    size_t KillCount() const;

private:
    enum class Phase { Idle, Running, ByteOnWire, AwaitAck, Hung };

    void ConfigChanged(uint8_t offset) override;
    void Advance();
    void Start();
    void Finish(uint8_t bits);
    void StartByteRead(uint64_t headerUs);
    void OnByteAcknowledged();
    void Kill();
    uint8_t StatusRead();
    void StatusWrite(uint8_t value);
    uint64_t Now() const { return clock_.NowMicroseconds(); }

    PortSpace& ports_;
    SmbusBus& bus_;
    VirtualClock& clock_;

    uint8_t sts_ = 0; // without HOST_BUSY, which `phase_` gives
    uint8_t cnt_ = 0, cmd_ = 0, slva_ = 0, d0_ = 0, d1_ = 0, db_ = 0, aux_ = 0;
    std::array<uint8_t, 32> buffer_{};
    unsigned index_ = 0;

    Phase phase_ = Phase::Idle;
    uint64_t readyAt_ = 0;
    uint8_t finishBits_ = 0;
    // Byte-by-byte transfers.
    bool byteRead_ = false;
    std::vector<uint8_t> bytes_; // read: what the device returned; write: what was sent
    size_t total_ = 0, moved_ = 0;
    SmbusTransaction current_{};

    int semaphoreHeldReads_ = 0; // other agent: 0 none, >0 reads left, -1 forever
    bool hangNext_ = false, lostInterrupt_ = false;
    uint8_t failNext_ = 0;
    RecentRecord<SmbusTransaction> log_{1u << 16};
    size_t kills_ = 0;
};

} // namespace sim
