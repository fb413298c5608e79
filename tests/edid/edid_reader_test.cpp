// The EDID readers' engine against the chip model's DDC engine.
#include "tests/support/edid_fixtures.h"
#include "tests/support/machine_fixture.h"

#include "device_channel.h"
#include "edid_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace {

using sim::Connector;
using test_support::LoadEdidFixture;

// Sentinel that `valid`, `headerOk` and the nested read's outputs start from. A test that still
// finds it after a failed read knows the reader never stored an outcome, as in the busy, timeout,
// silent and failing-bus cases.
constexpr int kUntouched = 7;
// Byte that SetUp writes into every buffer entry, so a test can tell that a failed read left the
// buffer exactly as it was rather than zeroed or partly filled.
constexpr ULONG kStale = 0xA5;

// Code the reader runs, through WaitHook, while it waits for a block. Tests set it to act from
// inside the wait, such as selecting another page or starting a nested read. SetUp and TearDown
// empty it, so a lambda that captured a finished test's locals is never called.
std::function<void()> g_wait;
// Plain function that can be passed to ReadEdidFromChip as its wait callback; it forwards to
// g_wait only when one is set.
void WaitHook() {
    if (g_wait)
        g_wait();
}

// One row per connector: the simulated connector, the reader profile and global buffer that belong
// to it, and whether the VGA-only header flag is asked for.
struct ConnectorCase {
    const char* name;
    Connector connector;
    const EdidConnector* profile;
    ULONG* buffer;
    bool vga;
};

// Each test runs once per row of kConnectors against the simulated machine, with the device opened
// in SetUp.
class EdidReaderTest : public test_support::MachineTest, public ::testing::WithParamInterface<ConnectorCase> {
protected:
    void SetUp() override {
        OpenDevice();
        g_wait = nullptr;
        // Every entry is filled before each test, so a later comparison against kStale proves the
        // reader wrote nothing.
        for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k)
            Buffer()[k] = kStale;
    }
    void TearDown() override { g_wait = nullptr; }

    const ConnectorCase& C() const { return GetParam(); }
    ULONG* Buffer() const { return C().buffer; }
    sim::De6718DdcUnit& ddc() { return machine().Ddc(); }
    // Attaches a monitor made from the fixture's bytes and marks each block the fixture lists as
    // never ready, which is how the timeout fixtures stall a read.
    void AttachFixture(const std::string& name) {
        auto f = LoadEdidFixture(name);
        ddc().Attach(C().connector, test_support::MonitorFor(f.bytes));
        for (uint8_t block : f.neverReadyBlocks)
            ddc().NeverReady(C().connector, block);
    }
    int Read() {
        // The header flag is passed only on VGA; HDMI gets a null pointer, so there headerOk stays
        // kUntouched.
        return ReadEdidFromChip(C().profile, Buffer(), &valid, C().vga ? &headerOk : nullptr, WaitHook);
    }
    std::vector<uint8_t> BufferBytes() const {
        // Each ULONG entry holds one byte, so narrowing gives a vector that compares directly with
        // fixture bytes.
        std::vector<uint8_t> out;
        for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k)
            out.push_back(static_cast<uint8_t>(Buffer()[k]));
        return out;
    }
    // What the reader should hold for the monitor's bytes: 128 or 256 of them,
    // zeros behind.
    std::vector<uint8_t> Expected(std::vector<uint8_t> bytes, size_t used) const {
        // The first resize keeps only the bytes the read should cover (128 of a 256-byte fixture
        // on VGA); the second pads with zeros up to EDID_BUFFER_ENTRIES, so unread extension bytes
        // must be zero.
        bytes.resize(used);
        bytes.resize(EDID_BUFFER_ENTRIES, 0);
        return bytes;
    }
    // Counts the block requests the DDC model recorded since its records were last cleared.
    size_t BlockRequests() { return ddc().BlockRequests().size(); }

    int valid = kUntouched;
    int headerOk = kUntouched;
};

void PrintTo(const ConnectorCase& c, std::ostream* os) { *os << c.name; }

const ConnectorCase kConnectors[] = {
    {"Vga", Connector::Vga, &VgaEdidConnector, VgaEdidBuffer, true},
    {"Hdmi", Connector::Hdmi, &HdmiEdidConnector, HdmiEdidBuffer, false},
};

