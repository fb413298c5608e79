// The capabilities that say from which states the device can wake the
// system, as the driver adjusts them at start, and the system states it
// accepts a wait-wake request for.
#include "vizizov.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// Short aliases keep each table row on one line; U is the unspecified device state.
constexpr DEVICE_POWER_STATE U = PowerDeviceUnspecified, D0 = PowerDeviceD0, D1 = PowerDeviceD1,
                             D2 = PowerDeviceD2, D3 = PowerDeviceD3;

// The six capability bits that AdjustCapabilities may change; the defaulted equality compares all
// six at once, so one expectation covers them.
struct Flags {
    bool d1 = false, d2 = false, wake0 = false, wake1 = false, wake2 = false, wake3 = false;
    bool operator==(const Flags&) const = default;
};

struct CapabilityCase {
    const char* name;
    std::array<DEVICE_POWER_STATE, 6> states; // S0, S1, S2, S3, S4, S5
    SYSTEM_POWER_STATE systemWake;
    DEVICE_POWER_STATE deviceWake;
    Flags expected;
    SYSTEM_POWER_STATE expectedSystemWake;
};
// Lets gtest print a case by its name rather than its raw bytes.
void PrintTo(const CapabilityCase& c, std::ostream* os) {
    *os << c.name;
}

// states[0] lands at DeviceState[PowerSystemWorking], so states[3] becomes the S3 entry;
// DeviceState[PowerSystemUnspecified] and every other field not set here stay zero from the
// value-initialisation.
DEVICE_CAPABILITIES Capabilities(const CapabilityCase& c) {
    DEVICE_CAPABILITIES caps{};
    caps.Size = sizeof caps;
    caps.Version = 1;
    for (size_t s = 0; s < c.states.size(); ++s)
        caps.DeviceState[PowerSystemWorking + s] = c.states[s];
    caps.SystemWake = c.systemWake;
    caps.DeviceWake = c.deviceWake;
    return caps;
}

// The capability bits are bit fields, so each is compared with zero to turn it into a bool for
// Flags.
Flags FlagsOf(const DEVICE_CAPABILITIES& caps) {
    return {caps.DeviceD1 != 0,   caps.DeviceD2 != 0,   caps.WakeFromD0 != 0,
            caps.WakeFromD1 != 0, caps.WakeFromD2 != 0, caps.WakeFromD3 != 0};
}

// Traced through the table: with S1 mapped to D2, SystemWake S1 and DeviceWake D1, both WakeFromD1
// and WakeFromD2 are expected and S1 is kept; with every sleep state at D3 and DeviceWake D2, only
// S0's D0 qualifies, so SystemWake becomes Working while D2 and WakeFromD2 still come from
// DeviceWake alone.
const CapabilityCase kCapabilityCases[] = {
    {"NoWakeChangesNothing", {D0, D3, D3, D3, D3, D3}, PowerSystemUnspecified, U, {}, PowerSystemUnspecified},
    {"SleepStatesNameD1AndD2",
     {D0, D1, D2, D3, D3, D3},
     PowerSystemUnspecified,
     U,
     {true, true, false, false, false, false},
     PowerSystemUnspecified},
    {"DeviceWakeD2FindsS2",
     {D0, D1, D2, D3, D3, D3},
     PowerSystemUnspecified,
     D2,
     {true, true, false, false, true, false},
     PowerSystemSleeping2},
    {"DeviceWakeD3KeepsAGivenSystemWake",
     {D0, D3, D3, D3, D3, D3},
     PowerSystemSleeping3,
     D3,
     {false, false, false, false, false, true},
     PowerSystemSleeping3},
    {"SystemWakesStateCountsToo",
     {D0, D2, D3, D3, D3, D3},
     PowerSystemSleeping1,
     D1,
     {true, true, false, true, true, false},
     PowerSystemSleeping1},
    {"WakeOnlyFromD0FindsS0",
     {D0, D3, D3, D3, D3, D3},
     PowerSystemUnspecified,
     D0,
     {false, false, true, false, false, false},
     PowerSystemWorking},
    {"SleepStatesDeeperThanTheWakeStateAreSkipped",
     {D0, D3, D3, D3, D3, D3},
     PowerSystemUnspecified,
     D2,
     {false, true, false, false, true, false},
     PowerSystemWorking},
    {"NoStateNamedLeavesSystemWakeUnspecified",
     {U, U, U, U, U, U},
     PowerSystemUnspecified,
     D2,
     {false, true, false, false, true, false},
     PowerSystemUnspecified},
};

class AdjustCapabilitiesTest : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(AdjustCapabilitiesTest, WakeFlagsAndSystemWakeFollowTheStates) {
    DEVICE_CAPABILITIES caps = Capabilities(GetParam());
    AdjustCapabilities(&caps);
    EXPECT_EQ(FlagsOf(caps), GetParam().expected);
    EXPECT_EQ(caps.SystemWake, GetParam().expectedSystemWake);
    // Every row expects DeviceWake to come back exactly as it was given.
    EXPECT_EQ(caps.DeviceWake, GetParam().deviceWake);
}

// Test names come from the case names, so these must stay valid identifiers: letters, digits and
// no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, AdjustCapabilitiesTest, ::testing::ValuesIn(kCapabilityCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct WakeFromCase {
    SYSTEM_POWER_STATE state;
    bool canWake;
};

TEST(CanWakeFromSystemStateTest, OnlyStatesMappedToAWakeCapableDeviceStateWake) {
    auto fdo = std::make_unique<VizizovFdoData>();
    *fdo = {};
    // The same input as DeviceWakeD2FindsS2, so after the adjustment SystemWake is S2 and
    // WakeFromD2 is the only wake bit set.
    CapabilityCase c{"", {D0, D1, D2, D3, D3, D3}, PowerSystemUnspecified, D2, {}, PowerSystemUnspecified};
    fdo->DeviceCaps = Capabilities(c);
    AdjustCapabilities(&fdo->DeviceCaps);
    // S1 maps to D1, whose wake bit is off, and S3 and S4 map to D3, whose wake bit is also off.
    // Only S2 is expected to wake; the unspecified and maximum states fall outside the sleep
    // states and are expected to fail.
    const WakeFromCase cases[] = {
        {PowerSystemUnspecified, false}, {PowerSystemWorking, false},   {PowerSystemSleeping1, false},
        {PowerSystemSleeping2, true},    {PowerSystemSleeping3, false}, {PowerSystemHibernate, false},
        {PowerSystemMaximum, false},
    };
    // The result is compared with FALSE to turn it into a bool, and the state is streamed so that
    // a failure names it.
    for (const auto& w : cases)
        EXPECT_EQ(CanWakeFromSystemState(fdo.get(), w.state) != FALSE, w.canWake)
            << "system state " << w.state;
}

} // namespace
