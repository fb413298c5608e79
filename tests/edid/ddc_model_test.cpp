// The chip model's display data channel engine, hot-plug query and VGA load
// sense, driven register by register as the program drives them.
#include "tests/support/edid_fixtures.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace {

using sim::Connector;
using sim::De6718DdcUnit;

// The sixteen page-1 registers the engine fills with one 16-byte block. Window reads them in this
// order and compares them byte for byte with Slice, so the order here is the byte order of the
// block.
constexpr std::array<uint8_t, 16> kWindow = {0x26, 0x27, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                             0x6A, 0x51, 0x52, 0x53, 0x57, 0x58, 0x59, 0x5A};

class DdcModelTest : public test_support::MachineTest {
protected:
    // Byte i of hdmiEdid holds i, so the first window byte of any HDMI read shows the offset read:
    // block 3 starts with 48.
    DdcModelTest() {
        for (int i = 0; i < 256; ++i) {
            hdmiEdid[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
            vgaEdid[static_cast<size_t>(i % 128)] = static_cast<uint8_t>(0x80 ^ i);
        }
    }

    // The page goes through register 0x03 before each access. ASSERT_TRUE in a void helper returns
    // from the helper only, so the calling test keeps running after a failed write.
    void Write(uint8_t page, uint8_t reg, uint8_t value) {
        ASSERT_TRUE(chip().WriteByte(0x03, page));
        ASSERT_TRUE(chip().WriteByte(reg, value));
    }
    // ASSERT macros need a void return, so failures here are only recorded. Each read selects its
    // page again, which lets callers mix pages 0 and 1 freely.
    uint8_t Read(uint8_t page, uint8_t reg) {
        uint8_t v = 0;
        EXPECT_TRUE(chip().WriteByte(0x03, page));
        EXPECT_TRUE(chip().ReadByte(reg, v));
        return v;
    }
    // The block select has to be in 0x50 before 0x41 reaches 0x4F. The cases below map bit 7 of
    // the select to the VGA connector and the low bits to block n at offset n*16, as 0x87 maps to
    // VGA offset 112.
    void StartBlock(uint8_t select) {
        Write(0, 0x50, select);
        Write(0, 0x4F, 0x41);
    }
    std::vector<uint8_t> Window() {
        std::vector<uint8_t> bytes;
        for (uint8_t reg : kWindow)
            bytes.push_back(Read(1, reg));
        return bytes;
    }
    // Indices wrap at edid.size(): a slice from 250 of the 256-byte buffer takes bytes 250..255
    // and then 0..9.
    std::vector<uint8_t> Slice(const std::vector<uint8_t>& edid, size_t from) {
        std::vector<uint8_t> out;
        for (size_t k = 0; k < 16; ++k)
            out.push_back(edid[(from + k) % edid.size()]);
        return out;
    }
    void AdvanceMs(uint64_t ms) { machine().Clock().AdvanceMilliseconds(ms); }
    De6718DdcUnit& ddc() { return machine().Ddc(); }

    // The sizes are one and two whole 128-byte blocks, which Monitor::WithEdid requires.
    std::vector<uint8_t> hdmiEdid = std::vector<uint8_t>(256);
    std::vector<uint8_t> vgaEdid = std::vector<uint8_t>(128);
};

TEST_F(DdcModelTest, ReadsTheSelectedBlockOfEachConnectorIntoTheWindow) {
    ddc().Attach(Connector::Hdmi, sim::Monitor::WithEdid(hdmiEdid));
    ddc().Attach(Connector::Vga, sim::Monitor::WithEdid(vgaEdid));

    struct Case {
        uint8_t select;
        const std::vector<uint8_t>* edid;
        size_t offset;
    } cases[] = {
        {0x00, &hdmiEdid, 0},
        {0x07, &hdmiEdid, 112},
        {0x0F, &hdmiEdid, 240},
        {0x10, &hdmiEdid, 0}, // the engine's offset is 8 bits: block 16 is block 0 again
        {0x80, &vgaEdid, 0},
        {0x87, &vgaEdid, 112},
        {0x88, &vgaEdid, 0}, // a 128-byte EEPROM answers offset 128 with byte 0
    };
    // Each case starts a block read. The status reads 0x40 with no time passed and 0x01 after 2
    // ms, and only then is the window compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        StartBlock(c.select);
        EXPECT_EQ(Read(0, 0x4F), 0x40) << "busy at once";
        AdvanceMs(2);
        EXPECT_EQ(Read(0, 0x4F), 0x01);
        EXPECT_EQ(Window(), Slice(*c.edid, c.offset));
    }
    // There is one entry per StartBlock, in case order, so entry 1 is the 0x07 case (HDMI block 7)
    // and entry 4 is the 0x80 case (VGA block 0).
    const auto requests = ddc().BlockRequests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[4].connector, Connector::Vga);
    EXPECT_EQ(requests[4].block, 0);
    EXPECT_EQ(requests[1].connector, Connector::Hdmi);
    EXPECT_EQ(requests[1].block, 7);
}

