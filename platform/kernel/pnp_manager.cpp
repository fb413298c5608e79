// The plug-and-play manager, the root bus driver below the function driver,
// and the I/O manager's side of the user-mode I/O path.
#include "pnp_manager.h"

#include "power_manager.h"

namespace standin::kernel {

namespace {

constexpr CSHORT kIoTypeFile = 5;

std::string PnpName(uint8_t minor) {
    return "IRP_MJ_PNP minor " + std::to_string(minor);
}

// Plug-and-play requests this thread is sending under the manager's lock. A
// request the driver completes meanwhile on this thread (a held one failed
// by a surprise removal) may take the last reference to a file object with
// it; the removal that close would start is left to the sequence under way.
thread_local int t_pnpRequestsSending = 0;

} // namespace

DeviceNodeImpl::DeviceNodeImpl(Kernel::Impl& kernel, DeviceNodeOptions options)
    : waitWake(std::make_unique<BusWaitWake>(kernel.machine.WakeSignal())), k_(kernel),
      options_(std::move(options)), target_(std::make_shared<StackTarget>(this)) {}

PDEVICE_OBJECT DeviceNodeImpl::Top() const {
    return IoGetAttachedDevice(pdo);
}

NtStatus DeviceNodeImpl::SendPnpLocked(uint8_t minor, ULONG_PTR* information) {
    if (observer_)
        observer_(minor);
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    PIRP irp = AllocateKernelIrp(top->StackSize, IrpExtra::Origin::Kernel);
    ExtraOf(irp).description = PnpName(minor);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    DEVICE_CAPABILITIES caps{};
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = minor;
    if (minor == IRP_MN_QUERY_CAPABILITIES) {
        caps.Size = sizeof caps;
        caps.Version = 1;
        caps.Address = caps.UINumber = 0xFFFFFFFF;
        next->Parameters.DeviceCapabilities.Capabilities = &caps;
    }
    ++t_pnpRequestsSending;
    const NTSTATUS status = SendAndWait(top, irp);
    --t_pnpRequestsSending;
    if (information)
        *information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    return status;
}

// A removed node has no device stack left to send to: its physical device
// object may already be deleted.
NtStatus DeviceNodeImpl::SendPnp(uint8_t minor) {
    std::lock_guard lock(k_.pnpLock);
    if (Removed())
        return STATUS_NO_SUCH_DEVICE;
    const NtStatus status = SendPnpLocked(minor);
    FinishRemovalIfUnusedLocked();
    return status;
}

// A surprise-removed node whose last file object has gone is removed.
void DeviceNodeImpl::FinishRemovalIfUnusedLocked() {
    {
        std::lock_guard state(stateLock_);
        if (openFiles_ != 0 || !surpriseRemoved_ || removed_)
            return;
    }
    FinishRemovalLocked();
}

// A stack that fails its start is torn down at once, the node staying in
// the tree without it: a device never started gets IRP_MN_REMOVE_DEVICE with
// no query before it (nothing can hold it open yet); one that fails its
// restart after a stop may have handles open on it, so it gets
// IRP_MN_SURPRISE_REMOVAL, its IRP_MN_REMOVE_DEVICE following the last
// handle's close. A later start loads the driver and adds the device again.
NtStatus DeviceNodeImpl::Start() {
    std::lock_guard lock(k_.pnpLock);
    if (Removed() || !Accessible())
        return STATUS_NO_SUCH_DEVICE;
    if (!pdo->AttachedDevice) {
        if (!entry)
            return STATUS_NO_SUCH_DEVICE;
        const NtStatus loaded = k_.LoadDriverLocked(*this, entry, service);
        if (!NT_SUCCESS(loaded))
            return loaded;
    }
    const NTSTATUS status = SendPnpLocked(IRP_MN_START_DEVICE);
    if (NT_SUCCESS(status)) {
        {
            std::lock_guard state(stateLock_);
            started_ = true;
            everStarted_ = true;
        }
        SendPnpLocked(IRP_MN_QUERY_PNP_DEVICE_STATE);
        return status;
    }
    bool restart;
    {
        std::lock_guard state(stateLock_);
        restart = everStarted_;
    }
    if (restart)
        SurpriseRemoveLocked(true);
    else
        TearDownStackLocked();
    return status;
}

NtStatus DeviceNodeImpl::Stop() {
    std::lock_guard lock(k_.pnpLock);
    if (Removed())
        return STATUS_NO_SUCH_DEVICE;
    const NTSTATUS status = SendPnpLocked(IRP_MN_QUERY_STOP_DEVICE);
    if (!NT_SUCCESS(status)) {
        SendPnpLocked(IRP_MN_CANCEL_STOP_DEVICE);
        return status;
    }
    SendPnpLocked(IRP_MN_STOP_DEVICE);
    std::lock_guard state(stateLock_);
    started_ = false;
    return status;
}

NtStatus DeviceNodeImpl::Remove() {
    std::lock_guard lock(k_.pnpLock);
    if (Removed())
        return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = SendPnpLocked(IRP_MN_QUERY_REMOVE_DEVICE);
    if (NT_SUCCESS(status)) {
        // Open handles veto an orderly removal. The look at the count and
        // the closing of the door are one step: an open counted after it
        // would reach a device object about to be deleted.
        std::lock_guard state(stateLock_);
        if (openFiles_ > 0)
            status = STATUS_DEVICE_BUSY;
        else
            removing_ = true;
    }
    if (!NT_SUCCESS(status) || status == STATUS_DEVICE_BUSY) {
        SendPnpLocked(IRP_MN_CANCEL_REMOVE_DEVICE);
        return status;
    }
    FinishRemovalLocked();
    return status;
}

void DeviceNodeImpl::SurpriseRemove() {
    std::lock_guard lock(k_.pnpLock);
    SurpriseRemoveLocked(false);
}

void DeviceNodeImpl::SurpriseRemoveLocked(bool keepNode) {
    {
        std::lock_guard state(stateLock_);
        if (removed_ || surpriseRemoved_)
            return;
        surpriseRemoved_ = true;
        keepNode_ = keepNode;
        started_ = false;
    }
    SendPnpLocked(IRP_MN_SURPRISE_REMOVAL);
    FinishRemovalIfUnusedLocked();
}

// The stack goes, the node stays (not started, no driver on it).
void DeviceNodeImpl::TearDownStackLocked() {
    {
        std::lock_guard state(stateLock_);
        started_ = false;
    }
    SendPnpLocked(IRP_MN_REMOVE_DEVICE);
    k_.power->RemovalFinished(this);
    ReleaseDriverLocked();
    std::lock_guard state(stateLock_);
    everStarted_ = false;
    surpriseRemoved_ = false;
    keepNode_ = false;
    removing_ = false;
}

// The driver unloads once the last of its device objects is gone.
void DeviceNodeImpl::ReleaseDriverLocked() {
    DriverBlock* loaded = driver;
    {
        std::lock_guard objects(k_.objectLock);
        if (loaded)
            loaded->unloadWhenEmpty = true;
    }
    bool unloadNow;
    {
        std::lock_guard objects(k_.objectLock);
        unloadNow = loaded && loaded->liveDevices == 0 && loaded->references == 0 && !loaded->unloaded;
    }
    if (unloadNow)
        k_.UnloadDriver(*loaded);
}

void DeviceNodeImpl::FinishRemovalLocked() {
    bool keepNode;
    {
        std::lock_guard state(stateLock_);
        if (removed_)
            return;
        keepNode = keepNode_;
        removed_ = !keepNode;
        started_ = false;
    }
    if (keepNode) {
        // After a failed restart the stack goes, the node stays.
        TearDownStackLocked();
        return;
    }
    SendPnpLocked(IRP_MN_REMOVE_DEVICE);
    k_.power->RemovalFinished(this);
    {
        std::lock_guard objects(k_.objectLock);
        if (!pdo->AttachedDevice)
            IoDeleteDevice(pdo);
    }
    ReleaseDriverLocked();
}

// Admission and count are one step under the lock that decides a removal,
// so a removal never deletes the physical device object under an open that
// has been let in.
bool DeviceNodeImpl::AdmitOpen() {
    std::lock_guard state(stateLock_);
    if (removed_ || surpriseRemoved_ || removing_)
        return false;
    ++openFiles_;
    return true;
}

void DeviceNodeImpl::OpenAdmitted() {
    std::function<void()> observer;
    {
        std::lock_guard state(stateLock_);
        observer = openObserver_;
    }
    if (observer)
        observer();
}

void DeviceNodeImpl::FileClosed() {
    bool removeNow;
    {
        std::lock_guard state(stateLock_);
        --openFiles_;
        removeNow = openFiles_ == 0 && surpriseRemoved_ && !removed_;
    }
    if (!removeNow || t_pnpRequestsSending > 0)
        return;
    // Another close may have got here first (a create that failed after the
    // count had reached zero closes too): only one removal follows.
    std::lock_guard lock(k_.pnpLock);
    FinishRemovalIfUnusedLocked();
}

NtStatus DeviceNodeImpl::SendPower(uint8_t minor, bool system, int state, int action) {
    // Power requests come from the power manager, apart from the plug and
    // play requests.
    if (Removed())
        return STATUS_NO_SUCH_DEVICE;
    return k_.power->SendAndWait(this, minor, system, state, static_cast<POWER_ACTION>(action));
}

bool DeviceNodeImpl::Started() const {
    std::lock_guard state(stateLock_);
    return started_;
}

bool DeviceNodeImpl::Removed() const {
    std::lock_guard state(stateLock_);
    return removed_;
}

bool DeviceNodeImpl::Accessible() const {
    std::lock_guard state(stateLock_);
    return !removed_ && !surpriseRemoved_;
}

bool DeviceNodeImpl::DriverLoaded() const {
    std::lock_guard objects(k_.objectLock);
    return driver && !driver->unloaded;
}

int DeviceNodeImpl::OpenFiles() const {
    std::lock_guard state(stateLock_);
    return openFiles_;
}

void DeviceNodeImpl::FailBusPnp(uint8_t minor, std::optional<NtStatus> status) {
    std::lock_guard state(stateLock_);
    if (status)
        busFailures_[minor] = *status;
    else
        busFailures_.erase(minor);
}

std::optional<NtStatus> DeviceNodeImpl::BusFailure(uint8_t minor) const {
    std::lock_guard state(stateLock_);
    auto it = busFailures_.find(minor);
    if (it == busFailures_.end())
        return std::nullopt;
    return it->second;
}

void DeviceNodeImpl::FailBusPower(uint8_t minor, bool system, std::optional<NtStatus> status) {
    std::lock_guard state(stateLock_);
    const auto key = std::make_pair(minor, system);
    if (status)
        busPowerFailures_[key] = *status;
    else
        busPowerFailures_.erase(key);
}

std::optional<NtStatus> DeviceNodeImpl::BusPowerFailure(uint8_t minor, bool system) const {
    std::lock_guard state(stateLock_);
    auto it = busPowerFailures_.find(std::make_pair(minor, system));
    if (it == busPowerFailures_.end())
        return std::nullopt;
    return it->second;
}

void DeviceNodeImpl::SetPowerCapabilities(const PowerCapabilities& capabilities) {
    std::lock_guard state(stateLock_);
    capabilities_ = capabilities;
}

PowerCapabilities DeviceNodeImpl::Capabilities() const {
    std::lock_guard state(stateLock_);
    return capabilities_;
}

std::vector<int> DeviceNodeImpl::ReportedDevicePowerStates() const {
    std::lock_guard state(stateLock_);
    return powerStates_;
}

void DeviceNodeImpl::SetBusDeviceState(int state) {
    std::lock_guard lock(stateLock_);
    busDeviceState_ = state;
}

int DeviceNodeImpl::BusDeviceState() const {
    std::lock_guard lock(stateLock_);
    return busDeviceState_;
}

void DeviceNodeImpl::RecordPowerState(int state) {
    std::lock_guard lock(stateLock_);
    powerStates_.push_back(state);
}

std::vector<std::wstring> DeviceNodeImpl::InterfaceLinks() const {
    std::lock_guard state(stateLock_);
    return links_;
}

void DeviceNodeImpl::AddLink(const std::wstring& userLink) {
    std::lock_guard state(stateLock_);
    if (std::find(links_.begin(), links_.end(), userLink) == links_.end())
        links_.push_back(userLink);
}

void DeviceNodeImpl::ObservePnp(std::function<void(uint8_t)> observer) {
    std::lock_guard lock(k_.pnpLock);
    observer_ = std::move(observer);
}

void DeviceNodeImpl::ObserveOpen(std::function<void()> observer) {
    std::lock_guard state(stateLock_);
    openObserver_ = std::move(observer);
}

void DeviceNodeImpl::RefuseWaitWake(std::optional<NtStatus> status) {
    waitWake->Refuse(status);
}

bool DeviceNodeImpl::WaitWakePending() const {
    return waitWake->Pending();
}

void DeviceNodeImpl::Detach() {
    target_->Detach();
    for (const auto& link : InterfaceLinks())
        DeviceInterfaceRegistry::Instance().Remove(link);
}

// ---------------------------------------------------------------------------

bool StackTarget::Lookup(FileObjectId id, File& file, DeviceNodeImpl*& node) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(id);
    if (it == files_.end() || !node_)
        return false;
    file = it->second;
    node = node_;
    return true;
}

