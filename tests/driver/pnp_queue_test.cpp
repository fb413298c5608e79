// Plug and play and the request queue, as the program sees them: held
// requests, their replay, surprise removal, stop waits and handle cleanup.
#include "user_io.h"

#include "driver_fixture.h"
#include "driver_probe.h"
#include "platform/kernel/io_manager.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using test_support::IoResult;

// Minor function codes of the plug-and-play requests the tests send to the node.
constexpr uint8_t IRP_MN_START_DEVICE = 0x00, IRP_MN_QUERY_STOP = 0x05, IRP_MN_CANCEL_STOP = 0x06;
constexpr int32_t kNoSuchDevice = static_cast<int32_t>(0xC000000E);
constexpr uint32_t kDriverPoolTag = 0x4458524D; // "MRXD"

// Open records every handle so that TearDown closes whatever a failing test left open. The tests'
// threads are joined before those handles close.
class PnpQueueTest : public test_support::DriverTest {
protected:
    // Overlapped: the tests hold several requests of one handle at once.
    HANDLE Open() {
        HANDLE h = test_support::OpenVizizovOverlapped();
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        handles_.push_back(h);
        return h;
    }
    // Removed from the list first, so TearDown does not close the handle a second time.
    void Close(HANDLE h) {
        std::erase(handles_, h);
        CloseHandle(h);
    }
    void TearDown() override {
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
        for (HANDLE h : handles_)
            CloseHandle(h);
        DriverTest::TearDown();
    }

    // Sends a byte write of `value` to register 0x10 on its own thread and
    // returns once the request is held (the queue has grown to `held`).
    void SendHeldWrite(HANDLE h, uint8_t value, size_t held, IoResult* result) {
        // The thread writes the result through the pointer when the request finally completes. The
        // caller's IoResult must therefore outlive the thread, and JoinAll or TearDown waits for
        // it.
        threads_.emplace_back([h, value, result] {
            BusByteRequest r = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0, 0x10, value);
            *result = test_support::Send(h, IOCTL_VIZIZOV_BYTE, r);
        });
        // This wait fixes the order of the requests: each one is held before the next is sent. It
        // ends only while the device holds requests, so callers put it into a stop query or a stop
        // first.
        while (test_support::HeldRequests(*driver_) < held)
            std::this_thread::yield();
    }
    void JoinAll() {
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }
    std::vector<int> WritesOfRegister10() {
        std::vector<int> values;
        // The chip's log is in access order, so the list gives the order in which the writes
        // reached register 0x10.
        for (const auto& a : machine_.Chip().Log().Entries())
            if (a.op == sim::BusOp::Write && a.reg == 0x10)
                values.push_back(a.value);
        return values;
    }

    std::vector<HANDLE> handles_;
    std::vector<std::thread> threads_;
};

TEST_F(PnpQueueTest, RequestsHeldDuringAStopQueryReplayInArrivalOrder) {
    Boot();
    HANDLE h = Open();
    ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP), 0);
    EXPECT_EQ(test_support::PnpStateOf(*driver_), test_support::kStopPending);
    std::vector<IoResult> results(5);
    for (size_t i = 0; i < results.size(); ++i)
        SendHeldWrite(h, static_cast<uint8_t>(0xA0 + i), i + 1, &results[i]);
    EXPECT_TRUE(WritesOfRegister10().empty());

    // The cancel releases the queue, and the writes must reach the chip in the order they were
    // held, 0xA0 to 0xA4.
    ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP), 0);
    JoinAll();
    for (const IoResult& r : results)
        EXPECT_TRUE(r.ok);
    EXPECT_EQ(WritesOfRegister10(), (std::vector<int>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(test_support::PnpStateOf(*driver_), test_support::kStarted);
}

TEST_F(PnpQueueTest, ACancelStopTheLowerDriversFailKeepsRequestsHeld) {
    Boot();
    HANDLE h = Open();
    ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP), 0);
    IoResult result{};
    SendHeldWrite(h, 0x5A, 1, &result);
    // The lower drivers fail the cancel, so the driver stays stop-pending with the request still
    // held. Clearing the failure with std::nullopt lets the next cancel through.
    Node().FailBusPnp(IRP_MN_CANCEL_STOP, static_cast<int32_t>(0xC0000001));
    EXPECT_NE(Node().SendPnp(IRP_MN_CANCEL_STOP), 0);
    EXPECT_EQ(test_support::PnpStateOf(*driver_), test_support::kStopPending);
    EXPECT_EQ(test_support::HeldRequests(*driver_), 1u);
    Node().FailBusPnp(IRP_MN_CANCEL_STOP, std::nullopt);
    ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP), 0);
    JoinAll();
    EXPECT_TRUE(result.ok);
}

