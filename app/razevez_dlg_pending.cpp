// Placeholders of the main dialog's handlers and operations whose real
// bodies come with later work: the toggles, the picture controls and the
// register-map import. Each one moves out of this file into its own when it
// is built.
#include "razevez_dlg.h"

// Placeholders of the output toggles.
void CRazevezDlg::OnNotebookToggle() {}
void CRazevezDlg::OnHdmiToggle() {}
void CRazevezDlg::OnVgaToggle() {}

// Placeholder of the register-map import.
void CRazevezDlg::OnImportRegisterMap() {}
