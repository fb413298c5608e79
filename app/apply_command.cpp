// The apply command: what the dialog shows becomes the running
// configuration, and the keep-settings question brings the previous one back
// when the user does not keep it. Also the mode lists' selection handlers,
// which arm it.
#include "razevez_dlg.h"

#include <stdio.h>

#include "combo_text.h"
#include "countdown_dialog.h"
#include "link_rules.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "output_paths.h"
#include "program_state.h"
#include "settings_schema.h"
#include "user_settings_dialog.h"

namespace {

// The row whose label is the list's text; the row stays when none is.
void MatchModeRow(const ModeRow* table, LPCWSTR text, int& index) {
    const int row = FindModeRow(table, text);
    if (row != NO_MODE_ROW)
        index = row;
}

// The stored output bits, read as the start-up reads every setting.
BOOL ReadStoredOutputChannel(ULONG& value) {
    DWORD stored = 0;
    if (UserSettingsKey == NULL ||
        ReadSettingValue(UserSettingsKey, L"Output_Channel", &stored) != SETTING_READ)
        return FALSE;
    value = stored;
    return TRUE;
}

} // namespace

BOOL CRazevezDlg::NotebookListHasOneRow() const {
    return m_notebookModeCombo.GetCount() == 1;
}

// The desktop change failed: tell the user, rebuild the notebook list and
// let the poll run again.
void CRazevezDlg::DesktopChangeFailed() {
    // What arrives while the message is up waits for the apply to end.
    WaitScope wait(*this);
    AfxMessageBox(L"Updating Screen Resolution and Refresh Rate was not successful!!!", MB_OK);
    m_notebookModeCombo.ResetContent();
    FillNotebookModeList();
    StartPollTimer();
}

// The rows this apply runs stay current across a refresh of the mode lists,
// and the lists show them where they hold them.
void CRazevezDlg::KeepModeRows(int hdmiIndex, int vgaIndex) {
    HdmiModeIndex = hdmiIndex;
    VgaModeIndex = vgaIndex;
    SelectModeRow(m_hdmiModeCombo, HdmiModeTable, hdmiIndex);
    SelectModeRow(m_vgaModeCombo, VgaModeTable, vgaIndex);
}

// A desktop change tells the dialog of the new mode before it returns, and
// the display-change handling refreshes the mode lists meanwhile.
bool CRazevezDlg::ChangeDesktopKeepingRows(int width, int height, int refresh) {
    const int hdmiIndex = HdmiModeIndex;
    const int vgaIndex = VgaModeIndex;
    const bool changed = ChangeNotebookDisplayMode(width, height, refresh);
    KeepModeRows(hdmiIndex, vgaIndex);
    return changed;
}

// The countdown's answer: IDYES keeps, IDNO reverts. A dialog that could not
// be shown counts as no.
INT_PTR CRazevezDlg::AskKeepSettings() {
    WaitScope wait(*this);
    CDlgTimer question;
    const INT_PTR result = question.DoModal();
    return result == IDYES ? IDYES : IDNO;
}

// The running rows become the stored modes of their kind: the HDMI/DVI row
// while that output is on, the VGA row while VGA is on without it (with
// both on the mode set runs the HDMI/DVI row). An index that names no row
// ran no row (the mode set kept the timing it had), so nothing is stored.
void CRazevezDlg::StoreRunningModes() {
    if (Output_Channel & OUTPUT_HDMI_DVI) {
        const ModeRow* row = ModeRowAt(HdmiModeTable, HdmiModeIndex);
        if (row == NULL)
            return;
        if (HdmiRowIsCea(HdmiModeIndex)) {
            HDMI_Display_Mode_WIDTH = row->hActive;
            HDMI_Display_Mode_HEIGHT = row->vActive;
            HDMI_Display_Mode_TYPE = row->progressive;
            HDMI_Display_Mode_Frequency = row->refreshHz;
        } else {
            DVI_Display_Mode_WIDTH = row->hActive;
            DVI_Display_Mode_HEIGHT = row->vActive;
            DVI_Display_Mode_TYPE = row->progressive;
            DVI_Display_Mode_Frequency = row->refreshHz;
        }
    } else if (VgaPictureRuns(Output_Channel)) {
        const ModeRow* row = ModeRowAt(VgaModeTable, VgaModeIndex);
        if (row == NULL)
            return;
        CRT_Display_Mode_WIDTH = row->hActive;
        CRT_Display_Mode_HEIGHT = row->vActive;
        CRT_Display_Mode_TYPE = row->progressive;
        CRT_Display_Mode_Frequency = row->refreshHz;
    }
}

