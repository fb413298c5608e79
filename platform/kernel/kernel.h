// The stand-in kernel as tests and the simulator drive it: one kernel per
// process, running on the current simulated machine. It loads a driver for
// the root-enumerated device node, sends the plug-and-play sequence, runs
// work items and timers on the virtual clock, and keeps a verifier's
// findings. Drivers see only the kernel's real interface (<wdm.h>); this
// header includes no platform header so that tests may combine it with
// either side's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _DRIVER_OBJECT;
struct _DEVICE_OBJECT;
struct _UNICODE_STRING;

namespace sim {
class Machine;
}

namespace standin::kernel {

using NtStatus = int32_t;
// A driver's DriverEntry.
using DriverEntryRoutine = int32_t (*)(_DRIVER_OBJECT*, _UNICODE_STRING*);

// What the verifier found wrong: `rule` is one of the names below, `detail`
// names the request, lock or allocation.
struct Finding {
    std::string rule;
    std::string detail;
};
namespace rule {
inline constexpr const char* kCompletedTwice = "request completed twice";
inline constexpr const char* kNeverCompleted = "request never completed";
inline constexpr const char* kReturnedWithoutCompleting = "request returned without being completed";
inline constexpr const char* kPendingNotMarked = "pending request not marked pending";
inline constexpr const char* kMarkedButNotPending = "request marked pending but returned completed";
inline constexpr const char* kPoolLeaked = "pool leaked at unload";
inline constexpr const char* kPoolTagMismatch = "pool freed with another tag";
inline constexpr const char* kPoolDoubleFree = "pool freed twice";
inline constexpr const char* kLockLeftHeld = "lock left held";
inline constexpr const char* kIrqlNotRestored = "IRQL not restored";
inline constexpr const char* kIrqlTooHigh = "call at too high an IRQL";
inline constexpr const char* kLockNotHeld = "lock released that is not held";
inline constexpr const char* kMutexNotOwned = "mutex released by a thread that does not own it";
inline constexpr const char* kDeviceLeaked = "device object left at unload";
inline constexpr const char* kWorkItemLeaked = "work item not freed";
inline constexpr const char* kStackOverflow = "request passed below the bottom of its stack";
inline constexpr const char* kAssertion = "assertion failed";
// What the platform stops the machine for.
inline constexpr const char* kQueuedAtDeviceDeletion =
    "timer, DPC or work item still queued when its device was deleted";
inline constexpr const char* kQueuedAtUnload =
    "timer, DPC or work item still queued when its driver unloaded";
inline constexpr const char* kCompletedWithCancelRoutine = "request completed with its cancel routine set";
inline constexpr const char* kDeletedWhileAttached = "device deleted while still attached";
inline constexpr const char* kPowerNotStarted = "power request completed without PoStartNextPowerIrp";
inline constexpr const char* kPowerStackLocation =
    "power request passed down with its stack location set up wrongly";
inline constexpr const char* kPowerSentWithIoCallDriver = "power request sent with IoCallDriver";
inline constexpr const char* kPowerPendingAtRemoval = "power request still pending at removal";
inline constexpr const char* kObjectOverReleased = "object reference dropped that the caller does not hold";
inline constexpr const char* kObjectReferenceLeaked = "object reference leaked at unload";
inline constexpr const char* kCallbackLeftRegistered = "callback still registered at unload";
} // namespace rule

// How many freed requests the kernel keeps, poisoned, so that a driver's use
// of one after its free shows; the memory of older ones goes back to the heap.
inline constexpr size_t kFreedRequestsKept = 1024;

// A value of a device's registry key (kept in the machine's registry).
struct RegistryValueData {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// What the root bus reports for its device in IRP_MN_QUERY_CAPABILITIES,
// in the platform's numbering: system states 0 unspecified, 1 S0, 2-4
// S1-S3, 5 S4, 6 S5; device states 0 unspecified, 1-4 D0-D3.
struct PowerCapabilities {
    // The device state for each system state (index = system state).
    std::array<int, 7> deviceState{0, 1, 4, 4, 4, 4, 4};
    int systemWake = 0;
    int deviceWake = 0;
    bool deviceD1 = false;
    bool deviceD2 = false;
    bool wakeFromD0 = false;
    bool wakeFromD1 = false;
    bool wakeFromD2 = false;
    bool wakeFromD3 = false;
};

// The root-enumerated device node and the driver loaded for it.
class DeviceNode {
public:
    virtual ~DeviceNode() = default;