void StackTarget::Detach() {
    std::lock_guard lock(mutex_);
    node_ = nullptr;
    // Handles still open reach no device any more; their file objects go
    // with the kernel.
    for (auto& [id, file] : files_)
        delete file.file;
    files_.clear();
}

PIRP StackTarget::Build(PDEVICE_OBJECT top, PFILE_OBJECT file, UCHAR major, uint32_t code, uint8_t* buffer,
                        uint32_t inLength, uint32_t outLength) {
    PIRP irp = AllocateKernelIrp(top->StackSize, IrpExtra::Origin::IoManager);
    ExtraOf(irp).description = MajorName(major) + " request";
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.OriginalFileObject = file;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->FileObject = file;
    if (major == IRP_MJ_DEVICE_CONTROL) {
        irp->Flags = IRP_BUFFERED_IO | (outLength ? IRP_INPUT_OPERATION : 0);
        irp->AssociatedIrp.SystemBuffer = (inLength || outLength) ? buffer : nullptr;
        next->Parameters.DeviceIoControl.IoControlCode = code;
        next->Parameters.DeviceIoControl.InputBufferLength = inLength;
        next->Parameters.DeviceIoControl.OutputBufferLength = outLength;
    }
    return irp;
}

NtStatus StackTarget::Send(PDEVICE_OBJECT top, PFILE_OBJECT file, UCHAR major, uint32_t code, uint8_t* buffer,
                           uint32_t inLength, uint32_t outLength, uintptr_t* information) {
    PIRP irp = Build(top, file, major, code, buffer, inLength, outLength);
    const NTSTATUS status = SendAndWait(top, irp);
    if (information)
        *information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    return status;
}

