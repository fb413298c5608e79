// Idle power-down as the driver does it: the device goes to its wake state
// after one idle period without requests, a request in the period or still
// in progress starts a new period instead, the next request brings the
// device back to D0 before it is served, and mains power changes only the
// periods that start after it.
#include "user_io.h"

#include "driver_probe.h"
#include "wake_idle_fixture.h"

#include <thread>

namespace {

using test_support::WakeIdleTest;

constexpr uint64_t kSecond = 1'000'000;
constexpr int32_t kSuccess = 0;

class IdleTest : public WakeIdleTest {
protected:
    void BootIdle(const standin::kernel::PowerCapabilities& caps = test_support::WakeCapableBus()) {
        SetParameter(L"PowerSaveEnabled", 1);
        BootWith(caps);
        started_ = Now();
    }
    HANDLE Open() {
        HANDLE h = test_support::OpenVizizov();
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        handles_.push_back(h);
        return h;
    }
    bool ReadChip(HANDLE h) {
        UCHAR value = 0;
        return test_support::ReadRegister(h, 0x00, &value);
    }
    // Seconds of virtual time since the device started, rounded down.
    uint64_t Elapsed() { return (Now() - started_) / kSecond; }
    // Brings an idle device back with a read; the time just before it.
    uint64_t WakeWithARead(HANDLE h) {
        const uint64_t before = Now();
        EXPECT_TRUE(ReadChip(h));
        EXPECT_EQ(PowerState(), kD0);
        return before;
    }
    // The device went down `seconds` after `since` (the power request's own
    // bus traffic comes on top).
    void ExpectDownAfter(uint64_t since, uint64_t seconds) {
        ASSERT_TRUE(WaitForPowerState(kD2));
        EXPECT_GE(Now() - since, seconds * kSecond);
        EXPECT_LT(Now() - since, (seconds + 1) * kSecond);
    }
    void TearDown() override {
        for (HANDLE h : handles_)
            CloseHandle(h);
        WakeIdleTest::TearDown();
    }

