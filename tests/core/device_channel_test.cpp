// The program's device channel: interface lookup, the one open handle and
// the conventions for failed accesses.
#include "device_channel.h"

#include "platform/user/process.h"
#include "platform/user/test_hooks.h"
#include "tests/support/machine_fixture.h"

#include <string>

namespace {

using test_support::MachineTest;

// Fixture over the machine model. Tests use the process-wide bus device, so each test must leave
// none open for the next.
class ChannelTest : public MachineTest {
protected:
    // CloseBusDevice runs even when a test never opened a device, so it must accept a null device.
    // The two checks then catch a device-information list or handle left behind on any path,
    // failure paths included.
    void TearDown() override {
        CloseBusDevice();
        EXPECT_EQ(standin::test::OpenDeviceInfoLists(), 0) << "every device-information list is destroyed";
        EXPECT_EQ(standin::CurrentProcess().Handles().Count(), 0u) << "no handle left open";
    }
};

// GetBusDevice caches the device it opens: a second call returns the same pointer, and the driver
// counts a single open file. CloseBusDevice then clears both ProcessBusDevice and CurrentBusDevice
// and closes that file.
TEST_F(ChannelTest, OpensTheInterfaceOnceForTheWholeProcess) {
    BusDevice* first = GetBusDevice();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsOpen);
    EXPECT_EQ(GetBusDevice(), first);
    EXPECT_EQ(bus().OpenFiles(), 1);
    CurrentBusDevice = first;
    CloseBusDevice();
    EXPECT_EQ(ProcessBusDevice, nullptr);
    EXPECT_EQ(CurrentBusDevice, nullptr);
    EXPECT_EQ(bus().OpenFiles(), 0);
}

// With a second interface installed, the lookup returns the second one's path. Only that driver
// then gets an open file.
TEST_F(ChannelTest, TheLastOfSeveralPresentInterfacesIsOpened) {
    auto second = sim::InstallModelBusDriver(machine(), L"ROOT\\SYSTEM\\0001");
    WCHAR path[DEVICE_PATH_CHARS];
    EXPECT_EQ(FindBusInterfacePath(path), 0u);
    EXPECT_EQ(std::wstring(path), second->InterfacePath());
    CurrentBusDevice = GetBusDevice();
    EXPECT_EQ(second->OpenFiles(), 1);
    EXPECT_EQ(bus().OpenFiles(), 0);
}

