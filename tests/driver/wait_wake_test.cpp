// Wait-wake as the driver keeps it: armed at start when the driver key
// allows it, held by the bus, cancelled at stop and removal, re-armed after
// the device woke the machine, turned off for good when the bus cannot wait
// for wake, asked for again when the device is back in D0 after the bus
// refused it in a deeper state, and the races of a disarm with the request
// on its way down and with its completion; against a bus that holds only a
// request its device can serve and wakes the machine only from a state it
// was armed for.
#include "user_io.h"

#include "wake_idle_fixture.h"
#include "wmi_blocks.h"

#include <array>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using test_support::WakeIdleTest;

constexpr int32_t kSuccess = 0;
constexpr int32_t kInvalidDeviceRequest = static_cast<int32_t>(0xC0000010);
constexpr int32_t kNotSupported = static_cast<int32_t>(0xC00000BB);
constexpr int32_t kNotImplemented = static_cast<int32_t>(0xC0000002);
constexpr int32_t kUnsuccessful = static_cast<int32_t>(0xC0000001);
constexpr int32_t kDeviceBusy = static_cast<int32_t>(0x80000011);
constexpr uint8_t kWaitWake = 0x00;
constexpr uint8_t kSetPower = 0x02;
constexpr int kS0 = 1, kS1 = 2, kS2 = 3, kS3 = 4, kS4 = 5, kS5 = 6;
constexpr int kD2 = 3, kD3 = 4;

class WaitWakeTest : public WakeIdleTest {
protected:
    void BootArmed() {
        SetParameter(L"WaitWakeEnabled", 1);
        BootWakeCapable();
        ASSERT_TRUE(Node().WaitWakePending());
        ASSERT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
    }
    void ExpectDisarmed() {
        Kernel().RunUntilIdle();
        EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeDisarmed);
        EXPECT_FALSE(Node().WaitWakePending());
        EXPECT_FALSE(machine_.WakeSignal().Armed());
    }
};

struct DisarmEvent {
    const char* name;
    std::function<void(standin::kernel::DeviceNode&)> apply;
};
void PrintTo(const DisarmEvent& e, std::ostream* os) {
    *os << e.name;
}

class WaitWakeDisarmTest : public WaitWakeTest, public ::testing::WithParamInterface<DisarmEvent> {};