namespace {
// What the I/O manager keeps of a user-mode request beside the request
// itself: the event its waiters wait on, which outlives the IRP.
struct InFlight {
    KEVENT done;
};
} // namespace

void StackTarget::Submit(FileObjectId id, const std::shared_ptr<IoRequest>& request, bool wait) {
    File file;
    DeviceNodeImpl* node;
    if (!Lookup(id, file, node)) {
        request->Complete(STATUS_INVALID_HANDLE, 0);
        return;
    }
    auto& k = K();
    auto inFlight = std::make_shared<InFlight>();
    KeInitializeEvent(&inFlight->done, NotificationEvent, FALSE);
    request->SetTargetState(inFlight);
    PIRP irp = Build(file.top, file.file, IRP_MJ_DEVICE_CONTROL, request->code, request->systemBuffer.data(),
                     request->inLength, request->outLength);
    IrpExtra& extra = ExtraOf(irp);
    // The request may complete in any thread, and be cancelled from any, as
    // long as the IRP lives: it is freed once it has completed and no
    // cancel runs on it.
    request->Attach([irp] { IoCancelIrp(irp); }, [irp] { IoFreeIrp(irp); });
    extra.finished = [request, inFlight](PIRP done) {
        const NTSTATUS status = done->IoStatus.Status;
        const uintptr_t information = done->IoStatus.Information;
        request->Complete(status, information);
        KeSetEvent(&inFlight->done, IO_NO_INCREMENT, FALSE);
    };
    k.EnterRequest();
    // As the platform's I/O completion runs in the sender's thread, the IRP
    // outlives a completion inside the dispatch routine until it returns.
    request->Hold();
    const NTSTATUS status = IoCallDriver(file.top, irp);
    if (status != STATUS_PENDING && !request->Completed()) {
        // The IRP is still the I/O manager's: the driver kept no hold on it.
        k.Find(rule::kReturnedWithoutCompleting,
               extra.description + " returned " + Hex(static_cast<uint32_t>(status)));
        {
            std::lock_guard lock(extra.lock);
            extra.finished = nullptr;
        }
        request->Complete(status, 0);
        KeSetEvent(&inFlight->done, IO_NO_INCREMENT, FALSE);
    }
    request->Unhold();
    if (wait)
        KeWaitForSingleObject(&inFlight->done, Executive, UserMode, FALSE, nullptr);
    k.LeaveRequest();
}

