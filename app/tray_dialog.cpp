/*
 * Keeps the dialog behind a notification-area icon. The constructor fills m_nid with the balloon
 * and callback, OnCreate adds the window handle, and a derived dialog can add icon and tip;
 * AddTrayIcon adds the icon once and tracks it in m_iconAdded. OnSysCommand turns minimise and
 * close into hiding behind the icon, OnTrayNotify brings the window back on left clicks, and
 * RestoreFromTray removes the icon before showing it. OnWndMsg adds the icon again after a
 * TaskbarCreated broadcast, and OnDestroy removes it only when it is added.
 */
#include "tray_dialog.h"

#include <strsafe.h>

#include "resource.h"

namespace {

const WCHAR TrayBalloonText[] = L"Display HDMI / DVI / VGA Control Panel";
const WCHAR TrayBalloonTitle[] = L"Dededero Redoder Ivira Vudidav";
const WCHAR TrayToolTip[] = L"HDMI / DVI / VGA Control";

// Character counts for StringCchCopyW, matching the sizes of szInfo and szInfoTitle; the tip gets
// 64 of szTip's 128, and a longer text is cut short.
const size_t TrayBalloonTextChars = 256;
const size_t TrayBalloonTitleChars = 64;
const size_t TrayToolTipChars = 64;
const UINT TrayBalloonTimeout = 4;

} // namespace

BEGIN_MESSAGE_MAP(CTrayDialog, CDialog)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SYSCOMMAND()
ON_MESSAGE(WM_TRAYNOTIFY, OnTrayNotify)
END_MESSAGE_MAP()

CTrayDialog::CTrayDialog()
    : CDialog(IDD_CONTROL_PANEL_DIALOG, NULL), m_minimizeToTray(TRUE), m_iconAdded(FALSE),
      m_defaultMenuItem(0), m_taskbarCreatedMsg(0) {
    ZeroMemory(&m_nid, sizeof(m_nid));
    m_nid.cbSize = sizeof(m_nid);
    m_nid.hWnd = NULL;
    m_nid.uID = TRAY_ICON_UID;
    // NIF_INFO with the balloon text makes the shell show the balloon when the icon is added;
    // NIF_REALTIME drops it if it cannot be shown at once.
    m_nid.uFlags = NIF_MESSAGE | NIF_INFO | NIF_REALTIME;
    m_nid.uCallbackMessage = WM_TRAYNOTIFY;
    m_nid.hIcon = NULL;
    StringCchCopyW(m_nid.szInfo, TrayBalloonTextChars, TrayBalloonText);
    m_nid.uTimeout = TrayBalloonTimeout;
    StringCchCopyW(m_nid.szInfoTitle, TrayBalloonTitleChars, TrayBalloonTitle);
    m_nid.dwInfoFlags = NIIF_INFO;
    // Ignored by the shell: the flags hold no NIF_STATE.
    m_nid.dwState = NIS_SHAREDICON;
}

CTrayDialog::~CTrayDialog() {
    m_trayMenu.DestroyMenu();
}

void CTrayDialog::SetTrayToolTip() {
    StringCchCopyW(m_nid.szTip, TrayToolTipChars, TrayToolTip);
    m_nid.uFlags |= NIF_TIP;
}

void CTrayDialog::SetTrayMenuBitmap(HBITMAP bitmap) {
    CMenu* popup = m_trayMenu.GetSubMenu(0);
    if (popup == NULL) {
        return;
    }
    popup->ModifyMenu(1, MF_BYPOSITION | MF_BITMAP, ID_TRAY_LOGO, CBitmap::FromHandle(bitmap));
    popup->EnableMenuItem(1, MF_BYPOSITION | MF_ENABLED);
}

int CTrayDialog::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDialog::OnCreate(lpCreateStruct) == -1) {
        return -1;
    }
    // The window handle and the TaskbarCreated id exist only once the window does; until then
    // m_taskbarCreatedMsg stays 0.
    m_nid.hWnd = GetSafeHwnd();
    m_nid.uID = TRAY_ICON_UID;
    m_taskbarCreatedMsg = RegisterWindowMessageW(L"TaskbarCreated");
    return 0;
}

