// Dispatcher objects (events, mutexes, semaphores, timers), waits, DPCs and
// time, all on the machine's virtual clock.
#include "kernel_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace standin::kernel {

namespace {

// Implements dispatcher objects, waits, timers, DPCs and time queries on the machine's virtual
// microsecond clock. Object signal states, the timer list and the waiter list are guarded by
// dispatcherLock. Any set or release calls WakeWaitersLocked, which lets each parked Waiter try to
// take its objects. Timer due times and waiter deadlines feed nextDue, which ClockAdvanced checks
// on each clock step before expiring timers and queueing their DPCs. DPCs run one at a time on a
// dedicated thread at DISPATCH_LEVEL. Idle tracking of work queues, DPCs, active system threads
// and running requests lets a waiting request move the clock to the next due time when nothing
// else can run.
enum ObjectType : UCHAR {
    kNotificationEvent = 0,
    kSynchronizationEvent = 1,
    kMutant = 2,
    kSemaphore = 5,
    kNotificationTimer = 8,
    kSynchronizationTimer = 9,
};

// 100-ns units of system time at the machine's power-on (an arbitrary day).
constexpr LONGLONG kBootSystemTime = 133'780'000'000'000'000LL;
constexpr ULONG kTimeIncrement = 156'250; // 15.625 ms in 100-ns units

// Converts a kernel due time to a clock time in microseconds. A negative value is relative, in
// 100-ns units rounded up: -15 gives now + 2. A positive value is absolute system time: 50,000
// units after boot is 5000 µs, never earlier than now, and any time at or before boot is now.
uint64_t DueFrom(LONGLONG time, uint64_t now) {
    if (time < 0) {
        const uint64_t hundreds = static_cast<uint64_t>(-time);
        return now + (hundreds + 9) / 10;
    }
    if (time <= kBootSystemTime)
        return now;
    return std::max<uint64_t>(now, static_cast<uint64_t>(time - kBootSystemTime) / 10);
}

// A mutex already owned by this thread stays satisfiable, which allows recursive acquisition.
bool Satisfiable(PVOID object, ThreadState* thread) {
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    if (header->Type == kMutant)
        return header->SignalState > 0 || static_cast<PKMUTEX>(object)->OwnerThread == &thread->thread;
    return header->SignalState > 0;
}

// Takes the object for `thread`; returns 1 when a mutex was acquired.
int Consume(PVOID object, ThreadState* thread) {
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    switch (header->Type) {
    case kSynchronizationEvent:
    case kSynchronizationTimer:
        header->SignalState = 0;
        return 0;
    case kSemaphore:
        header->SignalState = header->SignalState - 1;
        return 0;
    // The count goes 1→0 on the first acquire and below zero on recursive ones. KeReleaseMutex
    // adds it back and clears the owner at 1.
    case kMutant:
        header->SignalState = header->SignalState - 1;
        static_cast<PKMUTEX>(object)->OwnerThread = &thread->thread;
        return 1;
    // Notification events and timers keep their signal state, so every waiter they satisfy sees
    // it.
    default:
        return 0;
    }
}

} // namespace

// Lives on the waiting thread's stack, and its address stays in waiters until a wake or a time-out
// removes it and sets done.
struct Waiter {
    ThreadState* thread;
    PVOID* objects;
    ULONG count;
    WAIT_TYPE type;
    uint64_t deadline = UINT64_MAX;
    bool done = false;
    bool external = false;  // a thread outside the kernel's own, inside a request
    bool movesTime = false; // may move the clock on when every thread waits
    NTSTATUS status = STATUS_SUCCESS;
    // Counts mutexes taken, which Wait adds to the thread's mutexesHeld.
    int acquired = 0;

    // WaitAny takes the first satisfiable object in order. With [A, B] and only B signaled, the
    // status is STATUS_WAIT_0 + 1. WaitAll consumes nothing unless all objects are satisfiable, so
    // a partial set is never taken.
    bool TryComplete() {
        if (type == WaitAny) {
            for (ULONG i = 0; i < count; ++i)
                if (Satisfiable(objects[i], thread)) {
                    acquired += Consume(objects[i], thread);
                    status = static_cast<NTSTATUS>(STATUS_WAIT_0 + i);
                    return true;
                }
            return false;
        }
        for (ULONG i = 0; i < count; ++i)
            if (!Satisfiable(objects[i], thread))
                return false;
        for (ULONG i = 0; i < count; ++i)
            acquired += Consume(objects[i], thread);
        status = STATUS_WAIT_0;
        return true;
    }
};