void StackTarget::Wait(const std::shared_ptr<IoRequest>& request) {
    auto inFlight = std::static_pointer_cast<InFlight>(request->TargetState());
    if (!inFlight || request->Completed())
        return;
    auto& k = K();
    k.EnterRequest();
    KeWaitForSingleObject(&inFlight->done, Executive, UserMode, FALSE, nullptr);
    k.LeaveRequest();
}

NtStatus StackTarget::Create(FileObjectId id) {
    DeviceNodeImpl* node;
    {
        std::lock_guard lock(mutex_);
        node = node_;
    }
    // Counted before the stack is touched: from here on no removal deletes
    // the physical device object under this open.
    if (!node || !node->AdmitOpen())
        return STATUS_NO_SUCH_DEVICE;
    node->OpenAdmitted();
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(node->pdo);
    auto* file = new FILE_OBJECT{};
    file->Type = kIoTypeFile;
    file->Size = sizeof(FILE_OBJECT);
    file->DeviceObject = node->pdo;
    const NTSTATUS status = Send(top, file, IRP_MJ_CREATE, 0, nullptr, 0, 0, nullptr);
    if (!NT_SUCCESS(status)) {
        ObDereferenceObject(top);
        delete file;
        node->FileClosed();
        return status;
    }
    std::lock_guard lock(mutex_);
    files_[id] = {file, top};
    return status;
}

