// The three resolution lists of the main dialog and the notebook panel's
// desktop mode.
#include "razevez_dlg.h"

#include <strsafe.h>
#include <wchar.h>

#include "combo_text.h"
#include "control_groups.h"
#include "edid_reader.h"
#include "link_rules.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"

#define PANEL_MONITOR_NAME L"Digital Flat Panel"
// Only the first 18 characters are compared, the whole length of the name, so a DeviceString that
// starts with it and goes on still counts as the panel.
#define PANEL_MONITOR_NAME_CCH 18
// Compared with StateFlags for equality, so a monitor with any further flag bit set matches no
// case.
#define MONITOR_ACTIVE_ATTACHED 3
#define MONITOR_ATTACHED 2
#define NOTEBOOK_LABEL_CCH 48
#define VGA_FALLBACK_ROW 11 // "1024 x 768 @ 60 Hz"
#define HDMI_FALLBACK_ROW 5 // "1280 x 720P @ 60 Hz"
#define DVI_FALLBACK_ROW 39 // "1024 x 768 @ 60 Hz", a PC row
#define DESKTOP_MODE_FIELDS (DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY)

void CRazevezDlg::ShowControls(const int* ids, int count, int nCmdShow) {
    for (int i = 0; i < count; ++i)
        if (CWnd* item = GetDlgItem(ids[i]))
            item->ShowWindow(nCmdShow);
}

void CRazevezDlg::EnableControls(const int* ids, int count, BOOL enable) {
    for (int i = 0; i < count; ++i)
        if (CWnd* item = GetDlgItem(ids[i]))
            item->EnableWindow(enable);
}

static BOOL IsPanelMonitor(const DISPLAY_DEVICEW& monitor) {
    return wcsncmp(monitor.DeviceString, PANEL_MONITOR_NAME, PANEL_MONITOR_NAME_CCH) == 0;
}

// Reads monitor `index` of `adapter`; its state is 1 and it is no panel
// when it cannot be read.
static void ReadMonitor(LPCWSTR adapter, DWORD index, DWORD* stateFlags, BOOL* panel) {
    DISPLAY_DEVICEW monitor;
    ZeroMemory(&monitor, sizeof(monitor));
    monitor.cb = sizeof(monitor);
    *stateFlags = 1;
    *panel = FALSE;
    if (!EnumDisplayDevicesW(adapter, index, &monitor, 0))
        return;
    *stateFlags = monitor.StateFlags;
    *panel = IsPanelMonitor(monitor);
}

// Each call overwrites m_displayDevice, so a name that is needed across later calls is copied
// first.
BOOL CRazevezDlg::ReadDisplayAdapter(DWORD index) {
    m_displayDevice.cb = sizeof(m_displayDevice);
    return EnumDisplayDevicesW(NULL, index, &m_displayDevice, 0);
}

// m_displayTopology keeps its old value when no case matches. The adapter 1 check runs last, so a
// panel that is active and attached as its first monitor gives 3 over whatever adapter 0 gave.
// Example: the panel is adapter 0's second monitor and the states are 2 and 3; only the last row
// matches, and the result is 1.
void CRazevezDlg::ClassifyDisplayTopology() {
    if (ReadDisplayAdapter(0)) {
        WCHAR adapter[sizeof(m_displayDevice.DeviceName) / sizeof(WCHAR)];
        StringCchCopyW(adapter, ARRAYSIZE(adapter), m_displayDevice.DeviceName);
        DWORD sf[2];
        BOOL panel[2];
        for (DWORD i = 0; i < 2; ++i)
            ReadMonitor(adapter, i, &sf[i], &panel[i]);
        // Each match overwrites the one before; no match leaves the value.
        static const struct {
            int panelMonitor;
            DWORD sf0, sf1;
            int topology;
        } Rows[] = {
            {0, MONITOR_ACTIVE_ATTACHED, 0, 4},
            {1, MONITOR_ACTIVE_ATTACHED, MONITOR_ACTIVE_ATTACHED, 2},
            {1, MONITOR_ACTIVE_ATTACHED, MONITOR_ATTACHED, 0},
            {1, MONITOR_ATTACHED, MONITOR_ACTIVE_ATTACHED, 1},
        };
        // A row whose panel is monitor 0 checks only that monitor's state. Example: both monitors
        // are named as panels and both states are 3; the first row gives 4, the second then gives
        // 2, and 2 stays.
        for (size_t r = 0; r < ARRAYSIZE(Rows); ++r) {
            const int p = Rows[r].panelMonitor;
            if (panel[p] && sf[0] == Rows[r].sf0 && (p == 0 || sf[1] == Rows[r].sf1))
                m_displayTopology = Rows[r].topology;
        }
    }
    if (ReadDisplayAdapter(1)) {
        DWORD sf;
        BOOL panel;
        ReadMonitor(m_displayDevice.DeviceName, 0, &sf, &panel);
        if (panel && sf == MONITOR_ACTIVE_ATTACHED)
            m_displayTopology = 3;
    }
}

