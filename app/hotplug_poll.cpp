// The hot-plug poll: every two seconds the VGA load sense and the HDMI
// hot-plug query; each change updates the link state, the output bits, the
// controls and the saved settings, and re-applies where an output comes on.
#include "razevez_dlg.h"

#include "chip_access.h"
#include "control_groups.h"
#include "edid_reader.h"
#include "link_rules.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "output_paths.h"
#include "pending_messages.h"
#include "program_state.h"
#include "user_settings_dialog.h"

// How long, in GetTickCount milliseconds, a tick waits for the hot-plug query to report done
// before giving up.
#define POLL_HANDSHAKE_MS 500

// A change made by the poll is stored, whatever LoadMode holds.
void CRazevezDlg::SaveUserSettings() {
    // LoadMode is restored afterwards, so a later OnApply still sees the value the caller left.
    const int loadMode = LoadMode;
    LoadMode = 0;
    SyncUserSettings(this);
    LoadMode = loadMode;
}

// LoadMode 1 makes OnApply skip the keep-settings question, and ApplyPending 1 passes its opening
// check. The new output configuration therefore runs at once and is stored.
void CRazevezDlg::ReapplyAutomatically() {
    LoadMode = 1;
    ApplyPending = 1;
    OnApply();
}

void CRazevezDlg::OnTimer(UINT_PTR nIDEvent) {
    // A poll tick that arrives while IsWaiting reports true is dropped, not queued; the base
    // handler still sees every timer message.
    if (nIDEvent == IDT_POLL && !IsWaiting())
        RunPollTick();
    CTrayDialog::OnTimer(nIDEvent);
}

void CRazevezDlg::RunPollTick() {
    WaitScope wait(*this);
    ModifyPageRegister(CONTROL_REGISTER_PAGE, 0x57, 0x00, 0x02);
    if (VGA_Enable == 1)
        SenseVgaInPoll();

    // If a DDC transfer is still in progress, the register is left alone and the query is tried
    // again on the next tick.
    if (ReadPageRegister(0, DDC_STATUS_REGISTER) & DDC_BUSY)
        return;
    WritePageRegister(0, DDC_STATUS_REGISTER, DDC_HOTPLUG_QUERY);
    const DWORD start = GetTickCount();
    // The wait pumps messages while it spins. After POLL_HANDSHAKE_MS without the done status, the
    // tick ends without touching the link state.
    for (;;) {
        if (HotPlugQueryDone(GetChipRegister(DDC_STATUS_REGISTER)))
            break;
        PumpPendingMessages();
        if (GetTickCount() - start >= POLL_HANDSHAKE_MS)
            return;
    }
    // An undecided state changes nothing. A plug handler fires only when the reading differs from
    // m_hdmiConnected, so a steady link does no work per tick.
    const LinkSense sense = DecodeHotPlugState(ReadPageRegister(1, EDID_HOTPLUG_STATE_REGISTER));
    if (sense == LINK_PRESENT && m_hdmiConnected != 1)
        OnHdmiPlugged();
    else if (sense == LINK_ABSENT && m_hdmiConnected != 0)
        OnHdmiUnplugged();
}

void CRazevezDlg::SenseVgaInPoll() {
    // Sets and then clears the load-sense pulse bit, keeping the register's other bits as read. It
    // waits before reading the result on page 1, and clears the bit once more at the end.
    Sleep(10);
    ModifyPageRegister(0, LOAD_SENSE_REGISTER, 0x00, LOAD_SENSE_PULSE);
    Sleep(10);
    ModifyPageRegister(0, LOAD_SENSE_REGISTER, LOAD_SENSE_PULSE, 0x00);
    Sleep(50);
    // With atStartup FALSE, an all-ones reading counts as undecided rather than absent, so it
    // never detaches the monitor here.
    const LinkSense sense = DecodeLoadSense(ReadPageRegister(1, LOAD_SENSE_RESULT_REGISTER), FALSE);
    if (sense == LINK_PRESENT && m_vgaConnected != 1)
        OnVgaAttached();
    else if (sense == LINK_ABSENT && m_vgaConnected != 0)
        OnVgaDetached();
    ModifyPageRegister(0, LOAD_SENSE_REGISTER, LOAD_SENSE_PULSE, 0x00);
}