// Waiters are tried in list order, so an earlier waiter takes a synchronization object first. A
// woken system thread counts as active again, undoing the decrement Wait made when it parked.
void Kernel::Impl::WakeWaitersLocked() {
    for (auto it = waiters.begin(); it != waiters.end();) {
        Waiter* w = *it;
        if (w->TryComplete()) {
            w->done = true;
            if (w->thread->systemThread)
                ++activeSystemThreads;
            w->thread->wake.notify_all();
            it = waiters.erase(it);
        } else {
            ++it;
        }
    }
}

// UINT64_MAX means nothing is due. The value is published for ClockAdvanced to read without the
// lock.
void Kernel::Impl::RecomputeNextDueLocked() {
    uint64_t next = UINT64_MAX;
    for (PKTIMER t : timers)
        next = std::min<uint64_t>(next, t->DueTime.QuadPart);
    for (Waiter* w : waiters)
        next = std::min(next, w->deadline);
    nextDue.store(next, std::memory_order_release);
}

// Fires due timers earliest first, bounded at 100000 per call. It then times out waiters whose
// deadline has passed. It returns true when any timer's DPC was newly queued.
bool Kernel::Impl::ExpireLocked(uint64_t now) {
    bool queued = false;
    for (int guard = 0; guard < 100000; ++guard) {
        auto due = std::min_element(timers.begin(), timers.end(), [](PKTIMER a, PKTIMER b) {
            return a->DueTime.QuadPart < b->DueTime.QuadPart;
        });
        if (due == timers.end() || (*due)->DueTime.QuadPart > now)
            break;
        PKTIMER timer = *due;
        timers.erase(due);
        timer->Header.Inserted = 0;
        timer->Header.SignalState = 1;
        WakeWaitersLocked();
        if (timer->Period > 0) {
            // Period is in milliseconds. A timer due at 1000 µs with a 10 ms period, expired at
            // now = 25000, gets 11000. That is still past, so it becomes 35000 and missed periods
            // are not replayed.
            uint64_t next = timer->DueTime.QuadPart + static_cast<uint64_t>(timer->Period) * 1000;
            if (next <= now)
                next = now + static_cast<uint64_t>(timer->Period) * 1000;
            timer->DueTime.QuadPart = next;
            timer->Header.Inserted = 1;
            timers.push_back(timer);
        }
        // The expiry time is passed split into its low and high 32 bits as the two system
        // arguments.
        if (timer->Dpc)
            queued |= InsertDpc(timer->Dpc, reinterpret_cast<PVOID>(static_cast<uintptr_t>(now & 0xFFFFFFFF)),
                                reinterpret_cast<PVOID>(static_cast<uintptr_t>(now >> 32)));
    }
    for (auto it = waiters.begin(); it != waiters.end();) {
        Waiter* w = *it;
        if (w->deadline <= now) {
            w->done = true;
            w->status = STATUS_TIMEOUT;
            if (w->thread->systemThread)
                ++activeSystemThreads;
            w->thread->wake.notify_all();
            it = waiters.erase(it);
        } else {
            ++it;
        }
    }
    RecomputeNextDueLocked();
    return queued;
}

// Returns at once while nothing is due yet. After an expiry that queued DPCs, a passive-level
// caller that is not the DPC thread waits before going on.
void Kernel::Impl::ClockAdvanced(uint64_t nowUs) {
    if (nowUs < nextDue.load(std::memory_order_acquire))
        return;
    bool queued;
    {
        std::lock_guard lock(dispatcherLock);
        queued = ExpireLocked(nowUs);
    }
    ThreadState& t = CurrentThread();
    if (!queued || t.irql != PASSIVE_LEVEL || t.dpcThread)
        return;
    // The thread that moved the clock sees what the expiry caused, as the
    // hardware would have run it meanwhile.
    if (!t.systemThread && t.mutexesHeld == 0 && t.criticalRegion == 0 && t.spinLocksHeld == 0) {
        std::unique_lock lock(idleLock);
        idleChanged.wait(lock, [&] { return IsIdle(); });
    } else {
        WaitForDpcs();
    }
}

