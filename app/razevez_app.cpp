/*
 * Keeps a second start of the panel from running: the named mutex already exists, so that start
 * posts ID_SHOW_PANEL to the window found by its class and loaded title, then exits. The first
 * start sets up COM in apartment mode, the common controls and the framework's registry key, then
 * runs the main dialog modally.
 */
#include "razevez_app.h"

#include <commctrl.h>
#include <objbase.h>

#include "razevez_dlg.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CRazevezApp, CWinAppEx)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CRazevezApp::CRazevezApp() : CWinAppEx(TRUE) {}

CRazevezApp theApp;

BOOL CRazevezApp::InitInstance() {
    // Held, never closed, until the process ends.
    HANDLE mutex = CreateMutexW(NULL, FALSE, SINGLE_INSTANCE_MUTEX_NAME);
    if (mutex == NULL) {
        return FALSE;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another panel runs: bring it to the front, if its window can be seen.
        WCHAR title[PANEL_TITLE_CHARS] = {0};
        if (LoadStringW(GetModuleHandleW(NULL), IDS_PANEL_TITLE, title, PANEL_TITLE_CHARS) == 0) {
            return FALSE;
        }
        HWND panel = FindWindowW(PANEL_WINDOW_CLASS, title);
        if (panel == NULL) {
            return FALSE;
        }
        PostMessageW(panel, WM_COMMAND, ID_SHOW_PANEL, 0);
        return FALSE;
    }

    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey(FRAMEWORK_REGISTRY_KEY);

    CRazevezDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = NULL;
    // FALSE ends the application once the dialog closes, so no message loop of its own follows.
    return FALSE;
}
