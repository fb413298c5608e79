// The power manager as a power policy owner meets it: the power requests it
// sends (those drivers ask for with PoRequestPowerIrp, and the system
// requests of a transition), their delivery from the power manager's own
// thread at PASSIVE_LEVEL, their serialisation per device and kind until
// PoStartNextPowerIrp, the device power states drivers report, the system
// power state machine, and the verifier's checks of the power rules.
#pragma once

#include "kernel_internal.h"

namespace standin::kernel {

class DeviceNodeImpl;

class PowerManager {
public:
    explicit PowerManager(Kernel::Impl& k) : k_(k) {}
    PowerManager(const PowerManager&) = delete;
    PowerManager& operator=(const PowerManager&) = delete;

    // The power manager's thread: runs the deliveries posted to it.
    void ThreadMain();

    // IofCallDriver calls this for every request on its way to `device` at
    // stack location `index`, before the dispatch routine runs.
    void CallingDriver(PIRP irp, PDEVICE_OBJECT device, int index, bool viaPoCallDriver);
    void StartNext(PIRP irp);
    NTSTATUS Request(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state,
                     PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irp);
    // A request of the power manager's own, sent to the top of `node`'s
    // stack and waited for.
    NTSTATUS SendAndWait(DeviceNodeImpl* node, UCHAR minor, bool system, int state, POWER_ACTION action);
    POWER_STATE SetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state);
    void DeviceFreed(PDEVICE_OBJECT device);
    // The node's removal request has completed: nothing of the power
    // manager's may still be pending in its stack.
    void RemovalFinished(DeviceNodeImpl* node);
    void FailRequests(int count, NTSTATUS status);

    NTSTATUS Sleep(int systemState);
    NTSTATUS Wake();
    int SystemState() const;

    // The kernel shuts down: requests still out are reported, and callers
    // still waiting for one are released.
    void Shutdown();

private:
    enum Kind { kSystem = 0, kDevice = 1, kWaitWake = 2 };
    struct Arrival {
        PIO_COMPLETION_ROUTINE routine;
        PVOID context;
    };
    struct Waiting {
        KEVENT done;
        NTSTATUS status = STATUS_PENDING;
    };
    struct Tracked {
        DeviceNodeImpl* node = nullptr;
        Kind kind = kDevice;
        PDEVICE_OBJECT top = nullptr;    // referenced while the request is out
        PDEVICE_OBJECT target = nullptr; // the device the request was asked for; referenced likewise
        UCHAR minor = 0;
        POWER_STATE state{};
        PREQUEST_POWER_COMPLETE completion = nullptr;
        PVOID context = nullptr;
        Waiting* waiting = nullptr;
        bool released = false;                          // the next request of its kind may go
        std::map<PDEVICE_OBJECT, std::string> received; // device -> its driver's name
        std::set<PDEVICE_OBJECT> started;               // called PoStartNextPowerIrp
        std::map<int, Arrival> arrivals;                // stack index -> completion routine found there
        std::string description;
    };
    struct NodeState {
        bool busy[2] = {false, false};
        std::deque<PIRP> waiting[2];
        int systemRequests = 0;
        POWER_ACTION systemAction = PowerActionNone;
    };

    static NTSTATUS NTAPI Completed(PDEVICE_OBJECT device, PIRP irp, PVOID context);
    PIRP Build(DeviceNodeImpl* node, PDEVICE_OBJECT target, PDEVICE_OBJECT top, UCHAR minor, bool system,
               POWER_STATE state, POWER_ACTION action, bool allocateFromPool);
    void Submit(PIRP irp);
    void Post(PIRP irp);
    // Lets the next request of `kind` go to `node`; lock_ held.
    void ReleaseLocked(DeviceNodeImpl* node, Kind kind, std::vector<PIRP>& toPost);
    void Finish(PIRP irp);
    std::vector<DeviceNodeImpl*> Nodes() const;

    Kernel::Impl& k_;
    mutable std::mutex lock_;
    std::map<PIRP, Tracked> tracked_;
    std::map<DeviceNodeImpl*, NodeState> nodes_;
    std::map<PDEVICE_OBJECT, POWER_STATE> deviceStates_;
    int failCount_ = 0;
    NTSTATUS failStatus_ = STATUS_INSUFFICIENT_RESOURCES;
    int systemState_ = PowerSystemWorking;
};

// PoCallDriver marks the call it makes so that IofCallDriver can tell it
// from a plain IoCallDriver; IofCallDriver takes the mark.
void MarkPoCallDriver();
bool TakePoCallDriverMark();

} // namespace standin::kernel
