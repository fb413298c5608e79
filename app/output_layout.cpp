// The layout of the main dialog for the link state found at start-up: which
// controls show, which toggle serves which output, which output bits stay.
#include "razevez_dlg.h"

#include "machine_settings.h"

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
        Output_Channel |= OUTPUT_HDMI_DVI;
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
        Output_Channel |= OUTPUT_HDMI_DVI;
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
        Output_Channel |= OUTPUT_VGA;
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
            Output_Channel |= OUTPUT_HDMI_DVI;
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