    // Device instance path, e.g. "ROOT\\SYSTEM\\0000".
    virtual const std::wstring& InstanceId() const = 0;
    virtual const std::wstring& HardwareId() const = 0;
    // The physical device object of the root bus, and the top of its stack.
    virtual _DEVICE_OBJECT* Pdo() const = 0;
    virtual _DEVICE_OBJECT* Top() const = 0;

    // The plug-and-play sequences, each sent from the calling thread and
    // waited for, as the plug-and-play manager sends them:
    // Start: IRP_MN_START_DEVICE, then IRP_MN_QUERY_PNP_DEVICE_STATE when it
    // succeeded. A failed start is followed at once by IRP_MN_REMOVE_DEVICE,
    // with no query-remove before it; a failed restart after a stop by
    // IRP_MN_SURPRISE_REMOVAL, IRP_MN_REMOVE_DEVICE following as after
    // SurpriseRemove. Either way the node stays in the tree without its
    // stack, not started, and the driver unloads once its last device object
    // is gone; a later Start loads it and adds the device again. Returns the
    // start's status.
    virtual NtStatus Start() = 0;
    // Stop: IRP_MN_QUERY_STOP_DEVICE, then IRP_MN_STOP_DEVICE, or
    // IRP_MN_CANCEL_STOP_DEVICE when the query failed. Returns the query's
    // status.
    virtual NtStatus Stop() = 0;
    // Remove: IRP_MN_QUERY_REMOVE_DEVICE, then IRP_MN_REMOVE_DEVICE, or
    // IRP_MN_CANCEL_REMOVE_DEVICE when the query failed or handles are still
    // open on the device (STATUS_DEVICE_BUSY then). Unloads the driver once
    // its last device object is gone.
    virtual NtStatus Remove() = 0;
    // IRP_MN_SURPRISE_REMOVAL now; IRP_MN_REMOVE_DEVICE follows as soon as no
    // handle is open on the device (at once when none is).
    virtual void SurpriseRemove() = 0;
    // One plug-and-play request of the given minor function; its status.
    virtual NtStatus SendPnp(uint8_t minorFunction) = 0;
    // One power request (IRP_MN_SET_POWER or IRP_MN_QUERY_POWER) for a system
    // (`system` true) or device power state, sent by the power manager to the
    // top of the stack and waited for; its status. It is serialised with the
    // other power requests of its kind for the device.
    virtual NtStatus SendPower(uint8_t minorFunction, bool system, int state, int action = 0) = 0;

    virtual bool Started() const = 0;
    virtual bool Removed() const = 0;
    virtual bool DriverLoaded() const = 0;
    // Open file objects on the device (handles and requests in flight).
    virtual int OpenFiles() const = 0;

    // The root bus driver answers `minorFunction` with `status` from now on
    // (std::nullopt: answers normally again).
    virtual void FailBusPnp(uint8_t minorFunction, std::optional<NtStatus> status) = 0;
    // The root bus completes system (`system` true) or device power requests
    // of `minorFunction` with `status` from now on (std::nullopt: with
    // success again).
    virtual void FailBusPower(uint8_t minorFunction, bool system, std::optional<NtStatus> status) = 0;
    // What the root bus answers to IRP_MN_QUERY_CAPABILITIES from now on.
    virtual void SetPowerCapabilities(const PowerCapabilities& capabilities) = 0;
    // Every device power state the driver reported with PoSetPowerState.
    virtual std::vector<int> ReportedDevicePowerStates() const = 0;
    // The device interfaces the driver registered (kernel link names).
    virtual std::vector<std::wstring> InterfaceLinks() const = 0;

