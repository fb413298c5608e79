// A small function driver for the kernel's tests: it holds requests in a
// cancel-safe queue, finishes work in work items, starts like a WDM driver
// (completion routine, then a work item) and can be told to break the
// kernel's rules, one control code per fault.
#pragma once

#include <wdm.h>

#include "platform/kernel/kernel.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_driver {

#define TEST_IOCTL(n) CTL_CODE(FILE_DEVICE_UNKNOWN, 0x900 + (n), METHOD_BUFFERED, FILE_ANY_ACCESS)

// Input of every code: an optional ULONG argument. Output: filled with 0x5A
// up to the output length for kComplete.
enum : ULONG {
    kComplete = TEST_IOCTL(0),            // completes with the NTSTATUS given as input
    kHold = TEST_IOCTL(1),                // held in the queue until released or cancelled
    kRelease = TEST_IOCTL(2),             // completes every held request, in order
    kWorkItem = TEST_IOCTL(3),            // completed by a work item
    kPendNotMarked = TEST_IOCTL(4),       // returns STATUS_PENDING without marking, completes in a work item
    kCompleteTwice = TEST_IOCTL(5),       // completes twice
    kReturnUncompleted = TEST_IOCTL(6),   // returns success without completing
    kKeepMutex = TEST_IOCTL(7),           // returns with a mutex held
    kPagedAtDispatch = TEST_IOCTL(8),     // runs pageable code at DISPATCH_LEVEL
    kWaitAtDispatch = TEST_IOCTL(9),      // waits at DISPATCH_LEVEL
    kMarkedButCompleted = TEST_IOCTL(10), // marks pending, completes, returns success
    kLeakPool = TEST_IOCTL(11),           // allocates pool it never frees
    kNeverComplete = TEST_IOCTL(12),      // marks pending and forgets the request
    kFreeWithOtherTag = TEST_IOCTL(13),
    kCompleteWithCancelRoutine = TEST_IOCTL(14), // completes with its cancel routine still set
    kHoldPastCleanup = TEST_IOCTL(15),           // held like kHold, but its handle's cleanup leaves it
};

// What the driver leaves behind when its device is removed.
enum class LeftAtRemoval { Nothing, TimerSet, DpcQueued, Attachment };

// "TsDr" in memory order.
constexpr ULONG kTag = 0x72447354;

// {3C1F0A52-6B7E-4D21-9A3C-55E0B1D7C942}
inline const GUID kInterface = {0x3C1F0A52, 0x6B7E, 0x4D21, {0x9A, 0x3C, 0x55, 0xE0, 0xB1, 0xD7, 0xC9, 0x42}};

// How the driver passes power requests down: as the platform asks, or with
// one of the faults the verifier watches for.
enum class PowerPassing {
    Proper,                  // PoStartNextPowerIrp, skip, PoCallDriver
    WithoutStartNext,        // skip, PoCallDriver
    WithIoCallDriver,        // PoStartNextPowerIrp, skip, IoCallDriver
    WithoutStackLocation,    // PoStartNextPowerIrp, PoCallDriver (neither copied nor skipped)
    SkipWithCompletion,      // skip, then a completion routine
    CopyWithCallerCompletion // the whole location copied, completion routine included
};

struct Behaviour {
    NTSTATUS queryRemoveStatus = STATUS_SUCCESS;
    PowerPassing powerPassing = PowerPassing::Proper;
    bool holdSystemPower = false;                // system power requests stay pending in the driver
    bool holdDevicePower = false;                // device power requests likewise
    NTSTATUS systemQueryStatus = STATUS_SUCCESS; // a failure fails system power queries
    NTSTATUS queryStopStatus = STATUS_SUCCESS;
    NTSTATUS createStatus = STATUS_SUCCESS; // the answer to every open
    bool failDriverEntry = false;
    bool leakAtUnload = false;
    bool keepHeldAtCleanup = false; // cleanup leaves the handle's held requests queued
    LeftAtRemoval leftAtRemoval = LeftAtRemoval::Nothing;
};

// What the driver saw, for the tests to read.
struct Record {
    std::mutex lock;
    std::vector<UCHAR> pnp;
    std::vector<std::string> events;
    std::vector<ULONG> completedTags; // arguments of released or cancelled requests, in completion order
    std::vector<std::thread::id> workThreads;
    bool registryValueRead = false;
    ULONG registryValue = 0;
    int unloads = 0;
    int holds = 0; // requests that reached the queue
    PIRP lastHeld = nullptr;
    // Power requests as they arrived: "SET S4 3" is a system set request for
    // S3 with the shutdown type 3 (platform numbering), "QUERY D4 2" a device
    // query for D3.
    std::vector<std::string> power;
    std::vector<std::thread::id> powerThreads;
    std::vector<KIRQL> powerIrqls;
    std::vector<PIRP> heldPower;
    void Event(std::string e) {
        std::lock_guard l(lock);
        events.push_back(std::move(e));
    }
};

Behaviour& Behave();
Record& Seen();

// Lets the oldest held power request go: passed down as the platform asks,
// or completed here with `status`.
void PassHeldPowerDown();
void CompleteHeldPower(NTSTATUS status);

extern "C" NTSTATUS TestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

} // namespace test_driver
