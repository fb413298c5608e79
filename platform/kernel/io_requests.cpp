// Requests (IRPs): allocation, passing down a device stack, completion with
// its walk up the stack's completion routines, and cancellation.
#include "freed_memory.h"
#include "kernel_internal.h"
#include "power_manager.h"

namespace standin::kernel {

namespace {

constexpr CSHORT kIoTypeIrp = 6;

// Builds a request with stackSize locations plus one spare above the top, where the caller fills
// the first location it passes down; e.g. stackSize 2 gives three stack entries, CurrentLocation 3
// and a current pointer at entry 2.
PIRP NewIrp(CCHAR stackSize, IrpExtra::Origin origin) {
    auto* extra = new IrpExtra;
    extra->origin = origin;
    // A negative size is treated as zero for every allocation, while StackCount keeps the value
    // passed.
    const int size = stackSize > 0 ? stackSize : 0;
    extra->stack = std::make_unique<IO_STACK_LOCATION[]>(static_cast<size_t>(size) + 1);
    std::memset(extra->stack.get(), 0, sizeof(IO_STACK_LOCATION) * (static_cast<size_t>(size) + 1));
    // The per-location records are indexed by CurrentLocation, so they need size + 2 entries to
    // cover 0 through stackSize + 1.
    extra->passed.assign(static_cast<size_t>(size) + 2, 0);
    extra->pendingSeen.assign(static_cast<size_t>(size) + 2, 0);
    extra->returned.assign(static_cast<size_t>(size) + 2, 0);
    extra->inherited.assign(static_cast<size_t>(size) + 2, 0);
    extra->generation.assign(static_cast<size_t>(size) + 2, 0);
    extra->callee.assign(static_cast<size_t>(size) + 2, std::string());
    KeInitializeEvent(&extra->done, NotificationEvent, FALSE);
    auto* block = new IrpBlock{};
    block->extra = extra;
    PIRP irp = &block->irp;
    irp->Type = kIoTypeIrp;
    irp->Size = static_cast<USHORT>(sizeof(IRP) + sizeof(IO_STACK_LOCATION) * static_cast<size_t>(size));
    irp->StackCount = stackSize;
    // The request starts above its top location; each IofCallDriver steps down one before
    // dispatching.
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = extra->stack.get() + size;
    InitializeListHead(&irp->ThreadListHead);
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    auto& k = K();
    std::lock_guard lock(k.objectLock);
    // Counted live until IoFreeIrp retires it; Shutdown searches this set for requests that were
    // never completed.
    k.liveIrps.insert(irp);
    return irp;
}

std::string Describe(PIRP irp) {
    const IrpExtra& extra = ExtraOf(irp);
    // Falls back to the request's address when no description was set.
    return extra.description.empty() ? "request " + Hex(reinterpret_cast<uintptr_t>(irp)) : extra.description;
}

// A dispatch routine that returned STATUS_PENDING must have marked its
// location pending by the time the request leaves that location, and one
// that marked it must have returned STATUS_PENDING. Judged once both the
// return and the completion walk have happened, whichever comes last.
void Judge(IrpExtra& extra, size_t i) {
    // returned holds 0 until the dispatch returns, 1 for STATUS_PENDING and 2 for any other
    // status.
    const bool pending = extra.returned[i] == 1;
    const bool marked = extra.pendingSeen[i] != 0;
    if (pending && !marked)
        K().Find(rule::kPendingNotMarked, extra.callee[i] + " returned STATUS_PENDING");
    else if (!pending && marked && !extra.inherited[i])
        K().Find(rule::kMarkedButNotPending, extra.callee[i] + " marked the request pending but did not return STATUS_PENDING");
}

// The location a stack index names: 1 is the bottom, StackCount the top.
int IndexOf(PIRP irp) { return irp->CurrentLocation; }

// The request reached the top of its stack: the I/O manager's part.
void FinishAtTop(PIRP irp) {
    // Runs after the completion walk leaves the top location; what happens next depends on who
    // built the request.
    IrpExtra& extra = ExtraOf(irp);
    switch (extra.origin) {
    case IrpExtra::Origin::SynchronousFsd:
        // Buffered control output goes back only on a non-error status and is capped at the
        // caller's length, e.g. Information 100 with an output length of 64 copies 64 bytes.
        if (extra.outputBuffer && !NT_ERROR(irp->IoStatus.Status)) {
            const size_t n = std::min<size_t>(irp->IoStatus.Information, extra.outputLength);
            if (n)
                std::memcpy(extra.outputBuffer, extra.systemBuffer.data(), n);
        }
        if (irp->UserIosb)
            *irp->UserIosb = irp->IoStatus;
        if (irp->UserEvent)
            KeSetEvent(irp->UserEvent, IO_NO_INCREMENT, FALSE);
        // A synchronous request frees itself after its event is signalled, so the caller must not
        // free it again.
        IoFreeIrp(irp);
        break;
    case IrpExtra::Origin::IoManager:
    case IrpExtra::Origin::Kernel: {
        // The callback is taken and cleared under the lock so it runs at most once, also when
        // Shutdown races to finish the same request, and it runs with the lock released.
        std::function<void(PIRP)> finished;
        {
            std::lock_guard lock(extra.lock);
            finished = std::move(extra.finished);
            extra.finished = nullptr;
        }
        if (finished) {
            finished(irp);
        } else {
            // With no callback, a waiter on done (as in SendAndWait) wakes here.
            KeSetEvent(&extra.done, IO_NO_INCREMENT, FALSE);
        }
        break;
    }
    case IrpExtra::Origin::Allocated:
        // Whoever allocated it stops the walk in a completion routine and
        // frees it; one that reaches the top is the allocator's loss.
        break;
    }
}

} // namespace

// Unlike IoAllocateIrp, this path never meets injected pool failures.
PIRP AllocateKernelIrp(CCHAR stackSize, IrpExtra::Origin origin) { return NewIrp(stackSize, origin); }

// Sends a request and blocks until it is finished; a non-pending status is trusted only if the
// request was already completed on return.
NTSTATUS SendAndWait(PDEVICE_OBJECT device, PIRP irp) {
    IrpExtra& extra = ExtraOf(irp);
    auto& k = K();
    k.EnterRequest();
    NTSTATUS status = IoCallDriver(device, irp);
    bool completed;
    {
        std::lock_guard lock(extra.lock);
        completed = extra.completed;
    }
    // A pending request is waited for on done, which FinishAtTop sets when no finished callback
    // was given, and the final status is read from the request.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&extra.done, Executive, KernelMode, FALSE, nullptr);
        status = irp->IoStatus.Status;
    } else if (!completed) {
        k.Find(rule::kReturnedWithoutCompleting, Describe(irp) + " returned " + Hex(static_cast<uint32_t>(status)));
    }
    k.LeaveRequest();
    return status;
}