    // Wait-wake at the root bus: by default the bus holds the device's
    // IRP_MN_WAIT_WAKE request until the machine signals wake (success) or
    // the request is cancelled. A request for a system state deeper than the
    // capabilities' SystemWake, or one that arrives while the device is in a
    // state deeper than DeviceWake, fails with STATUS_INVALID_DEVICE_STATE;
    // while the machine sleeps deeper than the held request's state the
    // device cannot wake it. RefuseWaitWake makes it a bus that cannot
    // wait for wake, completing the request with `status` at once
    // (std::nullopt: holds it again).
    virtual void RefuseWaitWake(std::optional<NtStatus> status) = 0;
    virtual bool WaitWakePending() const = 0;

    // Calls `observer` with the minor function of every plug-and-play request
    // the manager sends the stack, just before it is sent (the stack still
    // whole), on the sending thread; an empty function ends it.
    virtual void ObservePnp(std::function<void(uint8_t minorFunction)> observer) = 0;
    // Calls `observer` on the opening thread each time an open of the
    // device has been admitted and counted among its open files, just before
    // the I/O manager reaches into the device stack for it; an empty
    // function ends it.
    virtual void ObserveOpen(std::function<void()> observer) = 0;
};

struct DeviceNodeOptions {
    std::wstring serviceName = L"Vizizov";
    std::wstring instanceId = L"ROOT\\SYSTEM\\0000";
    std::wstring hardwareId = L"{5B2E7C41-93D8-4F06-A1C5-7E34D9B2F810}\\Vizizov";
    std::vector<std::wstring> compatibleIds;
};

// Makes a driver image loadable: a service whose ImagePath ends in
// `fileName` ("Vizizov.sys", compared case-insensitively) runs `entry` as
// its DriverEntry, once the image file lies where the ImagePath points.
void RegisterDriverImage(const std::wstring& fileName, DriverEntryRoutine entry);

class Kernel {
public:
    // Boots the kernel on `machine`: worker threads, the DPC thread, the
    // root bus. One kernel at a time.
    explicit Kernel(sim::Machine& machine);
    // Shuts down (if not yet done) and frees what drivers left behind.
    ~Kernel();
    // Records requests never completed (and releases their callers with
    // STATUS_CANCELLED), stops the system threads. Findings stay readable.
    void Shutdown();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    static Kernel& Current();
    static Kernel* CurrentOrNull();
    sim::Machine& Machine() const;

    // Creates the root-enumerated device node, loads its driver (DriverEntry)
    // and adds the device (AddDevice); the device is not started. Returns
    // null when DriverEntry or AddDevice failed (their status in `status`).
    DeviceNode* InstallRootDevice(DriverEntryRoutine entry, const DeviceNodeOptions& options = {},
                                  NtStatus* status = nullptr);
    // Adds a root-enumerated device node with no driver, as one found in the
    // tree before a driver is installed for it; null when its physical device
    // object cannot be created. Both this and InstallRootDevice write the
    // node's Enum key (hardware and compatible IDs, the System class;
    // InstallRootDevice also the service and the driver key's name).
    DeviceNode* AddRootDevice(const DeviceNodeOptions& options, NtStatus* status = nullptr);
    // The node of that instance ID still in the tree, else the last removed.
    DeviceNode* Device(const std::wstring& instanceId = L"ROOT\\SYSTEM\\0000") const;