// Moves the clock from one due time to the next, so each timer fires at its own time rather than
// all at once at the target. The loop is bounded at 100000 steps.
void Kernel::Impl::AdvanceTo(uint64_t targetUs) {
    auto& clock = machine.Clock();
    for (int guard = 0; guard < 100000; ++guard) {
        const uint64_t now = clock.NowMicroseconds();
        const uint64_t next = nextDue.load(std::memory_order_acquire);
        if (next > targetUs)
            break;
        if (next <= now)
            ClockAdvanced(now);
        else
            clock.AdvanceTo(next);
        if (nextDue.load(std::memory_order_acquire) == next && next <= clock.NowMicroseconds())
            break; // nothing fired: a time-out of a waiter that has yet to leave
    }
    clock.AdvanceTo(targetUs);
}

// A non-null DpcData marks the DPC as queued. A second insert before it runs returns false and
// leaves the earlier arguments in place.
bool Kernel::Impl::InsertDpc(PKDPC dpc, PVOID a1, PVOID a2) {
    {
        std::lock_guard lock(dpcLock);
        if (dpc->DpcData)
            return false;
        dpc->DpcData = dpc;
        dpc->SystemArgument1 = a1;
        dpc->SystemArgument2 = a2;
        dpcQueue.push_back(dpc);
    }
    dpcQueued.notify_all();
    return true;
}

void Kernel::Impl::WaitForDpcs() {
    std::unique_lock lock(dpcLock);
    dpcQueued.wait(lock, [&] { return stopping || (dpcQueue.empty() && !dpcBusy); });
}

// DPCs run first in, first out. DpcData is cleared before the routine runs, so the routine may
// queue itself again. The routine runs with dpcLock released and counts as an active system
// thread, so the machine is not idle meanwhile. On stopping, the queue is drained before the
// thread exits.
void Kernel::Impl::DpcThreadMain() {
    ThreadState& t = CurrentThread();
    t.systemThread = true;
    t.dpcThread = true;
    std::unique_lock lock(dpcLock);
    for (;;) {
        dpcQueued.wait(lock, [&] { return stopping || !dpcQueue.empty(); });
        if (dpcQueue.empty())
            break;
        PKDPC dpc = dpcQueue.front();
        dpcQueue.pop_front();
        dpc->DpcData = nullptr;
        const PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
        PVOID context = dpc->DeferredContext, a1 = dpc->SystemArgument1, a2 = dpc->SystemArgument2;
        dpcBusy = true;
        ++activeSystemThreads;
        lock.unlock();
        t.irql = DISPATCH_LEVEL;
        const ThreadSnapshot before = Snapshot();
        if (routine)
            routine(dpc, context, a1, a2);
        CheckBoundary(before, "DPC routine", true);
        t.irql = PASSIVE_LEVEL;
        lock.lock();
        dpcBusy = false;
        --activeSystemThreads;
        dpcQueued.notify_all();
        // IsIdle takes dpcLock and NotifyIdle takes dispatcherLock, so dpcLock is released first.
        lock.unlock();
        NotifyIdle();
        lock.lock();
    }
}

void Kernel::Impl::NotifyIdle() {
    { std::lock_guard lock(idleLock); }
    idleChanged.notify_all();
    std::lock_guard lock(dispatcherLock);
    WakeExternalWaitersLocked();
}

void Kernel::Impl::WakeExternalWaitersLocked() {
    for (Waiter* w : waiters)
        if (w->movesTime)
            w->thread->wake.notify_all();
}

// Only the outermost request of a thread counts in externalRunning. requestDepth tracks nesting,
// and system threads are never counted.
void Kernel::Impl::EnterRequest() {
    ThreadState& t = CurrentThread();
    if (t.systemThread)
        return;
    std::lock_guard lock(dispatcherLock);
    if (t.requestDepth++ == 0)
        ++externalRunning;
}

void Kernel::Impl::LeaveRequest() {
    ThreadState& t = CurrentThread();
    if (t.systemThread)
        return;
    std::lock_guard lock(dispatcherLock);
    // When the last request thread leaves, time-moving waiters wake to see whether they may now
    // jump the clock.
    if (--t.requestDepth == 0 && --externalRunning == 0)
        WakeExternalWaitersLocked();
}

