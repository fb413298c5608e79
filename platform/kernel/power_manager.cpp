// The power manager: PoRequestPowerIrp, PoCallDriver, PoStartNextPowerIrp
// and PoSetPowerState, the delivery and serialisation of power requests,
// the system power state machine, and the verifier's power rules.
#include "power_manager.h"

#include "pnp_manager.h"

namespace standin::kernel {

namespace {

// Set by MarkPoCallDriver and cleared by TakePoCallDriverMark. It is per thread, so a mark left by
// one thread's PoCallDriver is never taken by another thread's IofCallDriver.
thread_local bool t_poCallDriver = false;

// Compares only the fields a copied location must carry over. Wait-wake compares its system state;
// set and query compare type, state and shutdown type; any other power minor matches on major and
// minor alone.
bool SameParameters(const IO_STACK_LOCATION& a, const IO_STACK_LOCATION& b) {
    if (a.MajorFunction != b.MajorFunction || a.MinorFunction != b.MinorFunction)
        return false;
    if (a.MinorFunction == IRP_MN_WAIT_WAKE)
        return a.Parameters.WaitWake.PowerState == b.Parameters.WaitWake.PowerState;
    if (a.MinorFunction == IRP_MN_SET_POWER || a.MinorFunction == IRP_MN_QUERY_POWER)
        return a.Parameters.Power.Type == b.Parameters.Power.Type &&
               a.Parameters.Power.State.SystemState == b.Parameters.Power.State.SystemState &&
               a.Parameters.Power.ShutdownType == b.Parameters.Power.ShutdownType;
    return true;
}

// States are printed one lower than their enum value, so PowerSystemWorking (1) reads S0 and
// PowerDeviceD3 (4) reads D3. Wait-wake always prints as a system state.
std::string PowerName(UCHAR minor, bool system, int state) {
    std::string text;
    switch (minor) {
    case IRP_MN_WAIT_WAKE:
        return "IRP_MN_WAIT_WAKE S" + std::to_string(state - 1);
    case IRP_MN_SET_POWER:
        text = "IRP_MN_SET_POWER ";
        break;
    case IRP_MN_QUERY_POWER:
        text = "IRP_MN_QUERY_POWER ";
        break;
    default:
        return "IRP_MJ_POWER minor " + std::to_string(minor);
    }
    return text + (system ? "S" : "D") + std::to_string(state - 1);
}

// Sleep passes only Sleeping1 through Shutdown here: Sleeping1 to Sleeping3 map to sleep,
// Hibernate to hibernate, and Shutdown falls through to shutdown.
POWER_ACTION ActionFor(int systemState) {
    if (systemState <= PowerSystemSleeping3)
        return PowerActionSleep;
    if (systemState == PowerSystemHibernate)
        return PowerActionHibernate;
    return PowerActionShutdown;
}

} // namespace

void MarkPoCallDriver() {
    t_poCallDriver = true;
}

bool TakePoCallDriverMark() {
    const bool marked = t_poCallDriver;
    // Clearing on take makes a mark cover exactly one call, so a later plain IoCallDriver on this
    // thread is still seen as one.
    t_poCallDriver = false;
    return marked;
}

void PowerManager::ThreadMain() {
    ThreadState& t = CurrentThread();
    t.systemThread = true;
    std::unique_lock lock(k_.workLock);
    for (;;) {
        // The queue is shared with Post under workLock.
        k_.powerQueued.wait(lock, [&] { return k_.stopping || !k_.powerQueue.empty(); });
        // Stopping wins even over a non-empty queue, so requests still queued are never delivered;
        // Shutdown reports those still tracked.
        if (k_.stopping)
            break;
        PIRP irp = k_.powerQueue.front();
        k_.powerQueue.pop_front();
        ++k_.activeSystemThreads;
        // workLock is dropped for the whole delivery so Post, and completions that queue the next
        // request, can run meanwhile.
        lock.unlock();
        PDEVICE_OBJECT top;
        {
            // tracked_ is shared with every thread that builds, starts or finishes a request, so
            // it is read under lock_.
            std::lock_guard guard(lock_);
            top = tracked_.at(irp).top;
        }
        // The request may be back, and the device deleted, before the call
        // returns: the device stays until the call is over.
        ObReferenceObject(top);
        // Deliveries from this thread count as PoCallDriver calls, so CallingDriver never reports
        // the power manager's own sends.
        MarkPoCallDriver();
        IofCallDriver(top, irp);
        ObDereferenceObject(top);
        lock.lock();
        --k_.activeSystemThreads;
        // NotifyIdle runs with workLock released, and the lock is taken again before the next
        // wait.
        lock.unlock();
        k_.NotifyIdle();
        lock.lock();
    }
}

void PowerManager::Post(PIRP irp) {
    {
        std::lock_guard lock(k_.workLock);
        k_.powerQueue.push_back(irp);
    }
    // Notified after the lock is dropped, so the woken thread does not block on it at once.
    k_.powerQueued.notify_one();
}

PIRP PowerManager::Build(DeviceNodeImpl* node, PDEVICE_OBJECT target, PDEVICE_OBJECT top, UCHAR minor,
                         bool system, POWER_STATE state, POWER_ACTION action, bool allocateFromPool) {
    // One location more than the stack needs: the power manager's own, made current below, holds
    // its completion routine. For example, a stack of 3 gets 4 locations.
    const auto stackSize = static_cast<CCHAR>(top->StackSize + 1);
    // Requests from drivers come from IoAllocateIrp and the power manager's own from
    // AllocateKernelIrp; Finish frees both with IoFreeIrp.
    PIRP irp = allocateFromPool ? IoAllocateIrp(stackSize, FALSE)
                                : AllocateKernelIrp(stackSize, IrpExtra::Origin::Allocated);
    if (!irp)
        return nullptr;
    // For a device set of D3 the number comes from DeviceState (4) and prints as D3. Wait-wake and
    // system requests read SystemState.
    const int stateNumber = system || minor == IRP_MN_WAIT_WAKE ? static_cast<int>(state.SystemState)
                                                                : static_cast<int>(state.DeviceState);
    const std::string description =
        PowerName(minor, system || minor == IRP_MN_WAIT_WAKE, stateNumber) + " of the power manager";
    ExtraOf(irp).description = description;
    // The power manager's own location carries its completion routine.
    IoSetNextIrpStackLocation(irp);
    // Power requests start out as not supported, so a stack that handles none of them completes
    // with that status.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    irp->IoStatus.Information = 0;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minor;
    if (minor == IRP_MN_WAIT_WAKE) {
        next->Parameters.WaitWake.PowerState = state.SystemState;
    } else {
        next->Parameters.Power.Type = system ? SystemPowerState : DevicePowerState;
        next->Parameters.Power.State = state;
        next->Parameters.Power.ShutdownType = action;
    }
    // Invoked on success, error and cancel alike, so every request reaches Finish.
    IoSetCompletionRoutine(irp, Completed, this, TRUE, TRUE, TRUE);

    // The request refers to the device it was asked for as much as to the
    // top of its stack: a driver passes it down there, and the completion
    // receives it.
    ObReferenceObject(target);
    Tracked t;
    t.node = node;
    // Wait-wake is its own kind whatever `system` says. It is never serialised.
    t.kind = minor == IRP_MN_WAIT_WAKE ? kWaitWake : system ? kSystem : kDevice;
    t.top = top;
    t.target = target;
    t.minor = minor;
    t.state = state;
    t.description = description;
    std::lock_guard lock(lock_);
    tracked_.emplace(irp, std::move(t));
    return irp;
}

// Sends the request now, or once the request of its kind before it has
// been started on.
void PowerManager::Submit(PIRP irp) {
    // At most one system and one device request per node are out at a time. Later ones queue in
    // order until the one before is released. Wait-wake and node-less requests go at once.
    bool now = true;
    {
        std::lock_guard lock(lock_);
        Tracked& t = tracked_.at(irp);
        if (t.node && t.kind != kWaitWake) {
            NodeState& n = nodes_[t.node];
            if (n.busy[t.kind]) {
                n.waiting[t.kind].push_back(irp);
                now = false;
            } else {
                n.busy[t.kind] = true;
            }
        }
    }
    if (now)
        Post(irp);
}

// With a request waiting, busy stays true and the slot passes straight to it. Only an empty queue
// clears busy. The caller posts toPost after dropping lock_.
void PowerManager::ReleaseLocked(DeviceNodeImpl* node, Kind kind, std::vector<PIRP>& toPost) {
    if (!node || kind == kWaitWake)
        return;
    NodeState& n = nodes_[node];
    if (n.waiting[kind].empty()) {
        n.busy[kind] = false;
        return;
    }
    toPost.push_back(n.waiting[kind].front());
    n.waiting[kind].pop_front();
}

NTSTATUS PowerManager::Request(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state,
                               PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irpOut) {
    if (minor != IRP_MN_SET_POWER && minor != IRP_MN_QUERY_POWER && minor != IRP_MN_WAIT_WAKE)
        return STATUS_INVALID_PARAMETER_2;
    {
        std::lock_guard lock(lock_);
        // Injected failures: each call consumes one and returns failStatus_ without building a
        // request.
        if (failCount_ > 0) {
            --failCount_;
            return failStatus_;
        }
    }
    // Null when the device belongs to no node; the request then skips serialisation and the
    // inherited shutdown type.
    DeviceNodeImpl* node = k_.NodeOfStackMember(device);
    // A device request asked for while a system request is out for the
    // device carries the system request's shutdown type.
    POWER_ACTION action = PowerActionNone;
    if (node && minor != IRP_MN_WAIT_WAKE) {
        std::lock_guard lock(lock_);
        auto it = nodes_.find(node);
        if (it != nodes_.end() && it->second.systemRequests > 0)
            action = it->second.systemAction;
    }
    // The reference taken here is the one Finish drops, or the failure path below.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
    PIRP irp = Build(node, device, top, minor, false, state, action, true);
    if (!irp) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    {
        // Set before Submit so Finish finds them however soon the request returns.
        std::lock_guard lock(lock_);
        Tracked& t = tracked_.at(irp);
        t.completion = completion;
        t.context = context;
    }
    // Written before Submit: once posted, the request may finish and be freed on the power thread.
    if (irpOut)
        *irpOut = irp;
    Submit(irp);
    // Success is always pending; the outcome reaches the caller only through the completion
    // callback.
    return STATUS_PENDING;
}

NTSTATUS PowerManager::SendAndWait(DeviceNodeImpl* node, UCHAR minor, bool system, int state,
                                   POWER_ACTION action) {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(node->pdo);
    POWER_STATE value;
    if (system || minor == IRP_MN_WAIT_WAKE)
        value.SystemState = static_cast<SYSTEM_POWER_STATE>(state);
    else
        value.DeviceState = static_cast<DEVICE_POWER_STATE>(state);
    PIRP irp = Build(node, node->pdo, top, minor, system, value, action, false);
    Waiting waiting;
    // Waiting lives on this stack, and the call blocks until Finish or Shutdown signals it.
    KeInitializeEvent(&waiting.done, NotificationEvent, FALSE);
    {
        std::lock_guard lock(lock_);
        tracked_.at(irp).waiting = &waiting;
        // While the count is above zero, device requests asked for through Request carry this
        // action. Finish lowers the count again.
        if (system && minor != IRP_MN_WAIT_WAKE) {
            NodeState& n = nodes_[node];
            ++n.systemRequests;
            n.systemAction = action;
        }
    }
    Submit(irp);
    KeWaitForSingleObject(&waiting.done, Executive, KernelMode, FALSE, nullptr);
    return waiting.status;
}

NTSTATUS NTAPI PowerManager::Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    static_cast<PowerManager*>(context)->Finish(irp);
    // Finish has freed the request, so the I/O manager must stop completing it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The request is back at the power manager.
void PowerManager::Finish(PIRP irp) {
    Tracked t;
    std::vector<PIRP> toPost;
    {
        std::lock_guard lock(lock_);
        auto it = tracked_.find(irp);
        t = std::move(it->second);
        tracked_.erase(it);
        // A request whose top never called PoStartNextPowerIrp frees its slot here, so later
        // requests of its kind do not wait forever.
        if (!t.released)
            ReleaseLocked(t.node, t.kind, toPost);
        if (t.kind == kSystem && t.waiting && t.node)
            --nodes_[t.node].systemRequests;
    }
    // Each device that received a system or device request must have called PoStartNextPowerIrp
    // for it.
    if (t.kind != kWaitWake)
        for (const auto& [device, driver] : t.received)
            if (!t.started.count(device))
                k_.Find(rule::kPowerNotStarted, t.description + " in " + driver);
    for (PIRP next : toPost)
        Post(next);
    // Runs before IoFreeIrp because the callback is handed the request's IoStatus.
    if (t.completion) {
        // The power manager calls back from the request's completion, which
        // may come at DISPATCH_LEVEL: the callback is held to that.
        AtDispatchLevel raised;
        const ThreadSnapshot before = Snapshot();
        t.completion(t.target, t.minor, t.state, t.context, &irp->IoStatus);
        // The thread's state after the callback is checked against the snapshot taken before it.
        CheckBoundary(before, "power completion callback", true);
    }
    // Signalled after the callback, so a SendAndWait caller returns only once the request is fully
    // handled.
    if (t.waiting) {
        t.waiting->status = irp->IoStatus.Status;
        KeSetEvent(&t.waiting->done, IO_NO_INCREMENT, FALSE);
    }
    // Drops the top reference from IoGetAttachedDeviceReference and the target reference from
    // Build.
    ObDereferenceObject(t.top);
    ObDereferenceObject(t.target);
    IoFreeIrp(irp);
}

void PowerManager::CallingDriver(PIRP irp, PDEVICE_OBJECT device, int index, bool viaPoCallDriver) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Checked for any power request, tracked or not. Only a call preceded by the thread's
    // PoCallDriver mark passes.
    if (stack->MajorFunction == IRP_MJ_POWER && !viaPoCallDriver)
        k_.Find(rule::kPowerSentWithIoCallDriver,
                PowerName(stack->MinorFunction, stack->Parameters.Power.Type == SystemPowerState,
                          stack->Parameters.Power.State.SystemState) +
                    " to " + Narrow(BlockOf(device->DriverObject).name));
    std::vector<std::string> findings;
    {
        std::lock_guard lock(lock_);
        auto it = tracked_.find(irp);
        if (it == tracked_.end())
            return;
        Tracked& t = it->second;
        const std::string driver = Narrow(BlockOf(device->DriverObject).name);
        auto arrived = t.arrivals.find(index);
        // Arrivals record each location's routine and context. For example, if the top at index 5
        // skips, the next driver also lands on 5 and must find the same routine.
        if (t.arrivals.empty()) {
            // The power manager's own call to the top of the stack.
        } else if (arrived != t.arrivals.end()) {
            // The caller skipped its location: the lower driver must find it
            // as the caller found it, completion routine included.
            if (stack->CompletionRoutine != arrived->second.routine ||
                stack->Context != arrived->second.context)
                findings.push_back(t.description + ": the driver above " + driver +
                                   " set a completion routine on a location it skipped");
        } else {
            // A fresh location: the caller must have copied its own to it.
            auto caller = t.arrivals.find(index + 1);
            // The caller's location sits one above in memory. A new location whose parameters
            // differ from it was filled by neither copy nor skip.
            const IO_STACK_LOCATION& above = stack[1];
            if (!SameParameters(*stack, above))
                findings.push_back(t.description + ": the location passed to " + driver +
                                   " was neither copied nor skipped");
            else if (caller != t.arrivals.end() && stack->CompletionRoutine &&
                     stack->CompletionRoutine == caller->second.routine &&
                     stack->Context == caller->second.context)
                findings.push_back(t.description + ": the location passed to " + driver +
                                   " was copied with the caller's completion routine");
        }
        // Findings are gathered under lock_ and reported after it is released.
        t.arrivals[index] = {stack->CompletionRoutine, stack->Context};
        t.received.emplace(device, driver);
    }
    for (const auto& f : findings)
        k_.Find(rule::kPowerStackLocation, f);
}

