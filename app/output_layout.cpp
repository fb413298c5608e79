// The layout of the main dialog for the link state found at start-up: which
// controls show, which toggle serves which output, which output bits stay.
#include "razevez_dlg.h"

#include "combo_text.h"
#include "control_groups.h"
#include "link_rules.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"

#define LINK_ANY (-1)

// The cases, tried in this order; the first whose link state matches applies.
const CRazevezDlg::LayoutCase CRazevezDlg::LayoutCases[] = {
    {1, 0, 0, &CRazevezDlg::LayoutDviAlone},
    {1, 1, 0, &CRazevezDlg::LayoutHdmiAlone},
    {0, 0, 1, &CRazevezDlg::LayoutVgaAlone},
    {1, 1, 1, &CRazevezDlg::LayoutHdmiAndVga},
    {0, LINK_ANY, 0, &CRazevezDlg::LayoutNothingAttached},
};

void CRazevezDlg::LayoutForLinkState() {
    for (size_t i = 0; i < ARRAYSIZE(LayoutCases); ++i) {
        const LayoutCase& c = LayoutCases[i];
        if (m_hdmiConnected == c.hdmi && (c.edid == LINK_ANY || m_hdmiEdidValid == c.edid) &&
            m_vgaConnected == c.vga) {
            (this->*c.layout)();
            return;
        }
    }
}

void CRazevezDlg::SetToggle(int id, int check, LPCWSTR caption) {
    CheckDlgButton(id, (UINT)check);
    if (caption != NULL)
        SetDlgItemText(id, caption);
}

// A: a sink without a valid EDID (DVI) alone.
void CRazevezDlg::LayoutDviAlone() {
    ShowControl(IDC_HDMI_TOGGLE, SW_SHOW);
    ShowControl(IDC_VGA_TOGGLE, SW_HIDE);
    ShowControls(VgaControls, SW_HIDE);
    const BOOL on = (Output_Channel & OUTPUT_HDMI_DVI) != 0;
    if (on || Auto_Detect_Output == 1) {
        SetToggle(IDC_HDMI_TOGGLE, 1, L"DVI On");
        EnableControls(HdmiControls, TRUE);
        EnableControls(ScalingControlsWithBox, TRUE);
        Output_Channel = WithOutputOn(Output_Channel, OUTPUT_HDMI_DVI);
    } else {
        SetToggle(IDC_HDMI_TOGGLE, 0, L"DVI Off");
    }
    Output_Channel &= ~OUTPUT_VGA;
    RefreshHdmiModeList();
}

// B: an HDMI sink alone.
void CRazevezDlg::LayoutHdmiAlone() {
    ShowControl(IDC_HDMI_TOGGLE, SW_SHOW);
    ShowControl(IDC_VGA_TOGGLE, SW_HIDE);
    ShowControls(VgaControls, SW_HIDE);
    if (Output_Channel & OUTPUT_HDMI_DVI) {
        SetToggle(IDC_HDMI_TOGGLE, 1, NULL);
        EnableControls(VgaControls, FALSE);
    } else if (Auto_Detect_Output == 1) {
        SetToggle(IDC_HDMI_TOGGLE, 1, L"HDMI On");
        EnableControls(HdmiControls, TRUE);
        EnableControls(ScalingControlsWithBox, TRUE);
        Output_Channel = WithOutputOn(Output_Channel, OUTPUT_HDMI_DVI);
    } else {
        EnableControls(HdmiControls, FALSE);
    }
    Output_Channel &= ~OUTPUT_VGA;
    RefreshHdmiModeList();
}

// C: a VGA monitor alone; the first toggle serves VGA.
void CRazevezDlg::LayoutVgaAlone() {
    ShowControl(IDC_HDMI_TOGGLE, SW_SHOW);
    ShowControl(IDC_VGA_TOGGLE, SW_HIDE);
    ShowControls(HdmiControls, SW_HIDE);
    const BOOL on = (Output_Channel & OUTPUT_VGA) != 0 || Auto_Detect_Output == 1;
    SetToggle(IDC_HDMI_TOGGLE, on ? 1 : 0, on ? L"VGA On" : L"VGA Off");
    EnableControls(ScalingControls, on);
    EnableControls(VgaControls, on);
    if (on)
        Output_Channel = WithOutputOn(Output_Channel, OUTPUT_VGA);
    Output_Channel &= ~OUTPUT_HDMI_DVI;
    RefreshVgaModeList();
    ShowControls(HdmiControls, SW_HIDE);
    SetDlgItemText(IDC_SCALING_GROUP, L"VGA Display Scaling");
}

