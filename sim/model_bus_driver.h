// A model of the control-bus driver's device-control interface, serving the
// six control codes straight on the simulated bus through the I/O manager.
// It answers as the real driver does, request by request, without the
// kernel underneath: the fast backend for the program's tests, with faults
// that are hard to bring about through the real stack.
#pragma once

#include "recent_record.h"
#include "platform/kernel/io_manager.h"
#include "machine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct ModelPanelTiming {
    uint32_t pixelClockKHz = 76000;
    uint16_t hTotal = 1560, hActive = 1366, hOffset = 48, hSyncWidth = 32;
    uint16_t vTotal = 806, vActive = 768, vOffset = 3, vSyncWidth = 5;
    bool hSyncHigh = false, vSyncHigh = false;
    uint32_t pllControl = 0x81100000; // low byte replaced by the polarity bits
    uint32_t pllDivisor = 0x0010005D; // with pllControl: M 95, N 4, P1 6, P2 5 at 96 MHz = 76 MHz
    uint32_t powerOnDelays = 0x07D00001;
    uint32_t powerOffDelays = 0x01F40001;
    uint32_t powerCycle = 0x00000006;
};

class ModelBusDriver final : public standin::DeviceTarget {
public:
    explicit ModelBusDriver(Machine& machine);

    // Enables or disables the device interface ("present" in enumeration).
    void SetInterfaceEnabled(bool enabled);
    const std::wstring& InterfacePath() const { return path_; }

    // Configuration, as the driver parameters and the machine give it.
    uint8_t chipAddress = 0xEC;
    bool allowWideWrite = false;
    bool ichController = true; // I2C block transfers exist only on the ICH type
    ModelPanelTiming panel;
    bool failPanelTiming = false;
    uint32_t backlightRegister = 0x12C00960; // period high, duty low

    // Every request as it arrived and how it completed (kept while
    // `recordRequests` is set; the count is kept always).
    bool recordRequests = true;
    struct Request {
        uint32_t code;
        std::vector<uint8_t> input;
        uint32_t outLength;
        standin::NtStatus status;
        uintptr_t information;
    };
    std::vector<Request> Requests() const;
    size_t RequestCount() const;
    void ClearRequests();

    // standin::DeviceTarget
    standin::NtStatus DeviceControl(standin::FileObjectId file, uint32_t code, uint8_t* buffer,
                                    uint32_t inLength, uint32_t outLength, uintptr_t& information) override;
    standin::NtStatus Create(standin::FileObjectId) override;
    void Cleanup(standin::FileObjectId) override;
    void Close(standin::FileObjectId) override;
    int OpenFiles() const { return openFiles_; }

    // When set, requests are not served here but recorded and passed on to
    // this device (the real driver's stack on the stand-in kernel).
    std::shared_ptr<standin::DeviceTarget> forwardTo;

private:
    standin::NtStatus Serve(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                            uintptr_t& information);
    bool Transfer(uint32_t code, uint8_t* record, uint8_t address, uint8_t op);
    void FillPanelTiming(uint8_t* record);
    standin::NtStatus Backlight(uint8_t* record);

    Machine& machine_;
    std::wstring path_;
    mutable std::mutex mutex_;
    RecentRecord<Request> requests_{1u << 16};
    std::atomic<size_t> requestCount_{0};
    uint32_t savedBacklight_ = 0;
    std::atomic<int> openFiles_{0};

    friend std::shared_ptr<ModelBusDriver> InstallModelBusDriver(Machine&, const std::wstring&);
    friend std::shared_ptr<ModelBusDriver> InterposeModelBusDriver(Machine&, const std::wstring&);
};

// Builds a machine's model bus driver, registers its device interface for
// the device instance with the I/O manager and enables it.
std::shared_ptr<ModelBusDriver>
InstallModelBusDriver(Machine& machine, const std::wstring& deviceInstance = L"ROOT\\SYSTEM\\0000");

// Puts a recording model in front of the device whose interface is already
// registered (and enabled) for the device instance: requests reach that
// device through the model, which keeps its request record and open-file
// count. Null when no such interface is present.
std::shared_ptr<ModelBusDriver>
InterposeModelBusDriver(Machine& machine, const std::wstring& deviceInstance = L"ROOT\\SYSTEM\\0000");

} // namespace sim
