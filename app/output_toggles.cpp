// The output toggles: a toggle switched off powers its output down at once;
// switched on, it hands the whole configuration to the apply command, which
// asks whether to keep it. A toggle never switches off the only output that
// is on, and the notebook panel stays on while the machine says so.
#include "razevez_dlg.h"

#include "combo_text.h"
#include "control_groups.h"
#include "edid_reader.h"
#include "link_rules.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "output_paths.h"
#include "program_state.h"

namespace {

// The sink takes HDMI: its EDID has an extension, the EDID is not bypassed
// and the current row is a CEA mode.
BOOL HdmiSinkTakesHdmi() {
    return !EdidNamesDviSink(HdmiEdidBuffer) && Bypass_EDID == 0 && HdmiRowIsCea(HdmiModeIndex);
}

// The current row is a PC mode read from the sink's EDID.
BOOL HdmiSinkTakesDvi() {
    return ModeRowAt(HdmiModeTable, HdmiModeIndex) != NULL && !HdmiRowIsCea(HdmiModeIndex) &&
           Bypass_EDID == 0;
}

// The caption of IDC_HDMI_TOGGLE in its HDMI/DVI role when the state of
// the output changes by the HDMI/DVI toggle's own hand; NULL leaves it.
LPCWSTR HdmiCaptionOrNull(BOOL on) {
    if (HdmiSinkTakesHdmi())
        return on ? L"HDMI On" : L"HDMI Off";
    if (HdmiSinkTakesDvi())
        return on ? L"DVI On" : L"DVI Off";
    return NULL;
}

} // namespace

void CRazevezDlg::OnNotebookToggle() {
    RunToggle(IDC_NOTEBOOK_TOGGLE, &CRazevezDlg::NotebookOn, &CRazevezDlg::NotebookOff);
}

void CRazevezDlg::OnHdmiToggle() {
    if (m_hdmiConnected == 1)
        RunToggle(IDC_HDMI_TOGGLE, &CRazevezDlg::HdmiOn, &CRazevezDlg::HdmiOff);
    else if (m_vgaConnected == 1)
        RunToggle(IDC_HDMI_TOGGLE, &CRazevezDlg::VgaOnFirstToggle, &CRazevezDlg::VgaOffFirstToggle);
    else
        RunToggle(IDC_HDMI_TOGGLE, NULL, NULL);
}

void CRazevezDlg::OnVgaToggle() {
    if (m_vgaConnected == 1)
        RunToggle(IDC_VGA_TOGGLE, &CRazevezDlg::VgaOn, &CRazevezDlg::VgaOff);
    else
        RunToggle(IDC_VGA_TOGGLE, NULL, NULL);
}

// The click has flipped the check state already; a state other than
// checked or unchecked runs neither branch. The poll does not run while a
// branch does, and the change is stored whatever LoadMode holds.
void CRazevezDlg::RunToggle(int toggleId, ToggleBranch on, ToggleBranch off) {
    StopPollTimer();
    const UINT state = IsDlgButtonChecked(toggleId);
    if (state == BST_CHECKED && on != NULL)
        (this->*on)();
    else if (state == BST_UNCHECKED && off != NULL)
        (this->*off)();
    SaveUserSettings();
    StartPollTimer();
}

void CRazevezDlg::ApplyFromToggle() {
    ApplyPending = 1;
    LoadMode = 0;
    OnApply();
}

// Applies only when the list shows one of the table's modes; an empty or
// unselected list leaves the output to the next apply.
void CRazevezDlg::ApplyListedMode(const ModeRow* table, const CComboBox& combo) {
    if (FindModeRow(table, CurrentComboText(combo)) != NO_MODE_ROW)
        ApplyFromToggle();
}

void CRazevezDlg::NotebookOn() {
    SetDlgItemText(IDC_NOTEBOOK_TOGGLE, L"Notebook On");
    EnableControls(NotebookControls, TRUE);
    ApplyFromToggle();
}

void CRazevezDlg::NotebookOff() {
    if (Output_Channel == OUTPUT_PANEL || LVDS_Enable == 1) {
        SetToggle(IDC_NOTEBOOK_TOGGLE, BST_CHECKED, L"Notebook On");
        EnableControls(NotebookControls, TRUE);
        if (LVDS_Enable == 1)
            Output_Channel = WithOutputOn(Output_Channel, OUTPUT_PANEL);
        return;
    }
    SetDlgItemText(IDC_NOTEBOOK_TOGGLE, L"Notebook Off");
    EnableControls(NotebookControls, FALSE);
    Output_Channel &= ~OUTPUT_PANEL;
    SwitchLvdsPath();
}

