// The application object: one control panel per machine, running the main
// dialog modally; the process ends when the dialog ends.
#pragma once

#include <afxwin.h>
#include <afxwinappex.h>

// The names by which other processes find and command a running panel.
#define SINGLE_INSTANCE_MUTEX_NAME L"Global\\DE6718MediaControl"
#define PANEL_WINDOW_CLASS L"#32770"
#define FRAMEWORK_REGISTRY_KEY L"Dededero\\DE6718MediaControl"
#define PANEL_TITLE_CHARS 128

class CRazevezApp : public CWinAppEx {
public:
    CRazevezApp();

    // Always FALSE: the only message loop is the main dialog's.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CRazevezApp theApp;
