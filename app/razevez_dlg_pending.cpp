// Placeholders of the main dialog's handlers and operations whose real
// bodies come with later work: the picture controls and the register-map
// import. Each one moves out of this file into its own when it is built.
#include "razevez_dlg.h"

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
void CRazevezDlg::OnQualityEnhancement() {}

// Placeholder of the register-map import.
void CRazevezDlg::OnImportRegisterMap() {}