static void FormatNotebookLabel(LPWSTR text, size_t cch, DWORD width, DWORD height, DWORD refresh) {
    StringCchPrintfW(text, cch, L"%d by %d @ %d Hz", (int)width, (int)height, (int)refresh);
}

// Reads the adapter's stored desktop mode and lists the modes that the panel
// can show.
void CRazevezDlg::ListNotebookModes(LPCWSTR adapter) {
    m_currentDesktopMode.dmSize = sizeof(DEVMODEW);
    m_currentDesktopMode.dmDriverExtra = 0;
    if (!EnumDisplaySettingsW(adapter, ENUM_REGISTRY_SETTINGS, &m_currentDesktopMode))
        return;
    for (DWORD mode = 0;; ++mode) {
        m_enumMode.dmSize = sizeof(DEVMODEW);
        m_enumMode.dmDriverExtra = 0;
        if (!EnumDisplaySettingsW(adapter, mode, &m_enumMode))
            break;
        const DWORD w = m_enumMode.dmPelsWidth, h = m_enumMode.dmPelsHeight;
        const DWORD hz = m_enumMode.dmDisplayFrequency;
        // Only 32-bit modes of at least 640 x 480 are kept, no larger than the panel's active
        // size, with a rate from the panel's rate up to 60 Hz. Example: with a 1366 x 768 panel at
        // 60 Hz, 1280 x 720 @ 60 passes, while 1600 x 900 and 1024 x 768 @ 75 do not. A panel rate
        // above 60 leaves the list empty.
        if (w < 640 || h < 480 || hz < PanelTiming.refreshHz || hz > 60 || m_enumMode.dmBitsPerPel != 32 ||
            w > PanelTiming.hActive || h > PanelTiming.vActive)
            continue;
        // Under topology 2, widths strictly between 640 and 800, such as 720, are left out.
        if (m_displayTopology == 2 && w > 640 && w < 800)
            continue;
        WCHAR label[NOTEBOOK_LABEL_CCH];
        FormatNotebookLabel(label, NOTEBOOK_LABEL_CCH, w, h, hz);
        // Modes that differ only in fields the label leaves out give one entry.
        if (FindExactComboItem(m_notebookModeCombo, label) == CB_ERR)
            m_notebookModeCombo.AddString(label);
    }
}

void CRazevezDlg::RefreshNotebookControls() {
    // The controls follow the toggle's check state. The list is cleared first because
    // ListNotebookModes only adds entries.
    EnableControls(NotebookControls, IsDlgButtonChecked(IDC_NOTEBOOK_TOGGLE) == BST_CHECKED);
    m_notebookModeCombo.ResetContent();
    FillNotebookModeList();
}