void StackTarget::Cleanup(FileObjectId id) {
    File file;
    DeviceNodeImpl* node;
    if (Lookup(id, file, node))
        Send(file.top, file.file, IRP_MJ_CLEANUP, 0, nullptr, 0, 0, nullptr);
}

void StackTarget::Close(FileObjectId id) {
    // The last reference may go with a request completing in a DPC, a
    // worker or another request's dispatch routine: the close is sent from
    // a worker thread then, never from inside a completion.
    const ThreadState& thread = CurrentThread();
    if (thread.systemThread || thread.irql > PASSIVE_LEVEL || thread.requestDepth > 0) {
        std::weak_ptr<StackTarget> self = weak_from_this();
        Kernel::Impl* k = KOrNull();
        if (k && k->Defer([self, id] {
                if (auto target = self.lock())
                    target->CloseNow(id);
            }))
            return;
    }
    CloseNow(id);
}

void StackTarget::CloseNow(FileObjectId id) {
    File file;
    DeviceNodeImpl* node;
    if (!Lookup(id, file, node))
        return;
    {
        std::lock_guard lock(mutex_);
        files_.erase(id);
    }
    Send(file.top, file.file, IRP_MJ_CLOSE, 0, nullptr, 0, 0, nullptr);
    ObDereferenceObject(file.top);
    delete file.file;
    node->FileClosed();
}

