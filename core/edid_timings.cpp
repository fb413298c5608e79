/*
 * Turns the EDID bytes in the shared VGA and HDMI buffers into lists of mode labels to offer, and
 * tracks the best listed mode for a first install. VGA lists come from the established timing bits
 * and the standard timings, matched to VgaModeTable by label. HDMI lists come from a revision 3
 * CEA video data block matched by code. Failing that, the named timings of a sink with no
 * extension are used. Otherwise the code flags the detailed timing layout or falls back to default
 * rows. Every match passes the List_All_Modes filter against the panel size. StoreFirstInstallMode
 * later writes the chosen label's row into the saved display-mode settings.
 */
#include "edid_timings.h"

#include <strsafe.h>
#include <wchar.h>

#include "edid_reader.h"
#include "machine_settings.h"
#include "program_state.h"

// Filled from two-byte entries starting at EDID byte 38; an unused slot reads as 0 x 0 at 0 Hz.
StandardTimingRow VgaStandardTimings[STANDARD_TIMING_COUNT];
StandardTimingRow HdmiStandardTimings[STANDARD_TIMING_COUNT];

// Row k is bit k of byte 35 (rows 0-7) or of byte 36 (rows 8-15).
// clang-format off
#define ESTABLISHED_TIMING_ROWS                                                                                 \
    {{0, L"800 x 600 @ 60 Hz"},   {0, L"800 x 600 @ 56 Hz"},  {0, L"640 x 480 @ 75 Hz"},                          \
     {0, L"640 x 480 @ 72 Hz"},   {0, L"640 x 480 @ 67 Hz"},  {0, L"640 x 480 @ 60 Hz"},                          \
     {0, L"720 x 400 @ 88 Hz"},   {0, L"720 x 400 @ 70 Hz"},  {0, L"1280 x 1024 @ 75 Hz"},                        \
     {0, L"1024 x 768 @ 75 Hz"},  {0, L"1024 x 768 @ 70 Hz"}, {0, L"1024 x 768 @ 60 Hz"},                         \
     {0, L"1024 x 768 @ 87 Hz"},  {0, L"832 x 624 @ 75 Hz"},  {0, L"800 x 600 @ 75 Hz"},                          \
     {0, L"800 x 600 @ 72 Hz"}}
// Both tables start from the same labels with present 0. Parsing changes only present.
EstablishedTimingRow VgaEstablishedTimings[ESTABLISHED_TIMING_COUNT] = ESTABLISHED_TIMING_ROWS;
EstablishedTimingRow HdmiEstablishedTimings[ESTABLISHED_TIMING_COUNT] = ESTABLISHED_TIMING_ROWS;
// clang-format on

#define EDID_ESTABLISHED_BYTE 35
#define EDID_STANDARD_BYTE 38
#define CEA_TAG 2
#define CEA_DATA_BLOCKS 4
#define CEA_VIDEO_BLOCK_TAG 2
#define CEA_AUDIO_BLOCK_TAG 1
#define CEA_CHECKSUM_BYTE 127

static UCHAR EdidByte(const ULONG* edid, int k) {
    return (UCHAR)(edid[k] & 0xFF);
}

// Width is b1 * 8 + 248, and b1 of 0 or 1 marks an unused slot, left zeroed. For b1 = 0x81 and b2
// = 0x80: width is 129 * 8 + 248 = 1280, the top bits 2 select 4:5 so height is 1280 / 5 * 4 =
// 1024, and the refresh is 0 + 60 = 60.
BOOL DecodeStandardTiming(UCHAR b1, UCHAR b2, StandardTimingRow* row) {
    row->width = 0;
    row->height = 0;
    row->refreshHz = 0;
    if (b1 == 0 || b1 == 1)
        return FALSE;
    const ULONG width = b1 * 8u + 248u;
    static const ULONG kAspect[4][2] = {{10, 16}, {3, 4}, {4, 5}, {9, 16}}; // height = width / d * n
    row->width = width;
    row->height = (width / kAspect[b2 >> 6][1]) * kAspect[b2 >> 6][0];
    row->refreshHz = (UCHAR)((b2 & 0x3F) + 60);
    return TRUE;
}

