// A dialog that lives in the notification area: minimising or closing it
// hides it behind an icon with a balloon; clicking the icon brings it back;
// the icon returns by itself when the taskbar is re-created.
#pragma once

#include <afxwin.h>
#include <shellapi.h>

class CTrayDialog : public CDialog {
public:
    CTrayDialog();
    virtual ~CTrayDialog();

    // Offered to derived dialogs; x, y are screen coordinates.
    virtual void PopupTrayMenu(int x, int y);
    virtual void RestoreFromTray(int x, int y);
    virtual void PopupTrayMenuAligned(int x, int y);
    virtual void OnTrayRightDoubleClick(int x, int y);
    virtual void OnTrayMouseMove(int x, int y);

    // The tip "HDMI / DVI / VGA Control".
    void SetTrayToolTip();
    // The tray menu's logo item shows `bitmap` and keeps ID_TRAY_LOGO.
    void SetTrayMenuBitmap(HBITMAP bitmap);

    BOOL m_minimizeToTray;
    BOOL m_iconAdded;
    NOTIFYICONDATAW m_nid;
    CMenu m_trayMenu;
    UINT m_defaultMenuItem;
    UINT m_taskbarCreatedMsg;

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);

    // Adds the icon when it is not added; FALSE when the shell refuses.
    BOOL AddTrayIcon();

    DECLARE_MESSAGE_MAP()
};
