// The layout of the main dialog for the link state found at start-up: which
// controls show, which toggle serves which output, which output bits stay.
#include "razevez_dlg.h"

#include "combo_text.h"
#include "link_rules.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"

#define LINK_ANY (-1)

static const int HdmiControls[] = {IDC_HDMI_MODE_LABEL, IDC_HDMI_MODE};
static const int VgaControls[] = {IDC_VGA_MODE, IDC_VGA_MODE_LABEL, IDC_POSITION_GROUP, IDC_VGA_UP,
                                  IDC_VGA_DOWN, IDC_VGA_RIGHT,      IDC_VGA_LEFT,       IDC_VGA_CENTER};
static const int ScalingControls[] = {IDC_SCALING_GROUP, IDC_H_SCALE_ICON, IDC_V_SCALE_ICON,
                                      IDC_H_SCALE,       IDC_V_SCALE,      IDC_RESTORE_DEFAULT};
// The scaling controls without their group box.
static const int ScalingControlsInGroup[] = {IDC_H_SCALE_ICON, IDC_V_SCALE_ICON, IDC_H_SCALE, IDC_V_SCALE,
                                             IDC_RESTORE_DEFAULT};
static const int BothToggles[] = {IDC_HDMI_TOGGLE, IDC_VGA_TOGGLE};
static const int NotebookControls[] = {IDC_NOTEBOOK_MODE_LABEL, IDC_NOTEBOOK_MODE};
// The scaling controls in their group and the quality box: what an external
// output's picture is adjusted with.
static const int PictureControls[] = {IDC_H_SCALE_ICON, IDC_V_SCALE_ICON,    IDC_H_SCALE,
                                      IDC_V_SCALE,      IDC_RESTORE_DEFAULT, IDC_QUALITY};

#define GROUP(ids) ids, ARRAYSIZE(ids)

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
    ShowControls(&BothToggles[0], 1, SW_SHOW);
    ShowControls(&BothToggles[1], 1, SW_HIDE);
    ShowControls(GROUP(VgaControls), SW_HIDE);
    const BOOL on = (Output_Channel & OUTPUT_HDMI_DVI) != 0;
    if (on || Auto_Detect_Output == 1) {
        SetToggle(IDC_HDMI_TOGGLE, 1, L"DVI On");
        EnableControls(GROUP(HdmiControls), TRUE);
        EnableControls(GROUP(ScalingControls), TRUE);
        Output_Channel = WithOutputOn(Output_Channel, OUTPUT_HDMI_DVI);
    } else {
        SetToggle(IDC_HDMI_TOGGLE, 0, L"DVI Off");
    }
    Output_Channel &= ~OUTPUT_VGA;
    RefreshHdmiModeList();
}

// B: an HDMI sink alone.
void CRazevezDlg::LayoutHdmiAlone() {
    ShowControls(&BothToggles[0], 1, SW_SHOW);
    ShowControls(&BothToggles[1], 1, SW_HIDE);
    ShowControls(GROUP(VgaControls), SW_HIDE);
    if (Output_Channel & OUTPUT_HDMI_DVI) {
        SetToggle(IDC_HDMI_TOGGLE, 1, NULL);
        EnableControls(GROUP(VgaControls), FALSE);
    } else if (Auto_Detect_Output == 1) {
        SetToggle(IDC_HDMI_TOGGLE, 1, L"HDMI On");
        EnableControls(GROUP(HdmiControls), TRUE);
        EnableControls(GROUP(ScalingControls), TRUE);
        Output_Channel = WithOutputOn(Output_Channel, OUTPUT_HDMI_DVI);
    } else {
        EnableControls(GROUP(HdmiControls), FALSE);
    }
    Output_Channel &= ~OUTPUT_VGA;
    RefreshHdmiModeList();
}

// C: a VGA monitor alone; the first toggle serves VGA.
void CRazevezDlg::LayoutVgaAlone() {
    ShowControls(&BothToggles[0], 1, SW_SHOW);
    ShowControls(&BothToggles[1], 1, SW_HIDE);
    ShowControls(GROUP(HdmiControls), SW_HIDE);
    const BOOL on = (Output_Channel & OUTPUT_VGA) != 0 || Auto_Detect_Output == 1;
    SetToggle(IDC_HDMI_TOGGLE, on ? 1 : 0, on ? L"VGA On" : L"VGA Off");
    EnableControls(GROUP(ScalingControlsInGroup), on);
    EnableControls(GROUP(VgaControls), on);
    if (on)
        Output_Channel = WithOutputOn(Output_Channel, OUTPUT_VGA);
    Output_Channel &= ~OUTPUT_HDMI_DVI;
    RefreshVgaModeList();
    ShowControls(GROUP(HdmiControls), SW_HIDE);
    SetDlgItemText(IDC_SCALING_GROUP, L"VGA Display Scaling");
}