TEST_F(PnpQueueTest, StopAndStartAgainServesTheHeldRequests) {
    Boot();
    HANDLE h = Open();
    // After a full stop the write is held just as under a stop query. The start serves it, and the
    // chip's register then holds 0x6B.
    ASSERT_EQ(Node().Stop(), 0);
    EXPECT_EQ(test_support::PnpStateOf(*driver_), test_support::kStopped);
    IoResult result{};
    SendHeldWrite(h, 0x6B, 1, &result);
    ASSERT_EQ(Node().Start(), 0);
    JoinAll();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x10), 0x6B);
}

TEST_F(PnpQueueTest, SurpriseRemovalFailsHeldAndNewRequests) {
    Boot();
    HANDLE h = Open();
    ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP), 0);
    std::vector<IoResult> held(2);
    SendHeldWrite(h, 1, 1, &held[0]);
    SendHeldWrite(h, 2, 2, &held[1]);
    // The surprise removal fails both held requests with the no-such-device error, and a request
    // sent after it fails the same way. None of the three writes reaches the chip.
    Node().SurpriseRemove();
    JoinAll();
    const DWORD noSuchDevice = standin::NtStatusToWin32Error(kNoSuchDevice);
    for (const IoResult& r : held) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, noSuchDevice);
    }
    BusByteRequest late = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0, 0x10, 3);
    const IoResult r = test_support::Send(h, IOCTL_VIZIZOV_BYTE, late);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, noSuchDevice);
    EXPECT_TRUE(WritesOfRegister10().empty());
    EXPECT_EQ(test_support::OpenVizizov(), INVALID_HANDLE_VALUE) << "the interface is gone";
    Close(h); // the last handle: the removal follows
    EXPECT_TRUE(Node().Removed());
    // Read from the copy kept at removal: the device object is gone.
    EXPECT_EQ(test_support::HeldRequests(*driver_), 0u);
}

// A sleep holds the queue while the device is down, and the resume opens it
// only for a started device: after a surprise removal it keeps failing. A
// request held instead would keep its caller, and with it the handle the
// removal waits for; sent overlapped, the test sees it held and cancels it.
TEST_F(PnpQueueTest, SurpriseRemovalStillFailsNewRequestsAfterASleepAndResume) {
    constexpr int kS3 = 4;
    Boot();
    HANDLE h = Open();
    Node().SurpriseRemove();
    ASSERT_EQ(Kernel().Sleep(kS3), 0);
    ASSERT_EQ(Kernel().Wake(), 0);
    Kernel().RunUntilIdle();

    BusByteRequest late = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0, 0x10, 3);
    OVERLAPPED overlapped{};
    DWORD returned = 0;
    // Sent overlapped, so a held request returns ERROR_IO_PENDING instead of blocking the test.
    const BOOL ok = DeviceIoControl(h, IOCTL_VIZIZOV_BYTE, &late, sizeof late, &late, sizeof late, &returned,
                                    &overlapped);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, standin::NtStatusToWin32Error(kNoSuchDevice)) << "ERROR_IO_PENDING: held";
    // Only a held request gets here. It is cancelled and waited for, so the handle can close and
    // the removal can follow.
    if (error == ERROR_IO_PENDING) {
        CancelIoEx(h, &overlapped);
        GetOverlappedResult(h, &overlapped, &returned, TRUE);
    }
    EXPECT_TRUE(WritesOfRegister10().empty());
    Close(h); // the last handle: the removal follows
    EXPECT_TRUE(Node().Removed());
}

