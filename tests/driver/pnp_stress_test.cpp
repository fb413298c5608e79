// Plug-and-play and power cycles in the style of a device fundamentals test,
// while four threads send the six control codes, a fifth closes their
// handles under them and a sixth queries and sets the WMI blocks (every
// buffer size, the wake and power-save switches): stop and start, query and
// cancel of stop and of remove, removal vetoed by an open handle or by a
// lower driver, a failed restart and a failed first start, surprise removal
// under load and with held requests, orderly removal, a handle closed while
// its request is held, sleep, hibernation and idle power-down (which a WMI
// request ends). The device is added again after each removal, so that the
// cycles go on.
//
// Every request completes exactly once (issued == completed, each failure
// counted by its error), a WMI request fails only while a cycle takes the
// device away (otherwise a whole buffer succeeds and a short one is refused
// with the size it needs, across restarts, sleeps and idle power-downs too),
// what was written reads back unless a cycle that may change the chip's
// registers came in between, the driver's pool is back at rest, the driver
// leaves nothing behind at each unload and the verifier stays clean. The
// threads' interleaving varies from run to run; the checks hold for every
// one of them. VIZIZOV_STRESS_CYCLES sets the number of cycles
// (scripts/stress runs it longer); the figures are printed.
#include "user_io.h"

#include "driver_probe.h"
#include "platform/kernel/io_manager.h"
#include "stress_cycles.h"
#include "tests/support/stall_report.h"
#include "wake_idle_fixture.h"
#include "wmi_blocks.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::IoResult;

constexpr int kSenders = 4;
constexpr int kDefaultCycles = 224; // 16 of each kind
// The canceller closes one sender's handle each time this many requests
// have completed.
constexpr int kCancelEvery = 24;
// Requests that complete between one cycle and the next.
constexpr int kLoadPerCycle = 32;
// Between cycles the WMI client runs one round each time this many
// control-code requests have completed; while a cycle runs it goes on
// without pause.
constexpr int kWmiRoundEvery = 4;
constexpr uint32_t kDriverPoolTag = 0x4458524D; // "MRXD"

constexpr uint8_t IRP_MN_START_DEVICE = 0x00, IRP_MN_QUERY_REMOVE = 0x01, IRP_MN_CANCEL_REMOVE = 0x03,
                  IRP_MN_QUERY_STOP = 0x05, IRP_MN_CANCEL_STOP = 0x06;
constexpr int32_t kUnsuccessful = static_cast<int32_t>(0xC0000001);
constexpr int32_t kInsufficientResources = static_cast<int32_t>(0xC000009A);
constexpr int32_t kDeviceBusy = static_cast<int32_t>(0x80000011);
constexpr int32_t kNoSuchDevice = static_cast<int32_t>(0xC000000E);
constexpr int kSleepS3 = 4, kHibernate = 5;

enum class Kind {
    StopAndStart,
    QueryStopCancelled,
    QueryRemoveCancelled,
    RemovalVetoedByHandle,
    RemovalVetoedByLowerDriver,
    FailedRestart,
    HandleClosedWhileHeld,
    SurpriseRemovalUnderLoad,
    SurpriseRemovalWithHeldRequests,
    OrderlyRemoval,
    FailedFirstStart,
    Sleep,
    Hibernation,
    IdlePowerDown,
    Count
};
constexpr size_t kKinds = static_cast<size_t>(Kind::Count);
constexpr std::array<const char*, kKinds> kKindNames = {
    "stop and start",
    "query-stop, cancelled",
    "query-remove, cancelled",
    "removal vetoed by an open handle",
    "removal vetoed by a lower driver",
    "failed restart after a stop",
    "handle closed while its request is held",
    "surprise removal under load",
    "surprise removal with held requests",
    "orderly removal",
    "failed first start",
    "sleep (S3) and wake",
    "hibernation (S4) and wake",
    "idle power-down and up",
};

// The registers the driver saves over a power-down, and what the test puts
// in them; no sender writes them.
struct Saved {
    uint8_t page, reg, value;
};
constexpr Saved kSaved[] = {
    {1, 0x16, 0x3C}, {1, 0x1A, 0x5A}, {4, 0x57, 0x11}, {4, 0x66, 0x22}, {4, 0x68, 0x33}};

// Whether a request of this thread found the device gone.
thread_local bool t_deviceGone = false;

struct Figures {
    std::atomic<uint64_t> issued{0};
    std::atomic<uint64_t> completed{0};
    std::atomic<uint64_t> succeeded{0};
    std::atomic<uint64_t> readBacksChecked{0};
    std::atomic<uint64_t> readBacksSkipped{0};
    std::atomic<uint64_t> handlesClosedByCanceller{0};
    std::atomic<uint64_t> cancelIoExCalls{0};
    std::atomic<uint64_t> cancelIoExFound{0};
    std::atomic<uint64_t> cancelSynchronousIoCalls{0};
    std::atomic<uint64_t> cancelSynchronousIoFound{0};
    std::atomic<uint64_t> handlesClosedWhileHeld{0};
    std::atomic<uint64_t> wmiIssued{0};
    std::atomic<uint64_t> wmiSucceeded{0};
    std::atomic<uint64_t> wmiShortRefused{0};
    std::atomic<uint64_t> wmiMetPoweredDown{0};
    std::mutex lock;
    std::map<DWORD, uint64_t> failedByError;
    std::map<DWORD, uint64_t> wmiFailedByError;
    std::vector<std::string> mismatches;
};

