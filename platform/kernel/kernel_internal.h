// The stand-in kernel's own state, shared by its parts. Included only by the
// kernel's sources (with <wdm.h>).
#pragma once

#include <wdm.h>

#include "kernel.h"
#include "platform/kernel/io_manager.h"
#include "sim/machine.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace standin::kernel {
struct ThreadState;
}

// The kernel's thread object: each host thread that enters the kernel gets one.
struct _KTHREAD {
    struct standin::kernel::ThreadState* state;
};

namespace standin::kernel {

class DeviceNodeImpl;
class PowerManager;

// Per-thread kernel state: IRQL, locks held, the wait in progress.
struct ThreadState {
    _KTHREAD thread{this};
    KIRQL irql = PASSIVE_LEVEL;
    int spinLocksHeld = 0;
    int mutexesHeld = 0;
    int criticalRegion = 0;
    bool systemThread = false; // a worker or the DPC thread
    bool dpcThread = false;
    int requestDepth = 0; // inside requests the kernel sends for the thread and waits for
    std::condition_variable wake; // used with the dispatcher lock
};
ThreadState& CurrentThread();

// What a boundary between the kernel and a driver routine checks: the
// routine gives back the IRQL and the locks it was called with.
struct ThreadSnapshot {
    KIRQL irql;
    int spinLocks;
    int mutexes;
    int criticalRegion;
};
ThreadSnapshot Snapshot();
// Records findings for what the routine left behind; with `restore`, puts
// the IRQL back (system threads must go on).
void CheckBoundary(const ThreadSnapshot& before, const std::string& routine, bool restore);

// The kernel calls a driver routine at DISPATCH_LEVEL where the platform
// may: the thread's IRQL is raised to it (never lowered) for the scope.
class AtDispatchLevel {
public:
    AtDispatchLevel() : old_(CurrentThread().irql) {
        if (old_ < DISPATCH_LEVEL)
            CurrentThread().irql = DISPATCH_LEVEL;
    }
    ~AtDispatchLevel() { CurrentThread().irql = old_; }
    AtDispatchLevel(const AtDispatchLevel&) = delete;
    AtDispatchLevel& operator=(const AtDispatchLevel&) = delete;

private:
    KIRQL old_;
};

// Extra bookkeeping of a request, kept beside the IRP.
struct IrpExtra {
    enum class Origin { Allocated, SynchronousFsd, IoManager, Kernel };
    Origin origin = Origin::Allocated;
    std::mutex lock; // guards the verifier's view of the stack locations
    bool completed = false; // reached the top of its stack
    bool freed = false;
    std::vector<uint8_t> passed;      // per stack location: the completion walk has left it
    std::vector<uint8_t> pendingSeen; // per stack location: SL_PENDING_RETURNED when it was left
    std::vector<uint8_t> returned;    // per stack location: 1 dispatch returned STATUS_PENDING, 2 another status
    std::vector<uint8_t> inherited;   // per stack location: marked pending by the driver that skipped it to us
    std::vector<uint32_t> generation; // per stack location: how many drivers have entered it
    std::vector<std::string> callee;  // per stack location: whose dispatch, for findings
    KEVENT done;                      // Origin::IoManager and Kernel: set at completion to the top
    // Origin::IoManager: when set, runs at completion to the top instead of
    // setting `done` (a user-mode request that nobody may be waiting for);
    // it may free the request.
    std::function<void(PIRP)> finished;
    // IoBuildDeviceIoControlRequest with METHOD_BUFFERED: where the output goes.
    PVOID outputBuffer = nullptr;
    ULONG outputLength = 0;
    std::vector<uint8_t> systemBuffer;
    std::unique_ptr<IO_STACK_LOCATION[]> stack;
    size_t stackBytes = 0; // of `stack`, once the request is freed and poisoned
    std::string description;
    // The kernel's own hold on the request's memory and this record, let go
    // when it stops keeping the freed request, and one more for each call
    // into a driver under way with the request: such a call judges its
    // dispatch routine's return here even when another thread has completed
    // and freed the request meanwhile.
    std::atomic<int> holds{1};
};

// IRP and its bookkeeping; the IRP comes first so that a PIRP converts back.
struct IrpBlock {
    IRP irp;
    IrpExtra* extra;
};
static_assert(std::is_standard_layout_v<IrpBlock>);
inline IrpExtra& ExtraOf(PIRP irp) { return *reinterpret_cast<IrpBlock*>(irp)->extra; }
// Lets go of one hold on a request's memory and record; the last returns
// them to the heap.
void ReleaseIrpBlock(IrpBlock* block);
// An IRP the kernel itself sends and waits for.
PIRP AllocateKernelIrp(CCHAR stackSize, IrpExtra::Origin origin);
// Sends `irp` to `device`, waits when it pends, returns its final status.
NTSTATUS SendAndWait(PDEVICE_OBJECT device, PIRP irp);

struct DeviceExtra {
    std::atomic<int> references{1}; // the creation reference, dropped by IoDeleteDevice
    bool deleted = false;
    DeviceNodeImpl* node = nullptr; // set on the root bus's physical device objects
    std::unique_ptr<uint8_t[]> extension;
};
struct DeviceBlock {
    DEVICE_OBJECT device;
    DeviceExtra* extra;
};
static_assert(std::is_standard_layout_v<DeviceBlock>);
inline DeviceExtra& ExtraOf(PDEVICE_OBJECT device) { return *reinterpret_cast<DeviceBlock*>(device)->extra; }

struct DriverBlock {
    DRIVER_OBJECT driver{};
    DRIVER_EXTENSION extension{};
    std::wstring name;
    std::wstring serviceKey;
    UNICODE_STRING registryPath{};
    int liveDevices = 0; // device objects not yet freed
    int references = 0;  // ObReferenceObject on the driver object; the image stays while any is held
    bool unloadWhenEmpty = false;
    bool unloaded = false;
    DeviceNodeImpl* node = nullptr;
};
DriverBlock& BlockOf(PDRIVER_OBJECT driver);

struct Waiter;

struct PoolBlock {
    ULONG tag;
    SIZE_T size;
    POOL_TYPE type;
};

struct KeyHandle {
    std::wstring path;
};

// A callback object lives until its last reference goes, unless it was
// made permanent: every open (ExCreateCallback) takes a reference its
// caller drops with ObDereferenceObject, and every registration holds one.
struct CallbackObject {
    std::wstring name;
    struct Registration {
        CallbackObject* object = nullptr;
        PCALLBACK_FUNCTION function;
        PVOID context;
        int running = 0; // calls in progress; unregistering waits for them
    };
    std::vector<std::unique_ptr<Registration>> registrations;
    int references = 0;
    int systemReferences = 0; // those the kernel holds itself
    bool permanent = false;
    bool deleted = false; // its last reference went; kept only to be recognised
    // References not accounted for by the kernel's own or a registration.
    int CallerReferences() const {
        return references - systemReferences - static_cast<int>(registrations.size());
    }
};

struct DriverBlock;
struct WorkItemImpl {
    PDEVICE_OBJECT device = nullptr; // null: a driver to unload (`context`), or `deferred` to run
    PIO_WORKITEM_ROUTINE routine = nullptr;
    PVOID context = nullptr;
    bool queued = false;
    std::function<void()> deferred; // the kernel's own work, run on a worker thread
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    virtual std::optional<RegistryValueData> Get(const std::wstring& key, const std::wstring& name) const = 0;
    virtual void Set(const std::wstring& key, const std::wstring& name, RegistryValueData value) = 0;
    virtual void Delete(const std::wstring& key, const std::wstring& name) = 0;
};
std::unique_ptr<RegistryStore> MakeRegistryStore(sim::Machine& machine);

struct Kernel::Impl final : sim::VirtualClock::Observer {
    explicit Impl(sim::Machine& m);
    ~Impl();