// D: an HDMI sink and a VGA monitor; HDMI/DVI wins when both are on.
void CRazevezDlg::LayoutHdmiAndVga() {
    ShowControls(GROUP(BothToggles), SW_SHOW);
    EnableControls(GROUP(VgaControls), FALSE);
    EnableControls(GROUP(HdmiControls), FALSE);
    EnableControls(GROUP(ScalingControls), FALSE);
    if ((Output_Channel & OUTPUT_HDMI_DVI) || Auto_Detect_Output == 1) {
        SetToggle(IDC_HDMI_TOGGLE, 1, L"HDMI On");
        EnableControls(GROUP(HdmiControls), TRUE);
        EnableControls(GROUP(ScalingControls), TRUE);
        if (Auto_Detect_Output == 1)
            Output_Channel = WithOutputOn(Output_Channel, OUTPUT_HDMI_DVI);
    }
    if ((Output_Channel & OUTPUT_VGA) && !(Output_Channel & OUTPUT_HDMI_DVI)) {
        SetToggle(IDC_VGA_TOGGLE, 1, L"VGA On");
        EnableControls(GROUP(VgaControls), TRUE);
        EnableControls(GROUP(ScalingControls), TRUE);
    } else if ((Output_Channel & OUTPUT_VGA) && (Output_Channel & OUTPUT_HDMI_DVI)) {
        Output_Channel &= ~OUTPUT_VGA;
        SetToggle(IDC_VGA_TOGGLE, 0, L"VGA Off");
    }
    RefreshHdmiModeList();
    RefreshVgaModeList();
}

// E: nothing attached.
void CRazevezDlg::LayoutNothingAttached() {
    Output_Channel &= ~(OUTPUT_HDMI_DVI | OUTPUT_VGA);
    ShowControls(GROUP(BothToggles), SW_HIDE);
    ShowControls(GROUP(HdmiControls), SW_HIDE);
    ShowControls(GROUP(ScalingControls), SW_HIDE);
    ShowControls(GROUP(VgaControls), SW_HIDE);
}

void CRazevezDlg::LayOutRunningConfiguration() {
    const BOOL hdmiAttached = m_hdmiConnected == 1;
    const BOOL vgaAttached = m_vgaConnected == 1;
    const BOOL panelOn = (Output_Channel & OUTPUT_PANEL) != 0;
    const BOOL hdmiOn = hdmiAttached && (Output_Channel & OUTPUT_HDMI_DVI) != 0;
    const BOOL vgaOn = vgaAttached && (Output_Channel & OUTPUT_VGA) != 0;
    // With both bits the mode set runs the HDMI/DVI row: the VGA row and its
    // picture settings are not what runs.
    const BOOL vgaPicture = (Output_Channel & OUTPUT_VGA) && !(Output_Channel & OUTPUT_HDMI_DVI);

    SetToggle(IDC_NOTEBOOK_TOGGLE, panelOn ? 1 : 0, panelOn ? L"Notebook On" : L"Notebook Off");
    EnableControls(GROUP(NotebookControls), panelOn);

    // IDC_HDMI_TOGGLE serves HDMI/DVI while a sink is attached and VGA while
    // a VGA monitor is alone; IDC_VGA_TOGGLE serves VGA beside a sink.
    ShowControls(&BothToggles[0], 1, hdmiAttached || vgaAttached ? SW_SHOW : SW_HIDE);
    ShowControls(&BothToggles[1], 1, hdmiAttached && vgaAttached ? SW_SHOW : SW_HIDE);
    if (hdmiAttached) {
        const BOOL cea = HdmiRowIsCea(HdmiModeIndex);
        SetToggle(IDC_HDMI_TOGGLE, hdmiOn ? 1 : 0,
                  cea ? (hdmiOn ? L"HDMI On" : L"HDMI Off") : (hdmiOn ? L"DVI On" : L"DVI Off"));
        SetToggle(IDC_VGA_TOGGLE, vgaOn ? 1 : 0, vgaOn ? L"VGA On" : L"VGA Off");
    } else {
        // Without a sink the first toggle serves VGA, shown or not; the VGA
        // toggle is hidden and serves nothing.
        SetToggle(IDC_HDMI_TOGGLE, vgaOn ? 1 : 0, vgaOn ? L"VGA On" : L"VGA Off");
    }

    ShowControls(GROUP(HdmiControls), hdmiAttached ? SW_SHOW : SW_HIDE);
    EnableControls(GROUP(HdmiControls), hdmiOn);
    ShowControls(GROUP(VgaControls), vgaAttached ? SW_SHOW : SW_HIDE);
    EnableControls(GROUP(VgaControls), vgaOn && vgaPicture);
    ShowControls(GROUP(ScalingControls), hdmiAttached || vgaAttached ? SW_SHOW : SW_HIDE);
    EnableControls(GROUP(PictureControls), hdmiOn || vgaOn);

    if (hdmiAttached)
        SelectExactComboItem(m_hdmiModeCombo, HdmiModeLabels[HdmiModeIndex]);
    if (vgaAttached)
        SelectExactComboItem(m_vgaModeCombo, VgaModeLabels[VgaModeIndex]);

    // The trackbars hold the running picture's scaling, so that a release
    // stores it for the output it belongs to.
    if (vgaPicture)
        LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
    else
        LoadScalingControls(H_Scan_Mode, V_Scan_Mode);
}