void CTrayDialog::OnDestroy() {
    CDialog::OnDestroy();
    if (m_nid.hWnd != NULL && m_nid.uID != 0 && m_iconAdded) {
        Shell_NotifyIconW(NIM_DELETE, &m_nid);
    }
}

BOOL CTrayDialog::AddTrayIcon() {
    // An icon already added returns TRUE without a second NIM_ADD.
    if (!m_iconAdded && !Shell_NotifyIconW(NIM_ADD, &m_nid)) {
        return FALSE;
    }
    m_iconAdded = TRUE;
    return TRUE;
}

void CTrayDialog::OnSysCommand(UINT nID, LPARAM lParam) {
    if (m_minimizeToTray) {
        switch (nID & 0xFFF0) {
        case SC_MINIMIZE:
            // A refused icon drops the minimise entirely, so the window is never hidden with no
            // icon to bring it back.
            if (!AddTrayIcon()) {
                return;
            }
            ShowWindow(SW_HIDE);
            break; // the default processing minimises the hidden window
        case SC_CLOSE:
            if (AddTrayIcon()) {
                ShowWindow(SW_HIDE);
            }
            return; // never closed this way
        default:
            break;
        }
    }
    CDialog::OnSysCommand(nID, lParam);
}

LRESULT CTrayDialog::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    // Notifications for another icon id are ignored.
    if (wParam != TRAY_ICON_UID) {
        return 1;
    }
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    switch (lParam) {
    // A single click shows the window but keeps the icon; a double click goes through
    // RestoreFromTray, which removes it.
    case WM_LBUTTONDOWN:
        ShowWindow(SW_SHOW);
        PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        BringWindowToTop();
        break;
    case WM_LBUTTONDBLCLK:
        RestoreFromTray(cursor.x, cursor.y);
        break;
    case WM_RBUTTONDBLCLK:
        OnTrayRightDoubleClick(cursor.x, cursor.y);
        break;
    case WM_MOUSEMOVE:
        OnTrayMouseMove(cursor.x, cursor.y);
        break;
    default:
        break;
    }
    return 0;
}

void CTrayDialog::RestoreFromTray(int, int) {
    if (!m_minimizeToTray) {
        return;
    }
    if (m_iconAdded) {
        // When the shell refuses the removal, the window stays hidden and the flag stays set.
        if (!Shell_NotifyIconW(NIM_DELETE, &m_nid)) {
            return;
        }
        m_iconAdded = FALSE;
    }
    ShowWindow(SW_SHOW);
    PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    BringWindowToTop();
}

void CTrayDialog::PopupTrayMenu(int x, int y) {
    CMenu* popup = m_trayMenu.GetSubMenu(0);
    if (popup == NULL) {
        return;
    }
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, x, y, this);
    // TrackPopupMenu returns only after the menu closes, so the default item set here shows from
    // the next popup on.
    popup->SetDefaultItem(m_defaultMenuItem, TRUE);
}

void CTrayDialog::PopupTrayMenuAligned(int x, int y) {
    CMenu* popup = m_trayMenu.GetSubMenu(0);
    if (popup == NULL) {
        return;
    }
    popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, x, y, this);
    popup->SetDefaultItem(m_defaultMenuItem, TRUE);
}

void CTrayDialog::OnTrayRightDoubleClick(int, int) {}

void CTrayDialog::OnTrayMouseMove(int, int) {}

BOOL CTrayDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Registered message ids are never 0, so a dialog not yet created matches nothing.
    if (m_taskbarCreatedMsg != 0 && message == m_taskbarCreatedMsg) {
        // The shell loses every icon when the taskbar is re-created, so the flag is reset and the
        // icon added again, even when it was not shown before.
        m_iconAdded = FALSE;
        if (Shell_NotifyIconW(NIM_ADD, &m_nid)) {
            m_iconAdded = TRUE;
        }
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}
