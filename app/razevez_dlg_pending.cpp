// Placeholders of the main dialog's handlers and operations whose real
// bodies come with later work: the full start-up sequence, the apply command
// and its keep-settings question, the mode lists, the layout, the poll, the
// toggles, the picture controls and the register-map import. Each one moves
// out of this file into its own when it is built.
#include "razevez_dlg.h"

// Placeholder of the start-up sequence: prepares the window, the tray icon
// and its menu, registers the hot keys, hides the panel and starts the poll.
// The device, the settings, the mode sets and the link detection are not run
// yet.
BOOL CRazevezDlg::OnInitDialog() {
    CTrayDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    RegisterHotKey(GetSafeHwnd(), HOTKEY_IMPORT, MOD_ALT, VK_F1);
    RegisterHotKey(GetSafeHwnd(), HOTKEY_EXIT, MOD_ALT, VK_F10);
    if (m_backgroundBitmap.GetSafeHandle() == NULL) {
        m_backgroundBitmap.LoadBitmap(IDB_LOGO);
    }
    m_nid.uFlags |= NIF_ICON;
    m_nid.hIcon = m_hIcon;
    SetTrayToolTip();
    if (m_trayMenu.GetSafeHmenu() == NULL) {
        m_trayMenu.LoadMenu(IDR_TRAY_MENU);
    }
    SetTrayMenuBitmap(m_backgroundBitmap);
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    StartPollTimer();
    return TRUE;
}

// Placeholder of the apply command.
void CRazevezDlg::OnApply() {}

// Placeholders of the hot-plug poll. A tick does nothing while a handler waits.
void CRazevezDlg::OnTimer(UINT_PTR) {
    if (IsWaiting()) {
        return;
    }
}
void CRazevezDlg::OnVgaAttached() {}

// Placeholders of the output toggles.
void CRazevezDlg::OnNotebookToggle() {}
void CRazevezDlg::OnHdmiToggle() {}
void CRazevezDlg::OnVgaToggle() {}

// Placeholders of the picture and position controls.
void CRazevezDlg::OnHScaleReleased(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
}
void CRazevezDlg::OnVScaleReleased(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
}
void CRazevezDlg::OnRotate0() {}
void CRazevezDlg::OnRotate180() {}
void CRazevezDlg::OnRotate90() {}
void CRazevezDlg::OnRotate270() {}
void CRazevezDlg::OnVgaPositionCenter() {}
void CRazevezDlg::OnVgaPositionLeft() {}
void CRazevezDlg::OnVgaPositionRight() {}
void CRazevezDlg::OnVgaPositionUp() {}
void CRazevezDlg::OnVgaPositionDown() {}
void CRazevezDlg::OnRestoreDefaultScaling() {}
void CRazevezDlg::OnResolutionChange() {}
void CRazevezDlg::OnNotebookResolutionChange() {}
void CRazevezDlg::OnQualityEnhancement() {}

// Placeholder of the register-map import.
void CRazevezDlg::OnImportRegisterMap() {}