TEST_F(PnpQueueTest, AStopQueryWaitsForTheRequestInProgress) {
    Boot();
    HANDLE h = Open();
    IoResult result{};
    // Holding the device's bus mutex stalls the write inside the driver. WaitUntilWaitingForTheBus
    // makes sure the write has got that far before the query is sent.
    test_support::AcquireDeviceBusMutex(*driver_);
    threads_.emplace_back([&] {
        BusByteRequest r = test_support::ByteRequest(VIZIZOV_OP_WRITE, 0, 0x10, 0x77);
        result = test_support::Send(h, IOCTL_VIZIZOV_BYTE, r);
    });
    test_support::WaitUntilWaitingForTheBus(*driver_);
    std::atomic<int32_t> queryStatus{-1};
    // -1 lies outside a register's range of 0 to 255, so it marks that the query thread has not
    // come back yet.
    std::atomic<int> seenByQuery{-1};
    threads_.emplace_back([&] {
        queryStatus = Node().SendPnp(IRP_MN_QUERY_STOP);
        seenByQuery = machine_.Chip().Peek(0, 0x10);
    });
    // The state turns stop-pending before the query returns, while the query waits for the write
    // in progress.
    while (test_support::PnpStateOf(*driver_) != test_support::kStopPending)
        std::this_thread::yield();
    EXPECT_EQ(seenByQuery, -1) << "the query is still waiting";
    test_support::ReleaseDeviceBusMutex(*driver_);
    JoinAll();

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(queryStatus, 0);
    EXPECT_EQ(seenByQuery, 0x77) << "the query came back only after the request's transfer";
    ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP), 0);
}

TEST_F(PnpQueueTest, CleanupCancelsOnlyTheRequestsOfItsOwnHandle) {
    Boot();
    HANDLE mine = Open();
    HANDLE other = Open();
    ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP), 0);
    std::vector<IoResult> results(3);
    // The requests alternate between the handles, so threads_[0] and threads_[2] belong to `mine`
    // and threads_[1] to `other`.
    SendHeldWrite(mine, 1, 1, &results[0]);
    SendHeldWrite(other, 2, 2, &results[1]);
    SendHeldWrite(mine, 3, 3, &results[2]);

    // Closing `mine` cancels its two held requests with ERROR_OPERATION_ABORTED. The request on
    // `other` stays held, leaving one in the queue.
    Close(mine);
    threads_[0].join();
    threads_[2].join();
    for (int i : {0, 2}) {
        EXPECT_FALSE(results[i].ok);
        EXPECT_EQ(results[i].error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
    EXPECT_EQ(test_support::HeldRequests(*driver_), 1u);

    // The cancel serves the one remaining request, so only its value 2 ever reaches register 0x10.
    ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP), 0);
    threads_[1].join();
    threads_.clear();
    EXPECT_TRUE(results[1].ok);
    EXPECT_EQ(WritesOfRegister10(), std::vector<int>{2});
}

TEST_F(PnpQueueTest, RequestsFromManyThreadsAtOnce) {
    Boot();
    HANDLE h = Open();
    constexpr int kThreads = 8, kRounds = 25;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns register 0x10 + t, so its read-back must match its own write whatever
        // the others do. Even threads also query the panel timing and odd ones the backlight
        // level, all on the one handle.
        threads_.emplace_back([&, t] {
            const UCHAR reg = static_cast<UCHAR>(0x10 + t);
            for (int i = 0; i < kRounds; ++i) {
                // The value stays below 256: at most 7 × 16 + 24 = 136.
                const UCHAR value = static_cast<UCHAR>(t * 16 + i);
                UCHAR back = 0;
                if (!test_support::WriteRegister(h, reg, value) ||
                    !test_support::ReadRegister(h, reg, &back) || back != value)
                    ++failures;
                if (t % 2 == 0) {
                    PanelTimingInfo timing{};
                    timing.Size = sizeof timing;
                    if (!test_support::Send(h, IOCTL_VIZIZOV_PANEL_TIMING, timing).ok ||
                        timing.HActive != 1366)
                        ++failures;
                } else {
                    BacklightRequest backlight{};
                    backlight.Size = sizeof backlight;
                    backlight.SubCommand = BACKLIGHT_QUERY_LEVEL;
                    if (!test_support::Send(h, IOCTL_VIZIZOV_BACKLIGHT, backlight).ok)
                        ++failures;
                }
            }
        });
    }
    JoinAll();
    EXPECT_EQ(failures, 0);
    // Each register ends on its thread's last value; for t = 3 that is 3 × 16 + 25 − 1 = 72.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(machine_.Chip().Peek(0, static_cast<uint8_t>(0x10 + t)), t * 16 + kRounds - 1);
}