NtStatus StackTarget::DeviceControl(FileObjectId id, uint32_t code, uint8_t* buffer, uint32_t inLength,
                                    uint32_t outLength, uintptr_t& information) {
    auto request = std::make_shared<IoRequest>(code, inLength, outLength);
    if (!request->systemBuffer.empty())
        std::memcpy(request->systemBuffer.data(), buffer, request->systemBuffer.size());
    Submit(id, request, true);
    information = request->Information();
    if (!request->systemBuffer.empty())
        std::memcpy(buffer, request->systemBuffer.data(), request->systemBuffer.size());
    return request->Status();
}

// ---------------------------------------------------------------------------
// The root bus driver: answers for the physical device object at the bottom
// of the stack.

namespace {

DeviceNodeImpl* NodeOf(PDEVICE_OBJECT pdo) {
    return *static_cast<DeviceNodeImpl**>(pdo->DeviceExtension);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS RootPnp(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    DeviceNodeImpl* node = NodeOf(device);
    if (auto failure = node->BusFailure(stack->MinorFunction))
        return Complete(irp, *failure);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        node->SetBusDeviceState(PowerDeviceD0);
        return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
        return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_CAPABILITIES: {
        PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
        if (!caps || caps->Version != 1 || caps->Size < sizeof(DEVICE_CAPABILITIES))
            return Complete(irp, STATUS_UNSUCCESSFUL);
        // A root-enumerated device, nothing removable; its power
        // capabilities as the machine is set up (by default on in S0, off in
        // every sleep state, no wake).
        const PowerCapabilities power = node->Capabilities();
        for (int s = PowerSystemUnspecified; s < PowerSystemMaximum; ++s)
            caps->DeviceState[s] = static_cast<DEVICE_POWER_STATE>(power.deviceState[static_cast<size_t>(s)]);
        caps->SystemWake = static_cast<SYSTEM_POWER_STATE>(power.systemWake);
        caps->DeviceWake = static_cast<DEVICE_POWER_STATE>(power.deviceWake);
        caps->DeviceD1 = power.deviceD1;
        caps->DeviceD2 = power.deviceD2;
        caps->WakeFromD0 = power.wakeFromD0;
        caps->WakeFromD1 = power.wakeFromD1;
        caps->WakeFromD2 = power.wakeFromD2;
        caps->WakeFromD3 = power.wakeFromD3;
        caps->Removable = 0;
        caps->SilentInstall = 1;
        caps->SurpriseRemovalOK = 0;
        caps->UniqueID = 0;
        return Complete(irp, STATUS_SUCCESS);
    }
    default:
        // Not answered: the status stays what the sender set.
        return Complete(irp, irp->IoStatus.Status);
    }
}

// The bus finishes power requests from its interrupt path, at
// DISPATCH_LEVEL: the completion routines above it run there.
NTSTATUS CompleteAtDispatch(PIRP irp, NTSTATUS status) {
    AtDispatchLevel raised;
    Complete(irp, status);
    return status;
}

NTSTATUS RootPower(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    DeviceNodeImpl* node = NodeOf(device);
    PoStartNextPowerIrp(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_SET_POWER:
    case IRP_MN_QUERY_POWER: {
        const bool system = stack->Parameters.Power.Type == SystemPowerState;
        if (auto failure = node->BusPowerFailure(stack->MinorFunction, system))
            return CompleteAtDispatch(irp, *failure);
        if (!system && stack->MinorFunction == IRP_MN_SET_POWER)
            node->SetBusDeviceState(stack->Parameters.Power.State.DeviceState);
        return CompleteAtDispatch(irp, STATUS_SUCCESS);
    }
    case IRP_MN_WAIT_WAKE:
        return node->waitWake->Dispatch(irp, node->Capabilities(), node->BusDeviceState());
    default:
        return Complete(irp, irp->IoStatus.Status);
    }
}

NTSTATUS RootPassThrough(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, irp->IoStatus.Status);
}