void CRazevezDlg::OnVgaDetached() {
    // The toggle is read only while the monitor still counted as attached. The attach handlers
    // read it back as VgaWasOn.
    if (m_vgaConnected == 1) {
        VgaWasOn = IsDlgButtonChecked(VgaOutputToggle()) == BST_CHECKED ? 1 : 0;
    }
    m_vgaConnected = 0;
    // The VGA bit is cleared and its path switched before the settings are saved, so the stored
    // channel has no VGA.
    Output_Channel &= ~OUTPUT_VGA;
    SwitchVgaPath();
    SaveUserSettings();

    if (m_hdmiConnected == 1) {
        const BOOL cea = HdmiRowIsCea(HdmiModeIndex) && Bypass_EDID != 1;
        SetDlgItemText(IDC_SCALING_GROUP, cea ? L"HDMI Display Scaling" : L"DVI Display Scaling");
        ShowControl(IDC_SCALING_GROUP, SW_SHOW);
        ShowControls(ScalingControls, SW_SHOW);
        ShowControl(IDC_VGA_TOGGLE, SW_HIDE);
        // There are three outcomes. A running HDMI/DVI output stays as it is. With
        // Auto_Detect_Output 0, the scaling controls are disabled. Otherwise HDMI/DVI is switched
        // on, its list is refreshed and the configuration is re-applied.
        if (Output_Channel & OUTPUT_HDMI_DVI) {
            // HDMI/DVI keeps running.
        } else if (Auto_Detect_Output == 0) {
            EnableControls(ScalingControls, FALSE);
        } else {
            CheckDlgButton(IDC_HDMI_TOGGLE, BST_CHECKED);
            Output_Channel = WithOutputOn(Output_Channel, OUTPUT_HDMI_DVI);
            EnableControls(HdmiControls, TRUE);
            EnableControls(ScalingControls, TRUE);
            EnableControl(IDC_QUALITY, TRUE);
            LoadScalingControls(H_Scan_Mode, V_Scan_Mode);
            RefreshHdmiModeList();
            ReapplyAutomatically();
        }
    } else {
        ShowControl(IDC_HDMI_TOGGLE, SW_HIDE);
        ShowControl(IDC_SCALING_GROUP, SW_HIDE);
        ShowControls(ScalingControls, SW_HIDE);
        ShowControl(IDC_QUALITY, SW_HIDE);
    }
    ShowControls(VgaControls, SW_HIDE);
}

void CRazevezDlg::OnHdmiPlugged() {
    ReadHdmiEdid();
    m_hdmiConnected = 1;
    ShowControl(IDC_HDMI_TOGGLE, SW_SHOW);
    // HDMI/DVI comes on when it was on at unplug or Auto_Detect_Output is 1; switching it on
    // disables the VGA controls.
    if (HdmiWasOn == 1 || Auto_Detect_Output == 1) {
        CheckDlgButton(IDC_HDMI_TOGGLE, BST_CHECKED);
        Output_Channel = WithOutputOn(Output_Channel, OUTPUT_HDMI_DVI);
        EnableControls(VgaControls, FALSE);
        EnableControls(HdmiControls, TRUE);
        EnableControls(ScalingControls, TRUE);
        ShowControl(IDC_QUALITY, SW_SHOW);
        EnableControl(IDC_QUALITY, TRUE);
        LoadScalingControls(H_Scan_Mode, V_Scan_Mode);
    } else {
        CheckDlgButton(IDC_HDMI_TOGGLE, BST_UNCHECKED);
        EnableControls(HdmiControls, FALSE);
        EnableControls(ScalingControls, FALSE);
    }
    if (m_vgaConnected == 1) {
        ShowControl(IDC_VGA_TOGGLE, SW_SHOW);
        // The VGA toggle shows on only if VGA was on and HDMI/DVI stayed off. If HDMI/DVI came on,
        // a VGA that was on is shown off and its bit is cleared.
        if (VgaWasOn == 1 && !(Output_Channel & OUTPUT_HDMI_DVI)) {
            SetToggle(IDC_VGA_TOGGLE, 1, L"VGA On");
            EnableControls(ScalingControls, TRUE);
            LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
        } else if (VgaWasOn == 1) {
            SetToggle(IDC_VGA_TOGGLE, 0, L"VGA Off");
            Output_Channel &= ~OUTPUT_VGA;
        } else {
            SetToggle(IDC_VGA_TOGGLE, 0, L"VGA Off");
        }
    }
    RefreshHdmiModeList();
    ReapplyAutomatically();
}

