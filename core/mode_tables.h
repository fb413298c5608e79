// The output modes the encoder can put on its HDMI/DVI and VGA outputs, their
// labels (what the mode lists show, and the key by which a row is found
// again) and the rows offered when a monitor names no modes of its own.
#pragma once

#include <windows.h>

// Horizontal values in pixels, vertical values in lines; totals include the
// blanking, sync offsets count from the end of the visible area.
struct ModeRow {
    ULONG code; // video identification code; 0 a PC (DVI) mode; 100 every VGA row
    ULONG pixelClockKHz;
    ULONG aspect; // 1 = 4:3, 2 = 16:9, 0 = none; only the low byte is used
    USHORT hTotal;
    USHORT hActive;
    USHORT hSyncOffset;
    USHORT hSyncWidth;
    USHORT vTotal;
    USHORT vActive;
    USHORT vSyncOffset;
    USHORT vSyncWidth;
    USHORT refreshHz;   // whole hertz, as the label shows it (59 for 59.94)
    USHORT progressive; // 1 = progressive, 0 = interlaced
};

#define HDMI_MODE_COUNT 59
#define VGA_MODE_COUNT 27
#define HDMI_DEFAULT_MODE_COUNT 22
#define VGA_DEFAULT_MODE_COUNT 7

// Room for any label formed from 16-bit numbers, terminator included.
#define MODE_LABEL_CCH 32
#define NO_MODE_ROW (-1)

extern const ModeRow HdmiModeTable[HDMI_MODE_COUNT];
extern const ModeRow VgaModeTable[VGA_MODE_COUNT];
extern const LPCWSTR HdmiModeLabels[HDMI_MODE_COUNT];
extern const LPCWSTR VgaModeLabels[VGA_MODE_COUNT];
extern const int HdmiDefaultModeRows[HDMI_DEFAULT_MODE_COUNT];
extern const int VgaDefaultModeRows[VGA_DEFAULT_MODE_COUNT];

// Rows of HdmiModeTable or VgaModeTable; 0 for any other pointer.
int ModeRowCount(const ModeRow* table);

// Row `index` of HdmiModeTable or VgaModeTable and its label, or NULL when
// the index names no row of that table. The mode indices come back from the
// settings and the lists, so every read of a table by one goes through here.
const ModeRow* ModeRowAt(const ModeRow* table, int index);
LPCWSTR ModeLabelAt(const ModeRow* table, int index);

// Whether row `index` of HdmiModeTable is an HDMI (CEA-861) format; FALSE for
// a DVI (PC) row and for an index outside the table.
BOOL HdmiRowIsCea(int index);

// A mode held as separate numbers, in label form: "%d x %d%c @ %d Hz" with
// 'P' for a scan type of 1 and 'I' for any other when withScanLetter (the
// form of the CEA rows), "%d x %d @ %d Hz" otherwise.
HRESULT FormatModeText(LPWSTR label, size_t cchLabel, int width, int height, int scanType, int refreshHz,
                       BOOL withScanLetter);

// The label of a row of HdmiModeTable or VgaModeTable, formed from its fields.
HRESULT FormatModeLabel(const ModeRow* table, int row, LPWSTR label, size_t cchLabel);

// The lowest row whose label equals `text` exactly (whole string, case
// sensitive), or NO_MODE_ROW.
int FindModeRow(const ModeRow* table, LPCWSTR text);