void CRazevezDlg::FillNotebookModeList() {
    // Classified first because the topology picks the adapter and filters widths. Under topology
    // 3, adapter 0's entries and stored mode are replaced by adapter 1's.
    ClassifyDisplayTopology();
    if (ReadDisplayAdapter(0)) {
        WCHAR adapter[sizeof(m_displayDevice.DeviceName) / sizeof(WCHAR)];
        StringCchCopyW(adapter, ARRAYSIZE(adapter), m_displayDevice.DeviceName);
        ListNotebookModes(adapter);
    }
    if (m_displayTopology == 3) {
        m_notebookModeCombo.ResetContent();
        if (ReadDisplayAdapter(1)) {
            WCHAR adapter[sizeof(m_displayDevice.DeviceName) / sizeof(WCHAR)];
            StringCchCopyW(adapter, ARRAYSIZE(adapter), m_displayDevice.DeviceName);
            ListNotebookModes(adapter);
        }
    }

    // A stored rate below the panel's, such as 0, is labelled as 60 Hz so that it can match a
    // listed entry.
    if (m_currentDesktopMode.dmDisplayFrequency < PanelTiming.refreshHz)
        m_currentDesktopMode.dmDisplayFrequency = 60;
    WCHAR label[NOTEBOOK_LABEL_CCH];
    FormatNotebookLabel(label, NOTEBOOK_LABEL_CCH, m_currentDesktopMode.dmPelsWidth,
                        m_currentDesktopMode.dmPelsHeight, m_currentDesktopMode.dmDisplayFrequency);
    // When the stored mode is listed, it is selected and the list is kept.
    if (SelectExactComboItem(m_notebookModeCombo, label))
        return;
    // Otherwise the whole list becomes one selected entry with the panel's own size and rate, for
    // example when the filters dropped the stored mode.
    m_notebookModeCombo.ResetContent();
    FormatNotebookLabel(label, NOTEBOOK_LABEL_CCH, PanelTiming.hActive, PanelTiming.vActive,
                        PanelTiming.refreshHz);
    m_notebookModeCombo.AddString(label);
    m_notebookModeCombo.SetCurSel(0);
}

// Returns false for a topology outside 0 to 4 (one never classified, say), for an adapter or
// stored mode that cannot be read, and for a mode the driver rejects.
bool CRazevezDlg::ChangeNotebookDisplayMode(int width, int height, int refresh) {
    DWORD adapter;
    switch (m_displayTopology) {
    case 0:
    case 1:
    case 2:
    case 4:
        adapter = 0;
        break;
    case 3:
        adapter = 1;
        break;
    default:
        return false;
    }
    if (!ReadDisplayAdapter(adapter))
        return false;
    // The adapter's stored mode is the base, but dmFields is replaced below, so only the position,
    // depth, size and rate are handed to the driver.
    DEVMODEW mode;
    ZeroMemory(&mode, sizeof(mode));
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsW(m_displayDevice.DeviceName, ENUM_REGISTRY_SETTINGS, &mode))
        return false;
    mode.dmPelsWidth = (DWORD)width;
    mode.dmPelsHeight = (DWORD)height;
    mode.dmBitsPerPel = 32;
    mode.dmDisplayFrequency = (DWORD)refresh;
    // On adapter 1 the desktop sits at x equal to its own width, for example 1280 for a 1280 x 720
    // mode. Adapter 0 stays at the origin.
    mode.dmPosition.x = adapter == 1 ? width : 0;
    mode.dmPosition.y = 0;
    mode.dmFields = DESKTOP_MODE_FIELDS;
    // CDS_TEST checks the mode first, so a rejected mode touches neither the screen nor the
    // registry.
    if (ChangeDisplaySettingsExW(m_displayDevice.DeviceName, &mode, NULL, CDS_TEST, NULL) !=
        DISP_CHANGE_SUCCESSFUL)
        return false;
    // CDS_UPDATEREGISTRY switches the mode now and stores it as the registry mode, which is what
    // ListNotebookModes reads back.
    return ChangeDisplaySettingsExW(m_displayDevice.DeviceName, &mode, NULL, CDS_UPDATEREGISTRY, NULL) ==
           DISP_CHANGE_SUCCESSFUL;
}

// Selects the list's first entry; the index follows it to the row of that
// label (unchanged when no row has it), so the entry shown is the row run.
static void SelectFirstEntry(CComboBox& combo, const ModeRow* table, int& index) {
    combo.SetCurSel(0);
    const int row = FindModeRow(table, CurrentComboText(combo));
    if (row != NO_MODE_ROW)
        index = row;
}

static void AddAndSelect(CComboBox& combo, LPCWSTR text) {
    // AddString returns the entry's index, which in a sorted list need not be the last. On a
    // negative result the selection stays as it was.
    const int item = combo.AddString(text);
    if (item >= 0)
        combo.SetCurSel(item);
}

static void FormatPcMode(LPWSTR text, size_t cch, ULONG width, ULONG height, ULONG refresh) {
    FormatModeText(text, cch, (int)width, (int)height, 1, (int)refresh, FALSE);
}

// The captions of the HDMI/DVI controls for a DVI sink.
void CRazevezDlg::SetDviCaptions() {
    SetDlgItemText(IDC_HDMI_TOGGLE, (Output_Channel & OUTPUT_HDMI_DVI) ? L"DVI On" : L"DVI Off");
    SetDlgItemText(IDC_HDMI_MODE_LABEL, L"DVI Screen Resolution");
    SetDviScalingCaption();
}