INSTANTIATE_TEST_SUITE_P(Connectors, EdidReaderTest, ::testing::ValuesIn(kConnectors),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(EdidReaderTest, HealthyMonitorIsReadInOneAttempt) {
    const char* fixture = C().vga ? "analog_1280x1024" : "hdmi_tv_cea3";
    AttachFixture(fixture);
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(valid, 1);
    if (C().vga) {
        EXPECT_EQ(headerOk, 1);
    }
    const auto bytes = LoadEdidFixture(fixture).bytes;
    EXPECT_EQ(BufferBytes(), Expected(bytes, C().vga ? 128 : 256));
    // Each request returns 16 bytes, so 8 requests cover the 128-byte base block and 16 requests
    // also cover the 256-byte extension.
    EXPECT_EQ(BlockRequests(), C().vga ? 8u : 16u);
    // Whatever page the read used, it must finish with page 0 selected.
    EXPECT_EQ(chip().SelectedPage(), 0);
}

// A VGA read never asks for the extension; an HDMI read does only when byte
// 126 says there is one.
TEST_P(EdidReaderTest, ReadsEightOrSixteenBlocks) {
    // For each fixture, the number of blocks expected on each connector. The DVI fixture announces
    // no extension, so both connectors read 8 blocks.
    struct Case {
        const char* fixture;
        size_t vgaBlocks, hdmiBlocks;
    } cases[] = {{"dvi_lcd_1680x1050", 8, 8}, {"hdmi_tv_cea3", 8, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Clearing the records keeps the previous fixture's requests out of this fixture's count
        // and order check.
        ddc().ClearRecords();
        AttachFixture(c.fixture);
        EXPECT_EQ(Read(), 0);
        EXPECT_EQ(BlockRequests(), C().vga ? c.vgaBlocks : c.hdmiBlocks);
        const auto requests = ddc().BlockRequests();
        // Blocks are requested in order from 0, with no gap and no repeat.
        for (size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].block, i);
        // At 16 bytes per block, 8 requests expect 128 fixture bytes and 16 requests expect all
        // 256.
        EXPECT_EQ(BufferBytes(), Expected(LoadEdidFixture(c.fixture).bytes, 16 * BlockRequests()));
    }
}

// On both connectors this fixture costs 8 blocks per attempt, so five failed attempts make 40
// requests. The buffer still holds the last attempt's bytes, while valid reports 0.
TEST_P(EdidReaderTest, WrongChecksumOnEveryAttemptFailsAfterFiveWithTheLastAttemptPublished) {
    AttachFixture("analog_1280x1024_bad_checksum");
    // Unlike the busy and timeout cases, -1 here comes with valid set to 0: the data arrived but
    // failed its check.
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(valid, 0);
    if (C().vga) {
        EXPECT_EQ(headerOk, 1);
    }
    EXPECT_EQ(BlockRequests(), 5u * 8u);
    EXPECT_EQ(BufferBytes(), Expected(LoadEdidFixture("analog_1280x1024_bad_checksum").bytes, 128));
}

// On VGA a bad header is reported separately, through headerOk 0, while valid is also 0.
TEST_P(EdidReaderTest, WrongHeaderIsNotValid) {
    AttachFixture("analog_1280x1024_bad_header");
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(valid, 0);
    if (C().vga) {
        EXPECT_EQ(headerOk, 0);
    }
}

TEST_P(EdidReaderTest, EachAttemptIsJudgedOnItsOwnData) {
    AttachFixture("analog_1280x1024");
    // Byte 70 lies in block 4 (bytes 64..79 at 16 bytes per block).
    ddc().CorruptByte(C().connector, 70, 0x10, 1); // the first attempt's block 4 arrives spoilt
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(valid, 1);
    // Two attempts of 8 blocks each: the spoilt first attempt fails and the second passes. This
    // shows each attempt is judged only on the bytes it read.
    EXPECT_EQ(BlockRequests(), 16u);
    EXPECT_EQ(BufferBytes(), Expected(LoadEdidFixture("analog_1280x1024").bytes, 128));
}

TEST_P(EdidReaderTest, BusyOnEveryAttemptRequestsNothingAndTouchesNothing) {
    AttachFixture("analog_1280x1024");
    // The channel stays busy for the whole read.
    ddc().StickBusy();
    chip().Log().Clear();
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(valid, kUntouched);
    EXPECT_EQ(headerOk, kUntouched);
    EXPECT_EQ(BlockRequests(), 0u);
    EXPECT_EQ(BufferBytes(), std::vector<uint8_t>(EDID_BUFFER_ENTRIES, kStale));
    int statusReads = 0;
    for (const auto& a : chip().Log().Entries())
        statusReads += a.op == sim::BusOp::Read && a.page == 0 && a.reg == 0x4F;
    EXPECT_EQ(statusReads, 5);
}

TEST_P(EdidReaderTest, BlockThatNeverBecomesReadyAbandonsTheAttempt) {
    AttachFixture(C().vga ? "analog_1280x1024_block3_times_out" : "hdmi_tv_cea3_ext_block12_times_out");
    const uint64_t start = machine().Clock().NowMicroseconds();
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(valid, kUntouched);
    EXPECT_EQ(BufferBytes(), std::vector<uint8_t>(EDID_BUFFER_ENTRIES, kStale));
    // The VGA fixture stalls on block 3, so each attempt requests blocks 0..3 (4 requests). The
    // HDMI fixture stalls on extension block 12, so each attempt requests blocks 0..12 (13
    // requests).
    const size_t perAttempt = C().vga ? 4 : 13;
    EXPECT_EQ(BlockRequests(), 5 * perAttempt);
    const uint64_t waitedMs = (machine().Clock().NowMicroseconds() - start) / 1000;
    // The per-block wait is 200 ms on VGA and 500 ms on HDMI. Five abandoned attempts must wait at
    // least five times that, and at most one second longer.
    const uint64_t waitMs = C().vga ? 200 : 500;
    EXPECT_GE(waitedMs, 5 * waitMs);
    EXPECT_LT(waitedMs, 5 * waitMs + 1000);
}

TEST_P(EdidReaderTest, BlockThatTimesOutOnceCostsOneAttempt) {
    AttachFixture("hdmi_tv_cea3");
    // Block 5 stays unready only once; the read still succeeds, so one timeout costs one attempt
    // and not the whole read.
    ddc().NeverReady(C().connector, 5, 1);
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(valid, 1);
}

TEST_P(EdidReaderTest, StatusThreeIsReadyForHdmiOnly) {
    AttachFixture("analog_1280x1024");
    // The DDC model reports 0x03 when a block completes. The HDMI reader accepts that value; the
    // VGA reader fails all five attempts and stores nothing.
    ddc().SetDoneValue(C().connector, 0x03);
    EXPECT_EQ(Read(), C().vga ? -1 : 0);
    EXPECT_EQ(valid, C().vga ? kUntouched : 1);
}

TEST_P(EdidReaderTest, SilentMonitorCostsEachAttemptOneBlockWait) {
    // A monitor that never answers: each of the five attempts must spend at least the profile's
    // blockWaitMs before it gives up.
    ddc().Attach(C().connector, sim::Monitor::Silent());
    const uint64_t start = machine().Clock().NowMicroseconds();
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(valid, kUntouched);
    const uint64_t waitedMs = (machine().Clock().NowMicroseconds() - start) / 1000;
    EXPECT_GE(waitedMs, 5u * C().profile->blockWaitMs);
}

TEST_P(EdidReaderTest, FailingBusGivesFiveQuickAttempts) {
    AttachFixture("analog_1280x1024");
    // Failing bus reads stop every attempt before any block is requested, and nothing is stored.
    chip().FailReads();
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(valid, kUntouched);
    EXPECT_EQ(BlockRequests(), 0u);
}

TEST_P(EdidReaderTest, DispatchesMessagesWhileWaitingAndEndsOnPageZero) {
    AttachFixture("analog_1280x1024");
    // A 20 ms delay per block makes the reader wait on each of the 8 blocks, so the hook must run
    // more than 8 times.
    ddc().SetBlockLatencyMicroseconds(C().connector, 20'000);
    int waits = 0;
    // A handler run from the wait leaves another page selected.
    g_wait = [&] {
        ++waits;
        // The write selects page 3, as a message handler might. The read still succeeds and ends
        // on page 0, so the reader must select its page again after each wait.
        chip().WriteByte(0x03, 3);
    };
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(valid, 1);
    EXPECT_GT(waits, 8);
    EXPECT_EQ(chip().SelectedPage(), 0);
}

TEST_P(EdidReaderTest, WaitsAcrossTheTickCountWrap) {
    AttachFixture(C().vga ? "analog_1280x1024_block3_times_out" : "hdmi_tv_cea3_ext_block12_times_out");
    ddc().SetBlockLatencyMicroseconds(C().connector, 30'000);
    // Starts the 32-bit tick count 100 ticks below its wrap, so the counter overflows during the
    // first wait. The timing bounds hold only if elapsed time is measured correctly across the
    // wrap. The 3000 ms margin covers the 30 ms per delivered block (VGA 5 × 3 × 30 = 450 ms, HDMI
    // 5 × 12 × 30 = 1800 ms).
    machine().Clock().SetTickCount(0xFFFFFFFFu - 100);
    const uint64_t start = machine().Clock().NowMicroseconds();
    EXPECT_EQ(Read(), -1);
    const uint64_t waitedMs = (machine().Clock().NowMicroseconds() - start) / 1000;
    const uint64_t waitMs = C().vga ? 200 : 500;
    EXPECT_GE(waitedMs, 5 * waitMs);
    EXPECT_LT(waitedMs, 5 * waitMs + 3000);
}

TEST_P(EdidReaderTest, NestedReadIsRefusedAndLeavesTheOuterReadWhole) {
    AttachFixture("analog_1280x1024");
    ddc().SetBlockLatencyMicroseconds(C().connector, 5'000);
    int inner = 0, innerValid = kUntouched, innerHeader = kUntouched;
    g_wait = [&] {
        // Only the first wait starts a nested read, and its result is reduced to -1 or 1.
        // innerValid staying kUntouched shows that the refused read stored nothing.
        if (inner == 0)
            inner = ReadEdidFromChip(&HdmiEdidConnector, HdmiEdidBuffer, &innerValid, &innerHeader,
                                     WaitHook) == -1
                        ? -1
                        : 1;
    };
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(inner, -1);
    EXPECT_EQ(innerValid, kUntouched);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(BufferBytes(), Expected(LoadEdidFixture("analog_1280x1024").bytes, 128));
    // and the guard is released afterwards
    EXPECT_EQ(Read(), 0);
}

using EdidHdmiReaderTest = test_support::MachineTest;

// The base block and the extension are each checksummed.
TEST_F(EdidHdmiReaderTest, ChecksumsOfBaseAndExtensionAreJudgedApart) {
    OpenDevice();
    // Both fixtures must fail. One has a bad extension checksum; in the other, the two blocks'
    // errors would cancel if summed together. This proves each block is summed on its own.
    for (const char* fixture : {"hdmi_tv_cea3_bad_ext_checksum", "hdmi_tv_cea3_offsetting_checksums"}) {
        SCOPED_TRACE(fixture);
        machine().Ddc().Attach(Connector::Hdmi, test_support::MonitorFor(LoadEdidFixture(fixture).bytes));
        int valid = kUntouched;
        // The HDMI reader accepts a null header pointer and a null wait callback.
        EXPECT_EQ(ReadEdidFromChip(&HdmiEdidConnector, HdmiEdidBuffer, &valid, nullptr, nullptr), -1);
        EXPECT_EQ(valid, 0);
    }
}

// Every monitor of the corpus reads valid on either connector; a base block
// that announces an extension the EEPROM does not have reads its own bytes
// again (the EEPROM wraps), which sum to 0 as well.
TEST_F(EdidHdmiReaderTest, CorpusMonitorsReadValid) {
    OpenDevice();
    const auto files = test_support::CorpusEdidFiles();
    // The corpus is optional; without it the test is skipped rather than failed.
    if (files.empty())
        GTEST_SKIP() << "no EDID corpus on this machine";
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const auto bytes = test_support::LoadCorpusEdid(file);
        for (Connector c : {Connector::Hdmi, Connector::Vga}) {
            machine().Ddc().Attach(c, test_support::MonitorFor(bytes));
            int valid = kUntouched, header = kUntouched;
            const bool vga = c == Connector::Vga;
            EXPECT_EQ(ReadEdidFromChip(vga ? &VgaEdidConnector : &HdmiEdidConnector,
                                       vga ? VgaEdidBuffer : HdmiEdidBuffer, &valid, &header, nullptr),
                      0);
            EXPECT_EQ(valid, 1);
            const ULONG* buffer = vga ? VgaEdidBuffer : HdmiEdidBuffer;
            // Only the 128-byte base block is compared, the part both connectors read.
            for (size_t k = 0; k < 128; ++k)
                ASSERT_EQ(buffer[k], bytes[k]);
        }
    }
}

} // namespace