    sim::Machine& machine;

    // Verifier and debug output.
    mutable std::mutex findingsLock;
    std::vector<Finding> findings;
    std::vector<std::string> debugOutput;
    void Find(const std::string& rule, const std::string& detail);

    // Dispatcher: every dispatcher object's state, the waits and the timers.
    std::mutex dispatcherLock;
    std::deque<Waiter*> waiters;
    std::vector<PKTIMER> timers;
    std::atomic<uint64_t> nextDue{UINT64_MAX};
    void WakeWaitersLocked();
    void RecomputeNextDueLocked();
    // Fires the timers and time-outs due at `now`; true when DPCs were queued.
    bool ExpireLocked(uint64_t now);
    void ClockAdvanced(uint64_t nowUs) override;
    uint64_t NextDueMicroseconds() const override { return nextDue.load(std::memory_order_acquire); }
    // Threads outside the kernel's own that are inside a request the kernel
    // sends for them (user I/O, plug and play, power) and not blocked in a
    // wait; dispatcherLock held. When none runs, every system thread is idle
    // and one of them waits, time moves on to the next timer or time-out.
    int externalRunning = 0;
    void EnterRequest();
    void LeaveRequest();
    // The time to move the clock to, or UINT64_MAX; dispatcherLock held.
    uint64_t IdleJumpTargetLocked();
    void WakeExternalWaitersLocked();
    // The machine's wake line was pulled: every bus holding a wait-wake
    // request completes it.
    void MachineWoke();
    // Moves the clock to `target` timer by timer.
    void AdvanceTo(uint64_t targetUs);
    uint64_t Now() const { return machine.Clock().NowMicroseconds(); }