// Beside a VGA monitor the scaling serves both outputs.
void CRazevezDlg::SetDviScalingCaption() {
    SetDlgItemText(IDC_SCALING_GROUP, m_hdmiConnected == 1 && m_vgaConnected == 1
                                          ? L"DVI / VGA Display Scaling"
                                          : L"DVI Display Scaling");
}

// The list comes from one of three sources. With Bypass_EDID 1 it holds the running timing alone.
// With a sink and a valid EDID it holds the EDID's modes. With a sink and no valid EDID it holds
// the default rows. Any other case leaves it empty. The selection then follows the current row,
// else the stored mode of the other kind, else the first entry.
void CRazevezDlg::RefreshHdmiModeList() {
    ShowControls(HdmiListRefreshControls, SW_SHOW);
    m_hdmiModeCombo.ResetContent();

    if (Bypass_EDID == 1) {
        // The stored DVI mode takes the running timing, so the fallback below formats the same
        // label as the one added here.
        DVI_Display_Mode_WIDTH = (USHORT)Output_H_Active;
        DVI_Display_Mode_HEIGHT = (USHORT)Output_V_Active;
        DVI_Display_Mode_Frequency = (USHORT)Output_Refresh_Rate;
        WCHAR text[MODE_LABEL_CCH];
        FormatPcMode(text, MODE_LABEL_CCH, DVI_Display_Mode_WIDTH, DVI_Display_Mode_HEIGHT,
                     DVI_Display_Mode_Frequency);
        AddAndSelect(m_hdmiModeCombo, text);
        SetDviCaptions();
    } else if (Bypass_EDID == 0 && m_hdmiConnected == 1 && m_hdmiEdidValid == 1) {
        FillHdmiModeList();
        // A list that the sink's EDID leaves empty still shows the row the
        // chip runs. A DVI sink takes no CEA format, so it runs the PC row
        // the VGA list falls back to as well; an HDMI sink keeps its row.
        if (m_hdmiModeCombo.GetCount() == 0) {
            if (EdidNamesDviSink(HdmiEdidBuffer))
                HdmiModeIndex = DVI_FALLBACK_ROW;
            if (const LPCWSTR running = ModeLabelAt(HdmiModeTable, HdmiModeIndex))
                m_hdmiModeCombo.AddString(running);
        }
    } else if (Bypass_EDID == 0 && m_hdmiConnected == 1 && m_hdmiEdidValid == 0) {
        for (int i = 0; i < HDMI_DEFAULT_MODE_COUNT; ++i)
            m_hdmiModeCombo.AddString(HdmiModeLabels[HdmiDefaultModeRows[i]]);
        // The index moves to the fallback row so that the selection below looks for that row's
        // label among the defaults.
        HdmiModeIndex = HDMI_FALLBACK_ROW;
        SetDlgItemText(IDC_HDMI_TOGGLE, (Output_Channel & OUTPUT_HDMI_DVI) ? L"HDMI On" : L"HDMI Off");
    }

    // The current row; else the stored mode of the other kind of row.
    const LPCWSTR current = ModeLabelAt(HdmiModeTable, HdmiModeIndex);
    if (current != NULL && SelectExactComboItem(m_hdmiModeCombo, current))
        return;
    // A CEA current row tries the stored DVI mode; any other row tries the stored HDMI mode. Each
    // is formatted as its own kind of label.
    const BOOL currentIsCea = HdmiRowIsCea(HdmiModeIndex);
    WCHAR text[MODE_LABEL_CCH];
    if (currentIsCea)
        FormatPcMode(text, MODE_LABEL_CCH, DVI_Display_Mode_WIDTH, DVI_Display_Mode_HEIGHT,
                     DVI_Display_Mode_Frequency);
    else
        FormatModeText(text, MODE_LABEL_CCH, HDMI_Display_Mode_WIDTH, HDMI_Display_Mode_HEIGHT,
                       HDMI_Display_Mode_TYPE, HDMI_Display_Mode_Frequency, TRUE);
    // Neither label is listed, so the first entry is selected and the index follows it.
    if (!SelectExactComboItem(m_hdmiModeCombo, text)) {
        SelectFirstEntry(m_hdmiModeCombo, HdmiModeTable, HdmiModeIndex);
        return;
    }
    // The stored mode is selected. The index moves to the first row of the other kind with that
    // label, and stays where it was when no row has it.
    for (int row = 0; row < HDMI_MODE_COUNT; ++row) {
        if (HdmiRowIsCea(row) != currentIsCea && wcscmp(HdmiModeLabels[row], text) == 0) {
            HdmiModeIndex = row;
            break;
        }
    }
}

