// Alt+F1: a register map picked in the file dialog goes straight into the
// chip. Nothing else follows: no mode set, no setting and no shadow register
// changes, so the chip keeps the values until the next mode set rewrites them.
#include "razevez_dlg.h"
#include "register_map_dialog.h"
#include "register_map_file.h"

void CRazevezDlg::OnImportRegisterMap() {
    // The file dialog and the messages dispatch the hot key again; one import
    // at a time.
    if (IsWaitingFor(WAIT_IMPORT))
        return;
    StopPollTimer();
    {
        WaitScope wait(*this, WAIT_IMPORT);
        CMyFileDlg dialog;
        if (dialog.DoModal() == IDOK) {
            const CString path = dialog.GetPathName();
            CMyStdioFile file;
            if (ImportRegisterMap(file, path) == 0)
                MessageBox(L"Fail to import the register map!\n\nPlease check the import file data formats!",
                           L"Import Register Map", MB_ICONERROR);
        }
    }
    StartPollTimer();
}
