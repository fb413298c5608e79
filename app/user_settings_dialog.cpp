// The dialog's side of the user settings: what it shows about the outputs.
#include <afxwin.h>

#include "razevez_dlg.h"
#include "user_settings_dialog.h"

void SyncUserSettings(CRazevezDlg* dialog) {
    UserSettingsLinks links;
    links.hdmiConnected = dialog->m_hdmiConnected;
    links.vgaConnected = dialog->m_vgaConnected;
    links.hdmiToggleOn = dialog->SendDlgItemMessage(IDC_HDMI_TOGGLE, BM_GETCHECK, 0, 0) == BST_CHECKED;
    links.vgaToggleOn = dialog->SendDlgItemMessage(IDC_VGA_TOGGLE, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SyncUserSettingsWithLinks(links);
}