NTSTATUS RootInvalid(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Information = 0;
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

} // namespace

void InitializeRootBus(Kernel::Impl& k) {
    auto block = std::make_unique<DriverBlock>();
    block->name = L"\\Driver\\PnpManager";
    block->driver.Type = 4;
    block->driver.Size = sizeof(DRIVER_OBJECT);
    block->driver.DriverExtension = &block->extension;
    block->extension.DriverObject = &block->driver;
    for (auto& dispatch : block->driver.MajorFunction)
        dispatch = RootInvalid;
    block->driver.MajorFunction[IRP_MJ_PNP] = RootPnp;
    block->driver.MajorFunction[IRP_MJ_POWER] = RootPower;
    block->driver.MajorFunction[IRP_MJ_SYSTEM_CONTROL] = RootPassThrough;
    k.rootBus = block.get();
    k.drivers.push_back(std::move(block));
}

DeviceNodeImpl* Kernel::Impl::NodeOfPdo(PDEVICE_OBJECT pdo) const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(objectLock));
    if (!devices.count(pdo))
        return nullptr;
    DeviceNodeImpl* node = ExtraOf(pdo).node;
    return node && node->pdo == pdo ? node : nullptr;
}

DeviceNodeImpl* Kernel::Impl::NodeOfStackMember(PDEVICE_OBJECT device) const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(objectLock));
    return devices.count(device) ? ExtraOf(device).node : nullptr;
}

} // namespace standin::kernel

using namespace standin::kernel;

extern "C" {

NTSTATUS NTAPI IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                         PUNICODE_STRING, PUNICODE_STRING SymbolicLinkName) {
    auto& k = K();
    if (CurrentThread().irql != PASSIVE_LEVEL)
        k.Find(rule::kIrqlTooHigh, "IoRegisterDeviceInterface above PASSIVE_LEVEL");
    DeviceNodeImpl* node = k.NodeOfPdo(PhysicalDeviceObject);
    if (!node)
        return STATUS_INVALID_DEVICE_REQUEST;
    standin::InterfaceClassId cls;
    std::memcpy(cls.data(), InterfaceClassGuid, cls.size());
    const std::wstring userLink =
        standin::DeviceInterfaceRegistry::Instance().Register(cls, node->InstanceId(), node->Target());
    node->AddLink(userLink);
    const std::wstring kernelLink = L"\\??\\" + userLink.substr(4);
    const size_t bytes = kernelLink.size() * sizeof(WCHAR);
    auto* buffer =
        static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), 0x20506E50 /* "PnP " */));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, kernelLink.c_str(), bytes + sizeof(WCHAR));
    SymbolicLinkName->Buffer = buffer;
    SymbolicLinkName->Length = static_cast<USHORT>(bytes);
    SymbolicLinkName->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
    if (!SymbolicLinkName || !SymbolicLinkName->Buffer)
        return STATUS_INVALID_PARAMETER;
    std::wstring link(SymbolicLinkName->Buffer, SymbolicLinkName->Length / sizeof(WCHAR));
    if (link.rfind(L"\\??\\", 0) == 0)
        link = L"\\\\?\\" + link.substr(4);
    return standin::DeviceInterfaceRegistry::Instance().SetEnabled(link, Enable != FALSE)
               ? STATUS_SUCCESS
               : STATUS_OBJECT_NAME_NOT_FOUND;
}

} // extern "C"