// UINT64_MAX means no jump: a request thread is running, nothing is due, the machine is busy, or
// it is stopping.
uint64_t Kernel::Impl::IdleJumpTargetLocked() {
    if (externalRunning != 0)
        return UINT64_MAX;
    const uint64_t next = nextDue.load(std::memory_order_acquire);
    if (next == UINT64_MAX || !IsIdle() || stopping)
        return UINT64_MAX;
    return next;
}

bool Kernel::Impl::IsIdle() {
    std::scoped_lock lock(workLock, dpcLock);
    return stopping || (workQueue.empty() && powerQueue.empty() && dpcQueue.empty() && !dpcBusy &&
                        activeSystemThreads.load() == 0);
}

namespace {

// An IRQL above the limit is reported but the wait still proceeds. A poll may run at
// DISPATCH_LEVEL, and a blocking wait only up to APC_LEVEL.
NTSTATUS Wait(ULONG count, PVOID* objects, WAIT_TYPE type, PLARGE_INTEGER timeout, const char* routine) {
    auto& k = K();
    ThreadState& t = CurrentThread();
    const bool poll = timeout && timeout->QuadPart == 0;
    if (t.irql > (poll ? DISPATCH_LEVEL : APC_LEVEL))
        k.Find(rule::kIrqlTooHigh, std::string(routine) + " at IRQL " + std::to_string(t.irql));
    std::unique_lock lock(k.dispatcherLock);
    Waiter w{&t, objects, count, type};
    if (w.TryComplete()) {
        t.mutexesHeld += w.acquired;
        return w.status;
    }
    // A zero timeout is a poll: an unsatisfied poll times out without parking.
    if (poll)
        return STATUS_TIMEOUT;
    const uint64_t now = k.Now();
    if (timeout) {
        w.deadline = DueFrom(timeout->QuadPart, now);
        if (w.deadline <= now)
            return STATUS_TIMEOUT;
    }
    // A wait for a mutex waits for its owner, not for time.
    bool forMutex = false;
    for (ULONG i = 0; i < count; ++i)
        forMutex |= static_cast<DISPATCHER_HEADER*>(objects[i])->Type == kMutant;
    w.external = !t.systemThread && t.requestDepth > 0;
    w.movesTime = w.external && !forMutex;
    k.waiters.push_back(&w);
    if (timeout)
        k.RecomputeNextDueLocked();
    // A parking system thread stops counting as active. NotifyIdle takes dispatcherLock itself, so
    // the lock is dropped around the call.
    if (t.systemThread) {
        --k.activeSystemThreads;
        lock.unlock();
        k.NotifyIdle();
        lock.lock();
    }
    // A parked request thread no longer counts as running, so other waiters can see that the
    // machine is idle.
    if (w.external)
        --k.externalRunning;
    // A wait that nothing but time can end: the machine left alone would
    // reach its next timer, so the clock goes there, as an idle message loop
    // jumps to its next timer. A virtual day of timers without an end means
    // the wait never ends.
    const uint64_t started = now;
    while (!w.done) {
        const uint64_t jump = w.movesTime ? k.IdleJumpTargetLocked() : UINT64_MAX;
        if (jump == UINT64_MAX) {
            t.wake.wait(lock);
            continue;
        }
        // Aborts when the next jump would land more than 86,400,000,000 µs (one virtual day) after
        // the wait began.
        if (jump - started > 24ull * 3600 * 1000000) {
            std::fprintf(stderr, "stand-in kernel: %s would wait forever (only timers keep coming due)\n",
                         routine);
            std::abort();
        }
        // The lock is dropped because moving the clock leads into ClockAdvanced, which takes
        // dispatcherLock.
        lock.unlock();
        k.machine.Clock().AdvanceTo(jump);
        lock.lock();
    }
    if (w.external)
        ++k.externalRunning;
    t.mutexesHeld += w.acquired;
    return w.status;
}

} // namespace

// A waiter that lists the object more than once still counts as one.
int Kernel::WaitersOn(const void* dispatcherObject) const {
    std::lock_guard lock(impl_->dispatcherLock);
    int n = 0;
    for (const Waiter* w : impl_->waiters)
        n += std::count(w->objects, w->objects + w->count, dispatcherObject) > 0 ? 1 : 0;
    return n;
}

} // namespace standin::kernel

