// The root bus's side of wait-wake for one device node: it holds the
// device's IRP_MN_WAIT_WAKE request pending, with a cancel routine, and arms
// the device's wake on the machine's wake line while it does. The request
// completes with success when the machine signals wake, with
// STATUS_CANCELLED when it is cancelled; a bus that cannot wait for wake
// refuses it at once.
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

    // IRP_MN_WAIT_WAKE reached the bus (PoStartNextPowerIrp already called).
    NTSTATUS Dispatch(PIRP irp);
    // From now on the bus answers wait-wake with `status` (std::nullopt:
    // holds it again).
    void Refuse(std::optional<NTSTATUS> status);
    bool Pending() const;
    // The machine signalled wake: the held request completes with success,
    // from a DPC as after the wake interrupt.
    void Signal();

private:
    static VOID NTAPI Cancel(PDEVICE_OBJECT device, PIRP irp);
    static VOID NTAPI Completion(PKDPC dpc, PVOID context, PVOID unused1, PVOID unused2);
    // Takes the held request if it is still `irp` (any when null); lock_ held.
    PIRP TakeLocked(PIRP irp);

    sim::WakeLine& line_;
    mutable std::mutex lock_;
    PIRP held_ = nullptr;
    std::deque<PIRP> woken_; // completed by the DPC
    std::optional<NTSTATUS> refusal_;
    KDPC dpc_{};
};

} // namespace standin::kernel
