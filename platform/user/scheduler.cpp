// Thread states and the scheduler that gives simulated threads their turns.
#include "windowing.h"

#include "process_table.h"

#include "sim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace standin::user {
namespace {

// Shared by the root thread and every simulated thread, with every field read and written under
// `mutex`. Turns pass through `active`: only the thread whose state it points at runs, the root
// runs while it is null, and each handoff notifies `changed`.
struct Scheduler {
    std::mutex mutex;
    std::condition_variable changed;
    ThreadState* active = nullptr; // the simulated thread whose turn it is; null: the root's
    // Every ThreadState created here, host or simulated, in creation order. Nothing here removes
    // an entry, so RunScheduler's scan always tries earlier threads first.
    std::vector<ThreadState*> threads;
    // Set once, by the first non-simulated thread that calls IsRootThread; `haveRoot` records that
    // it has been set.
    std::thread::id root;
    bool haveRoot = false;
    // Ids go up by 4 for each thread, host or simulated: 0x104, 0x108, 0x10C and so on.
    DWORD nextThreadId = 0x104;
};

// Never destroyed: simulated threads may still wait on it while the test
// binary exits.
Scheduler& S() {
    static Scheduler* scheduler = new Scheduler;
    return *scheduler;
}

// Set on a host thread's first CurrentThread call, or by StartSimulatedThread before a simulated
// body runs.
thread_local ThreadState* t_state = nullptr;

// Thrown out of Park when `terminate` is set, to unwind a simulated body; StartSimulatedThread
// catches it.
struct ThreadTerminated {};

// An unstarted thread always qualifies, a parked one when its predicate holds or its wake time has
// come, and a running or ended one never. Example: wakeAt 5000 and now 5000 make it runnable even
// if ready() returns false.
bool Runnable(ThreadState& t, uint64_t now) {
    if (t.run == ThreadState::Run::NotStarted)
        return true;
    if (t.run != ThreadState::Run::Parked)
        return false;
    return (t.ready && t.ready()) || now >= t.wakeAt;
}

// Root: give `t` its turn and wait until it hands it back.
void Resume(ThreadState& t) {
    auto& s = S();
    std::unique_lock lock(s.mutex);
    s.active = &t;
    s.changed.notify_all();
    // Parking and ending both set `active` back to null, which is what ends this wait.
    s.changed.wait(lock, [&] { return s.active == nullptr; });
}

// Simulated thread: hand the turn back and wait for the next one.
void Park(ThreadState& self, std::function<bool()> ready, uint64_t wakeAt, bool busy) {
    auto& s = S();
    std::unique_lock lock(s.mutex);
    // The wake conditions are stored under the mutex before the turn is given up, so the root's
    // next scan sees them.
    self.ready = std::move(ready);
    self.wakeAt = wakeAt;
    self.busyWait = busy;
    self.run = ThreadState::Run::Parked;
    s.active = nullptr;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.active == &self; });
    // Once resumed, the predicate and wake time are cleared so a running thread carries no stale
    // conditions.
    self.run = ThreadState::Run::Running;
    self.ready = nullptr;
    self.wakeAt = kNever;
    // Not thrown while an exception is already unwinding, so a Park reached from a destructor does
    // not raise a second exception.
    if (self.terminate && std::uncaught_exceptions() == 0)
        throw ThreadTerminated{};
}

} // namespace

uint64_t Now() { return sim::Machine::Current().Clock().NowMicroseconds(); }

// A host thread is registered the first time it asks. A non-simulated thread's process is
// refreshed on every call; a simulated thread keeps the process it was created with.
ThreadState& CurrentThread() {
    if (!t_state) {
        auto& s = S();
        auto* state = new ThreadState;
        std::lock_guard lock(s.mutex);
        state->id = s.nextThreadId;
        s.nextThreadId += 4;
        state->process = &CurrentProcess();
        state->run = ThreadState::Run::Running;
        s.threads.push_back(state);
        t_state = state;
    }
    if (!t_state->simulated)
        t_state->process = &CurrentProcess();
    return *t_state;
}

ThreadState* ThreadById(DWORD id) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    for (auto* t : s.threads)
        if (t->id == id)
            return t;
    return nullptr;
}

// Returns a copy, so callers can walk the list without holding the mutex while threads are added.
std::vector<ThreadState*> AllThreads() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.threads;
}

// The first non-simulated caller becomes the root for good, and later host threads get false.
// Simulated threads always get false.
bool IsRootThread() {
    auto& t = CurrentThread();
    if (t.simulated)
        return false;
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.haveRoot) {
        s.haveRoot = true;
        s.root = std::this_thread::get_id();
    }
    return s.root == std::this_thread::get_id();
}

// The state gets an id and is listed before its host thread starts, but the body waits until the
// root resumes it.
ThreadState& NewSimulatedThread(Process& process, std::function<void()> body) {
    auto& s = S();
    auto* state = new ThreadState;
    {
        std::lock_guard lock(s.mutex);
        state->id = s.nextThreadId;
        s.nextThreadId += 4;
        s.threads.push_back(state);
    }
    state->process = &process;
    state->simulated = true;
    state->run = ThreadState::Run::NotStarted;
    state->body = std::move(body);
    StartSimulatedThread(*state);
    return *state;
}