void CRazevezDlg::OnHdmiUnplugged() {
    // This is taken before the toggles are relabelled below, because IDC_HDMI_TOGGLE then takes
    // the VGA role.
    HdmiWasOn = IsDlgButtonChecked(IDC_HDMI_TOGGLE) == BST_CHECKED ? 1 : 0;
    ShowControls(HdmiControls, SW_HIDE);
    BOOL reapply = FALSE;
    if (m_vgaConnected == 1) {
        ShowControl(IDC_HDMI_TOGGLE, SW_SHOW);
        SetDlgItemText(IDC_SCALING_GROUP, L"VGA Display Scaling");
        // The toggle in its VGA role has four cases. A checked VGA toggle carries over as on. VGA
        // off without auto-detect stays off. Auto-detect turns VGA on. Otherwise the toggle
        // mirrors the VGA bit.
        if (IsDlgButtonChecked(IDC_VGA_TOGGLE) == BST_CHECKED) {
            SetToggle(IDC_HDMI_TOGGLE, 1, L"VGA On");
            VgaWasOn = 1;
            LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
        } else if (!(Output_Channel & OUTPUT_VGA) && Auto_Detect_Output == 0) {
            SetToggle(IDC_HDMI_TOGGLE, 0, L"VGA Off");
            VgaWasOn = 0;
        } else if (Auto_Detect_Output == 1) {
            SetToggle(IDC_HDMI_TOGGLE, 1, L"VGA On");
            VgaWasOn = 1;
            Output_Channel = WithOutputOn(Output_Channel, OUTPUT_VGA);
            LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
        } else {
            // The toggle still shows the HDMI/DVI output; in its VGA role it
            // shows the VGA output, or the re-apply below would read the
            // HDMI/DVI state as the VGA choice.
            const BOOL vgaOn = (Output_Channel & OUTPUT_VGA) != 0;
            SetToggle(IDC_HDMI_TOGGLE, vgaOn ? 1 : 0, vgaOn ? L"VGA On" : L"VGA Off");
        }
        ShowControl(IDC_VGA_TOGGLE, SW_HIDE);
        if (Output_Channel & OUTPUT_VGA) {
            EnableControls(VgaControls, TRUE);
            ShowControl(IDC_QUALITY, SW_SHOW);
            EnableControl(IDC_QUALITY, TRUE);
        } else {
            EnableControls(VgaControls, FALSE);
            EnableControl(IDC_SCALING_GROUP, FALSE);
            EnableControls(ScalingControls, FALSE);
        }
        reapply = TRUE;
    } else {
        ShowControl(IDC_HDMI_TOGGLE, SW_HIDE);
        ShowControl(IDC_VGA_TOGGLE, SW_HIDE);
        ShowControl(IDC_SCALING_GROUP, SW_HIDE);
        ShowControls(ScalingControls, SW_HIDE);
        ShowControl(IDC_QUALITY, SW_HIDE);
    }
    // Both are cleared before the re-apply, so OnApply derives the channel with HDMI/DVI gone; the
    // path switch and the save follow it.
    m_hdmiConnected = 0;
    Output_Channel &= ~OUTPUT_HDMI_DVI;
    if (reapply)
        ReapplyAutomatically();
    SwitchHdmiPath();
    SaveUserSettings();
}