static void ParseStandardTimings(const ULONG* edid, StandardTimingRow* rows) {
    for (int k = 0; k < STANDARD_TIMING_COUNT; ++k)
        DecodeStandardTiming(EdidByte(edid, EDID_STANDARD_BYTE + 2 * k),
                             EdidByte(edid, EDID_STANDARD_BYTE + 2 * k + 1), &rows[k]);
}

// Row k is read from byte 35 + k / 8, bit k % 8. For example, row 8, 1280 x 1024 @ 75 Hz, is bit 0
// of byte 36.
static void ParseEstablishedTimings(const ULONG* edid, EstablishedTimingRow* rows) {
    for (int k = 0; k < ESTABLISHED_TIMING_COUNT; ++k) {
        const UCHAR bits = EdidByte(edid, EDID_ESTABLISHED_BYTE + k / 8);
        rows[k].present = (UCHAR)((bits >> (k % 8)) & 1);
    }
}

void ParseVgaStandardTimings(void) {
    ParseStandardTimings(VgaEdidBuffer, VgaStandardTimings);
}
void ParseHdmiStandardTimings(void) {
    ParseStandardTimings(HdmiEdidBuffer, HdmiStandardTimings);
}
void ParseVgaEstablishedTimings(void) {
    ParseEstablishedTimings(VgaEdidBuffer, VgaEstablishedTimings);
}
void ParseHdmiEstablishedTimings(void) {
    ParseEstablishedTimings(HdmiEdidBuffer, HdmiEstablishedTimings);
}

// Decodes the 18-byte descriptor at offset d. The clock is bytes d and d+1 little-endian in 10 kHz
// steps: 0x02, 0x3A gives 14850 * 10 = 148500 kHz. Horizontal values take their high bits from the
// nibbles of d+4 and the bit pairs of d+11. Bit 7 of d+17 set means interlaced. Vertical active
// and total are not decoded. An unused descriptor yields clock 0.
void DecodeDetailedTiming(const ULONG* edid, int d, DetailedTiming* t) {
    const ULONG b11 = EdidByte(edid, d + 11);
    t->pixelClockKHz = (EdidByte(edid, d) + 256u * EdidByte(edid, d + 1)) * 10u;
    t->hActive = EdidByte(edid, d + 2) + 256u * (EdidByte(edid, d + 4) >> 4);
    t->hTotal = t->hActive + EdidByte(edid, d + 3) + 256u * (EdidByte(edid, d + 4) & 0x0Fu);
    t->hSyncOffset = EdidByte(edid, d + 8) + 256u * ((b11 >> 6) & 3u);
    t->hSyncWidth = EdidByte(edid, d + 9) + 256u * ((b11 >> 4) & 3u);
    t->vSyncOffset = (EdidByte(edid, d + 10) >> 4) + 16u * ((b11 >> 2) & 3u);
    t->vSyncWidth = (EdidByte(edid, d + 10) & 0x0Fu) + 16u * (b11 & 3u);
    t->progressive = (EdidByte(edid, d + 17) & 0x80) ? 0 : 1;
}

// An exact, case-sensitive linear search over the labels.
BOOL EdidModeListHolds(const EdidModeList* list, LPCWSTR label) {
    for (int i = 0; i < list->count; ++i)
        if (wcscmp(list->labels[i], label) == 0)
            return TRUE;
    return FALSE;
}

// Labels past the capacity are dropped silently; OfferRow notices this through count.
static void AddLabel(EdidModeList* list, LPCWSTR label) {
    if (list->count < EDID_MODE_LIST_CAPACITY)
        list->labels[list->count++] = label;
}