namespace {
size_t StackBytes(CCHAR stackSize) {
    // The same byte count NewIrp allocated for the stack, so poisoning covers every entry, the
    // spare one included.
    return sizeof(IO_STACK_LOCATION) * (static_cast<size_t>(stackSize > 0 ? stackSize : 0) + 1);
}
} // namespace

void Kernel::Impl::RetireIrp(IrpBlock* block) {
    // A freed request is poisoned, its stack locations with it: a driver
    // that touches it after completing or freeing it is caught there. Its
    // bookkeeping stays readable for the verifier (completed or freed twice).
    IrpExtra& extra = *block->extra;
    extra.stackBytes = StackBytes(block->irp.StackCount);
    PoisonFreed(extra.stack.get(), extra.stackBytes);
    PoisonFreed(&block->irp, sizeof(IRP));
    std::lock_guard lock(objectLock);
    liveIrps.erase(&block->irp);
    retiredIrps.push_back(block);
    // Only the newest kFreedRequestsKept freed requests stay poisoned; each older one gets a
    // release, which frees memory only when it drops the last hold.
    while (retiredIrps.size() > kFreedRequestsKept) {
        IrpBlock* old = retiredIrps.front();
        retiredIrps.pop_front();
        ReleaseIrpBlock(old);
    }
}

void ReleaseIrpBlock(IrpBlock* block) {
    IrpExtra* extra = block->extra;
    // fetch_sub returns the previous count, so only the release that takes it from 1 to 0 deletes
    // the request.
    if (extra->holds.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The poisoning is undone before the memory goes back.
    UnpoisonFreed(&block->irp, sizeof(IRP));
    UnpoisonFreed(extra->stack.get(), extra->stackBytes);
    delete extra;
    delete block;
}

} // namespace standin::kernel

using namespace standin::kernel;

