/*
 * Answers device-control requests on the simulated machine. A table gives each supported control
 * code its exact record size. Serve checks the buffer lengths and the record's own Size field
 * against that size. It then fills panel timing or backlight records from the public configuration
 * fields, or hands bus records to Transfer. Transfer charges virtual bus time and calls the device
 * found at the address on the simulated SMBus. DeviceControl copies the input, serves or forwards
 * the request, then counts and records it.
 */
#include <windows.h>
#include <winioctl.h>
#include <ntstatus.h>

#include "vizizov_ioctl.h"

#include "model_bus_driver.h"

#include <cstring>

namespace sim {
namespace {

// recordSize is the minimum for both the input and the output length, and the exact value the
// record's Size field must carry.
struct CodeInfo {
    uint32_t code;
    uint32_t recordSize;
    bool busRecord;
};

constexpr CodeInfo kCodes[] = {
    {IOCTL_VIZIZOV_BYTE, static_cast<uint32_t>(sizeof(BusByteRequest)), true},
    {IOCTL_VIZIZOV_BLOCK, sizeof(BusBlockRequest), true},
    {IOCTL_VIZIZOV_WORD, sizeof(BusWordRequest), true},
    {IOCTL_VIZIZOV_I2C_BLOCK, sizeof(I2cBlockRequest), true},
    {IOCTL_VIZIZOV_PANEL_TIMING, sizeof(PanelTimingInfo), false},
    {IOCTL_VIZIZOV_BACKLIGHT, sizeof(BacklightRequest), false},
};

// This is a linear search of the six codes. An unknown code gives null, which Serve turns into
// STATUS_NOT_SUPPORTED.
const CodeInfo* Find(uint32_t code) {
    for (const auto& c : kCodes)
        if (c.code == code)
            return &c;
    return nullptr;
}

// The record's Size field at its own width.
uint32_t RecordSize(uint32_t code, const uint8_t* record) {
    // memcpy avoids an unaligned load. Serve calls this only after checking that inLength covers
    // the record, so all reads stay inside the caller's bytes.
    if (code == IOCTL_VIZIZOV_PANEL_TIMING) {
        uint32_t size;
        std::memcpy(&size, record, 4);
        return size;
    }
    if (code == IOCTL_VIZIZOV_BACKLIGHT) {
        uint16_t size;
        std::memcpy(&size, record, 2);
        return size;
    }
    return record[0];
}

standin::InterfaceClassId VizizovClass() {
    standin::InterfaceClassId id{};
    // The interface GUID's bytes are copied into the id array, which fills its first sizeof(GUID)
    // bytes.
    std::memcpy(id.data(), &GUID_DEVINTERFACE_VIZIZOV, sizeof(GUID));
    return id;
}

} // namespace

ModelBusDriver::ModelBusDriver(Machine& machine) : machine_(machine) {}

std::shared_ptr<ModelBusDriver> InstallModelBusDriver(Machine& machine, const std::wstring& deviceInstance) {
    auto driver = std::make_shared<ModelBusDriver>(machine);
    auto& registry = standin::DeviceInterfaceRegistry::Instance();
    // path_ is private and is set here through the friend declaration. The interface is enabled
    // right away, so it enumerates as present.
    driver->path_ = registry.Register(VizizovClass(), deviceInstance, driver);
    registry.SetEnabled(driver->path_, true);
    return driver;
}

std::shared_ptr<ModelBusDriver> InterposeModelBusDriver(Machine& machine,
                                                        const std::wstring& deviceInstance) {
    auto& registry = standin::DeviceInterfaceRegistry::Instance();
    // Each present interface of the class gets a model that forwards to that interface's device.
    // The model is registered for deviceInstance. Only when the returned path equals the link does
    // the link belong to this instance, and that model is kept.
    for (const auto& link : registry.Present(VizizovClass())) {
        auto target = registry.Resolve(link);
        auto driver = std::make_shared<ModelBusDriver>(machine);
        driver->forwardTo = target;
        driver->path_ = registry.Register(VizizovClass(), deviceInstance, driver);
        if (driver->path_ == link)
            return driver;
        registry.Remove(driver->path_); // another instance's interface
    }
    return nullptr;
}

void ModelBusDriver::SetInterfaceEnabled(bool enabled) {
    standin::DeviceInterfaceRegistry::Instance().SetEnabled(path_, enabled);
}

standin::NtStatus ModelBusDriver::Create(standin::FileObjectId file) {
    // Without a forward target, every open succeeds. Only successful opens are counted.
    const standin::NtStatus status = forwardTo ? forwardTo->Create(file) : STATUS_SUCCESS;
    if (NT_SUCCESS(status))
        ++openFiles_;
    return status;
}

void ModelBusDriver::Cleanup(standin::FileObjectId file) {
    if (forwardTo)
        forwardTo->Cleanup(file);
}

void ModelBusDriver::Close(standin::FileObjectId file) {
    if (forwardTo)
        forwardTo->Close(file);
    // The count drops on every close, whether or not a target is set.
    --openFiles_;
}

std::vector<ModelBusDriver::Request> ModelBusDriver::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_.Snapshot();
}

