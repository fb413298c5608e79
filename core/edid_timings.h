// What a monitor's EDID names, matched against the mode tables: standard and
// established timings, a CEA-861 extension's video data block and detailed
// timing descriptors, and the lists of rows offered for the mode combo boxes.
// No window is touched here; the dialog puts the lists into its combo boxes.
#pragma once

#include <windows.h>

#include "mode_tables.h"

struct StandardTimingRow {
    ULONG width;
    ULONG height;
    UCHAR refreshHz;
};

struct EstablishedTimingRow {
    UCHAR present;
    LPCWSTR label;
};

#define STANDARD_TIMING_COUNT 8
#define ESTABLISHED_TIMING_COUNT 16

extern StandardTimingRow VgaStandardTimings[STANDARD_TIMING_COUNT];
extern StandardTimingRow HdmiStandardTimings[STANDARD_TIMING_COUNT];
extern EstablishedTimingRow VgaEstablishedTimings[ESTABLISHED_TIMING_COUNT];
extern EstablishedTimingRow HdmiEstablishedTimings[ESTABLISHED_TIMING_COUNT];

void ParseVgaStandardTimings(void);
void ParseHdmiStandardTimings(void);
void ParseVgaEstablishedTimings(void);
void ParseHdmiEstablishedTimings(void);

// Decodes the standard timing bytes b1 b2; FALSE (row all 0) when unused.
BOOL DecodeStandardTiming(UCHAR b1, UCHAR b2, StandardTimingRow* row);

// The fields of an 18-byte detailed timing descriptor that are compared with
// the CEA rows.
struct DetailedTiming {
    ULONG pixelClockKHz;
    ULONG hActive;
    ULONG hTotal;
    ULONG hSyncOffset;
    ULONG hSyncWidth;
    ULONG vSyncOffset;
    ULONG vSyncWidth;
    ULONG progressive;
};

// Decodes the descriptor at `offset` (offset + 18 must not pass 256).
void DecodeDetailedTiming(const ULONG* edid, int offset, DetailedTiming* timing);

// The largest mode a list build offered; all 0 at the start of a build.
struct EdidBestMode {
    ULONG hActive;
    ULONG vActive;
    ULONG pixelClockKHz;
    ULONG refreshHz;
    ULONG progressive;
};

// A list build's rows, in the order they are offered. Labels are the
// constant labels of the mode tables.
#define EDID_MODE_LIST_CAPACITY 160
struct EdidModeList {
    int count;
    LPCWSTR labels[EDID_MODE_LIST_CAPACITY];
};

BOOL EdidModeListHolds(const EdidModeList* list, LPCWSTR label);

// Which captions the HDMI/DVI controls take and how the first install picks.
enum EdidSinkCaptions { EDID_CAPTIONS_HDMI = 1, EDID_CAPTIONS_DVI = 2 };
enum EdidFirstInstallKind {
    EDID_FIRST_INSTALL_NONE = 0,
    EDID_FIRST_INSTALL_VGA = 1, // VgaModeTable, "CRT_Display_Mode_"
    EDID_FIRST_INSTALL_CEA = 2, // CEA rows, "HDMI_Display_Mode_"
    EDID_FIRST_INSTALL_PC = 3,  // PC rows, "DVI_Display_Mode_"
};

// How FillHdmiModeList went.
struct EdidHdmiListResult {
    int captions;         // EdidSinkCaptions
    int firstInstallKind; // EdidFirstInstallKind
    BOOL defaultRows;     // the sink's extension is of no known kind
    BOOL detailedTimings; // a CEA-861 extension without data blocks: the
                          // list comes from BuildDetailedTimingList
    int selectAfter;      // labels to add before the first-install selection
};

// VGA list from VgaEdidBuffer; nothing when the EDID has extensions.
void BuildVgaModeList(EdidModeList* list, EdidBestMode* best);
// HDMI/DVI list from HdmiEdidBuffer.
void BuildHdmiModeList(EdidModeList* list, EdidBestMode* best, EdidHdmiListResult* result);
// The CEA rows named by the detailed timing descriptors, added to `list`:
// every match of the first descriptor, later matches not already listed.
void BuildDetailedTimingList(EdidModeList* list);

// The best mode as a label of the kind's form.
HRESULT FormatBestModeText(const EdidBestMode* best, int firstInstallKind, LPWSTR text, size_t cchText);
// Takes the first row of the kind whose label is `text` as the output's
// current mode and stores it in its settings group; clears "First_Install".
// FALSE when no row has that label (nothing changes).
BOOL StoreFirstInstallMode(int firstInstallKind, LPCWSTR text);