using namespace standin::kernel;

extern "C" {

VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
    std::lock_guard lock(K().dispatcherLock);
    Event->Header.Type = Type == NotificationEvent ? kNotificationEvent : kSynchronizationEvent;
    // Size is counted in LONGs.
    Event->Header.Size = sizeof(KEVENT) / sizeof(LONG);
    Event->Header.SignalState = State ? 1 : 0;
    InitializeListHead(&Event->Header.WaitListHead);
}

// Returns the state before the set. A synchronization event taken by a waiter in WakeWaitersLocked
// is back at 0 on return.
LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN) {
    auto& k = K();
    if (CurrentThread().irql > DISPATCH_LEVEL)
        k.Find(rule::kIrqlTooHigh, "KeSetEvent");
    std::lock_guard lock(k.dispatcherLock);
    const LONG previous = Event->Header.SignalState;
    Event->Header.SignalState = 1;
    k.WakeWaitersLocked();
    return previous;
}

VOID NTAPI KeClearEvent(PRKEVENT Event) {
    std::lock_guard lock(K().dispatcherLock);
    Event->Header.SignalState = 0;
}

// Same as KeClearEvent, but it returns the prior state.
LONG NTAPI KeResetEvent(PRKEVENT Event) {
    std::lock_guard lock(K().dispatcherLock);
    const LONG previous = Event->Header.SignalState;
    Event->Header.SignalState = 0;
    return previous;
}

LONG NTAPI KeReadStateEvent(PRKEVENT Event) {
    std::lock_guard lock(K().dispatcherLock);
    return Event->Header.SignalState;
}

VOID NTAPI KeInitializeMutex(PRKMUTEX Mutex, ULONG) {
    std::lock_guard lock(K().dispatcherLock);
    Mutex->Header.Type = kMutant;
    Mutex->Header.Size = sizeof(KMUTEX) / sizeof(LONG);
    // A state of 1 with no owner means free.
    Mutex->Header.SignalState = 1;
    InitializeListHead(&Mutex->Header.WaitListHead);
    Mutex->OwnerThread = nullptr;
    Mutex->Abandoned = FALSE;
    Mutex->ApcDisable = 1;
}

// A release by a non-owner is reported and leaves the mutex unchanged. A recursive hold at -1 goes
// to 0 and stays owned; only reaching 1 clears the owner.
LONG NTAPI KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
    auto& k = K();
    ThreadState& t = CurrentThread();
    std::lock_guard lock(k.dispatcherLock);
    if (Mutex->OwnerThread != &t.thread) {
        k.Find(rule::kMutexNotOwned, "KeReleaseMutex");
        return Mutex->Header.SignalState;
    }
    const LONG previous = Mutex->Header.SignalState;
    Mutex->Header.SignalState = previous + 1;
    if (Mutex->Header.SignalState == 1)
        Mutex->OwnerThread = nullptr;
    --t.mutexesHeld;
    k.WakeWaitersLocked();
    return previous;
}

LONG NTAPI KeReadStateMutex(PRKMUTEX Mutex) {
    std::lock_guard lock(K().dispatcherLock);
    return Mutex->Header.SignalState;
}

VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
    std::lock_guard lock(K().dispatcherLock);
    Semaphore->Header.Type = kSemaphore;
    Semaphore->Header.SignalState = Count;
    InitializeListHead(&Semaphore->Header.WaitListHead);
    Semaphore->Limit = Limit;
}

LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY, LONG Adjustment, BOOLEAN) {
    auto& k = K();
    std::lock_guard lock(k.dispatcherLock);
    const LONG previous = Semaphore->Header.SignalState;
    // The count is capped at Limit without error. With limit 2, state 1 and adjustment 5, the
    // state becomes 2.
    Semaphore->Header.SignalState = std::min(Semaphore->Limit, previous + Adjustment);
    k.WakeWaitersLocked();
    return previous;
}

VOID FASTCALL ExInitializeFastMutex(PFAST_MUTEX FastMutex) {
    FastMutex->Count = 1;
    FastMutex->Owner = nullptr;
    FastMutex->Contention = 0;
    FastMutex->OldIrql = 0;
    // A synchronization event that starts signaled lets exactly one acquirer through at a time.
    KeInitializeEvent(&FastMutex->Event, SynchronizationEvent, TRUE);
}

