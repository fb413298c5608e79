// The main dialog's EDID readers and the EDID-based mode lists: the chip
// and list logic is in the core (edid_reader, edid_timings); here it meets
// the dialog's flags, combo boxes and captions.
#include "razevez_dlg.h"

#include "combo_text.h"
#include "edid_reader.h"
#include "edid_timings.h"
#include "machine_settings.h"
#include "output_paths.h"
#include "pending_messages.h"

void PumpPendingMessages(void) {
    CWinApp* app = AfxGetApp();
    if (app == NULL)
        return;
    MSG msg;
    while (::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE)) {
        if (!app->PumpMessage()) {
            // The quit message was taken: put it back for the main loop.
            ::PostQuitMessage(0);
            break;
        }
    }
    for (LONG count = 0; app->OnIdle(count); ++count) {
    }
}

int CRazevezDlg::ReadVgaEdid() {
    WaitScope wait(*this);
    return ReadEdidFromChip(&VgaEdidConnector, VgaEdidBuffer, &m_vgaEdidValid, &m_vgaEdidHeaderOk,
                            PumpPendingMessages);
}

int CRazevezDlg::ReadHdmiEdid() {
    WaitScope wait(*this);
    return ReadEdidFromChip(&HdmiEdidConnector, HdmiEdidBuffer, &m_hdmiEdidValid, NULL, PumpPendingMessages);
}

static void AddModeLabels(CComboBox& combo, const EdidModeList& list, int from, int to) {
    for (int i = from; i < to && i < list.count; ++i)
        combo.AddString(list.labels[i]);
}

// On the first run after installation: select the monitor's best mode and
// make it the output's current mode.
static void SelectFirstInstallMode(CComboBox& combo, const EdidBestMode& best, int kind) {
    if (First_Install != 1 || kind == EDID_FIRST_INSTALL_NONE)
        return;
    WCHAR text[MODE_LABEL_CCH];
    if (FAILED(FormatBestModeText(&best, kind, text, MODE_LABEL_CCH)))
        return;
    SelectExactComboItem(combo, text);
    StoreFirstInstallMode(kind, text);
}

void CRazevezDlg::FillVgaModeList() {
    EdidModeList list;
    EdidBestMode best;
    BuildVgaModeList(&list, &best);
    AddModeLabels(m_vgaModeCombo, list, 0, list.count);
    SelectFirstInstallMode(m_vgaModeCombo, best, EDID_FIRST_INSTALL_VGA);
}

void CRazevezDlg::SetHdmiSinkCaptions(int captions) {
    if (captions != EDID_CAPTIONS_HDMI) {
        SetDviCaptions();
        return;
    }
    const BOOL on = (Output_Channel & OUTPUT_HDMI_DVI) != 0;
    SetDlgItemText(IDC_HDMI_TOGGLE, on ? L"HDMI On" : L"HDMI Off");
    SetDlgItemText(IDC_HDMI_MODE_LABEL, L"HDMI Resolution");
    if (m_hdmiConnected == 1 && m_vgaConnected == 0)
        SetDlgItemText(IDC_SCALING_GROUP, L"HDMI Display Scaling");
    else if (m_hdmiConnected == 1 && m_vgaConnected == 1)
        SetDlgItemText(IDC_SCALING_GROUP, L"HDMI / VGA Display Scaling");
}

void CRazevezDlg::FillHdmiModeList() {
    EdidModeList list;
    EdidBestMode best;
    EdidHdmiListResult result;
    BuildHdmiModeList(&list, &best, &result);
    SetHdmiSinkCaptions(result.captions);
    if (result.detailedTimings) {
        AddDetailedTimingModes();
        return;
    }
    AddModeLabels(m_hdmiModeCombo, list, 0, result.selectAfter);
    SelectFirstInstallMode(m_hdmiModeCombo, best, result.firstInstallKind);
    AddModeLabels(m_hdmiModeCombo, list, result.selectAfter, list.count);
}

void CRazevezDlg::AddDetailedTimingModes() {
    EdidModeList list;
    list.count = 0;
    BuildDetailedTimingList(&list);
    AddModeLabels(m_hdmiModeCombo, list, 0, list.count);
}
