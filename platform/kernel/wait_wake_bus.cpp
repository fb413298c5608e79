/*
 * Holds one device's wait-wake request pending for the bus, and completes it on wake, on
 * cancellation or by refusing it. Dispatch checks for a refusal, then the device's capabilities,
 * then whether a request is already held, and parks the IRP in held_ with a cancel routine.
 * ArmLocked keeps the wake line armed only while a request is held and the machine's sleep state
 * allows it. Signal takes the request and queues it on woken_ for the DPC, which completes it,
 * unless Cancel has taken it first. lock_ guards every field, and completions run with it
 * released.
 */
#include "wait_wake_bus.h"

#include "pnp_manager.h"

namespace standin::kernel {

namespace {

// Information is always 0, because wait-wake returns no data.
NTSTATUS Finish(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Refusals come from the bus's interrupt path, as its completions do.
NTSTATUS FinishAtDispatch(PIRP irp, NTSTATUS status) {
    AtDispatchLevel raised;
    Finish(irp, status);
    return status;
}

} // namespace

BusWaitWake::BusWaitWake(sim::WakeLine& line) : line_(line) {
    KeInitializeDpc(&dpc_, Completion, this);
}

NTSTATUS BusWaitWake::Dispatch(PIRP irp, const PowerCapabilities& capabilities, int deviceState) {
    std::unique_lock lock(lock_);
    if (refusal_) {
        const NTSTATUS status = *refusal_;
        lock.unlock();
        return FinishAtDispatch(irp, status);
    }
    // Unspecified wake states (0) wake nothing; a deeper state is a larger number.
    const int systemState = IoGetCurrentIrpStackLocation(irp)->Parameters.WaitWake.PowerState;
    if (systemState == PowerSystemUnspecified || capabilities.systemWake == PowerSystemUnspecified ||
        systemState > capabilities.systemWake || capabilities.deviceWake == PowerDeviceUnspecified ||
        deviceState > capabilities.deviceWake) {
        lock.unlock();
        return FinishAtDispatch(irp, STATUS_INVALID_DEVICE_STATE);
    }
    if (held_) {
        // One wait-wake request per device at a time.
        lock.unlock();
        return FinishAtDispatch(irp, STATUS_DEVICE_BUSY);
    }
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, Cancel);
    // If the IRP was cancelled before the routine was set, clearing it back means the cancel
    // routine will never run, so the request is completed here. If clearing gives null, the cancel
    // routine already owns the IRP and will block on lock_ until held_ is set below.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        lock.unlock();
        Finish(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    held_ = irp;
    heldFor_ = systemState;
    ArmLocked();
    return STATUS_PENDING;
}

void BusWaitWake::ArmLocked() {
    // A working machine (0) always reaches the device. A sleeping machine must be no deeper than
    // both the state the request was armed for and the device's wake limit.
    const bool reaches = sleepingIn_ == 0 || (sleepingIn_ <= heldFor_ && sleepingIn_ <= sleepingWake_);
    line_.Arm(held_ != nullptr && reaches);
}

void BusWaitWake::MachineSleeping(int systemState, int systemWake) {
    std::lock_guard lock(lock_);
    sleepingIn_ = systemState;
    sleepingWake_ = systemWake;
    ArmLocked();
}

void BusWaitWake::MachineWorking() {
    std::lock_guard lock(lock_);
    sleepingIn_ = 0;
    ArmLocked();
}

PIRP BusWaitWake::TakeLocked(PIRP irp) {
    if (!held_ || (irp && held_ != irp))
        return nullptr;
    PIRP taken = held_;
    held_ = nullptr;
    ArmLocked();
    return taken;
}

VOID NTAPI BusWaitWake::Cancel(PDEVICE_OBJECT device, PIRP irp) {
    // Cancel routines run holding the cancel spin lock, which is released before lock_ is taken.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    DeviceNodeImpl* node = K().NodeOfPdo(device);
    if (node) {
        std::lock_guard lock(node->waitWake->lock_);
        // Takes nothing if Signal already took the request; the IRP is completed here either way.
        node->waitWake->TakeLocked(irp);
    }
    Finish(irp, STATUS_CANCELLED);
}

void BusWaitWake::Signal() {
    PIRP irp;
    {
        std::lock_guard lock(lock_);
        irp = TakeLocked(nullptr);
    }
    // A request whose cancellation is under way is the cancel routine's.
    if (!irp || IoSetCancelRoutine(irp, nullptr) == nullptr)
        return;
    {
        std::lock_guard lock(lock_);
        woken_.push_back(irp);
    }
    // A DPC that is already queued is not queued twice. Its loop drains all of woken_, so the
    // request added here is still completed.
    KeInsertQueueDpc(&dpc_, nullptr, nullptr);
}

VOID NTAPI BusWaitWake::Completion(PKDPC, PVOID context, PVOID, PVOID) {
    auto* self = static_cast<BusWaitWake*>(context);
    for (;;) {
        PIRP irp;
        {
            std::lock_guard lock(self->lock_);
            if (self->woken_.empty())
                return;
            irp = self->woken_.front();
            self->woken_.pop_front();
        }
        Finish(irp, STATUS_SUCCESS);
    }
}

void BusWaitWake::Refuse(std::optional<NTSTATUS> status) {
    std::lock_guard lock(lock_);
    refusal_ = status;
}

bool BusWaitWake::Pending() const {
    std::lock_guard lock(lock_);
    return held_ != nullptr;
}

} // namespace standin::kernel