void PowerManager::StartNext(PIRP irp) {
    std::vector<PIRP> toPost;
    {
        std::lock_guard lock(lock_);
        auto it = tracked_.find(irp);
        // Untracked requests, and those whose current location lies past the last one, are
        // ignored.
        if (it == tracked_.end() || irp->CurrentLocation > irp->StackCount)
            return;
        Tracked& t = it->second;
        PDEVICE_OBJECT device = IoGetCurrentIrpStackLocation(irp)->DeviceObject;
        t.started.insert(device);
        // Only the top of the stack's call releases the next request of this kind; lower drivers'
        // calls are just recorded for Finish's check.
        if (device == t.top && !t.released) {
            t.released = true;
            ReleaseLocked(t.node, t.kind, toPost);
        }
    }
    for (PIRP next : toPost)
        Post(next);
}

POWER_STATE PowerManager::SetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state) {
    POWER_STATE previous{};
    // Device states are kept per device object and also reported to the node owning the stack.
    if (type == DevicePowerState) {
        {
            std::lock_guard lock(lock_);
            auto [it, added] = deviceStates_.try_emplace(device);
            // A device the power manager has not heard of is taken as on.
            previous = added ? POWER_STATE{.DeviceState = PowerDeviceD0} : it->second;
            it->second = state;
        }
        if (DeviceNodeImpl* node = k_.NodeOfStackMember(device))
            node->RecordPowerState(state.DeviceState);
    } else {
        std::lock_guard lock(lock_);
        // A system-state call changes nothing and returns the current system state.
        previous.SystemState = static_cast<SYSTEM_POWER_STATE>(systemState_);
    }
    return previous;
}