// Handles open and close while plug and play moves the device's state back
// and forth: create reads the state as the plug-and-play path writes it.
TEST_F(PnpQueueTest, HandlesOpenWhileThePlugAndPlayStateChanges) {
    Boot();
    constexpr int kRounds = 40;
    std::atomic<bool> done{false};
    threads_.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            Node().SendPnp(IRP_MN_QUERY_STOP);
            Node().SendPnp(IRP_MN_CANCEL_STOP);
        }
        done = true;
    });
    int opened = 0;
    // The loop runs until the toggling is done and at least kRounds opens have been made. Every
    // open must succeed, including those made while the stop is pending.
    while (!done || opened < kRounds) {
        HANDLE h = test_support::OpenVizizov();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        ++opened;
    }
    JoinAll();
    EXPECT_TRUE(Node().Started());
}

TEST_F(PnpQueueTest, AStartWithoutAControllerFailsAndShowsNoInterface) {
    // The SMBus controller is detached before the boot. Boot(false) does not start the device, so
    // the test sends the start itself.
    machine_.Pci().Detach(sim::Machine::kSmbusDevice, sim::Machine::kSmbusFunction);
    Boot(false);
    EXPECT_NE(Node().Start(), 0);
    EXPECT_EQ(test_support::PnpStateOf(*driver_), test_support::kNotStarted) << "when the removal came";
    // Running the queued kernel work lets the failed stack unload. The node stays but offers no
    // interface to open.
    Kernel().RunUntilIdle();
    EXPECT_FALSE(Node().DriverLoaded());
    EXPECT_FALSE(Node().Removed()) << "the node stays, without its stack";
    EXPECT_EQ(test_support::OpenVizizov(), INVALID_HANDLE_VALUE);
}

// The driver's side of a failed start: the removal that follows a first
// start the lower drivers failed, and the surprise removal that follows a
// failed restart while a handle waits with a held request. Nothing of the
// driver stays behind either way, and the device starts again.
TEST_F(PnpQueueTest, AFailedStartOrRestartTakesTheDriverAway) {
    constexpr int32_t kUnsuccessful = static_cast<int32_t>(0xC0000001);
    Boot(false);
    Node().FailBusPnp(IRP_MN_START_DEVICE, kUnsuccessful);
    // The lower drivers fail the first start. Once the queued work runs, the driver unloads and
    // frees all of its pool.
    EXPECT_EQ(Node().Start(), kUnsuccessful);
    Kernel().RunUntilIdle(); // the start's work item returns and lets the image go
    EXPECT_FALSE(Node().DriverLoaded());
    EXPECT_EQ(Kernel().PoolBlocks(kDriverPoolTag), 0u);

    Node().FailBusPnp(IRP_MN_START_DEVICE, std::nullopt);
    ASSERT_EQ(driver_->AddAgain(), 0);
    HANDLE h = Open();
    ASSERT_EQ(Node().Stop(), 0);
    IoResult held{};
    SendHeldWrite(h, 0x42, 1, &held);
    // The held write comes from the stop. The failed restart fails it with the no-such-device
    // error, but the open handle keeps the driver loaded until it closes.
    Node().FailBusPnp(IRP_MN_START_DEVICE, kUnsuccessful);
    EXPECT_EQ(Node().Start(), kUnsuccessful);
    JoinAll();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.error, standin::NtStatusToWin32Error(kNoSuchDevice));
    EXPECT_TRUE(Node().DriverLoaded()) << "the handle is still open";
    Close(h);
    // Once the last handle closes and the queued work runs, the driver unloads with no pool left,
    // and no write ever reached the chip.
    Kernel().RunUntilIdle();
    EXPECT_FALSE(Node().DriverLoaded());
    EXPECT_EQ(Kernel().PoolBlocks(kDriverPoolTag), 0u);
    EXPECT_TRUE(WritesOfRegister10().empty());

    // With the failure cleared, the device is added and started again, so the failed restart
    // leaves nothing that blocks the next start.
    Node().FailBusPnp(IRP_MN_START_DEVICE, std::nullopt);
    ASSERT_EQ(driver_->AddAgain(), 0);
    EXPECT_EQ(test_support::PnpStateOf(*driver_), test_support::kStarted);
}

} // namespace
