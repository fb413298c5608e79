// Threads, IRQL, spin locks and critical regions, with the verifier's checks
// at the boundaries of driver routines.
#include "kernel_internal.h"

#include <cstdio>
#include <cstdlib>

namespace standin::kernel {

// Each OS thread gets its own state on first use, so IRQL, lock counts and critical-region depth
// are per thread and need no locking.
ThreadState& CurrentThread() {
    thread_local ThreadState state;
    return state;
}

// Taken on entry to a driver routine and passed to CheckBoundary when the routine returns.
ThreadSnapshot Snapshot() {
    const ThreadState& t = CurrentThread();
    return {t.irql, t.spinLocksHeld, t.mutexesHeld, t.criticalRegion};
}

// Any change in the three counters is reported as one finding that gives each difference; a
// routine that took one spin lock and released none reports "spin locks 1". With restore set, the
// counters and IRQL go back to their entry values, so the next boundary check does not blame the
// caller for the same leak.
void CheckBoundary(const ThreadSnapshot& before, const std::string& routine, bool restore) {
    ThreadState& t = CurrentThread();
    Kernel::Impl* k = KOrNull();
    if (t.spinLocksHeld != before.spinLocks || t.mutexesHeld != before.mutexes ||
        t.criticalRegion != before.criticalRegion) {
        if (k)
            k->Find(rule::kLockLeftHeld, routine + ": spin locks " + std::to_string(t.spinLocksHeld - before.spinLocks) +
                                             ", mutexes " + std::to_string(t.mutexesHeld - before.mutexes) +
                                             ", critical regions " +
                                             std::to_string(t.criticalRegion - before.criticalRegion));
        if (restore) {
            t.spinLocksHeld = before.spinLocks;
            t.mutexesHeld = before.mutexes;
            t.criticalRegion = before.criticalRegion;
        }
    }
    if (t.irql != before.irql) {
        if (k)
            k->Find(rule::kIrqlNotRestored,
                    routine + ": entered at " + std::to_string(before.irql) + ", left at " + std::to_string(t.irql));
        if (restore)
            t.irql = before.irql;
    }
}

} // namespace standin::kernel

using namespace standin::kernel;

