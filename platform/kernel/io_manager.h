// The stand-in I/O manager as user mode meets it: device interfaces that
// drivers register and enable, and the device stacks behind them. The
// kernel's own objects (driver objects, requests, plug and play) sit behind
// a DeviceTarget; so does the simulation's model bus driver.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// One user-mode device-control request (METHOD_BUFFERED) from the call to
// its completion. The user-mode side keeps it listed under its file object
// and thread, so that CancelIo, CancelIoEx, CancelSynchronousIo and the
// thread's exit can reach it; a target that can cancel gives it the means
// before the driver first sees the request.
class IoRequest {
public:
    IoRequest(uint32_t code, uint32_t inLength, uint32_t outLength);
    virtual ~IoRequest() = default;
    IoRequest(const IoRequest&) = delete;
    IoRequest& operator=(const IoRequest&) = delete;

    const uint32_t code;
    const uint32_t inLength;
    const uint32_t outLength;
    // The system buffer, max(inLength, outLength) bytes, holding the input.
    std::vector<uint8_t> systemBuffer;

    // Target side. `cancel` cancels the request in flight (IoCancelIrp);
    // `release` lets the target's own record go (IoFreeIrp) once the request
    // has completed and no cancel is running on it.
    void Attach(std::function<void()> cancel, std::function<void()> release);
    // The target's own record of the request, kept with it.
    void SetTargetState(std::shared_ptr<void> state);
    std::shared_ptr<void> TargetState() const;
    // The request completed, in whichever thread completed it; only the
    // first report counts.
    void Complete(NtStatus status, uintptr_t information);
    // While held, the target's record stays even after completion (the
    // sender's call into the driver has not returned yet).
    void Hold();
    void Unhold();

    // User side. Cancels the request if it is still in flight and the target
    // can cancel it; whether the cancel was carried to the target.
    bool Cancel();
    bool Completed() const;
    NtStatus Status() const;
    uintptr_t Information() const;

protected:
    // Runs once at completion, before the request counts as completed.
    virtual void OnCompleted(NtStatus, uintptr_t) {}

private:
    void ReleaseIfDoneLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex lock_;
    std::function<void()> cancel_;
    std::function<void()> release_;
    std::shared_ptr<void> targetState_;
    int holds_ = 0; // cancels running, and the sender's call into the driver
    bool completing_ = false;
    bool completed_ = false;
    NtStatus status_ = 0x103; // STATUS_PENDING
    uintptr_t information_ = 0;
};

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
    // Sends `request` in the calling thread. With `wait`, returns once it has
    // completed; otherwise once the driver's dispatch routine has returned,
    // the request completing later in whichever thread completes it. A
    // target that serves requests on the spot (the default) completes it
    // here, and nothing can cancel it.
    virtual void Submit(FileObjectId file, const std::shared_ptr<IoRequest>& request, bool wait);
    // Waits for a request this target was given without waiting.
    virtual void Wait(const std::shared_ptr<IoRequest>& request);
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

// A WMI data provider as the WMI service reaches it: the device stack that
// registered its blocks with IoWMIRegistrationControl.
using WmiGuid = std::array<uint8_t, 16>;

class WmiProvider {
public:
    virtual ~WmiProvider() = default;
    // Sends one WMI request (an IRP_MN_ minor function of IRP_MJ_SYSTEM_CONTROL)
    // for block `guid` with the WNODE in `buffer`, `size` bytes; returns the
    // completion status and sets `returned` to the bytes the provider filled.
    virtual NtStatus Request(uint8_t minorFunction, const WmiGuid& guid, uint8_t* buffer, uint32_t size,
                             uint32_t& returned) = 0;
};

// One registered data block.
struct WmiBlock {
    WmiGuid guid{};
    uint32_t instanceCount = 0;
    uint32_t flags = 0;                      // WMIREG_FLAG_ values
    std::vector<std::wstring> instanceNames; // static names, one per instance
    std::wstring registryPath;
    std::wstring mofResourceName;
    std::shared_ptr<WmiProvider> provider;
};

// The WMI service's registrations, by provider, in registration order.
class WmiRegistry {
public:
    static WmiRegistry& Instance();

    // Replaces whatever `providerKey` registered before.
    void Register(uintptr_t providerKey, std::vector<WmiBlock> blocks);
    bool Deregister(uintptr_t providerKey);
    bool Registered(uintptr_t providerKey) const;
    void Clear();

    // The blocks of `guid`, one per provider that registered it.
    std::vector<WmiBlock> Blocks(const WmiGuid& guid) const;
    std::vector<WmiBlock> All() const;

private:
    struct Entry {
        uintptr_t key;
        std::vector<WmiBlock> blocks;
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
    // Handles are open on the node's device, so a query-remove would be vetoed.
    virtual bool InUse(const std::wstring& instanceId) const = 0;
    // Starts the nodes that have a service and are not started yet.
    virtual void Reenumerate() = 0;

    // The manager of the running kernel, or null.
    static PlugAndPlayManager* Current();
    static void SetCurrent(PlugAndPlayManager* manager);
};

// How the platform reports a completion status to a Win32 caller.
uint32_t NtStatusToWin32Error(NtStatus status);

} // namespace standin
