// The kernel's life: boot on a machine, the system threads, driver loading
// and unloading, shutdown; the test interface.
#include "kernel_internal.h"
#include "pnp_manager.h"
#include "power_manager.h"

#include <cstdio>
#include <cstdlib>

namespace standin::kernel {

namespace {

// The number of WorkerMain threads the constructor starts.
constexpr int kWorkerThreads = 3;
// The one running kernel, set by the constructor and cleared by the destructor.
Kernel* g_kernel = nullptr;

} // namespace

// Completes the request and returns the same status, so the caller sees it finished and not
// pending.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Kernel code reached with no kernel running aborts the process instead of returning a reference
// to nothing.
Kernel::Impl& K() {
    if (!g_kernel) {
        std::fputs("stand-in kernel: no kernel is running\n", stderr);
        std::abort();
    }
    return g_kernel->Internals();
}

Kernel::Impl* KOrNull() { return g_kernel ? &g_kernel->Internals() : nullptr; }

std::string Narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s)
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return out;
}

std::string Hex(uint64_t value) {
    char text[24];
    // Uppercase hex with a 0x prefix; 24 bytes hold the 16 digits of a 64-bit value plus prefix
    // and terminator.
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string MajorName(UCHAR major) {
    switch (major) {
    case IRP_MJ_CREATE:
        return "IRP_MJ_CREATE";
    case IRP_MJ_CLOSE:
        return "IRP_MJ_CLOSE";
    case IRP_MJ_DEVICE_CONTROL:
        return "IRP_MJ_DEVICE_CONTROL";
    case IRP_MJ_CLEANUP:
        return "IRP_MJ_CLEANUP";
    case IRP_MJ_POWER:
        return "IRP_MJ_POWER";
    case IRP_MJ_SYSTEM_CONTROL:
        return "IRP_MJ_SYSTEM_CONTROL";
    case IRP_MJ_PNP:
        return "IRP_MJ_PNP";
    default:
        // Unnamed majors show their number, e.g. 3 gives "IRP_MJ_3".
        return "IRP_MJ_" + std::to_string(major);
    }
}

void Kernel::Impl::Find(const std::string& ruleName, const std::string& detail) {
    std::lock_guard lock(findingsLock);
    // Findings are appended under their own lock and kept in the order reported, from any thread.
    findings.push_back({ruleName, detail});
}

Kernel::Impl::Impl(sim::Machine& m) : machine(m), registry(MakeRegistryStore(m)) {}

Kernel::Impl::~Impl() = default;

// Runs a driver's DriverUnload at most once, then reports whatever is still left: device objects,
// work items, callback registrations and references, queued pool memory and pool blocks.
void Kernel::Impl::UnloadDriver(DriverBlock& driver) {
    {
        std::lock_guard lock(objectLock);
        if (driver.unloaded)
            return;
        // Marked under objectLock before DriverUnload runs, so a second unload of the same driver
        // returns here.
        driver.unloaded = true;
    }
    if (driver.driver.DriverUnload) {
        const ThreadSnapshot before = Snapshot();
        driver.driver.DriverUnload(&driver.driver);
        CheckBoundary(before, "DriverUnload of " + Narrow(driver.name), true);
    }
    {
        std::lock_guard lock(objectLock);
        for (PDEVICE_OBJECT d = driver.driver.DeviceObject; d; d = d->NextDevice)
            Find(rule::kDeviceLeaked, Narrow(driver.name) + " device " + Hex(reinterpret_cast<uintptr_t>(d)));
    }
    {
        std::lock_guard lock(workLock);
        // Every work item still allocated is reported against this driver, one finding each.
        for (WorkItemImpl* item : workItems)
            (void)item, Find(rule::kWorkItemLeaked, Narrow(driver.name));
    }
    {
        // A registration left behind would call into the unloaded image; a
        // reference left behind keeps the object for nobody.
        std::lock_guard lock(objectLock);
        for (const auto& [name, object] : callbacks) {
            if (!object->registrations.empty())
                Find(rule::kCallbackLeftRegistered, Narrow(driver.name) + ": " +
                                                        std::to_string(object->registrations.size()) +
                                                        " on " + Narrow(name));
            if (object->CallerReferences() > 0)
                Find(rule::kObjectReferenceLeaked, Narrow(driver.name) + ": " +
                                                       std::to_string(object->CallerReferences()) +
                                                       " to callback object " + Narrow(name));
        }
    }
    // The pool's blocks are copied out first so poolLock is not held while FindQueuedIn runs.
    std::vector<std::pair<void*, size_t>> held;
    {
        std::lock_guard lock(poolLock);
        for (const auto& [address, block] : pool)
            held.emplace_back(address, block.size);
    }
    for (const auto& [address, size] : held)
        FindQueuedIn(address, size, rule::kQueuedAtUnload, "driver " + Narrow(driver.name) + " unloaded");
    std::lock_guard lock(poolLock);
    for (const auto& [address, block] : pool)
        Find(rule::kPoolLeaked, Narrow(driver.name) + ": " + std::to_string(block.size) + " bytes tagged \"" +
                                    TagText(block.tag) + "\"");
}

Kernel::Kernel(sim::Machine& machine) : impl_(std::make_unique<Impl>(machine)) {
    if (g_kernel) {
        std::fputs("stand-in kernel: one kernel at a time\n", stderr);
        std::abort();
    }
    // Set before anything else starts, because the threads and managers started below reach the
    // kernel through it.
    g_kernel = this;
    InitializeRootBus(*impl_);
    auto power = std::make_unique<CallbackObject>();
    power->name = L"\\callback\\powerstate";
    // The power manager's own reference keeps it as long as the system runs.
    power->permanent = true;
    power->references = 1;
    power->systemReferences = 1;
    impl_->callbacks.emplace(power->name, std::move(power));
    impl_->power = std::make_unique<PowerManager>(*impl_);
    // The threads start after the power manager exists, since the power thread runs inside it.
    impl_->dpcThread = std::thread([this] { impl_->DpcThreadMain(); });
    impl_->powerThread = std::thread([this] { impl_->power->ThreadMain(); });
    for (int i = 0; i < kWorkerThreads; ++i)
        impl_->workers.emplace_back([this] { impl_->WorkerMain(); });
    // The machine's clock, wake and mains observers are connected last, after every thread is
    // running.
    machine.Clock().SetObserver(impl_.get());
    impl_->pnpManager = MakePlugAndPlayManager(*impl_);
    PlugAndPlayManager::SetCurrent(impl_->pnpManager.get());
    machine.WakeSignal().Connect([this] { impl_->MachineWoke(); });
    machine.Mains().Observe([this](bool on) { SetAcPower(on); });
}

void Kernel::Impl::MachineWoke() {
    // The wake event resumes a sleeping machine first; the buses then tell
    // their devices, as after the return to S0.
    if (power->SystemState() != PowerSystemWorking)
        power->Wake();
    // Nodes are copied under pnpLock and signalled after it is released.
    std::vector<DeviceNodeImpl*> woken;
    {
        std::lock_guard lock(pnpLock);
        for (auto& node : nodes)
            woken.push_back(node.get());
    }
    for (DeviceNodeImpl* node : woken)
        node->waitWake->Signal();
}

void Kernel::Shutdown() {
    Impl& k = *impl_;
    // A second call returns at once, so the destructor can call this after an explicit Shutdown.
    if (k.stopping)
        return;
    if (PlugAndPlayManager::Current() == k.pnpManager.get())
        PlugAndPlayManager::SetCurrent(nullptr);
    k.power->Shutdown();
    // Requests whose callers still wait: the driver never completed them.
    std::vector<PIRP> pending;
    {
        std::lock_guard lock(k.objectLock);
        for (PIRP irp : k.liveIrps) {
            IrpExtra& extra = ExtraOf(irp);
            std::lock_guard irpLock(extra.lock);
            // Only requests from the I/O manager or the kernel have a waiter, and only those
            // neither completed nor freed are still waited on.
            if ((extra.origin == IrpExtra::Origin::IoManager || extra.origin == IrpExtra::Origin::Kernel) &&
                !extra.completed && !extra.freed)
                pending.push_back(irp);
        }
    }
    // Each is finished as cancelled outside objectLock, through its callback or done event, so the
    // waiter returns instead of hanging.
    for (PIRP irp : pending) {
        IrpExtra& extra = ExtraOf(irp);
        k.Find(rule::kNeverCompleted, extra.description);
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        std::function<void(PIRP)> finished;
        {
            std::lock_guard irpLock(extra.lock);
            extra.completed = true;
            finished = std::move(extra.finished);
            extra.finished = nullptr;
        }
        if (finished)
            finished(irp);
        else
            KeSetEvent(&extra.done, IO_NO_INCREMENT, FALSE);
    }
    ForgetAllWmiProviders();
    k.machine.Clock().SetObserver(nullptr);
    k.machine.WakeSignal().Disconnect();
    k.machine.Mains().Observe(nullptr);
    {
        // stopping is set under both workLock and dpcLock, so neither the workers nor the DPC
        // thread can test their wait condition and then miss the notification below.
        std::scoped_lock lock(k.workLock, k.dpcLock);
        k.stopping = true;
    }
    k.workQueued.notify_all();
    k.dpcQueued.notify_all();
    k.powerQueued.notify_all();
    k.NotifyIdle();
    k.dpcThread.join();
    k.powerThread.join();
    for (auto& worker : k.workers)
        worker.join();
    // Nodes are detached only after every kernel thread has joined.
    for (auto& node : k.nodes)
        node->Detach();
}

Kernel::~Kernel() {
    Shutdown();
    Impl& k = *impl_;
    // Queued items with no device belong to the kernel itself (unloads and deferred calls); driver
    // work items are deleted once through workItems below.
    for (WorkItemImpl* item : k.workQueue)
        if (!item->device)
            delete item;
    for (WorkItemImpl* item : k.workItems)
        delete item;
    for (auto& [address, block] : k.pool)
        std::free(address);
    // Live and retired requests each get one release; the memory goes once the last hold is
    // dropped.
    for (PIRP irp : k.liveIrps)
        ReleaseIrpBlock(reinterpret_cast<IrpBlock*>(irp));
    for (IrpBlock* block : k.retiredIrps)
        ReleaseIrpBlock(block);
    for (PDEVICE_OBJECT device : k.devices) {
        auto* block = reinterpret_cast<DeviceBlock*>(device);
        delete block->extra;
        delete block;
    }
    g_kernel = nullptr;
}

Kernel& Kernel::Current() {
    if (!g_kernel) {
        std::fputs("stand-in kernel: no kernel is running\n", stderr);
        std::abort();
    }
    return *g_kernel;
}

Kernel* Kernel::CurrentOrNull() { return g_kernel; }

sim::Machine& Kernel::Machine() const { return impl_->machine; }

// Under pnpLock: creates the node, writes its enum key and loads the driver; if the driver fails
// to load, the node's PDO is deleted and null is returned, with the status reported when asked
// for.
DeviceNode* Kernel::InstallRootDevice(DriverEntryRoutine entry, const DeviceNodeOptions& options, NtStatus* status) {
    Impl& k = *impl_;
    std::lock_guard pnp(k.pnpLock);
    NtStatus result = STATUS_SUCCESS;
    auto node = k.CreateNodeLocked(options, result);
    if (!node) {
        if (status)
            *status = result;
        return nullptr;
    }
    k.WriteEnumKey(options, true);
    result = k.LoadDriverLocked(*node, entry, options.serviceName);
    if (status)
        *status = result;
    if (!NT_SUCCESS(result)) {
        IoDeleteDevice(node->pdo);
        return nullptr;
    }
    DeviceNodeImpl* raw = node.get();
    k.nodes.push_back(std::move(node));
    return raw;
}

// Like InstallRootDevice but loads no driver; the node is kept only if it was created.
DeviceNode* Kernel::AddRootDevice(const DeviceNodeOptions& options, NtStatus* status) {
    Impl& k = *impl_;
    std::lock_guard pnp(k.pnpLock);
    NtStatus result = STATUS_SUCCESS;
    auto node = k.CreateNodeLocked(options, result);
    if (status)
        *status = result;
    if (!node)
        return nullptr;
    k.WriteEnumKey(options, false);
    DeviceNodeImpl* raw = node.get();
    k.nodes.push_back(std::move(node));
    return raw;
}

DeviceNode* Kernel::Device(const std::wstring& instanceId) const {
    std::lock_guard pnp(impl_->pnpLock);
    return impl_->NodeLocked(instanceId, false);
}

void Kernel::RunUntilIdle() {
    Impl& k = *impl_;
    // Lets work already due at the current time run before waiting for the kernel to go idle.
    k.ClockAdvanced(k.Now());
    std::unique_lock lock(k.idleLock);
    k.idleChanged.wait(lock, [&] { return k.IsIdle(); });
}

bool Kernel::WaitFor(const std::function<bool()>& condition, uint64_t limitMicroseconds) {
    Impl& k = *impl_;
    const uint64_t limit = k.Now() + limitMicroseconds;
    for (;;) {
        RunUntilIdle();
        if (condition())
            return true;
        // Time moves only to the next due event, and only within the limit: with the limit at 1000
        // and the next event at 1500, false is returned without advancing.
        const uint64_t next = k.nextDue.load(std::memory_order_acquire);
        if (next == UINT64_MAX || next > limit)
            return false;
        k.AdvanceTo(next);
    }
}

void Kernel::AdvanceClock(uint64_t microseconds) {
    impl_->AdvanceTo(impl_->Now() + microseconds);
    RunUntilIdle();
}

std::vector<Finding> Kernel::Findings() const {
    std::lock_guard lock(impl_->findingsLock);
    return impl_->findings;
}

bool Kernel::HasFinding(const std::string& ruleName) const {
    std::lock_guard lock(impl_->findingsLock);
    for (const auto& f : impl_->findings)
        if (f.rule == ruleName)
            return true;
    return false;
}

void Kernel::ClearFindings() {
    std::lock_guard lock(impl_->findingsLock);
    impl_->findings.clear();
}

std::vector<std::string> Kernel::DebugOutput() const {
    std::lock_guard lock(impl_->findingsLock);
    return impl_->debugOutput;
}

void Kernel::ClearDebugOutput() {
    std::lock_guard lock(impl_->findingsLock);
    impl_->debugOutput.clear();
}

void Kernel::SetDriverValue(const std::wstring& instanceId, const std::wstring& name, RegistryValueData value) {
    impl_->registry->Set(DriverKeyPath(instanceId), name, std::move(value));
}

void Kernel::SetDriverDword(const std::wstring& instanceId, const std::wstring& name, uint32_t value) {
    RegistryValueData data;
    data.type = REG_DWORD;
    // Stored little-endian, e.g. 0x12345678 becomes the bytes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        data.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    SetDriverValue(instanceId, name, std::move(data));
}

std::optional<RegistryValueData> Kernel::DriverValue(const std::wstring& instanceId, const std::wstring& name) const {
    return impl_->registry->Get(DriverKeyPath(instanceId), name);
}

void Kernel::DeleteDriverValue(const std::wstring& instanceId, const std::wstring& name) {
    impl_->registry->Delete(DriverKeyPath(instanceId), name);
}

void Kernel::FailPoolAllocation(int nth, int count) {
    std::lock_guard lock(impl_->poolLock);
    // nth counts from 1, stored as nth - 1 allocations to skip before the count of failures.
    impl_->poolFailSkip = nth - 1;
    impl_->poolFailCount = count;
}

uint64_t Kernel::PoolBytes(uint32_t tag) const {
    std::lock_guard lock(impl_->poolLock);
    uint64_t total = 0;
    for (const auto& [address, block] : impl_->pool)
        if (!tag || block.tag == tag)
            total += block.size;
    return total;
}

uint64_t Kernel::PoolBlocks(uint32_t tag) const {
    std::lock_guard lock(impl_->poolLock);
    uint64_t total = 0;
    for (const auto& [address, block] : impl_->pool)
        if (!tag || block.tag == tag)
            ++total;
    return total;
}

void Kernel::FailWorkItemAllocation(int count) {
    std::lock_guard lock(impl_->workLock);
    impl_->failWorkItems = count;
}

void Kernel::SetWdmVersion(uint8_t major, uint8_t minor) {
    impl_->wdmMajor = major;
    impl_->wdmMinor = minor;
}

void Kernel::FailRegistryValueWrites(int count, NtStatus status) {
    std::lock_guard lock(impl_->registryLock);
    impl_->failValueWrites = count;
    impl_->valueWriteFailure = status;
}

void Kernel::FailDeviceRegistryKeyOpens(int count, NtStatus status) {
    std::lock_guard lock(impl_->registryLock);
    impl_->failKeyOpens = count;
    impl_->keyOpenFailure = status;
}

void Kernel::SetAcPower(bool onMains) {
    CallbackObject* object;
    {
        std::lock_guard lock(impl_->objectLock);
        // at() finds the object the constructor registered.
        object = impl_->callbacks.at(L"\\callback\\powerstate").get();
    }
    // The power manager notifies from its power-source handling at
    // DISPATCH_LEVEL: a callback that waits or runs pageable code is caught.
    AtDispatchLevel raised;
    // The AC status and on-or-off flag travel as the two callback arguments.
    ExNotifyCallback(object, reinterpret_cast<PVOID>(static_cast<uintptr_t>(PO_CB_AC_STATUS)),
                     reinterpret_cast<PVOID>(static_cast<uintptr_t>(onMains ? 1 : 0)));
}

void Kernel::FailPowerRequests(int count, NtStatus status) { impl_->power->FailRequests(count, status); }

NtStatus Kernel::Sleep(int systemState) { return impl_->power->Sleep(systemState); }

NtStatus Kernel::Wake() { return impl_->power->Wake(); }

int Kernel::SystemPowerState() const { return impl_->power->SystemState(); }

} // namespace standin::kernel