TEST_F(DdcModelTest, LatencyIsConfigurablePerConnectorAndTheDoneValueToo) {
    ddc().Attach(Connector::Vga, sim::Monitor::WithEdid(vgaEdid));
    // 150'000 us is 150 ms. At 140 ms the read is still busy, and at 150 ms it ends with the
    // overridden 0x03 in place of 0x01.
    ddc().SetBlockLatencyMicroseconds(Connector::Vga, 150'000);
    ddc().SetDoneValue(Connector::Vga, 0x03);
    StartBlock(0x80);
    AdvanceMs(140);
    EXPECT_EQ(Read(0, 0x4F), 0x40);
    AdvanceMs(10);
    EXPECT_EQ(Read(0, 0x4F), 0x03);
}

TEST_F(DdcModelTest, NoMonitorOrASilentOneEndsWithoutDataAndWithoutBusy) {
    ddc().Attach(Connector::Vga, sim::Monitor::Silent());
    // Preloading 0x5A shows whether either read writes the window at all. HDMI has no monitor and
    // VGA has a silent one, and both end in 0x02.
    Write(1, 0x26, 0x5A);
    for (uint8_t select : {uint8_t{0x00}, uint8_t{0x80}}) {
        StartBlock(select);
        AdvanceMs(5);
        EXPECT_EQ(Read(0, 0x4F), 0x02);
        EXPECT_EQ(Read(1, 0x26), 0x5A) << "window untouched";
    }
}

TEST_F(DdcModelTest, HotPlugQueryReportsTheHdmiLine) {
    struct Case {
        bool attached;
        uint8_t state;
    } cases[] = {{true, 0x81}, {true, 0x01}, {false, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        if (c.attached) {
            auto m = sim::Monitor::WithEdid(hdmiEdid);
            m.hotPlugState = c.state;
            ddc().Attach(Connector::Hdmi, m);
        } else {
            ddc().Detach(Connector::Hdmi);
        }
        // Writing 0x46 to 0x4F starts a hot-plug query. Busy (0x40) shows at once. After 1 ms,
        // masking with 0x46 gives 0x06: busy is clear and the low bits are set. The line state
        // lands in the first window register, and with HDMI detached it is 0x00.
        Write(0, 0x4F, 0x46);
        EXPECT_EQ(Read(0, 0x4F) & 0x40, 0x40);
        AdvanceMs(1);
        EXPECT_EQ(Read(0, 0x4F) & 0x46, 0x06);
        EXPECT_EQ(Read(1, 0x26), c.state);
    }
    // The forced state answers even though the last case left HDMI detached. The query count of 4
    // is the three loop queries plus this one.
    ddc().ForceHotPlugState(0x80);
    Write(0, 0x4F, 0x46);
    AdvanceMs(1);
    EXPECT_EQ(Read(1, 0x26), 0x80);
    EXPECT_EQ(ddc().HotPlugQueries(), 4);
}

TEST_F(DdcModelTest, HotPlugQueryThatNeverCompletesStaysBusy) {
    ddc().HotPlugNeverCompletes(1);
    Write(0, 0x4F, 0x46);
    AdvanceMs(5000);
    // Even after 5 s the status is exactly 0x40, with neither completion bit set.
    EXPECT_EQ(Read(0, 0x4F), 0x40);
    Write(0, 0x4F, 0x46); // the next query completes
    AdvanceMs(1);
    EXPECT_EQ(Read(0, 0x4F), 0x06);
}

// The start-up reads the result while the pulse bit is still set; the poll
// clears the bit and reads 50 ms later. Both must see the monitor.
TEST_F(DdcModelTest, LoadSenseIsValidInBothPulseOrders) {
    struct Case {
        const char* what;
        bool attach;
        std::optional<uint8_t> load;
        uint8_t expected;
    } cases[] = {
        {"monitor", true, 0x54, 0x54},
        {"other monitor", true, 0x50, 0x50},
        {"none", false, std::nullopt, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.attach) {
            auto m = sim::Monitor::WithEdid(vgaEdid);
            m.loadSense = *c.load;
            ddc().Attach(Connector::Vga, m);
        } else {
            ddc().Detach(Connector::Vga);
        }
        // Masking with 0xFD keeps every other bit of 0x74, so only the pulse bit (0x02) toggles
        // and the rest is written back unchanged.
        const uint8_t base = Read(0, 0x74) & 0xFD;
        // start-up order: clear, set, read
        Write(0, 0x74, base);
        Write(0, 0x74, base | 0x02);
        EXPECT_EQ(Read(1, 0x7C), c.expected);
        Write(0, 0x74, base);
        // poll order: set, 10 ms, clear, 50 ms, read
        Write(1, 0x7C, 0xEE);
        Write(0, 0x74, base | 0x02);
        AdvanceMs(10);
        Write(0, 0x74, base);
        AdvanceMs(50);
        EXPECT_EQ(Read(1, 0x7C), c.expected);
    }
    ddc().ForceLoadSense(0xA8);
    // The whole register is written here rather than base, so reading 0x02 back shows it holds
    // exactly what was written.
    Write(0, 0x74, 0x00);
    Write(0, 0x74, 0x02);
    EXPECT_EQ(Read(1, 0x7C), 0xA8);
    EXPECT_EQ(Read(0, 0x74), 0x02) << "the pulse bit is plain storage as well";
}

TEST_F(DdcModelTest, FaultsStuckBusyNeverReadyCorruptionAndRawStatus) {
    ddc().Attach(Connector::Hdmi, sim::Monitor::WithEdid(hdmiEdid));

    // The count is in status reads: the first two show busy and the third does not.
    ddc().StickBusy(2);
    EXPECT_EQ(Read(0, 0x4F) & 0x40, 0x40);
    EXPECT_EQ(Read(0, 0x4F) & 0x40, 0x40);
    EXPECT_EQ(Read(0, 0x4F) & 0x40, 0x00);

    // Block 3 of HDMI fails once. The status stays 0x00 without busy and the 0x77 preset survives.
    // The retry returns 48, which is hdmiEdid[3*16].
    ddc().NeverReady(Connector::Hdmi, 3, 1);
    Write(1, 0x26, 0x77);
    StartBlock(0x03);
    AdvanceMs(1000);
    EXPECT_EQ(Read(0, 0x4F), 0x00);
    EXPECT_EQ(Read(1, 0x26), 0x77);
    StartBlock(0x03); // once only
    AdvanceMs(2);
    EXPECT_EQ(Read(0, 0x4F), 0x01);
    EXPECT_EQ(Read(1, 0x26), 48);

    // EDID byte 0x25 (37) is XORed with 0xFF once. Block 2 covers bytes 32..47, so the byte is
    // window index 5. The next read of the block is clean.
    ddc().CorruptByte(Connector::Hdmi, 0x25, 0xFF, 1);
    StartBlock(0x02);
    AdvanceMs(2);
    auto expected = Slice(hdmiEdid, 32);
    expected[5] ^= 0xFF;
    EXPECT_EQ(Window(), expected);
    StartBlock(0x02);
    AdvanceMs(2);
    EXPECT_EQ(Window(), Slice(hdmiEdid, 32));

    ddc().ForceStatus(0x03);
    EXPECT_EQ(Read(0, 0x4F), 0x03);
    // Once the forced raw status is cleared, reads give the real status again: 0x01 from the last
    // completed block read.
    ddc().ClearFaults();
    EXPECT_EQ(Read(0, 0x4F), 0x01);
}

TEST_F(DdcModelTest, MonitorsTakeOnlyWholeEdidBlocks) {
    // 100 bytes and three blocks (384) are both refused. One block (vgaEdid) and two blocks are
    // accepted.
    EXPECT_THROW(sim::Monitor::WithEdid(std::vector<uint8_t>(100)), std::invalid_argument);
    EXPECT_THROW(sim::Monitor::WithEdid(std::vector<uint8_t>(384)), std::invalid_argument);
    EXPECT_NO_THROW(sim::Monitor::WithEdid(std::vector<uint8_t>(256)));
}

TEST(EdidFixtureLoader, ParsesCommentsAndDirectivesAndRefusesJunk) {
    // "#" starts a comment to the end of the line, blank lines are skipped, hex pairs may be
    // lowercase and separated by any spaces, and "@never-ready" lists block numbers. A lone hex
    // digit or an unknown directive throws.
    auto f = test_support::ParseEdidHex("t", "# title\n@never-ready 3\n00 FF  # header\n\nab\n");
    EXPECT_EQ(f.bytes, (std::vector<uint8_t>{0x00, 0xFF, 0xAB}));
    EXPECT_EQ(f.neverReadyBlocks, std::vector<uint8_t>{3});
    EXPECT_THROW(test_support::ParseEdidHex("t", "00 F\n"), std::runtime_error);
    EXPECT_THROW(test_support::ParseEdidHex("t", "@unknown 1\n"), std::runtime_error);
}

TEST(EdidFixtureLoader, EveryFixtureIsWholeBlocks) {
    for (const char* name :
         {"analog_1280x1024", "analog_1280x1024_bad_header", "analog_1280x1024_bad_checksum",
          "analog_1280x1024_block3_times_out", "dvi_lcd_1680x1050", "hdmi_tv_cea3",
          "hdmi_tv_cea3_audio_first", "hdmi_tv_cea3_bad_ext_checksum", "hdmi_tv_cea3_offsetting_checksums",
          "hdmi_tv_cea3_ext_block12_times_out", "cea_rev1_detailed", "block_map"}) {
        SCOPED_TRACE(name);
        const auto f = test_support::LoadEdidFixture(name);
        // Every shipped fixture has to load as exactly one or two blocks.
        EXPECT_TRUE(f.bytes.size() == 128 || f.bytes.size() == 256) << f.bytes.size();
    }
}

} // namespace