// A failed lookup returns ERROR_PATH_NOT_FOUND and empties the caller's buffer, overwriting
// "stale". Nothing is cached, so once the interface is enabled again the next GetBusDevice
// succeeds.
TEST_F(ChannelTest, NoInterfaceGivesNullAndTheNextCallTriesAgain) {
    bus().SetInterfaceEnabled(false);
    WCHAR path[DEVICE_PATH_CHARS] = L"stale";
    EXPECT_EQ(FindBusInterfacePath(path), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(path[0], L'\0');
    EXPECT_EQ(GetBusDevice(), nullptr);
    EXPECT_EQ(ProcessBusDevice, nullptr);

    bus().SetInterfaceEnabled(true);
    CurrentBusDevice = GetBusDevice();
    EXPECT_NE(CurrentBusDevice, nullptr);
}

// An error from the class-device enumeration reaches the caller unchanged.
TEST_F(ChannelTest, LookupFailuresAsTheyReachTheCaller) {
    standin::test::FailGetClassDevs(ERROR_NOT_ENOUGH_MEMORY);
    WCHAR path[DEVICE_PATH_CHARS];
    EXPECT_EQ(FindBusInterfacePath(path), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

    // Enumerated but no detail readable: success with an empty path, and the open fails.
    standin::test::FailInterfaceDetail(0, ERROR_INVALID_USER_BUFFER);
    EXPECT_EQ(FindBusInterfacePath(path), 0u);
    EXPECT_EQ(path[0], L'\0');
    EXPECT_EQ(OpenBusDevice(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetBusDevice(), nullptr);
}

// One failed heap allocation makes GetBusDevice return null without caching the failure, so the
// next call allocates and opens normally.
TEST_F(ChannelTest, FailedAllocationsAreRetried) {
    // The device object itself.
    standin::test::FailHeapAllocation(1);
    EXPECT_EQ(GetBusDevice(), nullptr);
    CurrentBusDevice = GetBusDevice();
    EXPECT_NE(CurrentBusDevice, nullptr);
}

// Here the single failed allocation is the interface-detail buffer. The lookup still reports
// success with an empty path, and a zero outstanding count shows nothing allocated on that path
// stays behind.
TEST_F(ChannelTest, AFailedDetailAllocationSkipsTheInterface) {
    standin::test::FailHeapAllocation(1);
    WCHAR path[DEVICE_PATH_CHARS];
    EXPECT_EQ(FindBusInterfacePath(path), 0u);
    EXPECT_EQ(path[0], L'\0');
    EXPECT_EQ(standin::test::HeapAllocationsOutstanding(), 0u);
}

// The buffer has one extra slot holding a sentinel. A path of over 600 characters comes back as
// its first 499, and the sentinel at DEVICE_PATH_CHARS must survive.
TEST_F(ChannelTest, LongPathsAreCutTo499Characters) {
    auto longOne = sim::InstallModelBusDriver(machine(), L"ROOT\\SYSTEM\\" + std::wstring(600, L'X'));
    WCHAR path[DEVICE_PATH_CHARS + 1];
    path[DEVICE_PATH_CHARS] = L'#';
    EXPECT_EQ(FindBusInterfacePath(path), 0u);
    EXPECT_EQ(std::wstring(path).size(), 499u);
    EXPECT_EQ(std::wstring(path), longOne->InterfacePath().substr(0, 499));
    EXPECT_EQ(path[DEVICE_PATH_CHARS], L'#') << "nothing written beyond the buffer";
}

// With no device open, GetChipRegister gives 0xFF and writes and block writes are dropped. The
// timing query returns false, neither the driver nor the chip log records anything, and a second
// close is harmless.
TEST_F(ChannelTest, AccessesWithoutADeviceAreSkipped) {
    ASSERT_EQ(CurrentBusDevice, nullptr);
    EXPECT_EQ(GetChipRegister(0x00), 0xFF);
    WriteChipRegister(CurrentBusDevice, 0x40, 1, NULL);
    const UCHAR block[4] = {1, 2, 3, 4};
    WriteChipBlock(CurrentBusDevice, block, 4);
    PanelTimingInfo timing;
    memset(&timing, 0x5A, sizeof timing);
    EXPECT_FALSE(QueryPanelTiming(CurrentBusDevice, &timing));
    EXPECT_EQ(bus().RequestCount(), 0u);
    EXPECT_EQ(chip().Log().Size(), 0u);
    CloseBusDevice();
    EXPECT_EQ(CurrentBusDevice, nullptr);
}

// There are four requests, one per access: the write to 0x03, the write of 0x5A to 0x40, the read,
// and GetChipRegister's read. The write and read requests differ in their second byte and last
// byte. A successful access sets error to 0, overwriting 123.
TEST_F(ChannelTest, ReadsAndWritesAreOneByteRequestEach) {
    OpenDevice();
    WriteChipRegister(CurrentBusDevice, 0x03, 1, NULL);
    LONG error = 123;
    WriteChipRegister(CurrentBusDevice, 0x40, 0x5A, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadChipRegister(CurrentBusDevice, 0x40, &error), 0x5A);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(GetChipRegister(0x40), 0x5A);
    const auto requests = bus().Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].input, (std::vector<uint8_t>{6, 2, 0, 0xEC, 0x40, 0x5A}));
    EXPECT_EQ(requests[2].input, (std::vector<uint8_t>{6, 1, 0, 0xEC, 0x40, 0}));
}

// A failed read makes ReadChipRegister return 0 with ERROR_GEN_FAILURE. GetChipRegister turns the
// same failure into 0xFF, which cannot be told apart from a register really holding 0xFF. A failed
// write reports the same error code.
TEST_F(ChannelTest, FailedReadsGive0xFFLikeARegisterHolding0xFF) {
    OpenDevice();
    chip().FailReads(1);
    LONG error = 0;
    EXPECT_EQ(ReadChipRegister(CurrentBusDevice, 0x00, &error), 0);
    EXPECT_EQ(error, static_cast<LONG>(ERROR_GEN_FAILURE));
    chip().FailReads(1);
    EXPECT_EQ(GetChipRegister(0x00), 0xFF);
    chip().ForceValue(0, 0x40, 0xFF);
    EXPECT_EQ(GetChipRegister(0x40), 0xFF);

    chip().FailWrites(1);
    WriteChipRegister(CurrentBusDevice, 0x41, 1, &error);
    EXPECT_EQ(error, static_cast<LONG>(ERROR_GEN_FAILURE));
}

// Forty bytes are given, but only the first 32 go out, in one request of 38 bytes: 5 bytes before
// the data and 1 after. The first byte equals that length and the last is 32.
TEST_F(ChannelTest, BlockWriteSendsAtMost32Bytes) {
    OpenDevice();
    UCHAR data[40];
    for (int i = 0; i < 40; ++i)
        data[i] = static_cast<UCHAR>(0xA0 + i);
    EXPECT_EQ(WriteChipBlock(CurrentBusDevice, data, 40), 0);
    const auto requests = bus().Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& in = requests[0].input;
    ASSERT_EQ(in.size(), 38u);
    EXPECT_EQ(in[0], 38);
    EXPECT_EQ(in[1], 2);
    EXPECT_EQ(in[3], 0xEC);
    EXPECT_EQ(in[4], 0x07);
    EXPECT_EQ(in[37], 32);
    EXPECT_TRUE(std::equal(data, data + 32, in.begin() + 5));
}

// The query fills a 52-byte structure with the model panel's 1366 x 768 timing at pixel clock
// 76000. On failure it returns false and zeroes the whole structure, overwriting the 0x5A fill.
TEST_F(ChannelTest, PanelTimingQuery) {
    OpenDevice();
    PanelTimingInfo timing;
    ASSERT_TRUE(QueryPanelTiming(CurrentBusDevice, &timing));
    EXPECT_EQ(timing.Size, 52u);
    EXPECT_EQ(timing.HActive, 1366);
    EXPECT_EQ(timing.VActive, 768);
    EXPECT_EQ(timing.PixelClock, 76000u);

    SKIP_ON_REAL_DRIVER("the real driver's panel-timing request cannot fail once accepted");
    bus().failPanelTiming = true;
    memset(&timing, 0x5A, sizeof timing);
    EXPECT_FALSE(QueryPanelTiming(CurrentBusDevice, &timing));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&timing);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof timing, [](uint8_t b) { return b == 0; }));
}

} // namespace