// "List_All_Modes" 1 offers every matched row, 0 only those at least as
// large as the panel, any other value none. TRUE when the row was added.
static BOOL OfferRow(EdidModeList* list, const ModeRow* row, LPCWSTR label, ULONG panelWidth,
                     ULONG panelHeight) {
    if (!(List_All_Modes == 1 ||
          (List_All_Modes == 0 && row->hActive >= panelWidth && row->vActive >= panelHeight)))
        return FALSE;
    const int before = list->count;
    AddLabel(list, label);
    return list->count > before;
}

// The best mode is tracked over the rows a list offers, so that the entry a
// first install selects is the row the chip then runs. A row replaces the
// best mode when it is at least as wide with at least the clock. The refresh
// follows the row taken; a higher one is kept only while the size and scan
// type stay the same, so the best mode is always one the monitor named.
static void TrackBestMode(EdidBestMode* best, const ModeRow* row) {
    // For example, take best 1280 x 720 progressive at 74250 kHz, 60 Hz. A 1920 x 1080 interlaced
    // row at 74250 kHz, 60 Hz replaces it, wider at the same clock. A 1920 x 1080 progressive row
    // at 148500 kHz, 50 Hz then replaces that one and drops the refresh to 50, because the scan
    // type changed.
    if (best->hActive > row->hActive || best->pixelClockKHz > row->pixelClockKHz)
        return;
    const BOOL sameMode = best->hActive == row->hActive && best->vActive == row->vActive &&
                          best->progressive == row->progressive;
    best->pixelClockKHz = row->pixelClockKHz;
    best->hActive = row->hActive;
    best->vActive = row->vActive;
    best->progressive = row->progressive;
    if (!sameMode || row->refreshHz > best->refreshHz)
        best->refreshHz = row->refreshHz;
}

// Standard timings are always formatted as progressive and never with the CEA style.
static void StandardTimingText(const StandardTimingRow* row, LPWSTR text, size_t cch) {
    FormatModeText(text, cch, (int)row->width, (int)row->height, 1, row->refreshHz, FALSE);
}

// best may be NULL; only the list is then cleared.
static void ClearList(EdidModeList* list, EdidBestMode* best) {
    list->count = 0;
    if (best != NULL) {
        best->hActive = 0;
        best->vActive = 0;
        best->pixelClockKHz = 0;
        best->refreshHz = 0;
        best->progressive = 0;
    }
}

// Hides the 1280 x 1024 @ 85 Hz row only when the stored panel timing is 1280 x 1024 at 75428 kHz
// with a refresh of 50 or 49.
static BOOL VgaPanelHidesRow(int row) {
    return wcscmp(VgaModeLabels[row], L"1280 x 1024 @ 85 Hz") == 0 &&
           StoredPanelTiming.Input_H_Active == 1280 && StoredPanelTiming.Input_V_Active == 1024 &&
           StoredPanelTiming.Input_Clock_Frq == 75428 &&
           (StoredPanelTiming.Input_Refresh_Rate == 50 || StoredPanelTiming.Input_Refresh_Rate == 49);
}

static void OfferVgaRow(EdidModeList* list, EdidBestMode* best, int row) {
    if (!VgaPanelHidesRow(row) &&
        OfferRow(list, &VgaModeTable[row], VgaModeLabels[row], StoredPanelTiming.Input_H_Active,
                 StoredPanelTiming.Input_V_Active))
        TrackBestMode(best, &VgaModeTable[row]);
}