    // System threads: how many run (not idle, not blocked in a wait).
    std::atomic<int> activeSystemThreads{0};
    std::mutex idleLock;
    std::condition_variable idleChanged;
    void NotifyIdle();
    bool IsIdle();

    // DPCs.
    std::mutex dpcLock;
    std::condition_variable dpcQueued;
    std::deque<PKDPC> dpcQueue;
    bool dpcBusy = false;
    std::thread dpcThread;
    bool InsertDpc(PKDPC dpc, PVOID a1, PVOID a2);
    void DpcThreadMain();
    void WaitForDpcs();

    // Work items.
    std::mutex workLock;
    std::condition_variable workQueued;
    std::deque<WorkItemImpl*> workQueue;
    std::vector<std::thread> workers;
    std::set<WorkItemImpl*> workItems; // allocated, not freed
    int failWorkItems = 0;
    void WorkerMain();
    // Runs `call` on a worker thread, as the system defers work that may
    // not run where it arises (a file object's close when its last
    // reference goes with a completing request). False once the kernel is
    // shutting down: the caller runs it itself then.
    bool Defer(std::function<void()> call);

    // The power manager and the requests its thread is to deliver.
    std::unique_ptr<PowerManager> power;
    std::deque<PIRP> powerQueue; // guarded by workLock
    std::condition_variable powerQueued;
    std::thread powerThread;

    bool stopping = false;

    // Objects.
    std::recursive_mutex objectLock;
    std::vector<std::unique_ptr<DriverBlock>> drivers;
    std::set<PDEVICE_OBJECT> devices;
    std::deque<IrpBlock*> retiredIrps;
    std::set<PIRP> liveIrps;
    std::map<std::wstring, std::unique_ptr<CallbackObject>> callbacks;
    std::vector<std::unique_ptr<CallbackObject>> deletedCallbacks; // objectLock
    // A live or deleted callback object at `address`, or null; objectLock held.
    CallbackObject* CallbackObjectAtLocked(const void* address);
    // Drops one reference; the last of a temporary object deletes it.
    void DropCallbackReferenceLocked(CallbackObject* object);
    std::map<PVOID, CallbackObject::Registration*> registrations;
    std::condition_variable_any callbackDone; // with objectLock
    void RetireIrp(IrpBlock* block);
    void FreeDevice(PDEVICE_OBJECT device);
    // objectLock held. The driver whose object `object` is, or null.
    DriverBlock* DriverOfObject(PVOID object);
    // objectLock held. A driver marked for unloading goes once neither a
    // device object nor a reference keeps it: on a worker, as the last one
    // may go in a thread that holds anything.
    void UnloadIfUnused(DriverBlock& driver);