extern "C" {

// The second argument is ignored; injected pool failures give null here.
PIRP NTAPI IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
    {
        auto& k = K();
        std::lock_guard lock(k.poolLock);
        if (k.PoolShouldFail())
            return nullptr;
    }
    return NewIrp(StackSize, IrpExtra::Origin::Allocated);
}

VOID NTAPI IoFreeIrp(PIRP Irp) {
    IrpExtra& extra = ExtraOf(Irp);
    {
        std::lock_guard lock(extra.lock);
        // A second free is reported and changes nothing, since RetireIrp keeps the bookkeeping
        // readable after the first.
        if (extra.freed) {
            K().Find(rule::kPoolDoubleFree, "request " + Hex(reinterpret_cast<uintptr_t>(Irp)) + " freed twice");
            return;
        }
        extra.freed = true;
    }
    K().RetireIrp(reinterpret_cast<IrpBlock*>(Irp));
}

// Puts the request back to its just-allocated position: tracking cleared, CurrentLocation above
// the top, and every stack entry zeroed, the spare one included.
VOID NTAPI IoReuseIrp(PIRP Irp, NTSTATUS Iostatus) {
    IrpExtra& extra = ExtraOf(Irp);
    {
        std::lock_guard lock(extra.lock);
        extra.completed = false;
        std::fill(extra.passed.begin(), extra.passed.end(), 0);
        std::fill(extra.pendingSeen.begin(), extra.pendingSeen.end(), 0);
        std::fill(extra.inherited.begin(), extra.inherited.end(), 0);
        std::fill(extra.generation.begin(), extra.generation.end(), 0);
    }
    KeClearEvent(&extra.done);
    const CCHAR size = Irp->StackCount;
    Irp->CurrentLocation = static_cast<CHAR>(size + 1);
    Irp->Tail.Overlay.CurrentStackLocation = extra.stack.get() + size;
    std::memset(extra.stack.get(), 0, sizeof(IO_STACK_LOCATION) * static_cast<size_t>(size + 1));
    Irp->IoStatus.Status = Iostatus;
    Irp->IoStatus.Information = 0;
    Irp->Cancel = FALSE;
    Irp->CancelRoutine = nullptr;
    Irp->PendingReturned = FALSE;
}

NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    auto& k = K();
    // Read first, before any driver code runs, and passed to the power manager below.
    const bool viaPoCallDriver = TakePoCallDriverMark();
    uint32_t generation = 0;
    if (CurrentThread().irql > DISPATCH_LEVEL)
        k.Find(rule::kIrqlTooHigh, "IoCallDriver at IRQL " + std::to_string(CurrentThread().irql));
    // Steps down one location before dispatch: a fresh request with StackCount 2 goes from 3 to 2,
    // then to 1, and a third call reaches 0 and bug-checks.
    Irp->CurrentLocation--;
    if (Irp->CurrentLocation <= 0) {
        k.Find(rule::kStackOverflow, Describe(Irp));
        KeBugCheckEx(0x35, reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0); // NO_MORE_IRP_STACK_LOCATIONS
    }
    // The pointer moves with the index, so the location the caller filled as next becomes current.
    PIO_STACK_LOCATION stack = --Irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = DeviceObject;
    const int index = IndexOf(Irp);
    IrpExtra& extra = ExtraOf(Irp);
    // Held until this call has judged the dispatch routine's return: the
    // request may be completed and freed on another thread before then.
    extra.holds.fetch_add(1, std::memory_order_relaxed);
    const UCHAR major = stack->MajorFunction;
    // Named now: the device object may be gone when the dispatch returns.
    const std::string callee = MajorName(major) + " dispatch of " + Narrow(BlockOf(DeviceObject->DriverObject).name);
    {
        std::lock_guard lock(extra.lock);
        const auto i = static_cast<size_t>(index);
        // A driver that skips its location hands it to the lower driver as
        // it is: a pending mark found there is the caller's, not the lower's.
        const bool marked = (stack->Control & SL_PENDING_RETURNED) != 0;
        // An earlier pending return recorded at this index that no mark now covers is reported
        // before the record is reset.
        if (extra.returned[i] == 1 && !marked)
            K().Find(rule::kPendingNotMarked, extra.callee[i] + " returned STATUS_PENDING");
        extra.inherited[i] = marked;
        // The generation lets the dispatch below tell, after it returns, whether a lower driver
        // took its location over by skipping.
        generation = ++extra.generation[i];
        extra.pendingSeen[i] = 0;
        extra.passed[i] = 0;
        extra.returned[i] = 0;
        extra.callee[i] = callee;
    }
    k.power->CallingDriver(Irp, DeviceObject, index, viaPoCallDriver);
    PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[major];
    const ThreadSnapshot before = Snapshot();
    const NTSTATUS status = dispatch(DeviceObject, Irp);
    CheckBoundary(before, callee, false);
    {
        std::lock_guard lock(extra.lock);
        const auto i = static_cast<size_t>(index);
        // When a lower driver reused this location, a mark anywhere in the chain is taken as
        // covering it; the stack entry is read only if the request was not freed meanwhile.
        if (extra.generation[i] != generation) {
            // A lower driver took this location over (skipped to it) while
            // this dispatch ran: its mark, or the lower's, covers it.
            // The stack location is read only while the request lives.
            const bool marked = extra.inherited[i] || extra.pendingSeen[i] ||
                                (!extra.freed && (stack->Control & SL_PENDING_RETURNED) != 0);
            if (status == STATUS_PENDING && !marked)
                K().Find(rule::kPendingNotMarked, callee + " returned STATUS_PENDING");
        } else {
            // If the completion walk already passed this location, the pair is judged now;
            // otherwise IofCompleteRequest judges it when it passes.
            extra.returned[i] = status == STATUS_PENDING ? 1 : 2;
            if (extra.passed[i])
                Judge(extra, i);
        }
    }
    // Drops the hold taken above, which may free a request completed and freed on another thread.
    ReleaseIrpBlock(reinterpret_cast<IrpBlock*>(Irp));
    return status;
}

VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR) {
    auto& k = K();
    IrpExtra& extra = ExtraOf(Irp);
    if (CurrentThread().irql > DISPATCH_LEVEL)
        k.Find(rule::kIrqlTooHigh, "IoCompleteRequest at IRQL " + std::to_string(CurrentThread().irql));
    {
        std::lock_guard lock(extra.lock);
        // Completing a completed or freed request is reported and goes no further.
        if (extra.completed || extra.freed) {
            k.Find(rule::kCompletedTwice, Describe(Irp));
            return;
        }
    }
    if (Irp->IoStatus.Status == STATUS_PENDING)
        k.Find(rule::kAssertion, Describe(Irp) + " completed with STATUS_PENDING");
    // A cancel routine left set could still run on a request that is gone.
    if (IoSetCancelRoutine(Irp, nullptr))
        k.Find(rule::kCompletedWithCancelRoutine, Describe(Irp));
    // Walks from the current location up to StackCount, running each location's completion routine
    // as it leaves it.
    for (;;) {
        if (Irp->CurrentLocation > Irp->StackCount)
            break;
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
        PIO_COMPLETION_ROUTINE routine;
        PVOID context;
        UCHAR control;
        {
            std::lock_guard lock(extra.lock);
            const auto i = static_cast<size_t>(IndexOf(Irp));
            // PendingReturned reflects the mark of the location being left, which the completion
            // routine then reads.
            Irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
            extra.passed[i] = 1;
            extra.pendingSeen[i] = Irp->PendingReturned;
            if (extra.returned[i])
                Judge(extra, i);
            routine = stack->CompletionRoutine;
            context = stack->Context;
            control = stack->Control;
            // The routine and flags are taken out and cleared under the lock; the routine itself
            // runs with extra.lock released.
            stack->Control = 0;
            stack->CompletionRoutine = nullptr;
            stack->Context = nullptr;
        }
        // Moving up before the call makes the location that set the routine current, so the
        // routine gets its own device, or null once past the top.
        Irp->CurrentLocation++;
        Irp->Tail.Overlay.CurrentStackLocation++;
        const NTSTATUS status = Irp->IoStatus.Status;
        // e.g. a failed status with only SL_INVOKE_ON_SUCCESS set skips the routine, unless the
        // request was cancelled and SL_INVOKE_ON_CANCEL is set.
        const bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                        (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                        (Irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            PDEVICE_OBJECT device =
                Irp->CurrentLocation <= Irp->StackCount ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
            const ThreadSnapshot before = Snapshot();
            const NTSTATUS result = routine(device, Irp, context);
            CheckBoundary(before, "completion routine", false);
            // The routine keeps the request: the walk stops, completed stays false and the top is
            // never reached.
            if (result == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
            IoMarkIrpPending(Irp);
        }
    }
    {
        std::lock_guard lock(extra.lock);
        // Set only after the whole walk, so a routine that stopped the walk leaves the request not
        // yet completed.
        extra.completed = true;
    }
    FinishAtTop(Irp);
}

BOOLEAN NTAPI IoCancelIrp(PIRP Irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    Irp->Cancel = TRUE;
    // Cancel is set under the cancel spin lock and the routine swapped out, so a racing completion
    // or second cancel cannot run it too.
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // Stored so the cancel routine can release the spin lock back to the IRQL taken here.
    Irp->CancelIrql = irql;
    PDEVICE_OBJECT device =
        Irp->CurrentLocation <= Irp->StackCount ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
    // The cancel routine releases the cancel spin lock.
    const ThreadSnapshot before = Snapshot();
    routine(device, Irp);
    // The cancel routine must return with one fewer spin lock held and IRQL back to irql, so these
    // are the values checked.
    ThreadSnapshot expected = before;
    expected.spinLocks -= 1;
    expected.irql = irql;
    CheckBoundary(expected, "cancel routine", false);
    return TRUE;
}

// Sized from the target device's StackSize, with the first location the driver will see filled as
// next; the event and status block are used by FinishAtTop.
PIRP NTAPI IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                        PLARGE_INTEGER StartingOffset, PKEVENT Event,
                                        PIO_STATUS_BLOCK IoStatusBlock) {
    {
        auto& k = K();
        std::lock_guard lock(k.poolLock);
        if (k.PoolShouldFail())
            return nullptr;
    }
    PIRP irp = NewIrp(DeviceObject->StackSize, IrpExtra::Origin::SynchronousFsd);
    irp->UserEvent = Event;
    irp->UserIosb = IoStatusBlock;
    irp->UserBuffer = Buffer;
    irp->AssociatedIrp.SystemBuffer = Buffer;
    irp->RequestorMode = KernelMode;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = static_cast<UCHAR>(MajorFunction);
    if (MajorFunction == IRP_MJ_READ || MajorFunction == IRP_MJ_WRITE) {
        // Write parameters are reached through Read's, which share their layout.
        next->Parameters.Read.Length = Length;
        if (StartingOffset)
            next->Parameters.Read.ByteOffset = *StartingOffset;
    }
    return irp;
}

PIRP NTAPI IoBuildAsynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer,
                                         ULONG Length, PLARGE_INTEGER StartingOffset,
                                         PIO_STATUS_BLOCK IoStatusBlock) {
    PIRP irp = IoBuildSynchronousFsdRequest(MajorFunction, DeviceObject, Buffer, Length, StartingOffset, nullptr,
                                            IoStatusBlock);
    // As Allocated, reaching the top neither signals nor frees the request; the caller must stop
    // the walk and free it in a completion routine.
    if (irp)
        ExtraOf(irp).origin = IrpExtra::Origin::Allocated;
    return irp;
}

PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                         ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                         BOOLEAN InternalDeviceIoControl, PKEVENT Event,
                                         PIO_STATUS_BLOCK IoStatusBlock) {
    PIRP irp = IoBuildSynchronousFsdRequest(
        InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL, DeviceObject, nullptr, 0,
        nullptr, Event, IoStatusBlock);
    if (!irp)
        return nullptr;
    IrpExtra& extra = ExtraOf(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    // The low two bits of the control code pick the transfer method.
    switch (IoControlCode & 3) {
    case METHOD_BUFFERED:
        // One system buffer serves both directions, sized to the larger, e.g. 8 bytes in and 32
        // out give 32 bytes with the first 8 copied in.
        extra.systemBuffer.assign(std::max(InputBufferLength, OutputBufferLength), 0);
        if (InputBufferLength && InputBuffer)
            std::memcpy(extra.systemBuffer.data(), InputBuffer, InputBufferLength);
        irp->AssociatedIrp.SystemBuffer = extra.systemBuffer.empty() ? nullptr : extra.systemBuffer.data();
        extra.outputBuffer = OutputBuffer;
        extra.outputLength = OutputBufferLength;
        irp->Flags = IRP_BUFFERED_IO | IRP_INPUT_OPERATION;
        break;
    default:
        // Other methods pass the caller's buffers as they are, with no copy back at the top.
        irp->AssociatedIrp.SystemBuffer = InputBuffer;
        irp->UserBuffer = OutputBuffer;
        next->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
        break;
    }
    return irp;
}

} // extern "C"