class PnpStressTest : public test_support::WakeIdleTest {
protected:
    // ---- the senders -------------------------------------------------

    // One request, counted as it goes out and as it comes back.
    template <class Record> IoResult Issue(HANDLE h, DWORD code, Record& record) {
        ++figures_.issued;
        const IoResult result = test_support::Send(h, code, record);
        ++figures_.completed;
        if (result.ok) {
            ++figures_.succeeded;
        } else {
            t_deviceGone |= result.error == noSuchDevice_;
            std::lock_guard l(figures_.lock);
            ++figures_.failedByError[result.error];
        }
        ++progress_;
        progress_.notify_all();
        return result;
    }

    void Mismatch(std::string what) {
        std::lock_guard l(figures_.lock);
        if (figures_.mismatches.size() < 20)
            figures_.mismatches.push_back(std::move(what));
    }

    // A write and the read of what it wrote; the pair counts only when both
    // went through and no cycle that may change the chip's registers began
    // or was under way meanwhile.
    struct Pair {
        IoResult write, read;
        uint64_t epochBefore;
    };
    bool ReadBackCounts(const Pair& p) {
        const uint64_t after = epoch_.load();
        if (!p.write.ok || !p.read.ok)
            return false;
        if (p.epochBefore != after || p.epochBefore % 2 != 0) {
            ++figures_.readBacksSkipped;
            return false;
        }
        ++figures_.readBacksChecked;
        return true;
    }

