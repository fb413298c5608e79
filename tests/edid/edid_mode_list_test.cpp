// What each monitor's EDID puts into the mode lists. The expected rows are
// worked out by hand from the fixtures' bytes (see the comments in the .hex
// files) and the mode tables.
#include "tests/support/edid_files.h"

#include "edid_reader.h"
#include "edid_timings.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using test_support::LoadEdidFixture;
using Labels = std::vector<std::wstring>;

void Load(ULONG* buffer, std::vector<uint8_t> bytes) {
    bytes.resize(EDID_BUFFER_ENTRIES, 0);
    for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k)
        buffer[k] = bytes[static_cast<size_t>(k)];
}

Labels Sorted(const EdidModeList& list) {
    Labels out;
    for (int i = 0; i < list.count; ++i)
        out.emplace_back(list.labels[i]);
    std::sort(out.begin(), out.end());
    return out;
}

Labels HdmiRows(std::initializer_list<int> rows) {
    Labels out;
    for (int r : rows)
        out.emplace_back(HdmiModeLabels[r]);
    std::sort(out.begin(), out.end());
    return out;
}

Labels VgaRows(std::initializer_list<int> rows) {
    Labels out;
    for (int r : rows)
        out.emplace_back(VgaModeLabels[r]);
    std::sort(out.begin(), out.end());
    return out;
}

class EdidModeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        List_All_Modes = 1;
        CEA = 0;
        First_Install = 1;
        PanelTiming = {};
        PanelTiming.hActive = 1366;
        PanelTiming.vActive = 768;
        StoredPanelTiming = {};
        StoredPanelTiming.Input_H_Active = 1366;
        StoredPanelTiming.Input_V_Active = 768;
        HdmiModeIndex = 5;
        VgaModeIndex = 11;
    }
    void LoadVga(const char* fixture) { Load(VgaEdidBuffer, LoadEdidFixture(fixture).bytes); }
    void LoadHdmi(const char* fixture) { Load(HdmiEdidBuffer, LoadEdidFixture(fixture).bytes); }

    // Builds the VGA list and runs the first-install selection.
    Labels Vga() {
        BuildVgaModeList(&list, &best);
        WCHAR text[MODE_LABEL_CCH];
        FormatBestModeText(&best, EDID_FIRST_INSTALL_VGA, text, MODE_LABEL_CCH);
        bestText = text;
        if (First_Install == 1)
            StoreFirstInstallMode(EDID_FIRST_INSTALL_VGA, text);
        return Sorted(list);
    }
    Labels Hdmi() {
        BuildHdmiModeList(&list, &best, &result);
        if (result.detailedTimings)
            BuildDetailedTimingList(&list);
        WCHAR text[MODE_LABEL_CCH];
        FormatBestModeText(&best, result.firstInstallKind, text, MODE_LABEL_CCH);
        bestText = text;
        if (First_Install == 1)
            StoreFirstInstallMode(result.firstInstallKind, text);
        return Sorted(list);
    }

    EdidModeList list{};
    EdidBestMode best{};
    EdidHdmiListResult result{};
    std::wstring bestText;
};

TEST(EdidStandardTiming, DecodesWidthAspectAndRefresh) {
    struct Case {
        UCHAR b1, b2;
        BOOL used;
        ULONG w, h;
        int hz;
    } cases[] = {
        {0xD1, 0xC0, TRUE, 1920, 1080, 60}, {0x81, 0x80, TRUE, 1280, 1024, 60},
        {0x81, 0x00, TRUE, 1280, 800, 60},  {0x61, 0x40, TRUE, 1024, 768, 60},
        {0x71, 0x4F, TRUE, 1152, 864, 75},  {0x81, 0x99, TRUE, 1280, 1024, 85},
        {0x01, 0x01, FALSE, 0, 0, 0},       {0x00, 0x00, FALSE, 0, 0, 0},
        {0x01, 0xC0, FALSE, 0, 0, 0},       {0xFF, 0xFF, TRUE, 2288, 1287, 123}, // 2288 / 16 * 9 rounds down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b1) << " " << int(c.b2));
        StandardTimingRow row{9, 9, 9};
        EXPECT_EQ(DecodeStandardTiming(c.b1, c.b2, &row), c.used);
        EXPECT_EQ(row.width, c.w);
        EXPECT_EQ(row.height, c.h);
        EXPECT_EQ(row.refreshHz, c.hz);
    }
}