// D: an HDMI sink and a VGA monitor; HDMI/DVI wins when both are on.
void CRazevezDlg::LayoutHdmiAndVga() {
    ShowControls(OutputToggles, SW_SHOW);
    EnableControls(VgaControls, FALSE);
    EnableControls(HdmiControls, FALSE);
    EnableControls(ScalingControlsWithBox, FALSE);
    if ((Output_Channel & OUTPUT_HDMI_DVI) || Auto_Detect_Output == 1) {
        SetToggle(IDC_HDMI_TOGGLE, 1, L"HDMI On");
        EnableControls(HdmiControls, TRUE);
        EnableControls(ScalingControlsWithBox, TRUE);
        if (Auto_Detect_Output == 1)
            Output_Channel = WithOutputOn(Output_Channel, OUTPUT_HDMI_DVI);
    }
    if (VgaPictureRuns(Output_Channel)) {
        SetToggle(IDC_VGA_TOGGLE, 1, L"VGA On");
        EnableControls(VgaControls, TRUE);
        EnableControls(ScalingControlsWithBox, TRUE);
    } else if (Output_Channel & OUTPUT_VGA) {
        Output_Channel &= ~OUTPUT_VGA;
        SetToggle(IDC_VGA_TOGGLE, 0, L"VGA Off");
    }
    RefreshHdmiModeList();
    RefreshVgaModeList();
}

// E: nothing attached.
void CRazevezDlg::LayoutNothingAttached() {
    Output_Channel &= ~(OUTPUT_HDMI_DVI | OUTPUT_VGA);
    ShowControls(OutputToggles, SW_HIDE);
    ShowControls(HdmiControls, SW_HIDE);
    ShowControls(ScalingControlsWithBox, SW_HIDE);
    ShowControls(VgaControls, SW_HIDE);
}

void CRazevezDlg::LayOutRunningConfiguration() {
    const BOOL hdmiAttached = m_hdmiConnected == 1;
    const BOOL vgaAttached = m_vgaConnected == 1;
    const BOOL panelOn = (Output_Channel & OUTPUT_PANEL) != 0;
    const BOOL hdmiOn = hdmiAttached && (Output_Channel & OUTPUT_HDMI_DVI) != 0;
    const BOOL vgaOn = vgaAttached && (Output_Channel & OUTPUT_VGA) != 0;
    const BOOL vgaPicture = VgaPictureRuns(Output_Channel);

    SetToggle(IDC_NOTEBOOK_TOGGLE, panelOn ? 1 : 0, panelOn ? L"Notebook On" : L"Notebook Off");
    EnableControls(NotebookControls, panelOn);

    // IDC_HDMI_TOGGLE serves HDMI/DVI while a sink is attached and VGA while
    // a VGA monitor is alone; IDC_VGA_TOGGLE serves VGA beside a sink.
    ShowControl(IDC_HDMI_TOGGLE, hdmiAttached || vgaAttached ? SW_SHOW : SW_HIDE);
    ShowControl(IDC_VGA_TOGGLE, hdmiAttached && vgaAttached ? SW_SHOW : SW_HIDE);
    if (hdmiAttached) {
        const BOOL cea = HdmiRowIsCea(HdmiModeIndex);
        SetToggle(IDC_HDMI_TOGGLE, hdmiOn ? 1 : 0,
                  cea ? (hdmiOn ? L"HDMI On" : L"HDMI Off") : (hdmiOn ? L"DVI On" : L"DVI Off"));
    }
    // Without a sink the first toggle serves VGA, shown or not, and the VGA
    // toggle, hidden, is left as it is.
    SetToggle(VgaOutputToggle(), vgaOn ? 1 : 0, vgaOn ? L"VGA On" : L"VGA Off");

    ShowControls(HdmiControls, hdmiAttached ? SW_SHOW : SW_HIDE);
    EnableControls(HdmiControls, hdmiOn);
    ShowControls(VgaControls, vgaAttached ? SW_SHOW : SW_HIDE);
    EnableControls(VgaControls, vgaOn && vgaPicture);
    ShowControls(ScalingControlsWithBox, hdmiAttached || vgaAttached ? SW_SHOW : SW_HIDE);
    EnableControls(PictureControls, hdmiOn || vgaOn);

    if (hdmiAttached)
        SelectModeRow(m_hdmiModeCombo, HdmiModeTable, HdmiModeIndex);
    if (vgaAttached)
        SelectModeRow(m_vgaModeCombo, VgaModeTable, VgaModeIndex);

    // The trackbars hold the running picture's scaling, so that a release
    // stores it for the output it belongs to.
    if (vgaPicture)
        LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
    else
        LoadScalingControls(H_Scan_Mode, V_Scan_Mode);
}
