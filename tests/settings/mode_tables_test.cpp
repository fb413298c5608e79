/*
 * Checks the HDMI and VGA mode tables and the functions that format, look up and index their rows.
 * Each table pairs an array of ModeRow timings with a parallel array of stored labels.
 * FormatModeLabel must rebuild each stored label from its row, FindModeRow must return the row
 * whose label matches a text exactly, and ModeRowAt and ModeLabelAt must answer only for indexes
 * inside the table. A copy of a table with identical rows is unknown to these functions, so they
 * recognise a table by its address. Other tests pin row order, raster values, the default row sets
 * and the initial row indexes.
 */
#include <windows.h>
#include <strsafe.h>

#include "mode_tables.h"
#include "program_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <set>
#include <string>

namespace {

// Pairs a table's rows and labels with the header's row count so each test can run over both
// tables.
struct TableCase {
    const char* name;
    const ModeRow* rows;
    const LPCWSTR* labels;
    int count;
};

const TableCase kTables[] = {
    {"HDMI", HdmiModeTable, HdmiModeLabels, HDMI_MODE_COUNT},
    {"VGA", VgaModeTable, VgaModeLabels, VGA_MODE_COUNT},
};

// Formats a row's label into a full-size buffer, expects success, and returns the label as a
// wstring.
std::wstring Formed(const ModeRow* table, int row) {
    WCHAR label[MODE_LABEL_CCH];
    EXPECT_EQ(FormatModeLabel(table, row, label, MODE_LABEL_CCH), S_OK);
    return label;
}

// ModeRowCount must agree with the header's count, and every stored label must equal the one
// formatted from its row.
TEST(ModeTables, EveryStoredLabelIsTheLabelFormedFromItsRow) {
    for (const TableCase& t : kTables) {
        ASSERT_EQ(ModeRowCount(t.rows), t.count) << t.name;
        for (int row = 0; row < t.count; ++row)
            EXPECT_EQ(Formed(t.rows, row), t.labels[row]) << t.name << " row " << row;
    }
}

TEST(ModeTables, NoTableRepeatsALabel) {
    for (const TableCase& t : kTables) {
        std::set<std::wstring> seen;
        for (int row = 0; row < t.count; ++row)
            EXPECT_TRUE(seen.insert(t.labels[row]).second) << t.name << " row " << row;
    }
}

// On both axes, active size plus sync offset plus sync width must fit within the total for every
// row.
TEST(ModeTables, SyncPulsesLieInsideTheBlanking) {
    for (const TableCase& t : kTables)
        for (int row = 0; row < t.count; ++row) {
            const ModeRow& m = t.rows[row];
            EXPECT_LE(m.hActive + m.hSyncOffset + m.hSyncWidth, m.hTotal) << t.name << " row " << row;
            EXPECT_LE(m.vActive + m.vSyncOffset + m.vSyncWidth, m.vTotal) << t.name << " row " << row;
        }
}

// HDMI rows 0 to 30 have a nonzero code and a nonzero aspect, and rows 31 onward have code 0 and
// aspect 0. Every VGA row has code 100, aspect 1 and progressive 1.
TEST(ModeTables, CeaRowsComeFirstAndVgaRowsAreAllOfOneKind) {
    for (int row = 0; row < HDMI_MODE_COUNT; ++row) {
        EXPECT_EQ(HdmiModeTable[row].code != 0, row <= 30) << row;
        EXPECT_EQ(HdmiModeTable[row].aspect == 0, row > 30) << row;
    }
    for (int row = 0; row < VGA_MODE_COUNT; ++row) {
        EXPECT_EQ(VgaModeTable[row].code, 100u) << row;
        EXPECT_EQ(VgaModeTable[row].aspect, 1u) << row;
        EXPECT_EQ(VgaModeTable[row].progressive, 1u) << row;
    }
}

// Rows whose values depart from the published timings of their formats:
// the values the encoder is programmed with, worked out from the mode list.
struct RowCheck {
    const ModeRow* table;
    int row;
    ULONG code, clock;
    USHORT hTotal, hSyncOffset, hSyncWidth, vTotal, vSyncOffset, vSyncWidth;
};

// Rows 29 and 30 share code 56 and the same raster but differ in clock, 108000 against 108108 kHz.
TEST(ModeTables, RowsThatDepartFromPublishedTimingsKeepTheirValues) {
    const RowCheck checks[] = {
        {HdmiModeTable, 1, 1, 25250, 800, 16, 96, 525, 10, 2},
        {HdmiModeTable, 4, 4, 74176, 1650, 110, 40, 750, 5, 5},
        {HdmiModeTable, 8, 16, 148350, 2200, 88, 44, 1125, 4, 5},
        {HdmiModeTable, 14, 32, 74175, 2750, 638, 44, 1125, 4, 5},
        {HdmiModeTable, 17, 34, 74175, 2200, 88, 44, 1125, 4, 5},
        {HdmiModeTable, 19, 40, 148500, 2640, 528, 44, 1124, 4, 10},
        {HdmiModeTable, 22, 46, 148352, 2200, 88, 44, 1124, 4, 10},
        {HdmiModeTable, 23, 46, 148500, 2200, 88, 44, 1124, 4, 10},
        {HdmiModeTable, 29, 56, 108000, 858, 16, 62, 525, 9, 6},
        {HdmiModeTable, 30, 56, 108108, 858, 16, 62, 525, 9, 6},
        {HdmiModeTable, 33, 0, 31500, 800, 16, 96, 525, 11, 2},
        {HdmiModeTable, 35, 0, 38100, 1088, 32, 128, 619, 1, 4},
        {HdmiModeTable, 31, 0, 25170, 800, 16, 96, 525, 10, 2},
        {VgaModeTable, 1, 100, 25175, 800, 8, 96, 525, 2, 2},
        {VgaModeTable, 7, 100, 38250, 1024, 32, 80, 624, 3, 4},
    };
    for (const RowCheck& c : checks) {
        const ModeRow& m = c.table[c.row];
        SCOPED_TRACE(testing::Message() << (c.table == HdmiModeTable ? "HDMI" : "VGA") << " row " << c.row);
        EXPECT_EQ(m.code, c.code);
        EXPECT_EQ(m.pixelClockKHz, c.clock);
        EXPECT_EQ(m.hTotal, c.hTotal);
        EXPECT_EQ(m.hSyncOffset, c.hSyncOffset);
        EXPECT_EQ(m.hSyncWidth, c.hSyncWidth);
        EXPECT_EQ(m.vTotal, c.vTotal);
        EXPECT_EQ(m.vSyncOffset, c.vSyncOffset);
        EXPECT_EQ(m.vSyncWidth, c.vSyncWidth);
    }
}

// The CEA rows carry the published raster of their format code: totals,
// sync offsets and sync widths (a frame's lines for the interlaced codes).
// Rows 19, 22 and 23 depart, as listed above. A slip here keeps the row's
// size, scan and whole-hertz rate, which the label checks see.
TEST(ModeTables, CeaRowsCarryThePublishedRasterOfTheirCode) {
    const struct {
        ULONG code;
        USHORT hTotal, hSyncOffset, hSyncWidth, vTotal, vSyncOffset, vSyncWidth;
    } published[] = {
        {1, 800, 16, 96, 525, 10, 2},    {2, 858, 16, 62, 525, 9, 6},     {4, 1650, 110, 40, 750, 5, 5},
        {5, 2200, 88, 44, 1125, 2, 5},   {16, 2200, 88, 44, 1125, 4, 5},  {17, 864, 12, 64, 625, 5, 5},
        {19, 1980, 440, 40, 750, 5, 5},  {20, 2640, 528, 44, 1125, 2, 5}, {31, 2640, 528, 44, 1125, 4, 5},
        {32, 2750, 638, 44, 1125, 4, 5}, {33, 2640, 528, 44, 1125, 4, 5}, {34, 2200, 88, 44, 1125, 4, 5},
        {41, 1980, 440, 40, 750, 5, 5},  {42, 864, 12, 64, 625, 5, 5},    {47, 1650, 110, 40, 750, 5, 5},
        {48, 858, 16, 62, 525, 9, 6},    {52, 864, 12, 64, 625, 5, 5},    {56, 858, 16, 62, 525, 9, 6},
    };
    // These rows are skipped here because their values are pinned by the previous test.
    const int departing[] = {19, 22, 23};
    for (int row = 0; row <= 30; ++row) {
        if (std::find(std::begin(departing), std::end(departing), row) != std::end(departing))
            continue;
        const ModeRow& m = HdmiModeTable[row];
        SCOPED_TRACE(testing::Message() << "HDMI row " << row << ", code " << m.code);
        // The raster is looked up by code, so rows 29 and 30, which both carry code 56, are
        // checked against the same entry.
        const auto* raster = std::find_if(std::begin(published), std::end(published),
                                          [&m](const auto& p) { return p.code == m.code; });
        ASSERT_NE(raster, std::end(published));
        EXPECT_EQ(m.hTotal, raster->hTotal);
        EXPECT_EQ(m.hSyncOffset, raster->hSyncOffset);
        EXPECT_EQ(m.hSyncWidth, raster->hSyncWidth);
        EXPECT_EQ(m.vTotal, raster->vTotal);
        EXPECT_EQ(m.vSyncOffset, raster->vSyncOffset);
        EXPECT_EQ(m.vSyncWidth, raster->vSyncWidth);
    }
}

TEST(ModeTables, DefaultRowSetsAreTheOfferedModes) {
    const LPCWSTR hdmi[HDMI_DEFAULT_MODE_COUNT] = {
        L"640 x 480P @ 60 Hz",   L"720 x 480P @ 60 Hz", L"1280 x 720P @ 60 Hz", L"1920 x 1080I @ 60 Hz",
        L"1920 x 1080P @ 60 Hz", L"720 x 576P @ 50 Hz", L"1280 x 720P @ 50 Hz", L"1920 x 1080I @ 50 Hz",
        L"1920 x 1080P @ 50 Hz", L"640 x 480 @ 60 Hz",  L"800 x 600 @ 60 Hz",   L"1024 x 768 @ 60 Hz",
        L"1152 x 864 @ 60 Hz",   L"1280 x 720 @ 60 Hz", L"1280 x 800 @ 60 Hz",  L"1280 x 960 @ 60 Hz",
        L"1280 x 1024 @ 60 Hz",  L"1366 x 768 @ 60 Hz", L"1400 x 1050 @ 75 Hz", L"1440 x 1050 @ 60 Hz",
        L"1600 x 900 @ 60 Hz",   L"1600 x 1200 @ 60 Hz"};
    const LPCWSTR vga[VGA_DEFAULT_MODE_COUNT] = {
        L"640 x 480 @ 60 Hz",   L"800 x 600 @ 60 Hz",   L"1024 x 768 @ 60 Hz", L"1280 x 960 @ 60 Hz",
        L"1280 x 1024 @ 60 Hz", L"1400 x 1050 @ 60 Hz", L"1400 x 1050 @ 75 Hz"};
    for (int i = 0; i < HDMI_DEFAULT_MODE_COUNT; ++i)
        EXPECT_EQ(Formed(HdmiModeTable, HdmiDefaultModeRows[i]), hdmi[i]) << i;
    for (int i = 0; i < VGA_DEFAULT_MODE_COUNT; ++i)
        EXPECT_EQ(Formed(VgaModeTable, VgaDefaultModeRows[i]), vga[i]) << i;
}

// Each initial index is checked together with what its row holds, so moving a row without moving
// the index fails here.
TEST(ModeTables, InitialRowsAreTheEnginesFirstOutputTimings) {
    const ModeRow& hdmi = HdmiModeTable[HdmiModeIndex];
    EXPECT_EQ(HdmiModeIndex, 5);
    EXPECT_EQ(hdmi.code, 4u);
    EXPECT_EQ(hdmi.pixelClockKHz, 74250u);
    EXPECT_EQ(hdmi.hActive, 1280);
    EXPECT_EQ(hdmi.vActive, 720);
    EXPECT_EQ(hdmi.refreshHz, 60);
    EXPECT_EQ(hdmi.progressive, 1);

    const ModeRow& vga = VgaModeTable[VgaModeIndex];
    EXPECT_EQ(VgaModeIndex, 11);
    EXPECT_EQ(vga.pixelClockKHz, 65000u);
    EXPECT_EQ(vga.hActive, 1024);
    EXPECT_EQ(vga.vActive, 768);
    EXPECT_EQ(vga.refreshHz, 60);
}

struct FindCase {
    const ModeRow* table;
    LPCWSTR text;
    int row;
};

// Matching is exact and case sensitive, so an uppercase X, a missing space before Hz, a leading or
// trailing space, or a lowercase p finds nothing. The same text can name different rows in
// different tables: 640 x 480 @ 60 Hz is row 31 in HDMI and row 1 in VGA. Empty and NULL text give
// NO_MODE_ROW.
TEST(ModeTables, FindModeRowTakesTheFirstExactMatch) {
    const FindCase cases[] = {
        {HdmiModeTable, L"640 x 480P @ 60 Hz", 1},
        {HdmiModeTable, L"640 x 480 @ 60 Hz", 31},
        {VgaModeTable, L"640 x 480 @ 60 Hz", 1},
        {HdmiModeTable, L"1920 x 1080I @ 60 Hz", 7},
        {HdmiModeTable, L"1920 x 1080P @ 60 Hz", 9},
        {HdmiModeTable, L"1920 x 1080 @ 60 Hz", 57},
        {HdmiModeTable, L"720 x 480P @ 240 Hz", 30},
        {HdmiModeTable, L"720 x 480P @ 120 Hz", 27},
        {HdmiModeTable, L"1280 x 720P @ 120 Hz", 25},
        {HdmiModeTable, L"1024 x 768 @ 60 Hz", 39},
        {VgaModeTable, L"1024 x 768 @ 60 Hz", 11},
        {HdmiModeTable, L"1024 X 768 @ 60 Hz", NO_MODE_ROW},
        {HdmiModeTable, L"1024 x 768 @ 60Hz", NO_MODE_ROW},
        {HdmiModeTable, L" 1024 x 768 @ 60 Hz", NO_MODE_ROW},
        {HdmiModeTable, L"1024 x 768 @ 60 Hz ", NO_MODE_ROW},
        {HdmiModeTable, L"1280 x 720p @ 60 Hz", NO_MODE_ROW},
        {HdmiModeTable, L"1280 x 1024 @ 85 Hz", NO_MODE_ROW},
        {VgaModeTable, L"1280 x 1024 @ 85 Hz", 19},
        {VgaModeTable, L"1280 x 720P @ 60 Hz", NO_MODE_ROW},
        {HdmiModeTable, L"", NO_MODE_ROW},
        {HdmiModeTable, NULL, NO_MODE_ROW},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(FindModeRow(c.table, c.text), c.row)
            << (c.text ? testing::PrintToString(std::wstring(c.text)) : "NULL");
}

TEST(ModeTables, AModeHeldAsNumbersFindsItsRowOnlyWithTheRightScanType) {
    struct Case {
        int width, height, type, refresh;
        BOOL scanLetter;
        LPCWSTR label;
        int row;
    };
    const Case cases[] = {
        {1280, 720, 1, 60, TRUE, L"1280 x 720P @ 60 Hz", 5},
        {1280, 720, 3, 60, TRUE, L"1280 x 720I @ 60 Hz", NO_MODE_ROW},
        {1920, 1080, 0, 50, TRUE, L"1920 x 1080I @ 50 Hz", 12},
        {1280, 720, 1, 60, FALSE, L"1280 x 720 @ 60 Hz", 43},
        {65535, 65535, 0, 65535, TRUE, L"65535 x 65535I @ 65535 Hz", NO_MODE_ROW},
    };
    for (const Case& c : cases) {
        WCHAR label[MODE_LABEL_CCH];
        ASSERT_EQ(FormatModeText(label, MODE_LABEL_CCH, c.width, c.height, c.type, c.refresh, c.scanLetter),
                  S_OK);
        EXPECT_STREQ(label, c.label);
        EXPECT_EQ(FindModeRow(HdmiModeTable, label), c.row) << testing::PrintToString(std::wstring(c.label));
    }
}

// The copy holds the same rows at another address and gets count 0, no row found, E_INVALIDARG and
// null pointers. An index equal to the count, or a negative one, also gives E_INVALIDARG. Rejected
// calls leave the buffer untouched.
TEST(ModeTables, AnUnknownTableOrRowFormsNothing) {
    ModeRow copy[HDMI_MODE_COUNT];
    std::copy(std::begin(HdmiModeTable), std::end(HdmiModeTable), copy);
    WCHAR label[MODE_LABEL_CCH] = L"unchanged";
    EXPECT_EQ(ModeRowCount(copy), 0);
    EXPECT_EQ(FindModeRow(copy, L"1280 x 720P @ 60 Hz"), NO_MODE_ROW);
    EXPECT_EQ(FormatModeLabel(copy, 5, label, MODE_LABEL_CCH), E_INVALIDARG);
    EXPECT_EQ(FormatModeLabel(HdmiModeTable, HDMI_MODE_COUNT, label, MODE_LABEL_CCH), E_INVALIDARG);
    EXPECT_EQ(FormatModeLabel(VgaModeTable, -1, label, MODE_LABEL_CCH), E_INVALIDARG);
    EXPECT_STREQ(label, L"unchanged");
    EXPECT_EQ(ModeRowAt(copy, 5), nullptr);
    EXPECT_EQ(ModeLabelAt(copy, 5), nullptr);
}

// The first and last indexes give the row's address and its stored label. -1, the count, one past
// it and both int extremes give null.
TEST(ModeTables, AnIndexNamesARowOnlyInsideItsTable) {
    for (const TableCase& t : kTables) {
        for (const int index : {0, t.count - 1}) {
            EXPECT_EQ(ModeRowAt(t.rows, index), &t.rows[index]) << t.name << " row " << index;
            EXPECT_EQ(ModeLabelAt(t.rows, index), t.labels[index]) << t.name << " row " << index;
        }
        for (const int index : {-1, t.count, t.count + 1, INT_MIN, INT_MAX}) {
            EXPECT_EQ(ModeRowAt(t.rows, index), nullptr) << t.name << " index " << index;
            EXPECT_EQ(ModeLabelAt(t.rows, index), nullptr) << t.name << " index " << index;
        }
    }
}

// With room for 8 characters, row 5's label keeps its first 7, 1280 x , plus the terminator, and
// the StrSafe truncation code is returned.
TEST(ModeTables, AShortBufferGetsTheCutLabelAndTheTruncationResult) {
    WCHAR label[8];
    EXPECT_EQ(FormatModeLabel(HdmiModeTable, 5, label, 8), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(label, L"1280 x ");
}

} // namespace