// Re-acquiring by the owner is reported and bug-checks. The IRQL before the acquire is saved for
// the release, and the thread then runs at APC_LEVEL.
VOID FASTCALL ExAcquireFastMutex(PFAST_MUTEX FastMutex) {
    ThreadState& t = CurrentThread();
    if (__atomic_load_n(&FastMutex->Owner, __ATOMIC_ACQUIRE) == &t.thread) {
        K().Find(rule::kLockLeftHeld, "fast mutex acquired again by its owner");
        KeBugCheckEx(0xC4, 0, 0, 0, 0);
    }
    KeWaitForSingleObject(&FastMutex->Event, Executive, KernelMode, FALSE, nullptr);
    __atomic_store_n(&FastMutex->Owner, &t.thread, __ATOMIC_RELEASE);
    FastMutex->OldIrql = t.irql;
    t.irql = APC_LEVEL;
    ++t.mutexesHeld;
}

BOOLEAN FASTCALL ExTryToAcquireFastMutex(PFAST_MUTEX FastMutex) {
    ThreadState& t = CurrentThread();
    LARGE_INTEGER zero{};
    // A zero timeout makes this a poll. A successful acquire returns STATUS_WAIT_0, which equals
    // STATUS_SUCCESS.
    if (KeWaitForSingleObject(&FastMutex->Event, Executive, KernelMode, FALSE, &zero) != STATUS_SUCCESS)
        return FALSE;
    __atomic_store_n(&FastMutex->Owner, &t.thread, __ATOMIC_RELEASE);
    FastMutex->OldIrql = t.irql;
    t.irql = APC_LEVEL;
    ++t.mutexesHeld;
    return TRUE;
}

VOID FASTCALL ExReleaseFastMutex(PFAST_MUTEX FastMutex) {
    ThreadState& t = CurrentThread();
    if (__atomic_load_n(&FastMutex->Owner, __ATOMIC_ACQUIRE) != &t.thread) {
        K().Find(rule::kMutexNotOwned, "ExReleaseFastMutex");
        return;
    }
    __atomic_store_n(&FastMutex->Owner, nullptr, __ATOMIC_RELEASE);
    // The saved IRQL is restored before the event is set, so the next owner saves its own.
    t.irql = static_cast<KIRQL>(FastMutex->OldIrql);
    --t.mutexesHeld;
    KeSetEvent(&FastMutex->Event, 0, FALSE);
}

NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                                     PLARGE_INTEGER Timeout) {
    PVOID objects[1] = {Object};
    return Wait(1, objects, WaitAny, Timeout, "KeWaitForSingleObject");
}

NTSTATUS NTAPI KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON,
                                        KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout, PKWAIT_BLOCK) {
    return Wait(Count, Object, WaitType, Timeout, "KeWaitForMultipleObjects");
}

// Parks no waiter. The caller moves the clock to the due time itself, firing each timer due on the
// way.
NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
    auto& k = K();
    if (CurrentThread().irql > APC_LEVEL)
        k.Find(rule::kIrqlTooHigh, "KeDelayExecutionThread at IRQL " + std::to_string(CurrentThread().irql));
    const uint64_t now = k.Now();
    k.AdvanceTo(DueFrom(Interval->QuadPart, now));
    return STATUS_SUCCESS;
}

VOID NTAPI KeStallExecutionProcessor(ULONG MicroSeconds) {
    // Moves the clock directly, with no stepping through due times.
    K().machine.Clock().Advance(MicroSeconds);
}

VOID NTAPI KeQueryTickCount(PLARGE_INTEGER CurrentCount) {
    // Now is in µs, and ×10 gives 100-ns units. At 31250 µs this is 312500 / 156250 = 2 ticks.
    CurrentCount->QuadPart = static_cast<LONGLONG>(K().Now() * 10 / kTimeIncrement);
}

ULONG NTAPI KeQueryTimeIncrement(VOID) {
    return kTimeIncrement;
}

// 100-ns units since power-on.
ULONGLONG NTAPI KeQueryInterruptTime(VOID) {
    return K().Now() * 10;
}

VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime) {
    CurrentTime->QuadPart = kBootSystemTime + static_cast<LONGLONG>(K().Now() * 10);
}

