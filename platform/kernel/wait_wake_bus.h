// The root bus's side of wait-wake for one device node: it holds the
// device's IRP_MN_WAIT_WAKE request pending, with a cancel routine, and arms
// the device's wake on the machine's wake line while it does. The request
// completes with success when the machine signals wake, with
// STATUS_CANCELLED when it is cancelled; a bus that cannot wait for wake
// refuses it at once, and so does a device that cannot wake the system from
// the state asked for or cannot signal wake from the state it is in. While
// the machine sleeps, the device's wake stays armed only when the machine
// sleeps no deeper than the state the request was armed for: in a deeper
// state the device has no power to signal with.
#pragma once

#include "kernel_internal.h"

#include <deque>
#include <mutex>
#include <optional>

namespace standin::kernel {

class BusWaitWake {
public:
    explicit BusWaitWake(sim::WakeLine& line);
    BusWaitWake(const BusWaitWake&) = delete;
    BusWaitWake& operator=(const BusWaitWake&) = delete;

    // IRP_MN_WAIT_WAKE reached the bus (PoStartNextPowerIrp already called),
    // with the device's capabilities and the device state the bus last set.
    NTSTATUS Dispatch(PIRP irp, const PowerCapabilities& capabilities, int deviceState);
    // From now on the bus answers wait-wake with `status` (std::nullopt:
    // holds it again).
    void Refuse(std::optional<NTSTATUS> status);
    bool Pending() const;
    // The machine signalled wake: the held request completes with success,
    // from a DPC as after the wake interrupt.
    void Signal();
    // The machine goes to sleep in `systemState` (the device's wake reaches
    // no deeper than `systemWake`), or is working again.
    void MachineSleeping(int systemState, int systemWake);
    void MachineWorking();

private:
    static VOID NTAPI Cancel(PDEVICE_OBJECT device, PIRP irp);
    static VOID NTAPI Completion(PKDPC dpc, PVOID context, PVOID unused1, PVOID unused2);
    // Takes the held request if it is still `irp` (any when null); lock_ held.
    PIRP TakeLocked(PIRP irp);
    // Arms the device's wake on the line as the held request and the
    // machine's state allow; lock_ held.
    void ArmLocked();

    sim::WakeLine& line_;
    mutable std::mutex lock_;
    PIRP held_ = nullptr;
    int heldFor_ = 0;    // the system state the held request was armed for
    int sleepingIn_ = 0; // the machine's sleep state, 0 while it works
    int sleepingWake_ = 0;
    std::deque<PIRP> woken_; // completed by the DPC
    std::optional<NTSTATUS> refusal_;
    KDPC dpc_{};
};

} // namespace standin::kernel
