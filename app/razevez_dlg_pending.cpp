// Placeholder of the main dialog's register-map import, whose real body
// comes with later work and then moves out of this file into its own.
#include "razevez_dlg.h"

// Placeholder of the register-map import.
void CRazevezDlg::OnImportRegisterMap() {}