// With the EDID valid and its header good, the EDID's modes are listed. With valid 0 and a good
// header, only the fallback row is listed. Any other case without bypass, no monitor included,
// lists the default rows. Bypass_EDID 1 lists the running timing alone, and any other Bypass_EDID
// value lists nothing.
void CRazevezDlg::RefreshVgaModeList() {
    ShowControls(VgaListRefreshControls, SW_SHOW);
    SetDlgItemText(IDC_POSITION_GROUP, L"VGA Position");
    ShowControls(VgaPositionButtons, SW_SHOW);
    m_vgaModeCombo.ResetContent();

    // The VGA caption is rewritten in every branch except the EDID list and an unknown
    // Bypass_EDID.
    BOOL captionToggle = TRUE;
    if (Bypass_EDID == 0 && m_vgaConnected == 1 && m_vgaEdidValid == 1 && m_vgaEdidHeaderOk == 1) {
        FillVgaModeList();
        captionToggle = FALSE;
    } else if (Bypass_EDID == 0 && m_vgaConnected == 1 && m_vgaEdidValid == 0 && m_vgaEdidHeaderOk == 1) {
        m_vgaModeCombo.AddString(VgaModeLabels[VGA_FALLBACK_ROW]);
        VgaModeIndex = VGA_FALLBACK_ROW;
    } else if (Bypass_EDID == 0) {
        for (int i = 0; i < VGA_DEFAULT_MODE_COUNT; ++i)
            m_vgaModeCombo.AddString(VgaModeLabels[VgaDefaultModeRows[i]]);
        VgaModeIndex = VGA_FALLBACK_ROW;
    } else if (Bypass_EDID == 1) {
        CRT_Display_Mode_WIDTH = (USHORT)Output_H_Active;
        CRT_Display_Mode_HEIGHT = (USHORT)Output_V_Active;
        CRT_Display_Mode_Frequency = (USHORT)Output_Refresh_Rate;
        WCHAR text[MODE_LABEL_CCH];
        FormatPcMode(text, MODE_LABEL_CCH, CRT_Display_Mode_WIDTH, CRT_Display_Mode_HEIGHT,
                     CRT_Display_Mode_Frequency);
        AddAndSelect(m_vgaModeCombo, text);
    } else {
        captionToggle = FALSE;
    }

    if (captionToggle) {
        SetDlgItemText(VgaOutputToggle(), (Output_Channel & OUTPUT_VGA) ? L"VGA On" : L"VGA Off");
    }
    // The scaling caption depends on both links, so it is refreshed while the EDID is bypassed and
    // a sink is attached.
    if (Bypass_EDID == 1 && m_hdmiConnected == 1)
        SetDviScalingCaption();

    WCHAR text[MODE_LABEL_CCH];
    // Any nonzero Bypass_EDID matches the running timing; otherwise the current row's label is
    // used, and without one no entry matches.
    if (Bypass_EDID != 0)
        FormatPcMode(text, MODE_LABEL_CCH, Output_H_Active, Output_V_Active, Output_Refresh_Rate);
    else if (ModeLabelAt(VgaModeTable, VgaModeIndex) != NULL)
        StringCchCopyW(text, MODE_LABEL_CCH, ModeLabelAt(VgaModeTable, VgaModeIndex));
    else
        text[0] = L'\0';
    if (SelectExactComboItem(m_vgaModeCombo, text))
        return;
    if (m_vgaModeCombo.GetCount() > 0) {
        SelectFirstEntry(m_vgaModeCombo, VgaModeTable, VgaModeIndex);
        return;
    }
    // An empty list, for example under an unknown Bypass_EDID or when FillVgaModeList adds
    // nothing, gets the fallback row, and the index points at it.
    AddAndSelect(m_vgaModeCombo, VgaModeLabels[VGA_FALLBACK_ROW]);
    VgaModeIndex = VGA_FALLBACK_ROW;
}