// An EDID that announces any extension yields an empty VGA list. Established timings are offered
// first. A standard timing whose label is already listed is skipped, so a mode named by both
// sources appears once.
void BuildVgaModeList(EdidModeList* list, EdidBestMode* best) {
    ClearList(list, best);
    if (EdidExtensionCount(VgaEdidBuffer) != 0)
        return;
    ParseVgaStandardTimings();
    ParseVgaEstablishedTimings();
    for (int k = 0; k < ESTABLISHED_TIMING_COUNT; ++k) {
        if (!VgaEstablishedTimings[k].present)
            continue;
        const int row = FindModeRow(VgaModeTable, VgaEstablishedTimings[k].label);
        if (row != NO_MODE_ROW)
            OfferVgaRow(list, best, row);
    }
    for (int k = 0; k < STANDARD_TIMING_COUNT; ++k) {
        WCHAR text[MODE_LABEL_CCH];
        StandardTimingText(&VgaStandardTimings[k], text, MODE_LABEL_CCH);
        if (EdidModeListHolds(list, text))
            continue;
        const int row = FindModeRow(VgaModeTable, text);
        if (row != NO_MODE_ROW)
            OfferVgaRow(list, best, row);
    }
}

// Established and then standard timings against the HDMI/DVI table's labels.
static void OfferHdmiNamedTimings(EdidModeList* list, EdidBestMode* best) {
    ParseHdmiStandardTimings();
    ParseHdmiEstablishedTimings();
    // Each loop adds at most its own count, so the two counts together are enough.
    int rows[ESTABLISHED_TIMING_COUNT + STANDARD_TIMING_COUNT];
    int count = 0;
    for (int k = 0; k < ESTABLISHED_TIMING_COUNT; ++k)
        if (HdmiEstablishedTimings[k].present)
            rows[count++] = FindModeRow(HdmiModeTable, HdmiEstablishedTimings[k].label);
    for (int k = 0; k < STANDARD_TIMING_COUNT; ++k) {
        WCHAR text[MODE_LABEL_CCH];
        StandardTimingText(&HdmiStandardTimings[k], text, MODE_LABEL_CCH);
        // Unused standard slots are looked up like the others; a slot with no matching row gives
        // NO_MODE_ROW and is skipped below.
        rows[count++] = FindModeRow(HdmiModeTable, text);
    }
    for (int i = 0; i < count; ++i) {
        if (rows[i] == NO_MODE_ROW)
            continue;
        if (OfferRow(list, &HdmiModeTable[rows[i]], HdmiModeLabels[rows[i]], PanelTiming.hActive,
                     PanelTiming.vActive) &&
            best != NULL)
            TrackBestMode(best, &HdmiModeTable[rows[i]]);
    }
}

// The video data block of a revision 3 extension: its first descriptor and
// count, kept inside the data block collection (bytes 132 up to the detailed
// timings). FALSE when the first data block is neither video nor audio
// followed by video.
static BOOL FindVideoDataBlock(int* first, int* count) {
    // Byte 130 gives where the detailed timings start, so the data blocks occupy bytes 132 up to
    // 128 plus that value, capped at 255. Example: offset 26 gives end 154. At 132, byte 0x23 is
    // audio of length 3, so the next header is at 136. There, 0x48 is video of length 8, giving
    // first 137 and count 8.
    const ULONG* edid = HdmiEdidBuffer;
    const int offset = EdidByte(edid, EDID_BLOCK_BYTES + 2);
    int end = EDID_BLOCK_BYTES + offset;
    if (end > EDID_BLOCK_BYTES + CEA_CHECKSUM_BYTE)
        end = EDID_BLOCK_BYTES + CEA_CHECKSUM_BYTE;
    int header = EDID_BLOCK_BYTES + CEA_DATA_BLOCKS;
    if (header >= end)
        return FALSE;
    int tag = EdidByte(edid, header) >> 5;
    if (tag == CEA_AUDIO_BLOCK_TAG) {
        header += 1 + (EdidByte(edid, header) & 0x1F);
        if (header >= end)
            return FALSE;
        tag = EdidByte(edid, header) >> 5;
    }
    if (tag != CEA_VIDEO_BLOCK_TAG)
        return FALSE;
    int length = EdidByte(edid, header) & 0x1F;
    // A length that runs past end is shortened, so no code is read beyond the data blocks.
    if (header + 1 + length > end)
        length = end - header - 1;
    *first = header + 1;
    *count = length;
    return TRUE;
}