TEST(EdidEstablishedTiming, BitsMapToTheirRows) {
    for (int k = 0; k < 16; ++k) {
        VgaEdidBuffer[35] = k < 8 ? 1u << k : 0;
        VgaEdidBuffer[36] = k >= 8 ? 1u << (k - 8) : 0;
        ParseVgaEstablishedTimings();
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(VgaEstablishedTimings[j].present, j == k ? 1 : 0) << k << " " << j;
    }
    EXPECT_STREQ(VgaEstablishedTimings[8].label, L"1280 x 1024 @ 75 Hz");
    EXPECT_STREQ(HdmiEstablishedTimings[13].label, L"832 x 624 @ 75 Hz");
}

TEST(EdidDetailedTiming, DecodesTheComparedFields) {
    Load(HdmiEdidBuffer, LoadEdidFixture("cea_rev1_detailed").bytes);
    DetailedTiming t;
    DecodeDetailedTiming(HdmiEdidBuffer, 54, &t);
    EXPECT_EQ(t.pixelClockKHz, 148500u);
    EXPECT_EQ(t.hActive, 1920u);
    EXPECT_EQ(t.hTotal, 2200u);
    EXPECT_EQ(t.hSyncOffset, 88u);
    EXPECT_EQ(t.hSyncWidth, 44u);
    EXPECT_EQ(t.vSyncOffset, 4u);
    EXPECT_EQ(t.vSyncWidth, 5u);
    EXPECT_EQ(t.progressive, 1u);
    DecodeDetailedTiming(HdmiEdidBuffer, 150, &t); // 1080i in the extension
    EXPECT_EQ(t.progressive, 0u);
    EXPECT_EQ(t.vSyncOffset, 2u);
}

