// The EDID checks, timings and mode lists. Input: up to 256 EDID bytes
// (both connectors' buffers get them), then settings: byte 256
// "List_All_Modes" (1, 0 or 2), 257 "CEA", 258 the panel, 259 bit 0 a
// finished first install. A raw EDID is an input with the defaults.
//
// Oracle: every offered label is a row of the list's table; the rules of
// each list (the panel filter, the VGA list's refusal of extensions, the
// DVI list's PC rows only, the CEA list's video formats first); building
// twice gives the same list; and a first-install selection picks a row the
// list offers, stored with that row's own fields.
#include "fuzz_target.h"

#include "edid_reader.h"
#include "edid_timings.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"

#include <cwchar>

namespace fuzz {
namespace {

// A panel's active size, pixel clock and refresh; the list includes an all-zero panel and one with
// a zero clock.
struct Panel {
    ULONG width, height, clockKHz, refreshHz;
};
// The first is the default; the 1280 x 1024 panels at 75428 kHz and 50 or
// 49 Hz hide the VGA row "1280 x 1024 @ 85 Hz".
constexpr Panel kPanels[] = {
    {1366, 768, 76000, 60},   {1280, 800, 71000, 60},  {1024, 768, 65000, 60},
    {1920, 1080, 148500, 60}, {1280, 1024, 75428, 50}, {1280, 1024, 75428, 49},
    {1600, 900, 108000, 60},  {800, 600, 40000, 60},   {0, 0, 0, 0},
    {4096, 4096, 0, 60},
};

// The decoded settings bytes: listAll and cea go to the globals of those names, and firstInstall
// means a first install is still pending.
struct Settings {
    ULONG listAll;
    ULONG cea;
    Panel panel;
    bool firstInstall;
};

// Bytes past the input read as 0, so a bare EDID gets listAll 1, cea 0, the 1366 x 768 panel, and
// a pending first install, because bit 0 is clear.
Settings SettingsOf(const uint8_t* data, size_t size) {
    auto at = [&](size_t k) -> uint8_t { return k < size ? data[k] : 0; };
    static constexpr ULONG kListAll[] = {1, 0, 2};
    return {kListAll[at(256) % 3], static_cast<ULONG>(at(257) & 1),
            kPanels[at(258) % (sizeof kPanels / sizeof kPanels[0])], (at(259) & 1) == 0};
}

// Fixed start indexes, so every run begins alike and an unwanted index change shows up.
constexpr int kStartHdmiIndex = 5, kStartVgaIndex = 11;

// Resets the globals that the list builders read and write; it runs before each list check, so the
// VGA check's first install leaves nothing behind for the HDMI check.
void Apply(const Settings& s) {
    List_All_Modes = s.listAll;
    CEA = s.cea;
    First_Install = s.firstInstall ? 1 : 0;
    PanelTiming = {};
    PanelTiming.hActive = static_cast<USHORT>(s.panel.width);
    PanelTiming.vActive = static_cast<USHORT>(s.panel.height);
    StoredPanelTiming = {};
    StoredPanelTiming.Input_H_Active = s.panel.width;
    StoredPanelTiming.Input_V_Active = s.panel.height;
    StoredPanelTiming.Input_Clock_Frq = s.panel.clockKHz;
    StoredPanelTiming.Input_Refresh_Rate = s.panel.refreshHz;
    HdmiModeIndex = kStartHdmiIndex;
    VgaModeIndex = kStartVgaIndex;
}

// The row of `labels` that `label` is (the very pointer), or -1.
int RowOf(const LPCWSTR* labels, int rows, LPCWSTR label) {
    // Labels are compared as pointers, so a label copied into another buffer counts as no row.
    for (int r = 0; r < rows; ++r)
        if (labels[r] == label)
            return r;
    return -1;
}

// Keeps each character's low byte; used only in messages, and null gives "".
std::string Narrow(LPCWSTR text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// Equal only when both lists hold the very same label pointers in the same order.
bool SameList(const EdidModeList& a, const EdidModeList& b) {
    if (a.count != b.count)
        return false;
    for (int i = 0; i < a.count; ++i)
        if (a.labels[i] != b.labels[i])
            return false;
    return true;
}

bool AtLeastPanel(const ModeRow& row, ULONG width, ULONG height) {
    return row.hActive >= width && row.vActive >= height;
}

// The dialog's first-install step: select the first item whose text is the
// best mode's, then take the row of that label. The selection must be among
// `offered` items and the row the one selected.
void CheckFirstInstall(const EdidModeList& list, int offered, const EdidBestMode& best, int kind,
                       const ModeRow* table, const LPCWSTR* labels, const int* index,
                       const USHORT* group[4]) {
    // Nothing to check unless a first install is pending and the list named a kind.
    if (First_Install != 1 || kind == EDID_FIRST_INSTALL_NONE)
        return;
    const int indexBefore = *index;
    WCHAR text[MODE_LABEL_CCH];
    // If the best mode's text can't be formatted, the step is skipped.
    if (FAILED(FormatBestModeText(&best, kind, text, MODE_LABEL_CCH)))
        return;
    int selected = -1;
    // Only the first `offered` items count, and the first item whose text matches is the selected
    // one.
    for (int i = 0; i < offered && selected < 0; ++i)
        if (wcscmp(list.labels[i], text) == 0)
            selected = i;
    const BOOL stored = StoreFirstInstallMode(kind, text);
    // A refused store must leave the pending flag and the mode index as they were.
    if (!stored) {
        FUZZ_CHECK(First_Install == 1, "no row found, yet the first install ended");
        FUZZ_CHECK(*index == indexBefore, "no row found, yet the mode index changed");
        return;
    }
    FUZZ_CHECK(First_Install == 0, "the first install stored a row but did not end");
    FUZZ_CHECK(selected >= 0,
               "the first install runs \"" + Narrow(text) + "\", which the list does not offer");
    // The row at the index the store left; it must carry the selected label and its own width,
    // height, type and refresh.
    const ModeRow& row = table[*index];
    FUZZ_CHECK(wcscmp(labels[*index], list.labels[selected]) == 0,
               "the stored row is not the selected entry");
    FUZZ_CHECK(*group[0] == row.hActive && *group[1] == row.vActive && *group[2] == row.progressive &&
                   *group[3] == row.refreshHz,
               "the stored mode values are not the row's");
}

void CheckVgaList(const Settings& s) {
    EdidModeList list{}, again{};
    EdidBestMode best{}, bestAgain{};
    // Building twice checks that the builder keeps no state between calls: the same count and the
    // same label pointers.
    BuildVgaModeList(&list, &best);
    BuildVgaModeList(&again, &bestAgain);
    FUZZ_CHECK(SameList(list, again), "the VGA list differs between two builds");
    FUZZ_CHECK(list.count >= 0 && list.count <= EDID_MODE_LIST_CAPACITY, "VGA list count out of range");

    // A nonzero extension-count byte means extension blocks follow, and then the VGA list must be
    // empty.
    const bool hasExtension = (VgaEdidBuffer[EDID_EXTENSION_COUNT_BYTE] & 0xFF) != 0;
    FUZZ_CHECK(!hasExtension || list.count == 0, "an EDID with extensions gave a VGA list");
    // With listAll 2 the list must be empty; with 0 the panel filter below applies.
    FUZZ_CHECK(s.listAll <= 1 || list.count == 0, "rows offered with \"List_All_Modes\" neither 0 nor 1");
    const bool panelHides85 = s.panel.width == 1280 && s.panel.height == 1024 && s.panel.clockKHz == 75428 &&
                              (s.panel.refreshHz == 50 || s.panel.refreshHz == 49);
    for (int i = 0; i < list.count; ++i) {
        const int row = RowOf(VgaModeLabels, VGA_MODE_COUNT, list.labels[i]);
        FUZZ_CHECK(row >= 0, "VGA entry \"" + Narrow(list.labels[i]) + "\" is no VGA table row");
        FUZZ_CHECK(s.listAll != 0 || AtLeastPanel(VgaModeTable[row], s.panel.width, s.panel.height),
                   "VGA row smaller than the panel offered");
        FUZZ_CHECK(!panelHides85 || wcscmp(list.labels[i], L"1280 x 1024 @ 85 Hz") != 0,
                   "the panel's hidden row is offered");
        for (int j = 0; j < i; ++j)
            FUZZ_CHECK(list.labels[j] != list.labels[i], "VGA entry listed twice");
    }
    const USHORT* group[4] = {&CRT_Display_Mode_WIDTH, &CRT_Display_Mode_HEIGHT, &CRT_Display_Mode_TYPE,
                              &CRT_Display_Mode_Frequency};
    // The whole VGA list is offered to the first install.
    CheckFirstInstall(list, list.count, best, EDID_FIRST_INSTALL_VGA, VgaModeTable, VgaModeLabels,
                      &VgaModeIndex, group);
}

void CheckHdmiList(const Settings& s) {
    EdidModeList list{}, again{};
    EdidBestMode best{}, bestAgain{};
    EdidHdmiListResult result{}, resultAgain{};
    BuildHdmiModeList(&list, &best, &result);
    // Detailed timings are appended to the same list when the build's result asks for them, on
    // both builds.
    if (result.detailedTimings)
        BuildDetailedTimingList(&list);
    // The index after the first build; the second build must leave it there.
    const int indexAfterFirst = HdmiModeIndex;
    BuildHdmiModeList(&again, &bestAgain, &resultAgain);
    if (resultAgain.detailedTimings)
        BuildDetailedTimingList(&again);
    FUZZ_CHECK(SameList(list, again) && result.captions == resultAgain.captions &&
                   result.selectAfter == resultAgain.selectAfter,
               "the HDMI/DVI list differs between two builds");
    FUZZ_CHECK(HdmiModeIndex == indexAfterFirst, "a second build moved the mode index");
    FUZZ_CHECK(list.count >= 0 && list.count <= EDID_MODE_LIST_CAPACITY, "HDMI list count out of range");
    FUZZ_CHECK(result.selectAfter >= 0 && result.selectAfter <= list.count,
               "selection point outside the list");

    // An HDMI EDID with no extension blocks is treated as a DVI sink.
    const bool dvi = (HdmiEdidBuffer[EDID_EXTENSION_COUNT_BYTE] & 0xFF) == 0;
    FUZZ_CHECK((result.captions == EDID_CAPTIONS_DVI) == dvi,
               "DVI captions for a sink with extensions or none");
    FUZZ_CHECK(!dvi || result.firstInstallKind == EDID_FIRST_INSTALL_PC,
               "a DVI sink is not chosen among PC rows");
    // The panel and listAll filters apply only to lists without detailed timings.
    const bool filtered = !result.detailedTimings;
    FUZZ_CHECK(!filtered || s.listAll <= 1 || list.count == 0,
               "rows offered with \"List_All_Modes\" neither 0 nor 1");
    for (int i = 0; i < list.count; ++i) {
        const int row = RowOf(HdmiModeLabels, HDMI_MODE_COUNT, list.labels[i]);
        FUZZ_CHECK(row >= 0, "HDMI/DVI entry \"" + Narrow(list.labels[i]) + "\" is no HDMI/DVI table row");
        const ModeRow& m = HdmiModeTable[row];
        FUZZ_CHECK(!filtered || s.listAll != 0 || AtLeastPanel(m, s.panel.width, s.panel.height),
                   "HDMI/DVI row smaller than the panel offered");
        FUZZ_CHECK(!dvi || m.code == 0,
                   "a DVI sink is offered the video format \"" + Narrow(list.labels[i]) + "\"");
        if (result.detailedTimings)
            FUZZ_CHECK(m.code != 0, "a detailed timing named a PC row");
        // In a CEA list the first selectAfter entries are video formats (code nonzero) and the
        // rest are PC rows; for example, selectAfter 3 of 5 means entries 0-2 are formats and 3-4
        // are PC rows.
        if (result.firstInstallKind == EDID_FIRST_INSTALL_CEA)
            FUZZ_CHECK((m.code != 0) == (i < result.selectAfter),
                       "the CEA list's video formats and named PC modes are out of order");
    }
    // With CEA 0 nothing may follow the video formats, so selectAfter must equal the count.
    FUZZ_CHECK(result.firstInstallKind != EDID_FIRST_INSTALL_CEA || s.cea == 1 ||
                   result.selectAfter == list.count,
               "PC modes added with \"CEA\" 0");
    // For default rows, expected walks the default table in order and consumes one list entry per
    // row that passes the filter; any entry left over fails the last check.
    if (result.defaultRows) {
        int expected = 0;
        for (int i = 0; i < HDMI_DEFAULT_MODE_COUNT; ++i) {
            const ModeRow& m = HdmiModeTable[HdmiDefaultModeRows[i]];
            // listAll 1 keeps every default row, 0 keeps the rows at least as large as the panel,
            // and 2 keeps none.
            if (s.listAll == 1 || (s.listAll == 0 && AtLeastPanel(m, s.panel.width, s.panel.height)))
                FUZZ_CHECK(expected < list.count &&
                               list.labels[expected++] == HdmiModeLabels[HdmiDefaultModeRows[i]],
                           "the default rows are not offered in row order");
        }
        FUZZ_CHECK(expected == list.count, "more than the default rows offered");
    }

    const USHORT* cea[4] = {&HDMI_Display_Mode_WIDTH, &HDMI_Display_Mode_HEIGHT, &HDMI_Display_Mode_TYPE,
                            &HDMI_Display_Mode_Frequency};
    const USHORT* pc[4] = {&DVI_Display_Mode_WIDTH, &DVI_Display_Mode_HEIGHT, &DVI_Display_Mode_TYPE,
                           &DVI_Display_Mode_Frequency};
    // Only entries before the selection point are offered, and the stored values go to the CEA
    // group or the DVI group according to the kind.
    CheckFirstInstall(list, result.selectAfter, best, result.firstInstallKind, HdmiModeTable, HdmiModeLabels,
                      &HdmiModeIndex, result.firstInstallKind == EDID_FIRST_INSTALL_CEA ? cea : pc);
}

} // namespace

void EdidListsTarget(const uint8_t* data, size_t size) {
    // Both connectors get the same bytes, with missing ones as 0.
    for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k) {
        const ULONG byte = static_cast<size_t>(k) < size ? data[k] : 0;
        VgaEdidBuffer[k] = k < EDID_BLOCK_BYTES ? byte : 0; // the VGA reader keeps the base block only
        HdmiEdidBuffer[k] = byte;
    }
    const Settings s = SettingsOf(data, size);
    // Apply runs again before the HDMI check, undoing whatever the VGA check's first install
    // changed.
    Apply(s);
    CheckVgaList(s);
    Apply(s);
    CheckHdmiList(s);
}

std::vector<Seed> EdidListsSeeds() {
    std::vector<Seed> seeds;
    for (Seed& edid : EdidSeeds()) {
        Bytes bytes = edid.bytes;
        // Padding to the full buffer puts the settings appended below right after the EDID bytes
        // that the target copies.
        bytes.resize(EDID_BUFFER_ENTRIES, 0);
        // The unpadded EDID, which the target reads with the default settings.
        seeds.push_back({edid.name, edid.bytes});
        // "List_All_Modes" 0 against each kind of panel.
        for (uint8_t panel : {uint8_t{0}, uint8_t{4}, uint8_t{6}}) {
            Bytes withSettings = bytes;
            // Settings {1, 1, panel, 0}: listAll index 1 gives 0, cea is 1, and bit 0 clear leaves
            // the first install pending; panel 4 is the 1280 x 1024 panel at 50 Hz that hides the
            // 85 Hz row, and panel 6 is 1600 x 900.
            withSettings.insert(withSettings.end(), {1, 1, panel, 0});
            seeds.push_back({edid.name + "-panel" + std::to_string(panel), withSettings});
        }
    }
    return seeds;
}

} // namespace fuzz