TEST_P(WaitWakeDisarmTest, ThePlugAndPlayChangeCancelsTheHeldRequest) {
    BootArmed();
    // An open handle keeps a surprise-removed device until it is closed.
    HANDLE h = test_support::OpenVizizov();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    GetParam().apply(Node());
    ExpectDisarmed();
    CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Events, WaitWakeDisarmTest,
                         ::testing::Values(DisarmEvent{"Stop", [](auto& node) { node.Stop(); }},
                                           DisarmEvent{"QueryRemove", [](auto& node) { node.SendPnp(0x01); }},
                                           DisarmEvent{"SurpriseRemoval",
                                                       [](auto& node) { node.SurpriseRemove(); }}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(WaitWakeTest, CancelledRemovalArmsAgain) {
    BootArmed();
    ASSERT_EQ(Node().SendPnp(0x01), kSuccess); // query-remove
    ExpectDisarmed();
    ASSERT_EQ(Node().SendPnp(0x03), kSuccess); // cancel-remove
    Kernel().RunUntilIdle();
    EXPECT_TRUE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
}

struct NotArmedCase {
    const char* name;
    std::optional<uint32_t> waitWakeEnabled;
    bool wakeCapableBus;
};
void PrintTo(const NotArmedCase& c, std::ostream* os) {
    *os << c.name;
}

class WaitWakeNotArmedTest : public WaitWakeTest, public ::testing::WithParamInterface<NotArmedCase> {};

TEST_P(WaitWakeNotArmedTest, NoRequestIsAskedFor) {
    if (GetParam().waitWakeEnabled)
        SetParameter(L"WaitWakeEnabled", *GetParam().waitWakeEnabled);
    BootWith(GetParam().wakeCapableBus ? test_support::WakeCapableBus()
                                       : standin::kernel::PowerCapabilities{});
    EXPECT_FALSE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeDisarmed);
    // Nothing outstanding: the disarm of a stop returns at once.
    EXPECT_EQ(Node().Stop(), kSuccess);
    EXPECT_FALSE(Node().WaitWakePending());
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitWakeNotArmedTest,
                         ::testing::Values(NotArmedCase{"ValueAbsent", std::nullopt, true},
                                           NotArmedCase{"ValueZero", 0, true},
                                           NotArmedCase{"OnlyTheLowByteCounts", 0x100, true},
                                           NotArmedCase{"PowerManagementUnsupported", 1, false}),
                         [](const auto& param) { return std::string(param.param.name); });

struct ArmedCase {
    const char* name;
    standin::kernel::PowerCapabilities caps;
};
void PrintTo(const ArmedCase& c, std::ostream* os) {
    *os << c.name;
}

// A bus that wakes the system from S1 with the device in D2: the request
// asks for the system state the device can wake (the capabilities'
// SystemWake, S1), not one numbered like the device state (S2, from which
// the device in D3 cannot wake).
standin::kernel::PowerCapabilities WakeFromS1InD2() {
    standin::kernel::PowerCapabilities caps;
    caps.deviceState = {0, 1, 3, 4, 4, 4, 4};
    caps.systemWake = 2; // S1
    caps.deviceWake = 3; // D2
    return caps;
}

class WaitWakeArmedTest : public WaitWakeTest, public ::testing::WithParamInterface<ArmedCase> {};

TEST_P(WaitWakeArmedTest, TheRequestIsForTheSystemWakeStateAndTheBusHoldsIt) {
    SetParameter(L"WaitWakeEnabled", 1);
    BootWith(GetParam().caps);
    EXPECT_TRUE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
}

INSTANTIATE_TEST_SUITE_P(Buses, WaitWakeArmedTest,
                         ::testing::Values(ArmedCase{"WakeFromS3InD2", test_support::WakeCapableBus()},
                                           ArmedCase{"WakeFromS1InD2", WakeFromS1InD2()}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(WaitWakeTest, AWakeFromTheDeviceCompletesTheRequestAndArmsAgain) {
    BootArmed();
    EXPECT_TRUE(machine_.WakeSignal().Pull());
    Kernel().RunUntilIdle();
    EXPECT_EQ(machine_.WakeSignal().Pulls(), 1);
    // The re-arm worker asked for a new request, which the bus holds.
    EXPECT_TRUE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
    EXPECT_EQ(DriverDword(L"WaitWakeEnabled"), 1u);
}

class WaitWakeRefusedTest : public WaitWakeTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(WaitWakeRefusedTest, ABusThatCannotWaitForWakeTurnsWaitWakeOff) {
    SetParameter(L"WaitWakeEnabled", 1);
    Boot(false);
    Node().SetPowerCapabilities(test_support::WakeCapableBus());
    Node().RefuseWaitWake(GetParam());
    ASSERT_EQ(Node().Start(), kSuccess);
    Kernel().RunUntilIdle();
    EXPECT_EQ(DriverDword(L"WaitWakeEnabled"), 0u);
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeDisarmed);
    // It stays off: arming again asks for nothing.
    Node().RefuseWaitWake(std::nullopt);
    EXPECT_FALSE(test_support::ArmForWake(*driver_, false));
    EXPECT_FALSE(Node().WaitWakePending());
}

INSTANTIATE_TEST_SUITE_P(Statuses, WaitWakeRefusedTest,
                         ::testing::Values(kNotSupported, kNotImplemented, kUnsuccessful));

TEST_F(WaitWakeTest, AnotherStatusOfTheBusLeavesWaitWakeOn) {
    SetParameter(L"WaitWakeEnabled", 1);
    Boot(false);
    Node().SetPowerCapabilities(test_support::WakeCapableBus());
    Node().RefuseWaitWake(static_cast<int32_t>(0xC0000010));
    ASSERT_EQ(Node().Start(), kSuccess);
    Kernel().RunUntilIdle();
    EXPECT_EQ(DriverDword(L"WaitWakeEnabled"), 1u);
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeDisarmed);
}

TEST_F(WaitWakeTest, ARequestForAStateTheDeviceCannotWakeFromOrASecondOneIsRefused) {
    BootArmed();
    EXPECT_EQ(Node().SendPower(kWaitWake, false, kS5), kInvalidDeviceRequest);
    EXPECT_EQ(Node().SendPower(kWaitWake, false, kS3), kInvalidDeviceRequest);
    EXPECT_TRUE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
}

TEST_F(WaitWakeTest, ADisarmWhileTheRequestIsOnItsWayCompletesItCancelledWhenItArrives) {
    BootWakeCapable(); // "WaitWakeEnabled" absent: nothing armed at start
    test_support::MarkWakeRequested(*driver_);
    std::thread disarm([&] { test_support::DisarmWake(*driver_, false); });
    while (test_support::WakeStateOf(*driver_) != test_support::kWakeRequestCancelled)
        std::this_thread::yield();
    // The request arrives after the disarm: the driver completes it, the bus
    // never sees it, and the disarm returns.
    test_support::RequestMarkedWaitWake(*driver_, kS3);
    disarm.join();
    ExpectDisarmed();
}

TEST_F(WaitWakeTest, ADisarmWhoseCancelFindsTheWakeCompletionUnderWayLetsItGoOn) {
    BootArmed();
    // The wake completion is queued behind a busy DPC thread when the
    // disarm cancels: its cancel finds nothing to cancel, WakeState goes back
    // to armed and the completion then runs normally.
    test_support::BlockDpcThread();
    EXPECT_TRUE(machine_.WakeSignal().Pull());
    std::thread disarm([&] { test_support::DisarmWake(*driver_, true); });
    while (!test_support::WaitWakeCancelFlag(*driver_))
        std::this_thread::yield();
    while (test_support::WakeStateOf(*driver_) != test_support::kWakeArmed)
        std::this_thread::yield();
    test_support::ReleaseDpcThread();
    disarm.join();
    // Arming is no longer allowed, so the re-arm worker asks for nothing.
    ExpectDisarmed();
}

// The bus refuses a wait-wake for a state deeper than its SystemWake: the
// driver must ask for SystemWake itself, whatever the device's wake state.
struct ArmedFor {
    const char* name;
    int systemWake;
    int deviceWake;
    std::array<int, 7> deviceState;
};

class WaitWakeArmedForTest : public WaitWakeTest, public ::testing::WithParamInterface<ArmedFor> {};

TEST_P(WaitWakeArmedForTest, TheDriverAsksForSystemWakeAndTheBusHoldsIt) {
    auto caps = test_support::WakeCapableBus();
    caps.systemWake = GetParam().systemWake;
    caps.deviceWake = GetParam().deviceWake;
    caps.deviceState = GetParam().deviceState;
    SetParameter(L"WaitWakeEnabled", 1);
    BootWith(caps);
    EXPECT_TRUE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
    EXPECT_EQ(DriverDword(L"WaitWakeEnabled"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Capabilities, WaitWakeArmedForTest,
                         ::testing::Values(ArmedFor{"S1FromD2", kS1, kD2, {0, 1, 3, 3, 4, 4, 4}},
                                           ArmedFor{"S2FromD3", kS2, kD3, {0, 1, 3, 4, 4, 4, 4}},
                                           ArmedFor{"S3FromD2", kS3, kD2, {0, 1, 3, 3, 3, 4, 4}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(WaitWakeTest, AWakeEventInHibernationLeavesTheMachineAsleepAndTheRequestHeld) {
    BootArmed(); // for S3
    ASSERT_EQ(Kernel().Sleep(kS4), kSuccess);
    machine_.Ddc().Attach(sim::Connector::Vga, sim::Monitor{});
    Kernel().RunUntilIdle();
    EXPECT_EQ(machine_.SleepState(), kS4);
    EXPECT_EQ(machine_.WakeSignal().Pulls(), 0);
    ASSERT_EQ(Kernel().Wake(), kSuccess);
    Kernel().RunUntilIdle();
    EXPECT_TRUE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);

    // From S3 the same event wakes the machine, and the driver arms again.
    ASSERT_EQ(Kernel().Sleep(kS3), kSuccess);
    machine_.Ddc().Attach(sim::Connector::Hdmi, sim::Monitor{});
    Kernel().RunUntilIdle();
    EXPECT_EQ(machine_.SleepState(), kS0);
    EXPECT_EQ(machine_.WakeSignal().Pulls(), 1);
    EXPECT_TRUE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
}

// The wake switch turned while the device is deeper than its wake state: the
// bus refuses the request it asks for (STATUS_INVALID_DEVICE_STATE), and the
// driver asks again when the device is back in D0, if the switch is still on
// and the device still started. A bus that cannot wait for wake, or refuses
// for another reason, is answered as at any other time.
enum class LowPower { D3SetByHand, S3, S4 };

struct SwitchedInLowPowerCase {
    const char* name;
    bool onAtStart;
    LowPower low;
    std::vector<uint8_t> switchSets; // WMI sets of the wake switch in the low state, in order
    std::optional<int32_t> busRefusal = std::nullopt; // the bus's answer to wait-wake meanwhile
    bool stopBeforeD0 = false;
    bool armedInD0 = true;
    uint32_t switchInD0 = 1;
};
void PrintTo(const SwitchedInLowPowerCase& c, std::ostream* os) {
    *os << c.name;
}

const SwitchedInLowPowerCase kSwitchedInLowPower[] = {
    {"OnInD3SetByHand", false, LowPower::D3SetByHand, {1}},
    {"OffAndOnInHibernation", true, LowPower::S4, {0, 1}},
    {"OnInS3", false, LowPower::S3, {1}},
    // Not armed: the switch is off again, or the device stopped, by the time
    // it is back in D0.
    {"OnAndOffAgain", false, LowPower::D3SetByHand, {1, 0}, std::nullopt, false, false, 0},
    {"StoppedBeforeD0", false, LowPower::D3SetByHand, {1}, std::nullopt, true, false},
    // Refused for a reason that a return to D0 does not take away.
    {"BusCannotWaitForWake", false, LowPower::D3SetByHand, {1}, kNotSupported, false, false, 0},
    {"BusRefusesForAnotherReason", false, LowPower::D3SetByHand, {1}, kDeviceBusy, false, false},
};

class WaitWakeSwitchedInLowPowerTest : public WaitWakeTest,
                                       public ::testing::WithParamInterface<SwitchedInLowPowerCase> {};

TEST_P(WaitWakeSwitchedInLowPowerTest, TheReturnToD0ArmsWhatTheBusRefusedInTheLowState) {
    const SwitchedInLowPowerCase& c = GetParam();
    if (c.onAtStart)
        SetParameter(L"WaitWakeEnabled", 1);
    BootWakeCapable();
    switch (c.low) {
    case LowPower::D3SetByHand:
        ASSERT_EQ(Node().SendPower(kSetPower, false, kD3), kSuccess);
        break;
    case LowPower::S3:
        ASSERT_EQ(Kernel().Sleep(kS3), kSuccess);
        break;
    case LowPower::S4:
        ASSERT_EQ(Kernel().Sleep(kS4), kSuccess);
        break;
    }
    Kernel().RunUntilIdle();
    ASSERT_EQ(PowerState(), kD3);

    if (c.busRefusal)
        Node().RefuseWaitWake(*c.busRefusal);
    for (const uint8_t on : c.switchSets) {
        ASSERT_EQ(test_support::WmiSet(test_support::kWmiWakeEnable, {on}),
                  static_cast<ULONG>(ERROR_SUCCESS));
        Kernel().RunUntilIdle();
    }
    // Nothing is held while the device is in D3.
    EXPECT_FALSE(Node().WaitWakePending());
    EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeDisarmed);
    // Back in D0 the bus would hold a request: one asked for now shows.
    Node().RefuseWaitWake(std::nullopt);
    if (c.stopBeforeD0) {
        ASSERT_EQ(Node().Stop(), kSuccess);
    }

    if (c.low == LowPower::D3SetByHand) {
        ASSERT_EQ(Node().SendPower(kSetPower, false, kD0), kSuccess);
    } else {
        ASSERT_EQ(Kernel().Wake(), kSuccess);
        ASSERT_TRUE(WaitForPowerState(kD0));
    }
    Kernel().RunUntilIdle();
    EXPECT_EQ(Node().WaitWakePending(), c.armedInD0);
    EXPECT_EQ(test_support::WakeStateOf(*driver_),
              c.armedInD0 ? test_support::kWakeArmed : test_support::kWakeDisarmed);
    EXPECT_EQ(DriverDword(L"WaitWakeEnabled"), c.switchInD0);

    // A monitor plugged in while the machine sleeps in S3 wakes it only
    // when the device is armed.
    ASSERT_EQ(Kernel().Sleep(kS3), kSuccess);
    machine_.Ddc().Attach(sim::Connector::Hdmi, sim::Monitor{});
    Kernel().RunUntilIdle();
    EXPECT_EQ(machine_.WakeSignal().Pulls(), c.armedInD0 ? 1 : 0);
    if (c.armedInD0) {
        EXPECT_EQ(machine_.SleepState(), kS0);
    } else {
        EXPECT_EQ(machine_.SleepState(), kS3);
        ASSERT_EQ(Kernel().Wake(), kSuccess);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitWakeSwitchedInLowPowerTest, ::testing::ValuesIn(kSwitchedInLowPower),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
