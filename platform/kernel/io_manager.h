// The stand-in I/O manager as user mode meets it: device interfaces that
// drivers register and enable, and the device stacks behind them. The
// kernel's own objects (driver objects, requests, plug and play) sit behind
// a DeviceTarget; so does the simulation's model bus driver.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

using NtStatus = int32_t;

constexpr bool NtError(NtStatus s) {
    return (static_cast<uint32_t>(s) >> 30) == 3;
}
constexpr bool NtSuccess(NtStatus s) {
    return s >= 0;
}

// Identifies one open file object on a device.
using FileObjectId = uint64_t;

class DeviceTarget {
public:
    virtual ~DeviceTarget() = default;
    virtual NtStatus Create(FileObjectId) { return 0; }
    // The last handle to the file object closed: cancel what it left queued.
    virtual void Cleanup(FileObjectId) {}
    virtual void Close(FileObjectId) {}
    // A METHOD_BUFFERED device-control request. `buffer` is the system buffer,
    // max(inLength, outLength) bytes, holding the caller's input. Returns the
    // completion status and sets `information`.
    virtual NtStatus DeviceControl(FileObjectId file, uint32_t code, uint8_t* buffer, uint32_t inLength,
                                   uint32_t outLength, uintptr_t& information) = 0;
};

using InterfaceClassId = std::array<uint8_t, 16>;

// Device interfaces by class, in registration order.
class DeviceInterfaceRegistry {
public:
    static DeviceInterfaceRegistry& Instance();

    // Registers an interface of `cls` for a device instance (e.g.
    // "ROOT\\SYSTEM\\0000"); returns its symbolic link name. A second
    // registration of the same class and instance returns the same name.
    std::wstring Register(const InterfaceClassId& cls, const std::wstring& deviceInstance,
                          std::shared_ptr<DeviceTarget> target);
    bool SetEnabled(const std::wstring& linkName, bool enabled);
    bool Remove(const std::wstring& linkName);

    // Symbolic link names of the enabled interfaces of a class.
    std::vector<std::wstring> Present(const InterfaceClassId& cls) const;
    std::vector<std::wstring> All(const InterfaceClassId& cls) const;
    // The device behind an enabled interface, or null.
    std::shared_ptr<DeviceTarget> Resolve(const std::wstring& path) const;

private:
    struct Entry {
        InterfaceClassId cls;
        std::wstring link;
        std::shared_ptr<DeviceTarget> target;
        bool enabled = false;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The plug-and-play manager as user mode's configuration manager and class
// installers meet it. A device node's settings live in the machine's
// registry (its key under SYSTEM\CurrentControlSet\Enum, the service key,
// the driver key); the manager keeps the device tree and loads and starts
// drivers. The running kernel provides it; without one there is no tree.
class PlugAndPlayManager {
public:
    virtual ~PlugAndPlayManager() = default;

    // Instance IDs of the device nodes in the tree, in the order added.
    virtual std::vector<std::wstring> PresentDevices() const = 0;
    // Adds a root-enumerated device node whose Enum key exists (hardware IDs
    // read from it); it starts once a driver is installed for it.
    virtual NtStatus RegisterRootDevice(const std::wstring& instanceId) = 0;
    // An orderly removal: query, then remove. Open handles or a failed query
    // veto it (the node stays; the status says why).
    virtual NtStatus RemoveDevice(const std::wstring& instanceId) = 0;
    // Loads the driver of the service the node's Enum key names (once per
    // image), adds the device and starts it. A started node stays as it is.
    virtual NtStatus StartDevice(const std::wstring& instanceId) = 0;
    virtual bool Started(const std::wstring& instanceId) const = 0;
    // Starts the nodes that have a service and are not started yet.
    virtual void Reenumerate() = 0;

    // The manager of the running kernel, or null.
    static PlugAndPlayManager* Current();
    static void SetCurrent(PlugAndPlayManager* manager);
};

// How the platform reports a completion status to a Win32 caller.
uint32_t NtStatusToWin32Error(NtStatus status);

} // namespace standin