// A detailed timing gives its clock in 10 kHz steps, so a row's clock is
// compared rounded to that step (halves up): 74176 and 74175 kHz both come
// as 74.18 MHz, and a row whose clock is not a whole step can still be named.
static ULONG EdidClockOfRow(const ModeRow& row) {
    return (row.pixelClockKHz + 5u) / 10u * 10u;
}

void BuildDetailedTimingList(EdidModeList* list) {
    // Base-block descriptors 54 and 72, then six 18-byte slots from byte 132. Those six assume the
    // extension's detailed timings begin at byte 4, the layout for which BuildHdmiModeList sets
    // detailedTimings.
    static const int kDescriptors[] = {54, 72, 132, 150, 168, 186, 204, 222};
    for (int i = 0; i < (int)(sizeof(kDescriptors) / sizeof(kDescriptors[0])); ++i) {
        DetailedTiming t;
        DecodeDetailedTiming(HdmiEdidBuffer, kDescriptors[i], &t);
        if (t.pixelClockKHz == 0)
            continue;
        // Walks rows from 0 while HdmiRowIsCea holds, so only the leading run of CEA rows is
        // compared.
        for (int row = 0; HdmiRowIsCea(row); ++row) {
            const ModeRow& m = HdmiModeTable[row];
            if (EdidClockOfRow(m) != t.pixelClockKHz || m.hActive != t.hActive || m.hTotal != t.hTotal ||
                m.hSyncOffset != t.hSyncOffset || m.hSyncWidth != t.hSyncWidth ||
                m.vSyncOffset != t.vSyncOffset || m.vSyncWidth != t.vSyncWidth ||
                m.progressive != t.progressive)
                continue;
            // Every match of the first descriptor is added. Later descriptors skip labels already
            // in the list.
            if (i == 0 || !EdidModeListHolds(list, HdmiModeLabels[row]))
                AddLabel(list, HdmiModeLabels[row]);
        }
    }
}

// The cases are tried in order: CEA video codes, a sink with no extension, the detailed timing
// layout, then default rows. Each case fills result and returns.
void BuildHdmiModeList(EdidModeList* list, EdidBestMode* best, EdidHdmiListResult* result) {
    ClearList(list, best);
    result->captions = EDID_CAPTIONS_HDMI;
    result->firstInstallKind = EDID_FIRST_INSTALL_NONE;
    result->defaultRows = FALSE;
    result->detailedTimings = FALSE;
    result->selectAfter = 0;

    const ULONG* edid = HdmiEdidBuffer;
    const UCHAR extensions = EdidExtensionCount(edid);
    const UCHAR tag = EdidByte(edid, EDID_BLOCK_BYTES);
    const UCHAR revision = EdidByte(edid, EDID_BLOCK_BYTES + 1);
    const UCHAR offset = EdidByte(edid, EDID_BLOCK_BYTES + 2);

    int first = 0, count = 0;
    if (tag == CEA_TAG && extensions != 0 && revision == 3 && offset != 0 &&
        FindVideoDataBlock(&first, &count)) {
        for (int i = 0; i < count; ++i) {
            // Bit 7 of each entry is dropped before comparing; for example, 0x90 looks up code 16.
            const ULONG vic = EdidByte(edid, first + i) & 0x7Fu;
            // Every CEA row carrying that code is offered, not just the first.
            for (int row = 0; HdmiRowIsCea(row); ++row) {
                if (HdmiModeTable[row].code != vic)
                    continue;
                if (OfferRow(list, &HdmiModeTable[row], HdmiModeLabels[row], PanelTiming.hActive,
                             PanelTiming.vActive))
                    TrackBestMode(best, &HdmiModeTable[row]);
            }
        }
        result->firstInstallKind = EDID_FIRST_INSTALL_CEA;
        // selectAfter counts only the CEA entries. Named timings appended when CEA is 1 come after
        // them and never change best.
        result->selectAfter = list->count;
        if (CEA == 1)
            OfferHdmiNamedTimings(list, NULL);
        return;
    }
    if (EdidNamesDviSink(edid)) {
        result->captions = EDID_CAPTIONS_DVI;
        OfferHdmiNamedTimings(list, best);
        result->firstInstallKind = EDID_FIRST_INSTALL_PC;
        result->selectAfter = list->count;
        return;
    }
    // A CEA extension below revision 3 whose offset byte is 4 holds no data blocks. The list stays
    // empty and only detailedTimings is set.
    if (tag == CEA_TAG && revision < 3 && offset == 4) {
        result->detailedTimings = TRUE;
        return;
    }
    // Default rows do not change best, which stays cleared.
    result->defaultRows = TRUE;
    for (int i = 0; i < HDMI_DEFAULT_MODE_COUNT; ++i) {
        const int row = HdmiDefaultModeRows[i];
        OfferRow(list, &HdmiModeTable[row], HdmiModeLabels[row], PanelTiming.hActive, PanelTiming.vActive);
    }
    if (List_All_Modes == 1)
        HdmiModeIndex = 5;
    result->selectAfter = list->count;
}

