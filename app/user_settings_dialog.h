// The main dialog's side of the user settings.
#pragma once

#include "user_settings.h"

class CRazevezDlg;

// Syncs the user settings for the main dialog: its link state and its two
// output toggles decide the format code that a save stores.
void SyncUserSettings(CRazevezDlg* dialog);