void CRazevezDlg::OnApply() {
    const int oldHdmiIndex = HdmiModeIndex;
    const int oldVgaIndex = VgaModeIndex;
    if (ApplyPending != 1)
        return;
    const ULONG entryChannel = Output_Channel;
    StopPollTimer();

    // The notebook's desktop mode: the list's selected mode is another than
    // the desktop's (a list without a selected row asks for no change).
    int width = 0, height = 0, refresh = 0;
    const CString notebookText = CurrentComboText(m_notebookModeCombo);
    swscanf(notebookText, L"%d by %d @ %d Hz", &width, &height, &refresh);
    const BOOL otherDesktopModePicked = m_notebookModeCombo.GetCurSel() != CB_ERR &&
                                        !((DWORD)refresh == m_currentDesktopMode.dmDisplayFrequency &&
                                          (DWORD)width == m_currentDesktopMode.dmPelsWidth &&
                                          (DWORD)height == m_currentDesktopMode.dmPelsHeight);
    const int oldWidth = (int)m_currentDesktopMode.dmPelsWidth;
    const int oldHeight = (int)m_currentDesktopMode.dmPelsHeight;
    const int oldRefresh = (int)m_currentDesktopMode.dmDisplayFrequency;

    MatchModeRow(HdmiModeTable, CurrentComboText(m_hdmiModeCombo), HdmiModeIndex);
    MatchModeRow(VgaModeTable, CurrentComboText(m_vgaModeCombo), VgaModeIndex);

    Output_Channel = WithPanelKept(DeriveOutputChannel(Output_Channel, m_hdmiConnected, m_vgaConnected,
                                                       IsDlgButtonChecked(IDC_NOTEBOOK_TOGGLE) == BST_CHECKED,
                                                       IsDlgButtonChecked(IDC_HDMI_TOGGLE) == BST_CHECKED,
                                                       IsDlgButtonChecked(IDC_VGA_TOGGLE) == BST_CHECKED),
                                   LVDS_Enable);

    // The desktop is changed only when the list offers a choice at all.
    const BOOL desktopChangeRuns = otherDesktopModePicked && !NotebookListHasOneRow();
    if (desktopChangeRuns && !ChangeDesktopKeepingRows(width, height, refresh)) {
        // Nothing of this run took effect.
        Output_Channel = entryChannel;
        HdmiModeIndex = oldHdmiIndex;
        VgaModeIndex = oldVgaIndex;
        DesktopChangeFailed();
        return;
    }

    RunModeSetAndPaths();

    // The panel's idea of the desktop follows only a change that stays.
    BOOL desktopChangeKept = desktopChangeRuns;
    if (LoadMode != 1 && AskKeepSettings() == IDNO) {
        ULONG stored = 0;
        if (ReadStoredOutputChannel(stored))
            Output_Channel = WithPanelKept(stored, LVDS_Enable);
        // Every row this run moved comes back, whether or not its mode
        // matches what is stored for its kind: the chip runs the old rows.
        HdmiModeIndex = oldHdmiIndex;
        VgaModeIndex = oldVgaIndex;
        if (desktopChangeRuns) {
            desktopChangeKept = FALSE;
            if (!ChangeDesktopKeepingRows(oldWidth, oldHeight, oldRefresh)) {
                // The desktop keeps the rejected mode, as the notebook list
                // will show; the chip runs the entry configuration again,
                // which the settings and the controls hold.
                Output_Channel = entryChannel;
                RunModeSetAndPaths();
                LayOutRunningConfiguration();
                DesktopChangeFailed();
                return;
            }
        }
        RunModeSet();
        if (m_hdmiConnected == 1)
            RefreshHdmiModeList();
        if (VGA_Enable == 1 && m_vgaConnected == 1)
            RefreshVgaModeList();
        KeepModeRows(oldHdmiIndex, oldVgaIndex);
        SwitchOutputPaths();
    }

    StoreRunningModes();
    LayOutRunningConfiguration();

    if (desktopChangeKept) {
        m_currentDesktopMode.dmPelsWidth = (DWORD)width;
        m_currentDesktopMode.dmPelsHeight = (DWORD)height;
        m_currentDesktopMode.dmDisplayFrequency = (DWORD)refresh;
        m_currentDesktopMode.dmBitsPerPel = 32;
    }

    ApplyPending = 0;
    LoadMode = 0;
    SyncUserSettings(this);
    StartPollTimer();
}

void CRazevezDlg::OnResolutionChange() {
    ApplyPending = 1;
    m_applyButton.SetState(TRUE);
    m_okButton.SetState(FALSE);
}

void CRazevezDlg::OnNotebookResolutionChange() {
    OnResolutionChange();
}