    uint64_t started_ = 0;
    std::vector<HANDLE> handles_;
};

struct OffCase {
    const char* name;
    std::optional<uint32_t> powerSaveEnabled;
};
void PrintTo(const OffCase& c, std::ostream* os) {
    *os << c.name;
}

class IdleOffTest : public IdleTest, public ::testing::WithParamInterface<OffCase> {};

TEST_P(IdleOffTest, NoTimerRunsAndTheDeviceStaysInD0) {
    if (GetParam().powerSaveEnabled)
        SetParameter(L"PowerSaveEnabled", *GetParam().powerSaveEnabled);
    BootWith(test_support::WakeCapableBus());
    HANDLE h = Open();
    EXPECT_FALSE(WaitForPowerState(kD2, 120));
    EXPECT_EQ(PowerState(), kD0);
    EXPECT_TRUE(ReadChip(h));
    // No timer holds a count: only the base of 2 (and no request).
    EXPECT_EQ(test_support::OutstandingRequests(*driver_), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdleOffTest,
                         ::testing::Values(OffCase{"ValueAbsent", std::nullopt}, OffCase{"ValueZero", 0},
                                           OffCase{"OnlyTheLowByteCounts", 0x200}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(IdleTest, AnIdleDeviceGoesToItsWakeStateAfterOnePeriod) {
    BootIdle();
    HANDLE h = Open();
    // The device-state query that follows the start counts as a request:
    // the timer armed at the start runs a second period.
    ASSERT_TRUE(WaitForPowerState(kD2));
    EXPECT_EQ(Elapsed(), 30u);
    EXPECT_EQ(Node().ReportedDevicePowerStates().back(), kD2);
    // Back with a request, down again after one period without any.
    ExpectDownAfter(WakeWithARead(h), 15);
    // Nothing runs while the device is down: no timer is left.
    EXPECT_FALSE(Kernel().WaitFor([&] { return PowerState() != kD2; }, 600 * kSecond));
}

TEST_F(IdleTest, WithoutAWakeStateTheDeviceGoesToD3) {
    standin::kernel::PowerCapabilities caps; // the root bus's own: no wake
    BootIdle(caps);
    ASSERT_TRUE(WaitForPowerState(kD3));
    EXPECT_EQ(Elapsed(), 30u);
}

TEST_F(IdleTest, ARequestWithinThePeriodStartsANewOneInstead) {
    BootIdle();
    HANDLE h = Open();
    ASSERT_TRUE(WaitForPowerState(kD2));
    const uint64_t back = WakeWithARead(h);
    Kernel().AdvanceClock(10 * kSecond);
    EXPECT_TRUE(ReadChip(h));
    // The timer found the request at 15 s and ran a second period.
    ExpectDownAfter(back, 30);
}

TEST_F(IdleTest, ARequestStillInProgressStartsANewPeriod) {
    BootIdle();
    HANDLE h = Open();
    ASSERT_TRUE(WaitForPowerState(kD2));
    const uint64_t back = WakeWithARead(h);
    Kernel().RunUntilIdle();
    // A read held inside its transaction by the bus mutex, across the expiry.
    test_support::AcquireDeviceBusMutex(*driver_);
    bool ok = false;
    std::thread reader([&] { ok = ReadChip(h); });
    test_support::WaitUntilWaitingForTheBus(*driver_);
    // The first expiry finds the read's activity; the second finds none
    // since the timer was armed, but the read still in progress.
    Kernel().AdvanceClock(back + 31 * kSecond - Now());
    EXPECT_EQ(PowerState(), kD0);
    EXPECT_EQ(Node().ReportedDevicePowerStates().back(), kD0);
    test_support::ReleaseDeviceBusMutex(*driver_);
    reader.join();
    EXPECT_TRUE(ok);
    ExpectDownAfter(back, 45);
}

TEST_F(IdleTest, ADeviceControlRequestBringsTheDeviceBackToD0BeforeItIsServed) {
    BootIdle();
    HANDLE h = Open();
    ASSERT_TRUE(WaitForPowerState(kD2));
    machine_.Chip().Log().Clear();
    const uint64_t back = Now();
    EXPECT_TRUE(test_support::WriteRegister(h, 0x10, 0x5A));
    EXPECT_EQ(PowerState(), kD0);
    EXPECT_EQ(Node().ReportedDevicePowerStates().back(), kD0);
    // The chip left standby (page 0 register 0x09 bit 6 cleared) before the
    // request's own write reached it.
    std::vector<std::pair<int, int>> writes;
    for (const auto& a : machine_.Chip().Log().Entries())
        if (a.op == sim::BusOp::Write)
            writes.emplace_back(a.reg, a.value);
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], std::make_pair(0x03, 0x00)); // page 0
    EXPECT_EQ(writes[1].first, 0x09);
    EXPECT_EQ(writes[1].second & 0x40, 0);
    EXPECT_EQ(writes.back(), std::make_pair(0x10, 0x5A));
    ExpectDownAfter(back, 15);
}

TEST_F(IdleTest, ACreatePowersTheDeviceUpFromIdle) {
    BootIdle();
    ASSERT_TRUE(WaitForPowerState(kD2));
    Open();
    EXPECT_EQ(PowerState(), kD0);
}

TEST_F(IdleTest, MainsPowerChangesOnlyThePeriodsThatStartAfterIt) {
    BootIdle();
    test_support::SetIdleTimeouts(*driver_, 5000, 15000);
    ASSERT_TRUE(test_support::OnBattery(*driver_)); // until the system first reports mains power
    HANDLE h = Open();
    ASSERT_TRUE(WaitForPowerState(kD2));

    // A period on the battery time-out; mains power arriving after one
    // second leaves it running to 15 s.
    uint64_t back = WakeWithARead(h);
    Kernel().AdvanceClock(kSecond);
    machine_.Mains().Set(false);
    machine_.Mains().Set(true);
    EXPECT_FALSE(test_support::OnBattery(*driver_));
    ExpectDownAfter(back, 15);

    // The next period runs on the mains time-out; the battery again in the
    // middle of it changes nothing.
    back = WakeWithARead(h);
    Kernel().AdvanceClock(kSecond);
    machine_.Mains().Set(false);
    EXPECT_TRUE(test_support::OnBattery(*driver_));
    ExpectDownAfter(back, 5);
}

TEST_F(IdleTest, AStopQueryWaitsForTheTimerToRunOutAndPowersNothingDown) {
    BootIdle();
    const size_t reported = Node().ReportedDevicePowerStates().size();
    // The query's wait ends when the idle timer has run out; a timer that
    // fires while the stop is pending powers nothing down.
    EXPECT_EQ(Node().SendPnp(kQueryStop), kSuccess);
    EXPECT_EQ(Elapsed(), 15u);
    EXPECT_EQ(Node().ReportedDevicePowerStates().size(), reported);
    EXPECT_EQ(PowerState(), kD0);
    // Cancelled, the device is idle-managed again.
    const uint64_t cancelled = Now();
    EXPECT_EQ(Node().SendPnp(kCancelStop), kSuccess);
    ExpectDownAfter(cancelled, 15);
}

TEST_F(IdleTest, RemovalWithTheTimerRunningLeavesNothingBehind) {
    BootIdle();
    HANDLE h = Open();
    EXPECT_TRUE(ReadChip(h));
    CloseHandle(h);
    handles_.clear();
    EXPECT_EQ(Node().Remove(), kSuccess);
    EXPECT_TRUE(Node().Removed());
}

} // namespace
