// What the framework's parts share inside the stand-in.
#pragma once

#include <afxwin.h>

namespace afx_internal {

// The next window the calling thread creates becomes `pWnd`'s (attached and
// subclassed before WM_NCCREATE), as the framework's creation hook does.
void HookWindowCreate(CWnd* pWnd);
void UnhookWindowCreate();

// The calling thread's current message (the one PumpMessage took last).
MSG& CurrentMessage();
BOOL PreTranslate(MSG* pMsg);
BOOL PumpMessage();

// The main window of the calling thread's process.
CWnd* MainWndOfProcess();
void SetMainWndOfProcess(CWnd* pWnd);

// The file dialog's record of what the program asked for (test_driver.cpp).
class CFileDialogAccess;

} // namespace afx_internal