size_t ModelBusDriver::RequestCount() const {
    // The count is read without the mutex because it is atomic. It counts requests even while
    // recordRequests is false.
    return requestCount_;
}

void ModelBusDriver::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.Clear();
    requestCount_ = 0;
}

standin::NtStatus ModelBusDriver::DeviceControl(standin::FileObjectId file, uint32_t code, uint8_t* buffer,
                                                uint32_t inLength, uint32_t outLength,
                                                uintptr_t& information) {
    // The input is copied before serving, because Serve writes the status and the read data back
    // into the same buffer. The record therefore keeps what the caller sent.
    Request request{code, std::vector<uint8_t>(buffer, buffer + inLength), outLength, 0, 0};
    const standin::NtStatus status =
        forwardTo ? forwardTo->DeviceControl(file, code, buffer, inLength, outLength, information)
                  : Serve(code, buffer, inLength, outLength, information);
    request.status = status;
    request.information = information;
    ++requestCount_;
    if (recordRequests) {
        std::lock_guard lock(mutex_);
        requests_.Append(std::move(request));
    }
    return status;
}

standin::NtStatus ModelBusDriver::Serve(uint32_t code, uint8_t* record, uint32_t inLength, uint32_t outLength,
                                        uintptr_t& information) {
    // Every early return leaves information at 0, so no bytes go back to the caller.
    information = 0;
    const CodeInfo* info = Find(code);
    if (!info)
        return STATUS_NOT_SUPPORTED;
    if (code == IOCTL_VIZIZOV_I2C_BLOCK && !ichController)
        return STATUS_NOT_IMPLEMENTED;
    // The output length is checked before the input length. For example, a byte request with
    // outLength 0 gets STATUS_BUFFER_OVERFLOW even when its input is complete.
    if (outLength < info->recordSize)
        return STATUS_BUFFER_OVERFLOW;
    // Fields are read only from bytes the caller supplied.
    if (inLength < info->recordSize)
        return STATUS_INVALID_DEVICE_REQUEST;
    // A Size field that is larger than the record is rejected just like a smaller one.
    if (RecordSize(code, record) != info->recordSize)
        return STATUS_INVALID_DEVICE_REQUEST;

    if (code == IOCTL_VIZIZOV_PANEL_TIMING) {
        if (failPanelTiming)
            return STATUS_UNSUCCESSFUL;
        FillPanelTiming(record);
        information = sizeof(PanelTimingInfo);
        return STATUS_SUCCESS;
    }
    if (code == IOCTL_VIZIZOV_BACKLIGHT) {
        const standin::NtStatus status = Backlight(record);
        if (NT_SUCCESS(status))
            information = sizeof(BacklightRequest);
        return status;
    }

    // Bus records: Size, Operation, Status, Address at offsets 0-3.
    uint8_t address = record[3] ? record[3] : chipAddress;
    // Bytes 0 to 3 are Size, Operation, Status and Address. An address byte of 0 has already
    // become chipAddress (0xEC by default).
    const uint8_t op = record[1];
    if (op != VIZIZOV_OP_READ && op != VIZIZOV_OP_WRITE)
        return STATUS_NOT_IMPLEMENTED;
    if (code == IOCTL_VIZIZOV_I2C_BLOCK) {
        // Count is clamped to the block maximum here, before Transfer, so the span built from Data
        // never runs past the array.
        auto* i2c = reinterpret_cast<I2cBlockRequest*>(record);
        if (i2c->Count > VIZIZOV_BLOCK_MAX)
            i2c->Count = VIZIZOV_BLOCK_MAX;
    }
    // Writes may go only to chipAddress unless allowWideWrite is set. A refused write still marks
    // Status as FAILED and returns the whole record. For example, address 0 resolves to 0xEC and
    // passes, while 0xA0 is refused.
    if (op == VIZIZOV_OP_WRITE && address != chipAddress && !allowWideWrite) {
        record[2] = VIZIZOV_STATUS_FAILED;
        information = info->recordSize;
        return STATUS_NOT_IMPLEMENTED;
    }
    // The status byte and information are set whether or not the transfer succeeded, so a failed
    // transfer still returns its record.
    const bool done = Transfer(code, record, address, op);
    record[2] = done ? VIZIZOV_STATUS_OK : VIZIZOV_STATUS_FAILED;
    information = info->recordSize;
    return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

bool ModelBusDriver::Transfer(uint32_t code, uint8_t* record, uint8_t address, uint8_t op) {
    SmbusDevice* device = machine_.Smbus().At(address);
    auto& clock = machine_.Clock();
    const bool read = op == VIZIZOV_OP_READ;
    switch (code) {
    case IOCTL_VIZIZOV_BYTE: {
        auto* r = reinterpret_cast<BusByteRequest*>(record);
        // The clock advances before the device check, so a missing device still costs bus time. A
        // read is charged one byte more than a write.
        clock.Advance(SmbusTransactionMicroseconds(read ? 4 : 3));
        if (!device)
            return false;
        return read ? device->ReadByte(r->Register, r->Data) : device->WriteByte(r->Register, r->Data);
    }
    case IOCTL_VIZIZOV_WORD: {
        auto* r = reinterpret_cast<BusWordRequest*>(record);
        clock.Advance(SmbusTransactionMicroseconds(read ? 5 : 4));
        if (!device)
            return false;
        // The word is little-endian: Data 0x1234 goes to the bus as {0x34, 0x12}, and a read puts
        // the bytes back the same way.
        uint8_t bytes[2] = {static_cast<uint8_t>(r->Data & 0xFF), static_cast<uint8_t>(r->Data >> 8)};
        if (read) {
            if (!device->I2cRead(r->Register, bytes))
                return false;
            r->Data = static_cast<USHORT>(bytes[0] | bytes[1] << 8);
            return true;
        }
        return device->I2cWrite(r->Register, bytes);
    }
    case IOCTL_VIZIZOV_BLOCK: {
        auto* r = reinterpret_cast<BusBlockRequest*>(record);
        if (read) {
            std::vector<uint8_t> data;
            // A block read is always charged as 32 data bytes, whatever the device returns. The
            // copy is clamped to the block maximum, and Count reports the copied length.
            clock.Advance(SmbusTransactionMicroseconds(4 + 32));
            if (!device || !device->BlockRead(r->Command, data))
                return false;
            const size_t n = data.size() > VIZIZOV_BLOCK_MAX ? VIZIZOV_BLOCK_MAX : data.size();
            std::memcpy(r->Data, data.data(), n);
            r->Count = static_cast<UCHAR>(n);
            return true;
        }
        // A write with a zero count succeeds without touching the clock or the bus. A 5-byte write
        // advances SmbusTransactionMicroseconds(8).
        const uint8_t count = r->Count > VIZIZOV_BLOCK_MAX ? VIZIZOV_BLOCK_MAX : r->Count;
        if (count == 0)
            return true;
        clock.Advance(SmbusTransactionMicroseconds(3u + count));
        return device && device->BlockWrite(r->Command, std::span<const uint8_t>(r->Data, count));
    }
    case IOCTL_VIZIZOV_I2C_BLOCK: {
        auto* r = reinterpret_cast<I2cBlockRequest*>(record);
        // Count was already clamped in Serve. A zero count succeeds with no bus time, even when no
        // device is at the address.
        if (r->Count == 0)
            return true;
        clock.Advance(SmbusTransactionMicroseconds((read ? 3u : 2u) + r->Count));
        if (!device)
            return false;
        return read ? device->I2cRead(r->Register, std::span<uint8_t>(r->Data, r->Count))
                    : device->I2cWrite(r->Register, std::span<const uint8_t>(r->Data, r->Count));
    }
    default:
        return false;
    }
}

void ModelBusDriver::FillPanelTiming(uint8_t* record) {
    auto* t = reinterpret_cast<PanelTimingInfo*>(record);
    t->PixelClock = panel.pixelClockKHz;
    t->HTotal = panel.hTotal;
    t->HActive = panel.hActive;
    t->HOffset = panel.hOffset;
    t->HSyncWidth = panel.hSyncWidth;
    t->VTotal = panel.vTotal;
    t->VActive = panel.vActive;
    t->VOffset = panel.vOffset;
    t->VSyncWidth = panel.vSyncWidth;
    // The low byte of pllControl is replaced by the two polarity bits.
    t->PllControl = (panel.pllControl & ~0xFFu) | (panel.hSyncHigh ? PANEL_HSYNC_ACTIVE_HIGH : 0u) |
                    (panel.vSyncHigh ? PANEL_VSYNC_ACTIVE_HIGH : 0u);
    t->PllDivisor = panel.pllDivisor;
    // The rates are written only when both totals are nonzero. With the defaults, 76000000 / 1560
    // gives LineRate 48717, and 76000000 / 1257360 gives FrameRate 60.
    if (panel.hTotal != 0 && panel.vTotal != 0) {
        t->LineRate = panel.pixelClockKHz * 1000u / panel.hTotal;
        t->FrameRate = panel.pixelClockKHz * 1000u / (static_cast<uint32_t>(panel.hTotal) * panel.vTotal);
    }
    t->PowerOnDelays = panel.powerOnDelays;
    t->PowerOffDelays = panel.powerOffDelays;
    // Only the low 5 bits are kept, so the default value 6 stays 6.
    t->PowerCycleDelay = panel.powerCycle & 0x1F;
}

standin::NtStatus ModelBusDriver::Backlight(uint8_t* record) {
    auto* r = reinterpret_cast<BacklightRequest*>(record);
    // The high half of the register is the period and the low half is the duty. The default
    // 0x12C00960 gives period 4800 and duty 2400.
    const uint32_t period = backlightRegister >> 16;
    const uint32_t duty = backlightRegister & 0xFFFF;
    switch (r->SubCommand) {
    case BACKLIGHT_SAVE_AND_DIM:
        r->Value = backlightRegister;
        // The caller gets the old register value, and the duty drops to 2 while the period is
        // kept.
        savedBacklight_ = backlightRegister;
        backlightRegister = (backlightRegister & 0xFFFF0000u) | 2u;
        return STATUS_SUCCESS;
    case BACKLIGHT_RESTORE:
        // A saved value of 0 means nothing was saved. Value is then left untouched, and the call
        // still succeeds.
        if (savedBacklight_) {
            backlightRegister = savedBacklight_;
            r->Value = savedBacklight_;
        }
        return STATUS_SUCCESS;
    case BACKLIGHT_QUERY_LEVEL:
        // The duty is scaled to a 16-bit fraction of the period: 2400 * 65536 / 4800 = 32768. A
        // zero period returns the raw duty.
        r->Value = period ? duty * 65536u / period : duty;
        return STATUS_SUCCESS;
    case BACKLIGHT_SET_LEVEL:
        // A level of 0x8000 with period 4800 gives duty (0x8000 * 4800) >> 16 = 2400. Value
        // returns the whole register.
        backlightRegister = (backlightRegister & 0xFFFF0000u) | (((r->Value & 0xFFFFu) * period) >> 16);
        r->Value = backlightRegister;
        return STATUS_SUCCESS;
    default:
        return STATUS_NOT_IMPLEMENTED;
    }
}

} // namespace sim