void StartSimulatedThread(ThreadState& thread) {
    std::thread([&thread] {
        auto& s = S();
        {
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&] { return s.active == &thread; });
            thread.run = ThreadState::Run::Running;
        }
        t_state = &thread;
        SetThreadProcess(thread.process);
        // A thread terminated before its first turn skips its body, but still runs OnThreadEnd and
        // hands back the turn.
        if (!thread.terminate) {
            try {
                thread.body();
            } catch (const ThreadTerminated&) {
            }
        }
        OnThreadEnd(thread);
        std::lock_guard lock(s.mutex);
        thread.run = ThreadState::Run::Ended;
        // Setting `active` to null releases the root blocked in Resume.
        s.active = nullptr;
        s.changed.notify_all();
    }).detach();
}

// Gives turns to runnable simulated threads until `until` holds. When none can run, it moves the
// virtual clock to the earliest parked wake time, but not past `limit`. Without idle jumps, time
// moves only when a parked thread is busy-waiting.
void RunScheduler(uint64_t limit, bool allowIdleJumps, const std::function<bool()>& until) {
    auto& self = CurrentThread();
    auto& clock = sim::Machine::Current().Clock();
    const uint64_t started = clock.NowMicroseconds();
    for (;;) {
        ProcessIncomingSent(self);
        if (until && until())
            return;
        const uint64_t now = clock.NowMicroseconds();
        ThreadState* next = nullptr;
        uint64_t busyWake = kNever;
        uint64_t anyWake = kNever;
        // The first runnable thread wins and stops the scan, so wake times are gathered only when
        // nothing can run.
        for (auto* t : AllThreads()) {
            if (!t->simulated)
                continue;
            if (Runnable(*t, now)) {
                next = t;
                break;
            }
            if (t->run == ThreadState::Run::Parked) {
                anyWake = std::min(anyWake, t->wakeAt);
                if (t->busyWait)
                    busyWake = std::min(busyWake, t->wakeAt);
            }
        }
        if (next) {
            Resume(*next);
            continue;
        }
        // With idle jumps off, only a busy-waiting (sleeping) thread lets time move.
        if (!allowIdleJumps && busyWake == kNever)
            return;
        // Example: limit 1000 and earliest wake 1500 returns, leaving the clock where it is.
        if (anyWake == kNever || anyWake > limit)
            return;
        // Timers keep coming due for ever; a wait without a limit that has
        // seen a virtual day go by waits for something that never happens.
        if (limit == kNever && anyWake - started > 24ull * 3600 * 1000000)
            FailDeadlock("a wait without a time limit");
        // On the next pass the woken thread is runnable, because now >= wakeAt.
        clock.AdvanceTo(anyWake);
    }
}

// A simulated caller parks between checks, a non-root host thread just moves the clock, and the
// root runs the scheduler. The result is the last value of ready(); it is false on timeout or
// termination.
bool WaitUntil(const std::function<bool()>& ready, uint64_t wakeAt, bool busy) {
    auto& self = CurrentThread();
    if (self.simulated) {
        for (;;) {
            if (ready())
                return true;
            if (Now() >= wakeAt || self.terminate)
                return false;
            Park(self, ready, wakeAt, busy);
        }
    }
    if (!IsRootThread()) {
        // A thread outside the scheduler: only the clock can change things.
        if (ready())
            return true;
        if (wakeAt == kNever)
            return false;
        sim::Machine::Current().Clock().AdvanceTo(wakeAt);
        return ready();
    }
    // RunScheduler can return before wakeAt when nothing is left to run, so the clock is advanced
    // here and ready() is tried once more.
    RunScheduler(wakeAt, true, ready);
    if (ready())
        return true;
    if (wakeAt == kNever)
        return false;
    sim::Machine::Current().Clock().AdvanceTo(wakeAt);
    return ready();
}

void SleepOnThread(DWORD milliseconds) {
    auto& clock = sim::Machine::Current().Clock();
    // Example: 250 ms taken at 1,000,000 µs gives until = 1,250,000.
    const uint64_t until = clock.NowMicroseconds() + uint64_t(milliseconds) * 1000;
    auto& self = CurrentThread();
    if (self.simulated) {
        // The busy flag marks this park as a sleep, which lets RunScheduler advance time even when
        // idle jumps are off.
        WaitUntil([] { return false; }, until, true);
        return;
    }
    if (IsRootThread())
        RunScheduler(until, true, nullptr);
    clock.AdvanceTo(until);
}

// Each live simulated thread gets one turn with `terminate` set. Park then throws
// ThreadTerminated, or an unstarted thread skips its body, and Resume returns once the thread ends
// or parks again.
void TerminateSimulatedThreads() {
    for (auto* t : AllThreads()) {
        if (!t->simulated || t->run == ThreadState::Run::Ended)
            continue;
        t->terminate = true;
        Resume(*t);
    }
}

[[noreturn]] void FailDeadlock(const char* what) {
    std::fprintf(stderr, "stand-in platform: %s would wait forever (no message, timer or thread can wake it)\n",
                 what);
    std::abort();
}

} // namespace standin::user
