// The desktop's context-menu command that starts the control panel; the
// program registers it at every start, the program setup action at install.
#pragma once

#include <windows.h>

// The program's fixed install path; the desktop command starts it, wherever
// this copy of the program runs from.
#define INSTALLED_PROGRAM_PATH L"C:\\Program Files\\Dededero\\De6718 Control Center\\Razevez.exe"
extern const WCHAR InstalledProgramPath[];

// The desktop command's key under HKEY_CLASSES_ROOT; the verb key's name is
// the menu entry's text.
#define SHELL_COMMAND_KEY_PATH L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command"
#define SHELL_COMMAND_PATH_CHARS 260

// Writes the desktop command; silently does nothing when the key cannot be
// opened or created with full access.
void RegisterShellCommand(void);