// Byte 11 of a descriptor carries the high bits of the sync fields: bits 7:6
// horizontal offset 9:8, 5:4 horizontal width 9:8, 3:2 vertical offset 5:4,
// 1:0 vertical width 5:4, below the low bits of bytes 8, 9 and 10.
TEST(EdidDetailedTiming, SyncHighBitsComeFromByte11) {
    const struct {
        ULONG b8, b9, b10, b11;
        ULONG hOffset, hWidth, vOffset, vWidth;
    } cases[] = {
        {0x10, 0x20, 0x34, 0x00, 0x010, 0x020, 3, 4},  {0x10, 0x20, 0x34, 0x80, 0x210, 0x020, 3, 4},
        {0x10, 0x20, 0x34, 0x40, 0x110, 0x020, 3, 4},  {0x10, 0x20, 0x34, 0x20, 0x010, 0x220, 3, 4},
        {0x10, 0x20, 0x34, 0x10, 0x010, 0x120, 3, 4},  {0x10, 0x20, 0x34, 0x08, 0x010, 0x020, 35, 4},
        {0x10, 0x20, 0x34, 0x04, 0x010, 0x020, 19, 4}, {0x10, 0x20, 0x34, 0x02, 0x010, 0x020, 3, 36},
        {0x10, 0x20, 0x34, 0x01, 0x010, 0x020, 3, 20}, {0xFF, 0xFF, 0xFF, 0xFF, 0x3FF, 0x3FF, 63, 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 11 = 0x" << std::hex << c.b11);
        ULONG edid[128] = {};
        edid[54 + 8] = c.b8;
        edid[54 + 9] = c.b9;
        edid[54 + 10] = c.b10;
        edid[54 + 11] = c.b11;
        DetailedTiming t;
        DecodeDetailedTiming(edid, 54, &t);
        EXPECT_EQ(t.hSyncOffset, c.hOffset);
        EXPECT_EQ(t.hSyncWidth, c.hWidth);
        EXPECT_EQ(t.vSyncOffset, c.vOffset);
        EXPECT_EQ(t.vSyncWidth, c.vWidth);
    }
}

// Established: 800x600@60 (row 7), 640x480@75 (3), 640x480@60 (1),
// 720x400@70 (none), 1280x1024@75 (18), 1024x768@60 (11), 1024x768@87
// (none), 800x600@75 (9); standard: 1280x1024@60 (17), 1024x768@60 and
// 1280x1024@75 (already listed), 1152x864@75 (14). Best: 800x600 then
// 1280x1024@75 (135 MHz); 1280x1024@60 has the lower clock.
TEST_F(EdidModeListTest, AnalogMonitorVgaList) {
    LoadVga("analog_1280x1024");
    EXPECT_EQ(Vga(), VgaRows({7, 3, 1, 18, 11, 9, 17, 14}));
    EXPECT_EQ(bestText, L"1280 x 1024 @ 75 Hz");
    EXPECT_EQ(VgaModeIndex, 18);
    EXPECT_EQ(CRT_Display_Mode_WIDTH, 1280);
    EXPECT_EQ(CRT_Display_Mode_HEIGHT, 1024);
    EXPECT_EQ(CRT_Display_Mode_TYPE, 1);
    EXPECT_EQ(CRT_Display_Mode_Frequency, 75);
    EXPECT_EQ(First_Install, 0u);
}

// Each established bit alone, in a VGA monitor's and in a DVI sink's EDID.
TEST_F(EdidModeListTest, EstablishedBitsFindTheirRowsInEachTable) {
    struct Case {
        int bit; // 0-15: byte 35 bits 0-7, byte 36 bits 0-7
        int vgaRow, hdmiRow;
    } cases[] = {{0, 7, 36},   {1, 6, 35},   {2, 3, 33},  {3, 2, 32},  {4, -1, -1},  {5, 1, 31},
                 {6, -1, -1},  {7, -1, 34},  {8, 18, 47}, {9, -1, 41}, {10, 12, 40}, {11, 11, 39},
                 {12, -1, -1}, {13, -1, -1}, {14, 9, 38}, {15, 8, 37}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        for (ULONG* buffer : {VgaEdidBuffer, HdmiEdidBuffer}) {
            Load(buffer, LoadEdidFixture("dvi_lcd_1680x1050").bytes);
            buffer[35] = c.bit < 8 ? 1u << c.bit : 0;
            buffer[36] = c.bit >= 8 ? 1u << (c.bit - 8) : 0;
            buffer[37] = 0;
            for (int k = 38; k < 54; ++k)
                buffer[k] = 1;
        }
        EXPECT_EQ(Vga(), c.vgaRow < 0 ? Labels{} : VgaRows({c.vgaRow}));
        EXPECT_EQ(Hdmi(), c.hdmiRow < 0 ? Labels{} : HdmiRows({c.hdmiRow}));
    }
}

TEST_F(EdidModeListTest, VgaListIsEmptyWhenTheEdidHasAnExtension) {
    LoadVga("analog_1280x1024");
    VgaEdidBuffer[126] = 1;
    EXPECT_TRUE(Vga().empty());
    EXPECT_EQ(First_Install, 1u);
    EXPECT_EQ(VgaModeIndex, 11);
}

// The best refresh follows the row that replaced the best mode: a monitor
// naming 1024x768@70 and 1280x1024@60 gets 1280 x 1024 @ 60 Hz.
TEST_F(EdidModeListTest, BestModeIsAlwaysAModeTheMonitorNamed) {
    struct Case {
        ULONG byte36;
        int expectedRow;
    } cases[] = {{0x04 /* 1024x768@70 */, 17}, {0x08 /* 1024x768@60 */, 17}};
    for (const auto& c : cases) {
        SetUp();
        LoadVga("analog_1280x1024");
        VgaEdidBuffer[35] = 0;
        VgaEdidBuffer[36] = c.byte36;
        VgaEdidBuffer[37] = 0;
        for (int k = 38; k < 54; ++k)
            VgaEdidBuffer[k] = 1;
        VgaEdidBuffer[38] = 0x81;
        VgaEdidBuffer[39] = 0x80;
        Vga();
        EXPECT_EQ(bestText, L"1280 x 1024 @ 60 Hz");
        EXPECT_EQ(VgaModeIndex, c.expectedRow);
        EXPECT_EQ(CRT_Display_Mode_Frequency, 60);
        EXPECT_EQ(First_Install, 0u);
    }
}

TEST_F(EdidModeListTest, LowerClockOfTheSameSizeIsNotTaken) {
    LoadVga("analog_1280x1024");
    VgaEdidBuffer[35] = 0;
    VgaEdidBuffer[36] = 0x0C; // 1024x768 @ 70 and @ 60: 60 comes after 70 in row order
    VgaEdidBuffer[37] = 0;
    for (int k = 38; k < 54; ++k)
        VgaEdidBuffer[k] = 1;
    Vga();
    // 70 Hz (75 MHz) first; 60 Hz (65 MHz) has the lower clock and is not taken.
    EXPECT_EQ(bestText, L"1024 x 768 @ 70 Hz");
    EXPECT_EQ(VgaModeIndex, 12);
}

// A hidden row is not offered, so a first install does not pick it either:
// the entry selected is the row the chip runs.
TEST_F(EdidModeListTest, PanelOf1280x1024At50HzHidesThe85HzRowFromTheListAndTheFirstInstall) {
    for (ULONG refresh : {50u, 49u, 60u}) {
        SetUp();
        StoredPanelTiming.Input_H_Active = 1280;
        StoredPanelTiming.Input_V_Active = 1024;
        StoredPanelTiming.Input_Clock_Frq = 75428;
        StoredPanelTiming.Input_Refresh_Rate = refresh;
        LoadVga("analog_1280x1024");
        VgaEdidBuffer[44] = 0x81; // standard timing 4: 1280 x 1024 @ 85 Hz
        VgaEdidBuffer[45] = 0x99;
        const Labels labels = Vga();
        const bool listed = std::count(labels.begin(), labels.end(), L"1280 x 1024 @ 85 Hz") == 1;
        EXPECT_EQ(listed, refresh == 60) << refresh;
        EXPECT_EQ(VgaModeIndex, refresh == 60 ? 19 : 18) << refresh;
    }
}

// The first install picks among the offered rows only; with none offered
// it picks nothing and stays due.
TEST_F(EdidModeListTest, ListAllModesFiltersTheListAndTheFirstInstall) {
    struct Case {
        ULONG listAll;
        Labels expected;
        int index;
        ULONG firstInstall;
    } cases[] = {
        {0, VgaRows({18, 17}), 18, 0}, // only 1280 x 1024 rows reach a 1280 x 1024 panel
        {2, {}, 11, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        List_All_Modes = c.listAll;
        StoredPanelTiming.Input_H_Active = 1280;
        StoredPanelTiming.Input_V_Active = 1024;
        LoadVga("analog_1280x1024");
        EXPECT_EQ(Vga(), c.expected) << c.listAll;
        EXPECT_EQ(VgaModeIndex, c.index) << c.listAll;
        EXPECT_EQ(First_Install, c.firstInstall) << c.listAll;
    }
}

// A 1366 x 768 panel hides 1280 x 1024 @ 75 Hz, the widest clock the monitor
// names; of what the list offers 1440 x 900 @ 60 Hz is the best.
TEST_F(EdidModeListTest, BestModeIsTheBestOfTheOfferedRows) {
    List_All_Modes = 0;
    LoadVga("analog_1280x1024");
    VgaEdidBuffer[46] = 0x95; // standard timing 5: 1440 x 900 @ 60 Hz
    VgaEdidBuffer[47] = 0x00;
    EXPECT_EQ(Vga(), VgaRows({22}));
    EXPECT_EQ(bestText, L"1440 x 900 @ 60 Hz");
    EXPECT_EQ(VgaModeIndex, 22);
    EXPECT_EQ(CRT_Display_Mode_WIDTH, 1440);
    EXPECT_EQ(CRT_Display_Mode_HEIGHT, 900);
}

// A sink whose formats are all hidden gets no entry and no first-install
// mode from its EDID: the mode index stays on the row the chip runs, which the
// list refresh then shows and selects.
TEST_F(EdidModeListTest, NoOfferedFormatKeepsTheRunningRow) {
    struct Case {
        const char* what;
        const char* fixture;
        ULONG listAll;
        int running;
    } cases[] = {
        {"a TV's formats, all smaller than the panel", "hdmi_tv_cea3", 0, 5},
        {"a TV's formats, none offered at all", "hdmi_tv_cea3", 2, 9},
        {"the default rows, none offered at all", "block_map", 2, 7},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        List_All_Modes = c.listAll;
        PanelTiming.hActive = 1920;
        PanelTiming.vActive = 1200;
        HdmiModeIndex = c.running;
        LoadHdmi(c.fixture);
        EXPECT_EQ(Hdmi(), Labels{});
        EXPECT_EQ(HdmiModeIndex, c.running);
        EXPECT_EQ(First_Install, 1u);
    }
}

// Established 800x600@60 (36), 640x480@60 (31), 1024x768@60 (39); standard
// 1024x768@60 (39 again: no check against the list), 1280x1024@60 (46),
// 1680x1050@60 (56), 1440x900@60 (52), 1152x864@60 (42).
TEST_F(EdidModeListTest, DviSinkListsEstablishedAndStandardTimingsWithDuplicates) {
    LoadHdmi("dvi_lcd_1680x1050");
    EXPECT_EQ(Hdmi(), HdmiRows({36, 31, 39, 39, 46, 56, 52, 42}));
    EXPECT_EQ(result.captions, EDID_CAPTIONS_DVI);
    EXPECT_EQ(bestText, L"1680 x 1050 @ 60 Hz");
    EXPECT_EQ(HdmiModeIndex, 56);
    EXPECT_EQ(DVI_Display_Mode_WIDTH, 1680);
    EXPECT_EQ(DVI_Display_Mode_HEIGHT, 1050);
    EXPECT_EQ(DVI_Display_Mode_TYPE, 1);
    EXPECT_EQ(DVI_Display_Mode_Frequency, 60);
    EXPECT_EQ(First_Install, 0u);
}

TEST_F(EdidModeListTest, DviSinkAgainstA1366x768Panel) {
    List_All_Modes = 0;
    LoadHdmi("dvi_lcd_1680x1050");
    HdmiEdidBuffer[48] = 0xA9; // standard timing 6: 1600 x 900 @ 60 Hz
    HdmiEdidBuffer[49] = 0xC0;
    EXPECT_EQ(Hdmi(), HdmiRows({56, 52, 54}));
    EXPECT_EQ(HdmiModeIndex, 56);
}

// VIC 16 (native bit set): rows 8, 9; VIC 4: 4, 5; VIC 5: 6, 7; VIC 3: no
// row; VIC 1: 0, 1; VIC 2: 2, 3; VIC 17: 10; 19: 11; 20: 12; 31: 13; 32:
// 14, 15. Best: row 8, then row 9 (same size, 60 Hz); row 13 has the same
// clock and size, so the refresh stays 60.
TEST_F(EdidModeListTest, HdmiSinkListsItsVideoDataBlock) {
    for (const char* fixture : {"hdmi_tv_cea3", "hdmi_tv_cea3_audio_first"}) {
        SetUp();
        SCOPED_TRACE(fixture);
        LoadHdmi(fixture);
        EXPECT_EQ(Hdmi(), HdmiRows({8, 9, 4, 5, 6, 7, 0, 1, 2, 3, 10, 11, 12, 13, 14, 15}));
        EXPECT_EQ(result.captions, EDID_CAPTIONS_HDMI);
        EXPECT_EQ(bestText, L"1920 x 1080P @ 60 Hz");
        EXPECT_EQ(HdmiModeIndex, 9);
        EXPECT_EQ(HDMI_Display_Mode_WIDTH, 1920);
        EXPECT_EQ(HDMI_Display_Mode_HEIGHT, 1080);
        EXPECT_EQ(HDMI_Display_Mode_TYPE, 1);
        EXPECT_EQ(HDMI_Display_Mode_Frequency, 60);
    }
}

TEST_F(EdidModeListTest, HdmiSinkWithCeaAddsTheNamedPcModes) {
    CEA = 1;
    LoadHdmi("hdmi_tv_cea3");
    // plus 800x600@60 (36), 640x480@60 (31), 1024x768@60 (39), 1280x720@60 (43), 1024x768@60 (39)
    EXPECT_EQ(Hdmi(), HdmiRows({8, 9, 4, 5, 6, 7, 0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 36, 31, 39, 43, 39}));
    EXPECT_EQ(result.selectAfter, 16) << "the first install selects before the PC modes are added";
    EXPECT_EQ(HdmiModeIndex, 9);
}

TEST_F(EdidModeListTest, HdmiSinkAgainstA1366x768Panel) {
    List_All_Modes = 0;
    LoadHdmi("hdmi_tv_cea3");
    EXPECT_EQ(Hdmi(), HdmiRows({8, 9, 6, 7, 12, 13, 14, 15}));
    EXPECT_EQ(HdmiModeIndex, 9);
}

TEST_F(EdidModeListTest, NativeBitIsDropped) {
    HdmiModeIndex = 0;
    LoadHdmi("hdmi_tv_cea3");
    HdmiEdidBuffer[132] = 0x41; // one descriptor
    HdmiEdidBuffer[133] = 0x84;
    EXPECT_EQ(Hdmi(), HdmiRows({4, 5}));
    EXPECT_EQ(HdmiModeIndex, 5);
}

// Detailed timings at 54 and 72 of the base block and 132, 150, 168 of the
// extension: 1080p (row 9), 720p (5), 480p at 27 MHz (2), 1080i (7), 720p
// again. The 576p descriptor at 90 is not read; 1080p never finds the PC
// row 57.
TEST_F(EdidModeListTest, RevisionOneExtensionListsMatchingDetailedTimings) {
    LoadHdmi("cea_rev1_detailed");
    EXPECT_EQ(Hdmi(), HdmiRows({9, 5, 2, 7}));
    EXPECT_EQ(result.captions, EDID_CAPTIONS_HDMI);
    EXPECT_TRUE(result.detailedTimings);
    EXPECT_EQ(result.firstInstallKind, EDID_FIRST_INSTALL_NONE);
    EXPECT_EQ(HdmiModeIndex, 5);
    EXPECT_EQ(First_Install, 1u);
}

// Writes an E-EDID detailed timing descriptor at byte d: the raster of the
// HDMI table's row, with the clock in the descriptor's 10 kHz units.
void PutDetailedTiming(ULONG* edid, int d, unsigned clock10kHz, const ModeRow& row) {
    const unsigned hActive = row.hActive, vActive = row.vActive;
    const unsigned hBlank = row.hTotal - hActive, vBlank = row.vTotal - vActive;
    const unsigned hOffset = row.hSyncOffset, hWidth = row.hSyncWidth;
    const unsigned vOffset = row.vSyncOffset, vWidth = row.vSyncWidth;
    const unsigned bytes[18] = {
        clock10kHz & 0xFF,
        clock10kHz >> 8,
        hActive & 0xFF,
        hBlank & 0xFF,
        (hActive >> 8) << 4 | hBlank >> 8,
        vActive & 0xFF,
        vBlank & 0xFF,
        (vActive >> 8) << 4 | vBlank >> 8,
        hOffset & 0xFF,
        hWidth & 0xFF,
        (vOffset & 0xF) << 4 | (vWidth & 0xF),
        (hOffset >> 8) << 6 | (hWidth >> 8) << 4 | (vOffset >> 4) << 2 | vWidth >> 4,
        0,
        0,
        0,
        0,
        0,
        row.progressive ? 0x1Eu : 0x9Eu, // bit 7: interlaced
    };
    for (int k = 0; k < 18; ++k)
        edid[d + k] = bytes[k];
}

// A descriptor's clock comes in 10 kHz steps: each row is named by its clock
// rounded to that step, halves up (25175 and 74175 kHz come as 2518 and
// 7418), so the rows whose clocks are not whole steps can be named too.
TEST_F(EdidModeListTest, DetailedTimingsNameRowsByTheirClockRoundedToTheEdidStep) {
    struct Case {
        unsigned clock10kHz;
        int rasterOf; // row whose raster the descriptor carries
        std::initializer_list<int> rows;
    } cases[] = {
        {7418, 4, {4}},    {7425, 4, {5}},    {7418, 6, {6}},   {7417, 4, {}},    {7419, 4, {}},
        {7418, 14, {14}},  {7417, 14, {}},    {7418, 17, {17}}, {7425, 17, {18}}, {2518, 0, {0}},
        {2517, 0, {}},     {2525, 0, {1}},    {2703, 3, {3}},   {2700, 3, {2}},   {14835, 8, {8}},
        {14835, 22, {22}}, {14835, 24, {24}}, {5405, 27, {27}}, {5400, 27, {26}}, {10811, 30, {30}},
        {10800, 30, {29}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clock10kHz << " on the raster of row " << c.rasterOf);
        std::fill(std::begin(HdmiEdidBuffer), std::end(HdmiEdidBuffer), 0u);
        PutDetailedTiming(HdmiEdidBuffer, 54, c.clock10kHz, HdmiModeTable[c.rasterOf]);
        list = {};
        BuildDetailedTimingList(&list);
        EXPECT_EQ(Sorted(list), HdmiRows(c.rows));
    }
}

TEST_F(EdidModeListTest, OtherExtensionsGetTheDefaultRows) {
    struct Case {
        const char* what;
        const char* fixture;
        int byte, value; // one change to the fixture (byte -1: none)
    } cases[] = {
        {"block map", "block_map", -1, 0},
        {"revision 3 without offset", "hdmi_tv_cea3", 130, 0},
        {"revision 3 with no data blocks", "hdmi_tv_cea3", 130, 4},
        {"first block is speaker allocation", "hdmi_tv_cea3", 132, 0x83},
        {"audio then a vendor block", "hdmi_tv_cea3_audio_first", 136, 0x65},
        {"revision 2 with data blocks", "hdmi_tv_cea3", 129, 2},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        HdmiModeIndex = 7;
        LoadHdmi(c.fixture);
        if (c.byte >= 0)
            HdmiEdidBuffer[c.byte] = static_cast<ULONG>(c.value);
        EXPECT_EQ(Hdmi(), HdmiRows({1,  3,  5,  7,  9,  10, 11, 12, 13, 31, 36,
                                    39, 42, 43, 44, 45, 46, 49, 51, 53, 54, 55}));
        EXPECT_TRUE(result.defaultRows);
        EXPECT_EQ(result.captions, EDID_CAPTIONS_HDMI);
        EXPECT_EQ(HdmiModeIndex, 5);
        EXPECT_EQ(First_Install, 1u);
    }
}

TEST_F(EdidModeListTest, DefaultRowsAgainstThePanelKeepTheIndex) {
    List_All_Modes = 0;
    HdmiModeIndex = 7;
    LoadHdmi("block_map");
    EXPECT_EQ(Hdmi(), HdmiRows({7, 9, 12, 13, 49, 51, 53, 54, 55}));
    EXPECT_EQ(HdmiModeIndex, 7);
}

// A video block whose length runs past the detailed timings is cut at them.
TEST_F(EdidModeListTest, VideoDescriptorsAreReadOnlyInsideTheDataBlocks) {
    LoadHdmi("hdmi_tv_cea3");
    HdmiEdidBuffer[130] = 6;    // data blocks end at byte 134
    HdmiEdidBuffer[132] = 0x5F; // video block claiming 31 descriptors
    HdmiEdidBuffer[133] = 0x90;
    EXPECT_EQ(Hdmi(), HdmiRows({8, 9}));
}

TEST_F(EdidModeListTest, NoFirstInstallSelectionOnceDone) {
    First_Install = 0;
    LoadHdmi("dvi_lcd_1680x1050");
    Hdmi();
    EXPECT_EQ(HdmiModeIndex, 5);
    EXPECT_EQ(DVI_Display_Mode_WIDTH, 1024) << "the default stays";
}

TEST_F(EdidModeListTest, UnknownBestModeChangesNothing) {
    EXPECT_FALSE(StoreFirstInstallMode(EDID_FIRST_INSTALL_VGA, L"1280 x 1024 @ 70 Hz"));
    EXPECT_FALSE(StoreFirstInstallMode(EDID_FIRST_INSTALL_PC, L"1280 x 720P @ 60 Hz"));
    EXPECT_FALSE(StoreFirstInstallMode(EDID_FIRST_INSTALL_CEA, L"1280 x 720 @ 60 Hz"));
    EXPECT_EQ(First_Install, 1u);
    EXPECT_EQ(HdmiModeIndex, 5);
}

// Robustness over real EDIDs and deterministic mutations of them: no read
// outside the buffers (checked under the sanitizers), labels only from the
// tables, lists within their capacity.
TEST_F(EdidModeListTest, CorpusAndMutationsBuildSaneLists) {
    auto files = test_support::CorpusEdidFiles();
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto& f : files)
        inputs.push_back(test_support::LoadCorpusEdid(f));
    for (const char* f : {"hdmi_tv_cea3", "cea_rev1_detailed", "block_map", "dvi_lcd_1680x1050"})
        inputs.push_back(LoadEdidFixture(f).bytes);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    auto isTableLabel = [](LPCWSTR label) {
        for (int r = 0; r < HDMI_MODE_COUNT; ++r)
            if (label == HdmiModeLabels[r])
                return true;
        for (int r = 0; r < VGA_MODE_COUNT; ++r)
            if (label == VgaModeLabels[r])
                return true;
        return false;
    };
    for (const auto& input : inputs) {
        for (int round = 0; round < 32; ++round) {
            auto bytes = input;
            bytes.resize(256, 0);
            if (round > 0)
                for (int m = 0; m < 8; ++m)
                    bytes[next()] = static_cast<uint8_t>(next());
            if (round % 4 == 1) {
                bytes[126] = 1;
                bytes[128] = 2;
                bytes[129] = 3;
                bytes[130] = static_cast<uint8_t>(next());
            }
            Load(HdmiEdidBuffer, bytes);
            Load(VgaEdidBuffer, bytes);
            for (ULONG listAll : {0u, 1u}) {
                List_All_Modes = listAll;
                CEA = round % 2;
                First_Install = 1;
                Hdmi();
                ASSERT_LE(list.count, EDID_MODE_LIST_CAPACITY);
                for (int i = 0; i < list.count; ++i)
                    ASSERT_TRUE(isTableLabel(list.labels[i]));
                Vga();
                BuildDetailedTimingList(&list);
                for (int i = 0; i < list.count; ++i)
                    ASSERT_TRUE(isTableLabel(list.labels[i]));
            }
        }
    }
}

} // namespace