namespace {

// Only records a finding; the caller goes on at the too-high IRQL.
void IrqlCheck(KIRQL maximum, const char* routine) {
    const KIRQL irql = CurrentThread().irql;
    if (irql > maximum)
        if (auto* k = KOrNull())
            k->Find(rule::kIrqlTooHigh, std::string(routine) + " at IRQL " + std::to_string(irql));
}

// Used where waiting would never end; the finding is recorded before abort so that it is not lost.
[[noreturn]] void Deadlock(const char* what) {
    if (auto* k = KOrNull())
        k->Find(rule::kLockLeftHeld, what);
    std::fprintf(stderr, "stand-in kernel: %s\n", what);
    std::abort();
}

void Spin(PKSPIN_LOCK lock) {
    // The lock word holds the owner's ThreadState address, and 0 when free. The compare-exchange
    // stores it only if the word was 0; on failure it leaves the current owner in expected.
    const auto me = reinterpret_cast<ULONG_PTR>(&CurrentThread());
    for (;;) {
        ULONG_PTR expected = 0;
        if (__atomic_compare_exchange_n(lock, &expected, me, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            break;
        // The owner would wait on itself forever, so this aborts instead of spinning.
        if (expected == me)
            Deadlock("spin lock acquired again by its owner");
        std::this_thread::yield();
    }
    ++CurrentThread().spinLocksHeld;
}

void Unspin(PKSPIN_LOCK lock, const char* routine) {
    const auto me = reinterpret_cast<ULONG_PTR>(&CurrentThread());
    // A thread that does not own the lock leaves both the lock and its own count untouched, so the
    // real owner can still release it.
    if (__atomic_load_n(lock, __ATOMIC_RELAXED) != me) {
        if (auto* k = KOrNull())
            k->Find(rule::kLockNotHeld, routine);
        return;
    }
    __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
    --CurrentThread().spinLocksHeld;
}

} // namespace

extern "C" {

KIRQL NTAPI KeGetCurrentIrql(VOID) { return CurrentThread().irql; }

VOID NTAPI KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
    ThreadState& t = CurrentThread();
    // The wrong direction is reported, but the new IRQL is still set, as it is in KeLowerIrql.
    if (NewIrql < t.irql)
        if (auto* k = KOrNull())
            k->Find(rule::kIrqlTooHigh, "KeRaiseIrql to a lower IRQL");
    *OldIrql = t.irql;
    t.irql = NewIrql;
}

VOID NTAPI KeLowerIrql(KIRQL NewIrql) {
    ThreadState& t = CurrentThread();
    if (NewIrql > t.irql)
        if (auto* k = KOrNull())
            k->Find(rule::kIrqlTooHigh, "KeLowerIrql to a higher IRQL");
    t.irql = NewIrql;
}

KIRQL NTAPI KeRaiseIrqlToDpcLevel(VOID) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

PKTHREAD NTAPI KeGetCurrentThread(VOID) { return &CurrentThread().thread; }

VOID NTAPI KeEnterCriticalRegion(VOID) { ++CurrentThread().criticalRegion; }

VOID NTAPI KeLeaveCriticalRegion(VOID) {
    ThreadState& t = CurrentThread();
    // An extra leave is reported and ignored, so the depth never drops below zero.
    if (t.criticalRegion == 0) {
        if (auto* k = KOrNull())
            k->Find(rule::kLockNotHeld, "KeLeaveCriticalRegion outside a critical region");
        return;
    }
    --t.criticalRegion;
}

VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { __atomic_store_n(SpinLock, 0, __ATOMIC_RELEASE); }

VOID NTAPI KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
    IrqlCheck(DISPATCH_LEVEL, "KeAcquireSpinLock");
    ThreadState& t = CurrentThread();
    const KIRQL old = t.irql;
    // At DISPATCH_LEVEL or above, the IRQL stays as it is. OldIrql gets the entry level either
    // way, for KeReleaseSpinLock to lower back to.
    if (t.irql < DISPATCH_LEVEL)
        t.irql = DISPATCH_LEVEL;
    Spin(SpinLock);
    *OldIrql = old;
}

VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
    Unspin(SpinLock, "KeReleaseSpinLock of a lock the thread does not hold");
    // The IRQL is lowered only after the lock is free; a NewIrql above the current level is
    // reported by KeLowerIrql.
    KeLowerIrql(NewIrql);
}

VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
    if (CurrentThread().irql < DISPATCH_LEVEL)
        if (auto* k = KOrNull())
            k->Find(rule::kIrqlTooHigh, "KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
    // The IRQL is not changed here, so the caller must already be at DISPATCH_LEVEL.
    Spin(SpinLock);
}

VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
    Unspin(SpinLock, "KeReleaseSpinLockFromDpcLevel of a lock the thread does not hold");
}

// One cancel lock, cancelLock, serves the whole kernel, and every caller of this routine shares
// it.
VOID NTAPI IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&K().cancelLock, Irql); }

VOID NTAPI IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&K().cancelLock, Irql); }

// Pageable code may run at APC_LEVEL at most.
VOID NTAPI DeCheckPagedCode(PCSTR Function) { IrqlCheck(APC_LEVEL, (std::string("pageable ") + Function).c_str()); }

// Prints the code and its four parameters, then ends the process.
VOID NTAPI KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3, ULONG_PTR P4) {
    std::fprintf(stderr, "stand-in kernel: bug check 0x%08X (%lx, %lx, %lx, %lx)\n", BugCheckCode,
                 static_cast<unsigned long>(P1), static_cast<unsigned long>(P2), static_cast<unsigned long>(P3),
                 static_cast<unsigned long>(P4));
    std::abort();
}

} // extern "C"