VOID NTAPI KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
    std::lock_guard lock(K().dpcLock);
    Dpc->Type = 19;
    Dpc->Importance = 1;
    Dpc->Number = 0;
    Dpc->DeferredRoutine = DeferredRoutine;
    Dpc->DeferredContext = DeferredContext;
    // A null DpcData marks the DPC as not queued.
    Dpc->DpcData = nullptr;
}

BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
    return K().InsertDpc(Dpc, SystemArgument1, SystemArgument2) ? TRUE : FALSE;
}

// A DPC already taken by the DPC thread has a null DpcData, so removing it returns FALSE.
BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC Dpc) {
    auto& k = K();
    std::lock_guard lock(k.dpcLock);
    if (!Dpc->DpcData)
        return FALSE;
    std::erase(k.dpcQueue, Dpc);
    Dpc->DpcData = nullptr;
    return TRUE;
}

VOID NTAPI KeFlushQueuedDpcs(VOID) {
    auto& k = K();
    if (CurrentThread().irql != PASSIVE_LEVEL)
        k.Find(rule::kIrqlTooHigh, "KeFlushQueuedDpcs above PASSIVE_LEVEL");
    // The DPC thread skips the wait, since it would otherwise wait on itself.
    if (!CurrentThread().dpcThread)
        k.WaitForDpcs();
}

VOID NTAPI KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type) {
    auto& k = K();
    std::lock_guard lock(k.dispatcherLock);
    // A timer still listed is removed first, so re-initializing a set timer leaves no stale entry
    // in timers.
    if (Timer->Header.Inserted == 1 && std::erase(k.timers, Timer))
        k.RecomputeNextDueLocked();
    Timer->Header.Type = Type == NotificationTimer ? kNotificationTimer : kSynchronizationTimer;
    Timer->Header.SignalState = 0;
    Timer->Header.Inserted = 0;
    InitializeListHead(&Timer->Header.WaitListHead);
    Timer->DueTime.QuadPart = 0;
    Timer->Dpc = nullptr;
    Timer->Period = 0;
}

VOID NTAPI KeInitializeTimer(PKTIMER Timer) {
    KeInitializeTimerEx(Timer, NotificationTimer);
}

// Re-arming removes any earlier entry and clears the signal. Period is in milliseconds. A due time
// already reached expires at once, and a passive-level caller then waits for the DPCs it queued.
// Returns whether the timer was set before.
BOOLEAN NTAPI KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc) {
    auto& k = K();
    if (CurrentThread().irql > DISPATCH_LEVEL)
        k.Find(rule::kIrqlTooHigh, "KeSetTimer");
    bool queued;
    BOOLEAN wasSet;
    {
        std::lock_guard lock(k.dispatcherLock);
        wasSet = Timer->Header.Inserted ? TRUE : FALSE;
        if (wasSet)
            std::erase(k.timers, Timer);
        const uint64_t now = k.Now();
        Timer->Header.SignalState = 0;
        Timer->DueTime.QuadPart = DueFrom(DueTime.QuadPart, now);
        Timer->Period = Period;
        Timer->Dpc = Dpc;
        Timer->Header.Inserted = 1;
        k.timers.push_back(Timer);
        k.RecomputeNextDueLocked();
        queued = Timer->DueTime.QuadPart <= now && k.ExpireLocked(now);
    }
    ThreadState& t = CurrentThread();
    if (queued && t.irql == PASSIVE_LEVEL && !t.dpcThread)
        k.WaitForDpcs();
    return wasSet;
}

BOOLEAN NTAPI KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) {
    return KeSetTimerEx(Timer, DueTime, 0, Dpc);
}

// Only unlists the timer; its signal state is left as it was.
BOOLEAN NTAPI KeCancelTimer(PKTIMER Timer) {
    auto& k = K();
    std::lock_guard lock(k.dispatcherLock);
    if (!Timer->Header.Inserted)
        return FALSE;
    std::erase(k.timers, Timer);
    Timer->Header.Inserted = 0;
    k.RecomputeNextDueLocked();
    return TRUE;
}

BOOLEAN NTAPI KeReadStateTimer(PKTIMER Timer) {
    std::lock_guard lock(K().dispatcherLock);
    return Timer->Header.SignalState ? TRUE : FALSE;
}

} // extern "C"