void CRazevezDlg::OnVgaAttached() {
    // A zero result proceeds only when both m_vgaEdidValid and m_vgaEdidHeaderOk are 1. A nonzero
    // result proceeds, without EDID, only if no valid EDID is held and the monitor was not already
    // attached.
    const int result = ReadVgaEdid();
    int edidFlag;
    if (result != 0) {
        if (m_vgaEdidValid != 0 || m_vgaConnected == 1)
            return;
        edidFlag = 0;
    } else {
        if (m_vgaEdidValid != 1 || m_vgaEdidHeaderOk != 1)
            return;
        // An already attached monitor with a good EDID only marks VGA as wanted on; the controls
        // are left as they are.
        if (m_vgaConnected == 1) {
            VgaWasOn = 1;
            return;
        }
        edidFlag = 1;
    }

    // Without HDMI/DVI, the first toggle serves VGA. With HDMI/DVI attached, the second toggle
    // serves VGA, and VGA comes on only while HDMI/DVI is off.
    if (m_hdmiConnected == 0) {
        SetDlgItemText(IDC_SCALING_GROUP, L"VGA Display Scaling");
        ShowControl(IDC_SCALING_GROUP, SW_SHOW);
        ShowControl(IDC_HDMI_TOGGLE, SW_SHOW);
        ShowControls(VgaListControls, SW_SHOW);
        ShowControl(IDC_VGA_TOGGLE, SW_HIDE);
        m_vgaConnected = 1;
        m_vgaEdidValid = edidFlag;
        RefreshVgaModeList();
        if (VgaWasOn == 1 || Auto_Detect_Output == 1) {
            SetToggle(IDC_HDMI_TOGGLE, 1, L"VGA On");
            Output_Channel = WithOutputOn(Output_Channel, OUTPUT_VGA);
            EnableControls(VgaControls, TRUE);
            EnableControls(ScalingControls, TRUE);
            // The quality control is offered only when the monitor's EDID was read.
            if (edidFlag == 1) {
                ShowControl(IDC_QUALITY, SW_SHOW);
                EnableControl(IDC_QUALITY, TRUE);
            }
            LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
            ReapplyAutomatically();
        } else {
            SetToggle(IDC_HDMI_TOGGLE, 0, L"VGA Off");
            EnableControls(VgaControls, FALSE);
            EnableControls(ScalingControls, FALSE);
        }
    } else {
        SetDlgItemText(IDC_SCALING_GROUP, HdmiRowIsCea(HdmiModeIndex) ? L"HDMI / VGA Display Scaling"
                                                                      : L"DVI / VGA Display Scaling");
        ShowControl(IDC_SCALING_GROUP, SW_SHOW);
        ShowControl(IDC_VGA_TOGGLE, SW_SHOW);
        ShowControls(VgaListControls, SW_SHOW);
        m_vgaConnected = 1;
        m_vgaEdidValid = edidFlag;
        RefreshVgaModeList();
        if (VgaWasOn == 1 && !(Output_Channel & OUTPUT_HDMI_DVI)) {
            CheckDlgButton(IDC_VGA_TOGGLE, BST_CHECKED);
            EnableControls(ScalingControls, TRUE);
            EnableControls(VgaControls, TRUE);
            if (edidFlag == 1) {
                ShowControl(IDC_QUALITY, SW_SHOW);
                EnableControl(IDC_QUALITY, TRUE);
            }
            LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
            Output_Channel = WithOutputOn(Output_Channel, OUTPUT_VGA);
            SetDlgItemText(IDC_VGA_TOGGLE, L"VGA On");
            ReapplyAutomatically();
        } else {
            SetToggle(IDC_VGA_TOGGLE, 0, L"VGA Off");
            EnableControls(VgaControls, FALSE);
        }
    }
    ShowControls(ScalingControls, SW_SHOW);
    ShowControls(VgaPositionControls, SW_SHOW);
}