void PowerManager::DeviceFreed(PDEVICE_OBJECT device) {
    std::lock_guard lock(lock_);
    // Forgotten, so a later device at the same address starts again from D0.
    deviceStates_.erase(device);
}

void PowerManager::RemovalFinished(DeviceNodeImpl* node) {
    std::vector<std::string> pending;
    {
        std::lock_guard lock(lock_);
        // Every kind counts here, wait-wake included.
        for (const auto& [irp, t] : tracked_)
            if (t.node == node)
                pending.push_back(t.description);
    }
    for (const auto& p : pending)
        k_.Find(rule::kPowerPendingAtRemoval, p);
}

void PowerManager::FailRequests(int count, NTSTATUS status) {
    std::lock_guard lock(lock_);
    // Replaces any earlier setting, so a count of 0 stops injected failures.
    failCount_ = count;
    failStatus_ = status;
}

std::vector<DeviceNodeImpl*> PowerManager::Nodes() const {
    std::vector<DeviceNodeImpl*> nodes;
    // Kept in k_.nodes order, leaving out removed nodes. Sleep and Wake call this with pnpLock
    // held.
    for (const auto& node : k_.nodes)
        if (!node->Removed())
            nodes.push_back(node.get());
    return nodes;
}

NTSTATUS PowerManager::Sleep(int systemState) {
    if (systemState < PowerSystemSleeping1 || systemState > PowerSystemShutdown)
        return STATUS_INVALID_PARAMETER;
    // pnpLock is held through the whole transition, so plug-and-play sequences cannot run between
    // its requests.
    std::lock_guard pnp(k_.pnpLock);
    {
        std::lock_guard lock(lock_);
        if (systemState_ != PowerSystemWorking)
            return STATUS_INVALID_DEVICE_STATE;
    }
    const POWER_ACTION action = ActionFor(systemState);
    // Devices enumerated last (the children) hear first on the way down.
    std::vector<DeviceNodeImpl*> nodes = Nodes();
    // For example, nodes enumerated as root, A, B are asked in the order B, A, root.
    std::reverse(nodes.begin(), nodes.end());
    std::vector<DeviceNodeImpl*> asked;
    for (DeviceNodeImpl* node : nodes) {
        // Added before its query, so a vetoing node also hears the system stays working.
        asked.push_back(node);
        const NTSTATUS status = SendAndWait(node, IRP_MN_QUERY_POWER, true, systemState, action);
        if (!NT_SUCCESS(status)) {
            // Vetoed: the devices that were asked hear that the system stays on.
            for (DeviceNodeImpl* a : asked)
                SendAndWait(a, IRP_MN_SET_POWER, true, PowerSystemWorking, PowerActionNone);
            // systemState_ stays Working, so a later Sleep may try again.
            return status;
        }
    }
    for (DeviceNodeImpl* node : nodes)
        SendAndWait(node, IRP_MN_SET_POWER, true, systemState, action);
    {
        std::lock_guard lock(lock_);
        // Recorded only after every node has taken the set request.
        systemState_ = systemState;
    }
    // Only a device armed for this state or a deeper one can wake the
    // machine from it.
    for (DeviceNodeImpl* node : nodes)
        node->waitWake->MachineSleeping(systemState, node->Capabilities().systemWake);
    k_.machine.EnterSleepState(systemState);
    return STATUS_SUCCESS;
}