// Built from the best mode's fields by the same formatter as the list labels, so
// StoreFirstInstallMode can find the text by exact match.
HRESULT FormatBestModeText(const EdidBestMode* best, int kind, LPWSTR text, size_t cchText) {
    return FormatModeText(text, cchText, (int)best->hActive, (int)best->vActive, (int)best->progressive,
                          (int)best->refreshHz, kind == EDID_FIRST_INSTALL_CEA);
}

// VGA searches the VGA table. CEA and PC search the HDMI table, limited to CEA rows or to the
// other rows respectively. The first matching label wins and fills the four settings of its group.
// It sets the mode index and clears First_Install. With kind NONE or no match, it returns FALSE
// and changes nothing.
BOOL StoreFirstInstallMode(int kind, LPCWSTR text) {
    const ModeRow* table = kind == EDID_FIRST_INSTALL_VGA ? VgaModeTable : HdmiModeTable;
    const LPCWSTR* labels = kind == EDID_FIRST_INSTALL_VGA ? VgaModeLabels : HdmiModeLabels;
    const int rows = kind == EDID_FIRST_INSTALL_VGA ? VGA_MODE_COUNT : HDMI_MODE_COUNT;
    if (kind == EDID_FIRST_INSTALL_NONE)
        return FALSE;
    for (int row = 0; row < rows; ++row) {
        if (kind != EDID_FIRST_INSTALL_VGA && HdmiRowIsCea(row) != (kind == EDID_FIRST_INSTALL_CEA))
            continue;
        if (wcscmp(labels[row], text) != 0)
            continue;
        const ModeRow& m = table[row];
        USHORT* group[4];
        if (kind == EDID_FIRST_INSTALL_VGA) {
            VgaModeIndex = row;
            group[0] = &CRT_Display_Mode_WIDTH, group[1] = &CRT_Display_Mode_HEIGHT;
            group[2] = &CRT_Display_Mode_TYPE, group[3] = &CRT_Display_Mode_Frequency;
        } else if (kind == EDID_FIRST_INSTALL_CEA) {
            HdmiModeIndex = row;
            group[0] = &HDMI_Display_Mode_WIDTH, group[1] = &HDMI_Display_Mode_HEIGHT;
            group[2] = &HDMI_Display_Mode_TYPE, group[3] = &HDMI_Display_Mode_Frequency;
        } else {
            HdmiModeIndex = row;
            group[0] = &DVI_Display_Mode_WIDTH, group[1] = &DVI_Display_Mode_HEIGHT;
            group[2] = &DVI_Display_Mode_TYPE, group[3] = &DVI_Display_Mode_Frequency;
        }
        *group[0] = m.hActive;
        *group[1] = m.vActive;
        *group[2] = m.progressive;
        *group[3] = m.refreshHz;
        First_Install = 0;
        return TRUE;
    }
    return FALSE;
}
