// The user's choices under HKEY_CURRENT_USER and the desktop's context-menu
// command that starts the control panel.
#pragma once

#include <windows.h>

#include "shell_command.h"

// The open user key: NULL until the first successful sync, then open until
// the exit command closes it. Every sync replaces it with a fresh handle.
extern HKEY UserSettingsKey;

// What the main dialog shows about the two external outputs; it decides which
// mode's format code a save stores as "Format_Index".
struct UserSettingsLinks {
    int hdmiConnected; // an HDMI/DVI sink is attached
    int vgaConnected;  // a VGA monitor is attached
    BOOL hdmiToggleOn; // IDC_HDMI_TOGGLE is checked
    BOOL vgaToggleOn;  // IDC_VGA_TOGGLE is checked
};

// The body of SyncUserSettings: with LoadMode 1 takes the stored values into
// the settings variables, otherwise writes the current values. A missing key
// is created with every value.
void SyncUserSettingsWithLinks(const UserSettingsLinks& links);
