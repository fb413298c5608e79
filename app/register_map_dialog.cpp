/*
 * Builds the open-file dialog for choosing a register map, filtered to .txt and .rem* files. In
 * import mode it relabels the OK button and captions.
 */
#include "register_map_dialog.h"

#include <dlgs.h>

IMPLEMENT_DYNAMIC(CMyFileDlg, CFileDialog)

BEGIN_MESSAGE_MAP(CMyFileDlg, CFileDialog)
END_MESSAGE_MAP()

CMyFileDlg::CMyFileDlg()
    : CFileDialog(TRUE, L".txt", NULL, OFN_HIDEREADONLY,
                  L"All Page Register (*.txt)|*.txt|Single Page Register (*.rem*)|*.rem*||", NULL, 0, TRUE),
      m_importMode(1) {
    m_ofn.lpstrTitle = L"Import Register Map";
    m_ofn.lpstrInitialDir = L"";
}

BOOL CMyFileDlg::OnInitDialog() {
    CFileDialog::OnInitDialog();
    if (m_importMode == 1) {
        SetControlText(IDOK, L"Import");
        SetControlText(stc4, L"Improt->");
        SetControlText(stc2, L"Import as &type:");
    }
    return TRUE;
}
