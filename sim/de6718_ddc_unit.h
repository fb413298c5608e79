// The DE6718's display data channel engine, its HDMI hot-plug query and the
// VGA DAC's load sense.
//
// Page 0 register 0x50 selects the EDID block: n (0-127) for the HDMI/DVI
// connector, 0x80 + n for the VGA connector; block n is the 16 bytes at word
// offset 16n of the monitor's EEPROM (the engine has one 8-bit offset, so
// blocks 16 and up wrap around to the start).
//
// Page 0 register 0x4F is command and status:
//   - writing 0x41 starts the read of the selected block: bit 6 (busy) is set
//     at once; after the connector's latency the 16 bytes are in the read
//     window and the register reads the connector's done value (0x01). A
//     monitor that does not answer, or no monitor, ends with 0x02 and leaves
//     the window alone.
//   - writing 0x46 starts the hot-plug query: busy until done, then 0x06
//     (the bits under 0x46 read 0x06) and page 1 register 0x26 holds the
//     hot-plug state (the monitor's, e.g. 0x81, or 0x00 when none).
// The read window: page 1 registers 0x26, 0x27, 0x42-0x47, 0x6A, 0x51-0x53,
// 0x57-0x5A hold bytes 0-15 of the last block read, in that order.
//
// Load sense: a rising edge of page 0 register 0x74 bit 1 latches the VGA
// load into page 1 register 0x7C (the monitor's value, 0x54 or 0x50, or 0x00
// when none); the value stays until the next pulse.
#pragma once

#include "recent_record.h"
#include "de6718.h"
#include "monitor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

class De6718DdcUnit final : public ChipUnit {
public:
    static constexpr uint8_t kStatusRegister = 0x4F;
    static constexpr uint8_t kBlockRegister = 0x50;
    static constexpr uint8_t kLoadSenseControl = 0x74;
    static constexpr uint8_t kLoadSenseResult = 0x7C;
    static constexpr uint8_t kHotPlugRegister = 0x26;
    static constexpr uint8_t kReadBlockCommand = 0x41;
    static constexpr uint8_t kHotPlugCommand = 0x46;
    static constexpr uint8_t kBusy = 0x40;
    static constexpr uint8_t kNoAnswer = 0x02;
    static constexpr uint8_t kVgaBlockFlag = 0x80;
    static constexpr std::array<uint8_t, 16> kWindow = {0x26, 0x27, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                                        0x6A, 0x51, 0x52, 0x53, 0x57, 0x58, 0x59, 0x5A};

    explicit De6718DdcUnit(VirtualClock& clock);

    // ChipUnit
    bool Read(De6718& chip, uint8_t page, uint8_t reg, uint8_t& value) override;
    bool Write(De6718& chip, uint8_t page, uint8_t reg, uint8_t value) override;

    // Monitors.
    void Attach(Connector c, Monitor monitor);
    // Told of every monitor attached, after the attach (the machine wakes
    // from sleep on it when the chip is armed for wake).
    void SetAttachObserver(std::function<void(Connector)> observer);
    void Detach(Connector c);
    const Monitor* MonitorOn(Connector c) const;

    // Timing on the virtual clock.
    void SetBlockLatencyMicroseconds(Connector c, uint64_t us);
    void SetHotPlugLatencyMicroseconds(uint64_t us);
    // Value register 0x4F reads after a block has been read (default 0x01).
    void SetDoneValue(Connector c, uint8_t value);
    // Value register 0x4F reads after a hot-plug query (default 0x06).
    void SetHotPlugDoneValue(uint8_t value);

    // Faults. A count of -1 lasts until cleared.
    // Register 0x4F reads with bit 6 set on the next `reads` reads.
    void StickBusy(int reads = -1);
    // Register 0x4F reads `value` whatever the engine does.
    void ForceStatus(std::optional<uint8_t> value);
    // The next `count` reads of `block` on `c` never become ready: they end
    // with `status` (default 0x00) and leave the window alone.
    void NeverReady(Connector c, uint8_t block, int count = -1, uint8_t status = 0x00);
    // The EEPROM byte at `offset` reads XOR `mask` on the next `count` block
    // reads that fetch it.
    void CorruptByte(Connector c, uint32_t offset, uint8_t mask, int count = -1);
    // The next `count` hot-plug queries stay busy until another command.
    void HotPlugNeverCompletes(int count = -1);
    // Page 1 register 0x26 after a hot-plug query reads `value`.
    void ForceHotPlugState(std::optional<uint8_t> value);
    // Page 1 register 0x7C after a pulse reads `value`.
    void ForceLoadSense(std::optional<uint8_t> value);
    void ClearFaults();

    // What the engine was asked to do.
    struct BlockRequest {
        Connector connector;
        uint8_t block;
        uint64_t time_us;
    };
    std::vector<BlockRequest> BlockRequests() const;
    int HotPlugQueries() const;
    int LoadSensePulses() const;
    void ClearRecords();

private:
    enum class Op { None, Block, HotPlug };
    struct PerConnector {
        std::optional<Monitor> monitor;
        uint64_t latencyUs = 2000;
        uint8_t doneValue = 0x01;
    };
    struct NeverReadyFault {
        Connector c;
        uint8_t block;
        int count;
        uint8_t status;
    };
    struct CorruptFault {
        Connector c;
        uint32_t offset;
        uint8_t mask;
        int count;
    };

    PerConnector& Port(Connector c) { return ports_[static_cast<size_t>(c)]; }
    const PerConnector& Port(Connector c) const { return ports_[static_cast<size_t>(c)]; }
    void Settle(De6718& chip);
    void Complete(De6718& chip);
    void StartBlock(De6718& chip);
    void StartHotPlug();
    uint8_t LoadSense() const;

    VirtualClock& clock_;
    mutable std::recursive_mutex mutex_;
    std::function<void(Connector)> attachObserver_;
    std::array<PerConnector, 2> ports_;
    uint64_t hotPlugLatencyUs_ = 1000;
    uint8_t hotPlugDoneValue_ = 0x06;

    uint8_t status_ = 0x00;
    Op pending_ = Op::None;
    bool pendingNeverEnds_ = false;
    uint64_t doneAt_ = 0;
    Connector pendingConnector_ = Connector::Hdmi;
    uint8_t pendingBlock_ = 0;

    int stuckBusyReads_ = 0;
    std::optional<uint8_t> forcedStatus_;
    std::vector<NeverReadyFault> neverReady_;
    std::vector<CorruptFault> corrupt_;
    int hotPlugNeverCompletes_ = 0;
    std::optional<uint8_t> forcedHotPlug_;
    std::optional<uint8_t> forcedLoadSense_;

    RecentRecord<BlockRequest> requests_{1u << 12};
    int hotPlugQueries_ = 0;
    int loadSensePulses_ = 0;
};

} // namespace sim