    // Runs queued work items, due timers and DPCs until nothing is left to
    // run; threads blocked in a kernel wait count as idle.
    void RunUntilIdle();
    // Moves the virtual clock; timers that fall due fire on the way, in order.
    void AdvanceClock(uint64_t microseconds);
    // Leaves the machine alone until `condition` holds: runs what is queued,
    // then moves the clock from one kernel timer to the next, as time passes
    // on an idle machine, but no further than `limitMicroseconds` from now.
    // Returns the condition.
    bool WaitFor(const std::function<bool()>& condition, uint64_t limitMicroseconds);
    // Threads now blocked in a kernel wait on `dispatcherObject` (an event,
    // mutex, semaphore or timer), alone or among others: what a test waits
    // for to know that a request has reached a given wait inside a driver.
    int WaitersOn(const void* dispatcherObject) const;

    // The verifier's findings, in the order found.
    std::vector<Finding> Findings() const;
    bool HasFinding(const std::string& rule) const;
    void ClearFindings();

    // Text passed to DbgPrint, one entry per call.
    std::vector<std::string> DebugOutput() const;
    void ClearDebugOutput();

    // The driver key of a device (PLUGPLAY_REGKEY_DRIVER), by instance id.
    void SetDriverValue(const std::wstring& instanceId, const std::wstring& name, RegistryValueData value);
    void SetDriverDword(const std::wstring& instanceId, const std::wstring& name, uint32_t value);
    std::optional<RegistryValueData> DriverValue(const std::wstring& instanceId,
                                                 const std::wstring& name) const;
    void DeleteDriverValue(const std::wstring& instanceId, const std::wstring& name);

    // The `nth` next pool allocation (1 = the very next) fails, `count` times.
    void FailPoolAllocation(int nth = 1, int count = 1);
    // Bytes and blocks of pool now allocated with `tag` (0: any tag).
    uint64_t PoolBytes(uint32_t tag = 0) const;
    uint64_t PoolBlocks(uint32_t tag = 0) const;
    // The next `count` IoAllocateWorkItem calls fail.
    void FailWorkItemAllocation(int count = 1);
    // The WDM version IoIsWdmVersionAvailable accepts (default 1.0x20).
    void SetWdmVersion(uint8_t major, uint8_t minor);
    // Notifies "\Callback\PowerState" of a change to mains (true) or
    // battery, at DISPATCH_LEVEL.
    void SetAcPower(bool onMains);
    // The next `count` ZwSetValueKey calls (or IoOpenDeviceRegistryKey calls)
    // fail with `status`; a count of 0 ends the failures.
    void FailRegistryValueWrites(int count = 1, NtStatus status = static_cast<NtStatus>(0xC0000022));
    void FailDeviceRegistryKeyOpens(int count = 1, NtStatus status = static_cast<NtStatus>(0xC0000034));
    // IoWMIRegistrationControl answers registrations with `status` from now
    // on (std::nullopt: registers normally again).
    void FailWmiRegistration(std::optional<NtStatus> status);
    // Whether `device` has its WMI blocks registered.
    bool WmiRegistered(_DEVICE_OBJECT* device) const;

    // The next `count` PoRequestPowerIrp calls fail with `status`.
    void FailPowerRequests(int count = 1, NtStatus status = static_cast<NtStatus>(0xC000009A));
    // The system power state machine. Sleep takes the machine from S0 into
    // `systemState` (2-4 S1-S3, 5 S4, 6 S5): every device gets the system
    // query, then the set request, each waited for; when a query fails the
    // devices that were asked get a set request for S0 and the machine stays
    // working (that status is returned). Then the machine sleeps (from S3 on
    // the chip loses power). Wake powers the machine again and sends every
    // device the set request for S0, in the opposite order; it returns once
    // those have completed (the devices' own return to D0 may still run).
    NtStatus Sleep(int systemState);
    NtStatus Wake();
    // The system power state the devices were last told (1 = S0).
    int SystemPowerState() const;

    struct Impl;
    Impl& Internals() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace standin::kernel