NTSTATUS PowerManager::Wake() {
    std::lock_guard pnp(k_.pnpLock);
    {
        std::lock_guard lock(lock_);
        // Already working: a no-op. Otherwise the state flips first, so a second Wake returns at
        // once.
        if (systemState_ == PowerSystemWorking)
            return STATUS_SUCCESS;
        systemState_ = PowerSystemWorking;
    }
    k_.machine.Resume();
    for (DeviceNodeImpl* node : Nodes())
        node->waitWake->MachineWorking();
    // Waking goes in enumeration order, parents first, the reverse of Sleep.
    for (DeviceNodeImpl* node : Nodes())
        SendAndWait(node, IRP_MN_SET_POWER, true, PowerSystemWorking, PowerActionNone);
    return STATUS_SUCCESS;
}

int PowerManager::SystemState() const {
    std::lock_guard lock(lock_);
    return systemState_;
}

void PowerManager::Shutdown() {
    std::vector<std::pair<std::string, Waiting*>> out;
    {
        std::lock_guard lock(lock_);
        // Wait-wake requests are left out.
        for (auto& [irp, t] : tracked_)
            if (t.kind != kWaitWake) {
                out.emplace_back(t.description, t.waiting);
                // Cleared under lock_ so a late Finish cannot signal a Waiting whose SendAndWait
                // has already returned.
                t.waiting = nullptr;
            }
    }
    for (auto& [description, waiting] : out) {
        k_.Find(rule::kNeverCompleted, description);
        if (waiting) {
            waiting->status = STATUS_CANCELLED;
            KeSetEvent(&waiting->done, IO_NO_INCREMENT, FALSE);
        }
    }
}

} // namespace standin::kernel

using namespace standin::kernel;

extern "C" {

NTSTATUS NTAPI PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    // IofCallDriver takes this mark, so CallingDriver sees the call as coming through
    // PoCallDriver.
    MarkPoCallDriver();
    return IofCallDriver(DeviceObject, Irp);
}

VOID NTAPI PoStartNextPowerIrp(PIRP Irp) {
    K().power->StartNext(Irp);
}

POWER_STATE NTAPI PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
    return K().power->SetPowerState(DeviceObject, Type, State);
}

NTSTATUS NTAPI PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                 PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp) {
    auto& k = K();
    // Too high an IRQL is reported, but the request is still made.
    if (CurrentThread().irql > DISPATCH_LEVEL)
        k.Find(rule::kIrqlTooHigh, "PoRequestPowerIrp at IRQL " + std::to_string(CurrentThread().irql));
    return k.power->Request(DeviceObject, MinorFunction, PowerState, CompletionFunction, Context, Irp);
}

} // extern "C"