    // Pool.
    std::mutex poolLock;
    std::unordered_map<void*, PoolBlock> pool;
    int poolFailSkip = -1;
    int poolFailCount = 0;
    bool PoolShouldFail();

    // Registry.
    std::mutex registryLock;
    std::unique_ptr<RegistryStore> registry;
    std::map<HANDLE, KeyHandle> keys;
    uintptr_t nextKey = 0x80000004;
    int failValueWrites = 0;
    NTSTATUS valueWriteFailure = STATUS_ACCESS_DENIED;
    int failKeyOpens = 0;
    NTSTATUS keyOpenFailure = STATUS_OBJECT_NAME_NOT_FOUND;

    // WMI (guarded by objectLock).
    std::optional<NTSTATUS> wmiRegistrationFailure;

    // The verifier's checks for objects left queued in memory that goes
    // away: `what` names the moment ("device deleted", "driver unloaded").
    void FindQueuedIn(const void* begin, size_t size, const char* rule, const std::string& what);

    // Plug and play.
    std::mutex pnpLock;
    DriverBlock* rootBus = nullptr;
    std::vector<std::unique_ptr<DeviceNodeImpl>> nodes;
    std::unique_ptr<PlugAndPlayManager> pnpManager;
    // A root-enumerated node with its physical device object, not yet in `nodes`.
    std::unique_ptr<DeviceNodeImpl> CreateNodeLocked(const DeviceNodeOptions& options, NtStatus& status);
    // Loads the service's driver unless it is loaded already, and adds the
    // node's device to it (AddDevice).
    NtStatus LoadDriverLocked(DeviceNodeImpl& node, DriverEntryRoutine entry, const std::wstring& serviceName);
    void WriteEnumKey(const DeviceNodeOptions& options, bool withDriver);
    // With `presentOnly`, only a node still in the tree.
    DeviceNodeImpl* NodeLocked(const std::wstring& instanceId, bool presentOnly) const;
    DeviceNodeImpl* NodeOfPdo(PDEVICE_OBJECT pdo) const;
    DeviceNodeImpl* NodeOfStackMember(PDEVICE_OBJECT device) const;
    void UnloadDriver(DriverBlock& driver);

    uint8_t wdmMajor = 1, wdmMinor = 0x20;
    KSPIN_LOCK cancelLock = 0;
};

Kernel::Impl& K();
Kernel::Impl* KOrNull();

std::string Narrow(const std::wstring& s);
std::string Hex(uint64_t value);
std::string TagText(ULONG tag);
std::string MajorName(UCHAR major);

// The I/O manager's answer for a major function a driver does not serve.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT device, PIRP irp);

// WMI: the registered device goes (deleted or deregistered); the kernel
// shuts down.
void ForgetWmiProvider(PDEVICE_OBJECT device);
void ForgetAllWmiProviders();

// The verifier's checks when a device object is deleted.
void CheckDeviceDeletion(Kernel::Impl& k, PDEVICE_OBJECT device);

// The root bus driver's dispatch routines and the node type.
void InitializeRootBus(Kernel::Impl& k);
// The plug-and-play manager that user mode reaches.
std::unique_ptr<PlugAndPlayManager> MakePlugAndPlayManager(Kernel::Impl& k);

} // namespace standin::kernel