    // Each sender has registers of its own on the chip: byte 0x10+t, word
    // 0x18+2t, I2C block 0x20+8t, SMBus block 0x40+8t; only sender 0 sets
    // the backlight level, the others query it.
    void SendOne(HANDLE h, int t, uint32_t n) {
        const UCHAR value = static_cast<UCHAR>(n * 7 + t);
        const std::string who = "sender " + std::to_string(t) + " request " + std::to_string(n) + ": ";
        switch (n % 6) {
        case 0: {
            const UCHAR reg = static_cast<UCHAR>(0x10 + t);
            Pair p{{}, {}, epoch_.load()};
            BusByteRequest w = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0, reg, value);
            p.write = Issue(h, IOCTL_VIZIZOV_BYTE, w);
            BusByteRequest r = test_support::ByteRequest(VIZIZOV_OP_READ, 0, reg);
            p.read = Issue(h, IOCTL_VIZIZOV_BYTE, r);
            if (ReadBackCounts(p) && r.Data != value)
                Mismatch(who + "byte read back " + std::to_string(r.Data) + ", written " +
                         std::to_string(value));
            break;
        }
        case 1: {
            const UCHAR reg = static_cast<UCHAR>(0x18 + 2 * t);
            const USHORT word = static_cast<USHORT>(value << 8 | (value ^ 0x5A));
            Pair p{{}, {}, epoch_.load()};
            BusWordRequest w{sizeof w, VIZIZOV_OP_WRITE, 0, 0, reg, 0, word};
            p.write = Issue(h, IOCTL_VIZIZOV_WORD, w);
            BusWordRequest r{sizeof r, VIZIZOV_OP_READ, 0, 0, reg, 0, 0};
            p.read = Issue(h, IOCTL_VIZIZOV_WORD, r);
            if (ReadBackCounts(p) && r.Data != word)
                Mismatch(who + "word read back " + std::to_string(r.Data) + ", written " +
                         std::to_string(word));
            break;
        }
        case 2:
        case 3: {
            const bool i2c = n % 6 == 2;
            const UCHAR reg = static_cast<UCHAR>((i2c ? 0x20 : 0x40) + 8 * t);
            const UCHAR bytes[4] = {value, static_cast<UCHAR>(value + 1), static_cast<UCHAR>(~value),
                                    static_cast<UCHAR>(t)};
            Pair p{{}, {}, epoch_.load()};
            UCHAR readBack[4] = {};
            if (i2c) {
                I2cBlockRequest w{};
                w.Size = sizeof w;
                w.Operation = VIZIZOV_OP_WRITE;
                w.Register = reg;
                w.Count = 4;
                std::memcpy(w.Data, bytes, 4);
                p.write = Issue(h, IOCTL_VIZIZOV_I2C_BLOCK, w);
                I2cBlockRequest r{};
                r.Size = sizeof r;
                r.Operation = VIZIZOV_OP_READ;
                r.Register = reg;
                r.Count = 4;
                p.read = Issue(h, IOCTL_VIZIZOV_I2C_BLOCK, r);
                std::memcpy(readBack, r.Data, 4);
            } else {
                BusBlockRequest w{};
                w.Size = sizeof w;
                w.Operation = VIZIZOV_OP_WRITE;
                w.Command = reg;
                w.Count = 4;
                std::memcpy(w.Data, bytes, 4);
                p.write = Issue(h, IOCTL_VIZIZOV_BLOCK, w);
                BusBlockRequest r{};
                r.Size = sizeof r;
                r.Operation = VIZIZOV_OP_READ;
                r.Command = reg;
                p.read = Issue(h, IOCTL_VIZIZOV_BLOCK, r);
                std::memcpy(readBack, r.Data, 4);
            }
            if (ReadBackCounts(p) && std::memcmp(readBack, bytes, 4) != 0)
                Mismatch(who + (i2c ? "I2C" : "SMBus") + " block read back differs");
            break;
        }
        case 4: {
            PanelTimingInfo timing{};
            timing.Size = sizeof timing;
            if (Issue(h, IOCTL_VIZIZOV_PANEL_TIMING, timing).ok && timing.HActive != 1366)
                Mismatch(who + "panel width " + std::to_string(timing.HActive));
            break;
        }
        default: {
            BacklightRequest query{sizeof query, BACKLIGHT_QUERY_LEVEL, 0};
            if (t != 0) {
                Issue(h, IOCTL_VIZIZOV_BACKLIGHT, query);
                break;
            }
            Pair p{{}, {}, epoch_.load()};
            BacklightRequest set{sizeof set, BACKLIGHT_SET_LEVEL, static_cast<ULONG>(value) << 8 | 0x80};
            p.write = Issue(h, IOCTL_VIZIZOV_BACKLIGHT, set);
            p.read = Issue(h, IOCTL_VIZIZOV_BACKLIGHT, query);
            // The set answers with the PWM register it wrote (period above,
            // duty below); the query with the duty as a fraction of it.
            const ULONG period = set.Value >> 16;
            const ULONG level = period ? ((set.Value & 0xFFFF) << 16) / period : (set.Value & 0xFFFF);
            if (ReadBackCounts(p) && query.Value != level)
                Mismatch(who + "backlight level " + std::to_string(query.Value) + ", set " +
                         std::to_string(level));
            break;
        }
        }
    }

    void CloseSlot(int t, std::atomic<uint64_t>* counter = nullptr) {
        if (HANDLE h = slots_[static_cast<size_t>(t)].exchange(nullptr)) {
            CloseHandle(h);
            if (counter)
                ++*counter;
        }
    }

    void Sender(int t) {
        std::atomic<HANDLE>& slot = slots_[static_cast<size_t>(t)];
        threadHandles_[static_cast<size_t>(t)] = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
        for (uint32_t n = 0; !stop_;) {
            if (!gate_) {
                // Quiet: no handle of ours stays open.
                CloseSlot(t);
                Park();
                continue;
            }
            HANDLE h = slot.load();
            if (!h) {
                uint64_t generation;
                {
                    std::lock_guard l(gateLock_);
                    generation = generation_;
                }
                h = test_support::OpenVizizov();
                if (h == INVALID_HANDLE_VALUE) {
                    // The device is away: wait for the next cycle to end.
                    std::unique_lock l(gateLock_);
                    gateChanged_.wait(l, [&] { return generation_ != generation || !gate_ || stop_; });
                    continue;
                }
                slot.store(h);
            }
            t_deviceGone = false;
            SendOne(h, t, n++);
            // A device that is gone keeps no handle of ours from its removal.
            if (t_deviceGone && slot.compare_exchange_strong(h, nullptr))
                CloseHandle(h);
        }
        CloseSlot(t);
    }

    // Each time kCancelEvery more requests have completed, cancels what one
    // sender has under way, whatever it is doing: in turn its requests on
    // its handle (CancelIoEx), its thread's synchronous request
    // (CancelSynchronousIo), or all of them by closing its handle.
    void Canceller() {
        for (int round = 0; !stop_;) {
            const int target = progress_.load() + kCancelEvery;
            for (int seen = progress_.load(); seen < target && gate_ && !stop_; seen = progress_.load())
                progress_.wait(seen);
            if (!gate_) {
                Park();
                continue;
            }
            const size_t t = static_cast<size_t>(round % kSenders);
            switch (round / kSenders % 3) {
            case 0:
                // The handle may close under the call: then it finds nothing.
                if (HANDLE h = slots_[t].load()) {
                    ++figures_.cancelIoExCalls;
                    figures_.cancelIoExFound += CancelIoEx(h, NULL) ? 1 : 0;
                }
                break;
            case 1:
                if (HANDLE thread = threadHandles_[t].load()) {
                    ++figures_.cancelSynchronousIoCalls;
                    figures_.cancelSynchronousIoFound += CancelSynchronousIo(thread) ? 1 : 0;
                }
                break;
            default:
                CloseSlot(static_cast<int>(t), &figures_.handlesClosedByCanceller);
                break;
            }
            ++round;
        }
    }

    // Waits while the gate is closed; a thread parked here holds no handle
    // and has none on its way to being closed.
    void Park() {
        std::unique_lock l(gateLock_);
        ++parked_;
        gateChanged_.notify_all();
        gateChanged_.wait(l, [&] { return gate_ || stop_; });
        --parked_;
    }

    // ---- the WMI client ----------------------------------------------

    // The WMI service holds a reference to the device while it sends a
    // request: the release of the last one, after a removal, deletes the
    // device and unloads the driver on this thread. A cycle that waits for
    // the unload to have ended takes this lock.
    test_support::WmiAnswer WmiQuery(const GUID& guid, ULONG bufferSize = 0) {
        std::lock_guard l(wmiCallLock_);
        return test_support::WmiQuery(guid, bufferSize);
    }
    ULONG WmiSet(const GUID& guid, std::vector<uint8_t> bytes) {
        std::lock_guard l(wmiCallLock_);
        return test_support::WmiSet(guid, std::move(bytes));
    }
    // Until no WMI request that began before is still under way.
    void WaitForWmiRequestInProgress() { std::lock_guard l(wmiCallLock_); }

    // Checks one WMI request's result. A whole buffer succeeds and a short
    // one is refused with the size it needs, unless a cycle that takes the
    // device away began or was under way meanwhile: then the blocks may be
    // gone too.
    void CheckWmi(ULONG error, bool whole, uint64_t awayBefore, const std::string& what) {
        ++figures_.wmiIssued;
        const ULONG expected = whole ? static_cast<ULONG>(ERROR_SUCCESS) : ERROR_INSUFFICIENT_BUFFER;
        if (error == expected) {
            ++(whole ? figures_.wmiSucceeded : figures_.wmiShortRefused);
            return;
        }
        {
            std::lock_guard l(figures_.lock);
            ++figures_.wmiFailedByError[error];
        }
        const bool steady = awayBefore % 2 == 0 && away_.load() == awayBefore;
        const bool gone = error == ERROR_WMI_GUID_NOT_FOUND || error == ERROR_WMI_INSTANCE_NOT_FOUND ||
                          error == noSuchDevice_;
        if (gone)
            wmiFoundGone_ = true;
        if (steady || !gone)
            Mismatch("WMI " + what + ": error " + std::to_string(error) +
                     (steady ? " with the device there" : ""));
    }

    // Queries the block with a buffer too small even for the header (which
    // answers with the size needed), then with every size from the data's
    // first byte missing to the whole of it.
    void QueryEverySize(size_t b) {
        const GUID& guid = *test_support::kWmiBlocks[b];
        const std::string what = "query of block " + std::to_string(b);
        uint64_t away = away_.load();
        const test_support::WmiAnswer probe = WmiQuery(guid, 8);
        CheckWmi(probe.error, false, away, what + ", 8 bytes");
        if (probe.error != ERROR_INSUFFICIENT_BUFFER)
            return;
        for (ULONG missing = test_support::kWmiBlockSizes[b] + 1; missing-- > 0;) {
            away = away_.load();
            const test_support::WmiAnswer a = WmiQuery(guid, probe.size - missing);
            CheckWmi(a.error, missing == 0, away, what + ", " + std::to_string(missing) + " bytes short");
            if (a.error == ERROR_SUCCESS && a.data.size() != test_support::kWmiBlockSizes[b])
                Mismatch(what + ": " + std::to_string(a.data.size()) + " bytes of data");
        }
    }

    // Sets the block with every size from none to one byte more than it
    // holds; `last` is the value the longest set leaves. Returns whether
    // that set went through.
    bool SetEverySize(size_t b, ULONG first, ULONG last) {
        const GUID& guid = *test_support::kWmiBlocks[b];
        const ULONG size = test_support::kWmiBlockSizes[b];
        ULONG error = ERROR_SUCCESS;
        for (ULONG length = 0; length <= size + 1; ++length) {
            const uint64_t away = away_.load();
            error = WmiSet(guid, test_support::WmiBytes(length <= size ? first : last, length));
            CheckWmi(error, length >= size, away,
                     "set of block " + std::to_string(b) + ", " + std::to_string(length) + " bytes");
        }
        return error == ERROR_SUCCESS;
    }

    // One round of the WMI client. The switches are turned the other way and
    // back (wake off, power-save on, as the cycles need them); a switch that
    // could not be put back while the device was away is put back first.
    void WmiRound(uint32_t n) {
        {
            std::lock_guard l(wakeSwitchLock_);
            if (restoreWake_)
                restoreWake_ = !SetEverySize(1, 0, 0);
        }
        if (restorePowerSave_)
            restorePowerSave_ = !SetEverySize(2, 1, 1);
        switch (n % 4) {
        case 0:
            for (size_t b = 0; b < std::size(test_support::kWmiBlocks); ++b)
                QueryEverySize(b);
            break;
        case 1:
            SetEverySize(0, n % 7 + 1, 6);
            SetEverySize(3, 1 + n % 2, 1);
            SetEverySize(4, 2 - n % 2, 1);
            break;
        case 2: {
            // Not across a sleep: see the sleep cycle.
            std::lock_guard l(wakeSwitchLock_);
            restoreWake_ = !SetEverySize(1, 1, 0);
            break;
        }
        default:
            restorePowerSave_ = !SetEverySize(2, 0, 1);
            break;
        }
    }

    // Runs rounds until told to pace: then, with the switches as the cycles
    // need them, one query each time a request is permitted.
    void WmiClient() {
        uint32_t n = 0;
        for (;;) {
            const int target = progress_.load() + kWmiRoundEvery;
            for (int seen = progress_.load(); seen < target && !cycleUnderWay_ && !wmiPaced_ && !stop_;
                 seen = progress_.load())
                progress_.wait(seen);
            {
                std::unique_lock l(wmiLock_);
                if (stop_)
                    return;
                if (wmiPaced_ && !WakeLeftOn() && !restorePowerSave_) {
                    wmiAtRest_ = true;
                    wmiChanged_.notify_all();
                    wmiChanged_.wait(l, [&] { return wmiPermits_ > 0 || !wmiPaced_ || stop_; });
                    wmiAtRest_ = false;
                    if (stop_)
                        return;
                    if (wmiPermits_ > 0) {
                        --wmiPermits_;
                        l.unlock();
                        const size_t b = n++ % std::size(test_support::kWmiBlocks);
                        figures_.wmiMetPoweredDown += PowerState() != kD0 ? 1 : 0;
                        const uint64_t away = away_.load();
                        CheckWmi(WmiQuery(*test_support::kWmiBlocks[b]).error, true, away,
                                 "query of block " + std::to_string(b) + " at idle");
                        l.lock();
                        ++wmiServed_;
                        wmiChanged_.notify_all();
                    }
                    continue;
                }
            }
            wmiFoundGone_ = false;
            WmiRound(n++);
            // Until the device is back, rather than asking again at once.
            const uint64_t away = away_.load();
            if (wmiFoundGone_ && away % 2 != 0)
                away_.wait(away);
        }
    }

    bool WakeLeftOn() {
        std::lock_guard l(wakeSwitchLock_);
        return restoreWake_;
    }

    // Paced, the client leaves the device alone except for the requests
    // permitted one by one.
    void PaceWmi(bool paced) {
        At(paced ? "waiting for the WMI client to pause" : "letting the WMI client go");
        std::unique_lock l(wmiLock_);
        wmiPaced_ = paced;
        wmiChanged_.notify_all();
        ++progress_;
        progress_.notify_all();
        if (paced)
            wmiChanged_.wait(l, [&] { return wmiAtRest_; });
    }
    // One WMI request, sent and served.
    void PermitWmiRequest() {
        At("waiting for one WMI request to be served");
        std::unique_lock l(wmiLock_);
        const uint64_t target = wmiServed_ + 1;
        ++wmiPermits_;
        wmiChanged_.notify_all();
        wmiChanged_.wait(l, [&] { return wmiServed_ >= target; });
    }

    // ---- the cycles --------------------------------------------------

    // Closing the gate waits until the senders and the canceller are all
    // parked.
    void SetGate(bool open) {
        At(open ? "opening the gate" : "waiting for the senders and the canceller to park");
        std::unique_lock l(gateLock_);
        gate_ = open;
        gateChanged_.notify_all();
        if (open)
            return;
        ++progress_;
        progress_.notify_all();
        gateChanged_.wait(l, [&] { return parked_ == kSenders + 1; });
    }
    void NextGeneration() {
        std::lock_guard l(gateLock_);
        ++generation_;
        gateChanged_.notify_all();
    }
    // A stretch in which the chip's registers may change under the senders.
    template <class Steps> void Disturbing(Steps steps) {
        ++epoch_;
        steps();
        ++epoch_;
    }
    // One in which the device, with its WMI blocks, goes away for a while.
    template <class Steps> void Away(Steps steps) {
        ++away_;
        Disturbing(steps);
        ++away_;
        away_.notify_all();
    }

    void SetCycleUnderWay(bool underWay) {
        cycleUnderWay_ = underWay;
        ++progress_;
        progress_.notify_all();
    }

    // Each cycle begins only once the senders have had requests through
    // since the last one.
    void WaitForLoad() {
        At("waiting for the senders' requests");
        const int target = progress_.load() + kLoadPerCycle;
        for (int seen = progress_.load(); seen < target; seen = progress_.load())
            progress_.wait(seen);
    }

    void WaitUntilHeld() {
        At("waiting for a request to be held");
        while (test_support::HeldRequests(*driver_) == 0)
            std::this_thread::yield();
    }
    // Until the removal is through: the node is marked removed as the
    // manager begins it (on whichever thread closed the last handle), and
    // the manager's lock is held until it has ended.
    void WaitUntilRemoved() {
        At("waiting for the removal to end");
        while (!Node().Removed())
            std::this_thread::yield();
        Kernel().Device(test_support::DriverBackend::InstanceId());
    }

    // The device is started and settled: the idle time-outs short, the
    // saved registers holding the test's values.
    void Settle() {
        Kernel().RunUntilIdle();
        test_support::SetIdleTimeouts(*driver_, 1000, 1000);
        for (const Saved& s : kSaved)
            machine_.Chip().Poke(s.page, s.reg, s.value);
    }

    // The driver counts as unloaded as its unload begins, on a worker, on
    // the thread whose close ended the removal or on the WMI client's: the
    // manager's lock, the kernel's workers at rest and no WMI request under
    // way mean it has ended. The workers are waited for once more after the
    // flag has dropped: an unload that began on a worker just after the
    // last wait may still be running, and a driver loaded meanwhile would
    // share its globals with it.
    void WaitUntilUnloaded() {
        At("waiting for the driver to unload");
        while (Node().DriverLoaded()) {
            Kernel().RunUntilIdle();
            std::this_thread::yield();
        }
        Kernel().RunUntilIdle();
        Kernel().Device(test_support::DriverBackend::InstanceId());
        WaitForWmiRequestInProgress();
    }

    // After a removal, or the teardown of the stack that follows a failed
    // start (the node stays then): the driver unloads with nothing of its
    // pool left; then the device comes again and starts.
    void ExpectGoneThenAddAgain(bool nodeStays = false) {
        if (!nodeStays)
            WaitUntilRemoved();
        WaitUntilUnloaded();
        Kernel().RunUntilIdle();
        ASSERT_FALSE(Node().Removed() && nodeStays);
        ASSERT_EQ(Kernel().PoolBlocks(kDriverPoolTag), 0u);
        Node().FailBusPnp(IRP_MN_START_DEVICE, std::nullopt);
        At("adding and starting the device again");
        ASSERT_EQ(driver_->AddAgain(), 0);
        Settle();
    }

    // Takes the device back to D0 with a request of the test's own.
    void PowerUp() {
        At("a request of the test's own, bringing the device back to D0");
        HANDLE h = test_support::OpenVizizov();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        BusByteRequest r = test_support::ByteRequest(VIZIZOV_OP_READ, 0, 0x00);
        const IoResult result = test_support::Send(h, IOCTL_VIZIZOV_BYTE, r);
        CloseHandle(h);
        ASSERT_TRUE(result.ok) << result.error;
        Kernel().RunUntilIdle();
        ASSERT_EQ(PowerState(), kD0);
    }

    void SleepAndWake(int state) {
        At("going to sleep");
        ASSERT_EQ(Kernel().Sleep(state), 0);
        ASSERT_NE(PowerState(), kD0);
        At("waking");
        ASSERT_EQ(Kernel().Wake(), 0);
        // The kernel counts as idle while its threads wait for the test's
        // own (a sender, the WMI client): the return to D0, queued behind an
        // idle power-up that a WMI request asked for, can still be under way.
        At("waiting for the device to return to D0 after the wake");
        Kernel().RunUntilIdle();
        while (PowerState() != kD0) {
            std::this_thread::yield();
            Kernel().RunUntilIdle();
        }
        for (const Saved& s : kSaved)
            ASSERT_EQ(machine_.Chip().Peek(s.page, s.reg), s.value)
                << "page " << int(s.page) << " register " << int(s.reg);
        ASSERT_EQ(machine_.ChipFirmware().BytesLoaded(), 158u);
    }

    void RunCycle(Kind kind) {
        switch (kind) {
        case Kind::StopAndStart:
            Disturbing([&] {
                At("stop");
                ASSERT_EQ(Node().Stop(), 0);
                At("start");
                ASSERT_EQ(Node().Start(), 0);
                Settle();
            });
            break;
        case Kind::QueryStopCancelled:
            At("query-stop");
            ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP), 0);
            At("cancel-stop");
            ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP), 0);
            break;
        case Kind::QueryRemoveCancelled:
            At("query-remove");
            ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_REMOVE), 0);
            At("cancel-remove");
            ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_REMOVE), 0);
            break;
        case Kind::RemovalVetoedByHandle: {
            HANDLE h = test_support::OpenVizizov();
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            At("removal with a handle open");
            const int32_t status = Node().Remove();
            CloseHandle(h);
            ASSERT_EQ(status, kDeviceBusy);
            break;
        }
        case Kind::RemovalVetoedByLowerDriver:
            Node().FailBusPnp(IRP_MN_QUERY_REMOVE, kUnsuccessful);
            At("removal the bus vetoes");
            ASSERT_EQ(Node().Remove(), kUnsuccessful);
            Node().FailBusPnp(IRP_MN_QUERY_REMOVE, std::nullopt);
            break;
        case Kind::FailedRestart:
            Away([&] {
                At("stop");
                ASSERT_EQ(Node().Stop(), 0);
                Node().FailBusPnp(IRP_MN_START_DEVICE, kInsufficientResources);
                At("start the bus fails");
                ASSERT_EQ(Node().Start(), kInsufficientResources);
                ExpectGoneThenAddAgain(true);
            });
            break;
        case Kind::HandleClosedWhileHeld: {
            At("query-stop");
            ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP), 0);
            WaitUntilHeld();
            // The close of a synchronous handle waits for the request held
            // on it, so the handles close on threads of their own while this
            // one lets the requests go.
            std::vector<std::thread> closers;
            for (int t = 0; t < kSenders; ++t)
                closers.emplace_back([this, t] { CloseSlot(t, &figures_.handlesClosedWhileHeld); });
            At("cancel-stop");
            ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP), 0);
            At("waiting for the handles held requests were sent on to close");
            for (auto& closer : closers)
                closer.join();
            break;
        }
        case Kind::SurpriseRemovalUnderLoad:
            Away([&] {
                At("surprise removal");
                Node().SurpriseRemove();
                ExpectGoneThenAddAgain();
            });
            break;
        case Kind::SurpriseRemovalWithHeldRequests:
            Away([&] {
                At("query-stop");
                ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP), 0);
                WaitUntilHeld();
                At("surprise removal");
                Node().SurpriseRemove();
                ExpectGoneThenAddAgain();
            });
            break;
        case Kind::OrderlyRemoval:
            SetGate(false);
            Away([&] {
                At("removal");
                ASSERT_EQ(Node().Remove(), 0);
                ExpectGoneThenAddAgain();
            });
            SetGate(true);
            break;
        case Kind::FailedFirstStart:
            SetGate(false);
            Away([&] {
                At("removal");
                ASSERT_EQ(Node().Remove(), 0);
                WaitUntilRemoved();
                WaitUntilUnloaded();
                At("adding the device again");
                ASSERT_EQ(driver_->AddAgain(false), 0);
                Node().FailBusPnp(IRP_MN_START_DEVICE, kUnsuccessful);
                At("start the bus fails");
                ASSERT_EQ(Node().Start(), kUnsuccessful);
                ExpectGoneThenAddAgain(true);
            });
            SetGate(true);
            break;
        case Kind::Sleep: {
            // With wait-wake armed the device sleeps in its wake state, D2,
            // which saves no registers, while the machine's S3 takes the
            // chip's power: the read-back below would not hold. The wake
            // switch stays off meanwhile.
            std::lock_guard l(wakeSwitchLock_);
            if (restoreWake_) {
                // Turned on before a removal took the device away, it armed
                // at the next start.
                const uint64_t away = away_.load();
                At("turning the wake switch off");
                CheckWmi(WmiSet(test_support::kWmiWakeEnable, {0}), true, away,
                         "set of the wake switch before a sleep");
                restoreWake_ = false;
            }
            Disturbing([&] { SleepAndWake(kSleepS3); });
            break;
        }
        case Kind::Hibernation:
            Disturbing([&] { SleepAndWake(kHibernate); });
            break;
        case Kind::IdlePowerDown:
            SetGate(false);
            PaceWmi(true);
            Disturbing([&] {
                At("waiting for the idle power-down");
                ASSERT_TRUE(Kernel().WaitFor([&] { return PowerState() != kD0; }, 60'000'000))
                    << "the device did not power down";
                // A WMI request brings the device back to D0 before it is
                // served, then a control code finds it there.
                PermitWmiRequest();
                PowerUp();
            });
            PaceWmi(false);
            SetGate(true);
            break;
        case Kind::Count:
            break;
        }
    }

    // Names the step the test is at, for the report of a run that stops
    // making progress.
    void At(const std::string& step) {
        if (report_)
            report_->Step(cycle_ + step);
    }
    std::string FiguresSoFar() {
        return "requests issued " + std::to_string(figures_.issued.load()) + ", completed " +
               std::to_string(figures_.completed.load()) + "; WMI requests " +
               std::to_string(figures_.wmiIssued.load());
    }

    void StartThreads() {
        for (int t = 0; t < kSenders; ++t)
            threads_.emplace_back([this, t] { Sender(t); });
        threads_.emplace_back([this] { Canceller(); });
        threads_.emplace_back([this] { WmiClient(); });
    }
    // The threads stop, closing their handles, on every way out.
    void StopThreads() {
        At("stopping the threads");
        {
            std::lock_guard l(gateLock_);
            stop_ = true;
            gateChanged_.notify_all();
        }
        {
            std::lock_guard l(wmiLock_);
            wmiChanged_.notify_all();
        }
        ++progress_;
        progress_.notify_all();
        for (auto& t : threads_)
            t.join();
        threads_.clear();
        for (auto& thread : threadHandles_)
            if (HANDLE h = thread.exchange(nullptr))
                CloseHandle(h);
    }
    // After a failed check the device may be left holding requests (the
    // machine asleep, a query pending): the machine wakes, and the senders'
    // requests are cancelled before their handles close, since a close
    // waits for a synchronous handle's request.
    void TearDown() override {
        if (driver_ && Kernel().SystemPowerState() != 1)
            Kernel().Wake();
        for (int t = 0; t < kSenders; ++t) {
            if (HANDLE h = slots_[static_cast<size_t>(t)].load())
                CancelIoEx(h, NULL);
            CloseSlot(t);
        }
        StopThreads();
        WakeIdleTest::TearDown();
    }

    std::vector<std::thread> threads_;
    Figures figures_;
    std::array<std::atomic<HANDLE>, kSenders> slots_{};
    std::array<std::atomic<HANDLE>, kSenders> threadHandles_{};
    const DWORD noSuchDevice_ = standin::NtStatusToWin32Error(kNoSuchDevice);
    std::atomic<uint64_t> epoch_{0};
    // Odd while a cycle takes the device away.
    std::atomic<uint64_t> away_{0};
    std::mutex wmiLock_;
    std::mutex wmiCallLock_;
    std::condition_variable wmiChanged_;
    std::atomic<bool> cycleUnderWay_{false};
    std::atomic<bool> wmiPaced_{false};
    bool wmiAtRest_ = false;
    int wmiPermits_ = 0;
    uint64_t wmiServed_ = 0;
    std::atomic<bool> wmiFoundGone_{false};
    std::mutex wakeSwitchLock_;
    bool restoreWake_ = false; // guarded by wakeSwitchLock_
    bool restorePowerSave_ = false;
    std::atomic<int> progress_{0};
    std::atomic<bool> stop_{false};
    std::mutex gateLock_;
    std::condition_variable gateChanged_;
    std::atomic<bool> gate_{true};
    int parked_ = 0;
    uint64_t generation_ = 0;
    std::string cycle_;
    // Last: its thread reads the figures above.
    std::unique_ptr<test_support::StallReport> report_;
};