void CRazevezDlg::HdmiOn() {
    if ((Output_Channel & OUTPUT_VGA) && m_vgaConnected == 1) {
        // The VGA output yields to HDMI/DVI.
        EnableControls(VgaControls, FALSE);
        SetToggle(IDC_VGA_TOGGLE, BST_UNCHECKED, L"VGA Off");
        Output_Channel &= ~OUTPUT_VGA;
        SwitchVgaPath();
    }
    if (LPCWSTR caption = HdmiCaptionOrNull(TRUE))
        SetDlgItemText(IDC_HDMI_TOGGLE, caption);
    if (m_vgaConnected == 1)
        EnableControls(VgaControls, FALSE);
    EnableControls(HdmiControls, TRUE);
    EnableControls(PictureControls, TRUE);
    LoadScalingControls(H_Scan_Mode, V_Scan_Mode);
    ApplyListedMode(HdmiModeTable, m_hdmiModeCombo);
}

void CRazevezDlg::HdmiOff() {
    if (Output_Channel & OUTPUT_VGA)
        EnableControls(VgaControls, TRUE);
    if (Output_Channel == OUTPUT_HDMI_DVI) {
        SetToggle(IDC_HDMI_TOGGLE, BST_CHECKED, HdmiSinkTakesHdmi() ? L"HDMI On" : L"DVI On");
        EnableControls(HdmiControls, TRUE);
    } else {
        SetDlgItemText(IDC_HDMI_TOGGLE, HdmiSinkTakesHdmi() ? L"HDMI Off" : L"DVI Off");
        EnableControls(HdmiControls, FALSE);
        EnableControls(PictureControls, FALSE);
        Output_Channel &= ~OUTPUT_HDMI_DVI;
        SwitchHdmiPath();
    }
    // The VGA output is the one left on: it is applied again.
    if (m_vgaConnected == 1 && IsDlgButtonChecked(IDC_VGA_TOGGLE) == BST_CHECKED &&
        (Output_Channel & OUTPUT_VGA) && m_hdmiConnected == 1)
        ApplyFromToggle();
}

// IDC_HDMI_TOGGLE serving the VGA output: no HDMI/DVI sink is attached.
void CRazevezDlg::VgaOnFirstToggle() {
    SetDlgItemText(IDC_HDMI_TOGGLE, L"VGA On");
    EnableControls(PictureControls, TRUE);
    EnableControls(VgaControls, TRUE);
    LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
    ApplyListedMode(VgaModeTable, m_vgaModeCombo);
}

void CRazevezDlg::VgaOffFirstToggle() {
    if (Output_Channel == OUTPUT_VGA) {
        CheckDlgButton(IDC_HDMI_TOGGLE, BST_CHECKED);
        EnableControls(VgaControls, TRUE);
        SetDlgItemText(IDC_HDMI_TOGGLE, L"VGA On");
        return;
    }
    EnableControls(VgaControls, FALSE);
    EnableControls(PictureControls, FALSE);
    SetDlgItemText(IDC_HDMI_TOGGLE, L"VGA Off");
    Output_Channel &= ~OUTPUT_VGA;
    SwitchVgaPath();
}

// IDC_VGA_TOGGLE: both sinks attached. The HDMI/DVI output that yields is
// powered down by the apply's path sequences.
void CRazevezDlg::VgaOn() {
    if (Output_Channel & OUTPUT_HDMI_DVI) {
        CheckDlgButton(IDC_HDMI_TOGGLE, BST_UNCHECKED);
        Output_Channel &= ~OUTPUT_HDMI_DVI;
        if (LPCWSTR caption = HdmiCaptionOrNull(FALSE))
            SetDlgItemText(IDC_HDMI_TOGGLE, caption);
        EnableControls(HdmiControls, FALSE);
    }
    EnableControls(VgaControls, TRUE);
    EnableControls(PictureControls, TRUE);
    LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
    SetDlgItemText(IDC_VGA_TOGGLE, L"VGA On");
    ApplyListedMode(VgaModeTable, m_vgaModeCombo);
}

void CRazevezDlg::VgaOff() {
    if (Output_Channel == OUTPUT_VGA) {
        SetToggle(IDC_VGA_TOGGLE, BST_CHECKED, L"VGA On");
        return;
    }
    EnableControls(VgaControls, FALSE);
    EnableControls(PictureControls, FALSE);
    SetDlgItemText(IDC_VGA_TOGGLE, L"VGA Off");
    Output_Channel &= ~OUTPUT_VGA;
    SwitchVgaPath();
}
