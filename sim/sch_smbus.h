// The chipset's SCH-type SMBus host controller. It has no SMBus function of
// its own on PCI: bus 0 device 31 function 0 (vendor 0x8086, device 0x8119)
// carries the controller's I/O base in its configuration dword 0x40 (bit 0
// set when the base decodes). Each transaction is clocked onto the
// simulated SMBus in virtual time at 100 kHz.
//
// Host registers (byte offsets from the I/O base):
//   0x00 host control  2-0 command (2 byte data, 3 word data, 5 block),
//                      4 START (reads 0); a write without START while a
//                      transaction runs stops it
//   0x01 host status   0 DONE, 1 DEV_ERR (no acknowledge), 2 BUS_ERR
//                      (collision, unknown command), 3 BUSY (read only);
//                      the other bits stay until software writes 1 to them
//   0x04 slave address (bit 0 = read), 0x05 command, 0x06 data 0 (the byte
//                      count of a block), 0x07 data 1
//   0x20-0x3F          block data
#pragma once

#include "recent_record.h"
#include "pci_bus.h"
#include "smbus_device.h"
#include "smbus_transaction.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

class SchSmbusController final : public PciConfigSpace, public PortDevice {
public:
    static constexpr uint16_t kVendor = 0x8086;
    static constexpr uint16_t kDevice = 0x8119;
    static constexpr uint32_t kClass = 0x060100; // the LPC bridge's class
    static constexpr unsigned kPciDevice = 31, kPciFunction = 0;
    static constexpr uint8_t kBarOffset = 0x40;
    static constexpr uint32_t kPortCount = 0x40;

    enum : uint8_t {
        HOST_CONTROL = 0x00,
        HOST_STATUS = 0x01,
        SLAVE_ADDRESS = 0x04,
        COMMAND = 0x05,
        DATA0 = 0x06,
        DATA1 = 0x07,
        BLOCK_DATA = 0x20
    };
    enum : uint8_t { CMD_BYTE_DATA = 2, CMD_WORD_DATA = 3, CMD_BLOCK = 5, CNT_START = 0x10 };
    enum : uint8_t { DONE = 0x01, DEV_ERR = 0x02, BUS_ERR = 0x04, BUSY = 0x08 };

    SchSmbusController(PortSpace& ports, SmbusBus& bus, VirtualClock& clock, uint32_t ioBase);
    ~SchSmbusController() override;

    // Moves the I/O base as firmware would (0: bit 0 of the base register clear).
    void SetIoBase(uint32_t base);
    uint32_t IoBase() const;

    // PortDevice
    uint32_t PortRead(uint32_t offset, unsigned width) override;
    void PortWrite(uint32_t offset, unsigned width, uint32_t value) override;

    // Register contents without side effects, for tests.
    uint8_t PeekRegister(uint8_t reg) const;
    // Sets status bits as a transaction that software never acknowledged would.
    void SetStatusBits(uint8_t bits);

    // Faults.
    // The next transaction stays BUSY until software stops it.
    void HangNextTransaction();
    // The next transaction ends with these status bits instead of DONE.
    void FailNextTransaction(uint8_t statusBits);

    std::vector<SmbusTransaction> Transactions() const;
    void ClearTransactions();
    // Transactions that software stopped while they ran.
    size_t StopCount() const;

private:
    enum class Phase { Idle, Running, Hung };

    void ConfigChanged(uint8_t offset) override;
    void Advance();
    void Start();
    void Finish(uint8_t bits);
    uint64_t Now() const { return clock_.NowMicroseconds(); }

    PortSpace& ports_;
    SmbusBus& bus_;
    VirtualClock& clock_;

    uint8_t control_ = 0, status_ = 0, address_ = 0, command_ = 0, data0_ = 0, data1_ = 0;
    std::array<uint8_t, 32> block_{};

    Phase phase_ = Phase::Idle;
    uint64_t readyAt_ = 0;
    uint8_t finishBits_ = 0;
    SmbusTransaction current_{};

    bool hangNext_ = false;
    uint8_t failNext_ = 0;
    RecentRecord<SmbusTransaction> log_{1u << 16};
    size_t stops_ = 0;
};

} // namespace sim