TEST_F(PnpStressTest, DeviceFundamentalsCyclesUnderLoad) {
    const int cycles = test_support::CyclesFromEnvironment("VIZIZOV_STRESS_CYCLES", kDefaultCycles);
    SetParameter(L"PowerSaveEnabled", 1);
    // Every node added again gets the same bus.
    parameters_.capabilities = test_support::WakeCapableBus();
    Boot();
    Settle();
    const uint64_t poolAtRest = Kernel().PoolBlocks(kDriverPoolTag);

    report_ = std::make_unique<test_support::StallReport>([this] { return FiguresSoFar(); });
    StartThreads();

    std::array<int, kKinds> ran{};
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const Kind kind = static_cast<Kind>(cycle % static_cast<int>(kKinds));
        cycle_ = "cycle " + std::to_string(cycle) + " of " + std::to_string(cycles) + " (" +
                 kKindNames[static_cast<size_t>(kind)] + "): ";
        WaitForLoad();
        At("the cycle");
        SetCycleUnderWay(true);
        RunCycle(kind);
        SetCycleUnderWay(false);
        NextGeneration();
        ASSERT_FALSE(HasFatalFailure()) << "cycle " << cycle << ": " << kKindNames[static_cast<size_t>(kind)];
        ASSERT_TRUE(Node().Started()) << "cycle " << cycle;
        const auto findings = Kernel().Findings();
        ASSERT_TRUE(findings.empty()) << "cycle " << cycle << ", verifier: " << findings.front().rule << ": "
                                      << findings.front().detail;
        ++ran[static_cast<size_t>(kind)];
    }
    cycle_ = "after the last cycle: ";
    StopThreads();
    Kernel().RunUntilIdle();
    report_.reset();

    std::printf("stress: %d cycles\n", cycles);
    for (size_t k = 0; k < kKinds; ++k)
        std::printf("  %-42s %d\n", kKindNames[k], ran[k]);
    std::printf("requests issued: %llu, completed: %llu, succeeded: %llu\n",
                static_cast<unsigned long long>(figures_.issued.load()),
                static_cast<unsigned long long>(figures_.completed.load()),
                static_cast<unsigned long long>(figures_.succeeded.load()));
    for (const auto& [error, count] : figures_.failedByError)
        std::printf("  failed with error %lu%s: %llu\n", static_cast<unsigned long>(error),
                    error == ERROR_OPERATION_ABORTED ? " (cancelled)"
                    : error == ERROR_INVALID_HANDLE  ? " (handle closed before the call)"
                    : error == noSuchDevice_         ? " (the device gone)"
                                                     : "",
                    static_cast<unsigned long long>(count));
    std::printf("canceller: CancelIoEx %llu (%llu found requests), CancelSynchronousIo %llu (%llu found "
                "requests), handles closed %llu\n",
                static_cast<unsigned long long>(figures_.cancelIoExCalls.load()),
                static_cast<unsigned long long>(figures_.cancelIoExFound.load()),
                static_cast<unsigned long long>(figures_.cancelSynchronousIoCalls.load()),
                static_cast<unsigned long long>(figures_.cancelSynchronousIoFound.load()),
                static_cast<unsigned long long>(figures_.handlesClosedByCanceller.load()));
    std::printf("handles closed while a request was held: %llu\n",
                static_cast<unsigned long long>(figures_.handlesClosedWhileHeld.load()));
    std::printf("WMI requests: %llu, succeeded: %llu, short buffers refused: %llu, served at idle: %llu\n",
                static_cast<unsigned long long>(figures_.wmiIssued.load()),
                static_cast<unsigned long long>(figures_.wmiSucceeded.load()),
                static_cast<unsigned long long>(figures_.wmiShortRefused.load()),
                static_cast<unsigned long long>(figures_.wmiMetPoweredDown.load()));
    for (const auto& [error, count] : figures_.wmiFailedByError)
        std::printf("  WMI failed with error %lu while the device was away: %llu\n",
                    static_cast<unsigned long>(error), static_cast<unsigned long long>(count));
    std::printf("read-backs checked: %llu, skipped across a cycle: %llu\n",
                static_cast<unsigned long long>(figures_.readBacksChecked.load()),
                static_cast<unsigned long long>(figures_.readBacksSkipped.load()));

    EXPECT_EQ(figures_.completed.load(), figures_.issued.load());
    for (const std::string& m : figures_.mismatches)
        ADD_FAILURE() << m;
    // A request fails only as the cycles make it: its handle closed before
    // it went out or while it waited, or the device gone.
    for (const auto& [error, count] : figures_.failedByError)
        EXPECT_TRUE(error == ERROR_INVALID_HANDLE || error == ERROR_OPERATION_ABORTED ||
                    error == noSuchDevice_)
            << count << " requests failed with error " << error;
    EXPECT_GT(figures_.readBacksChecked.load(), 0u);
    EXPECT_EQ(test_support::HeldRequests(*driver_), 0u);
    EXPECT_EQ(Kernel().PoolBlocks(kDriverPoolTag), poolAtRest);
}

} // namespace
