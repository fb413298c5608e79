// Rederodi, the program setup action: copies the icon and the logo into the
// program folder, imports the setup's registry file, ends a control panel
// that still runs, registers the desktop command and starts the program.
#pragma once

#include <windows.h>
#include <msi.h>

// Sizes of the action's buffers, in characters.
#define ACTION_DATA_CHARS 520
#define FOLDER_CHARS 260
#define COMPOSED_PATH_CHARS 260
#define EDITOR_COMMAND_CHARS 16384

// The entry points the installer calls, exported as "_Install@4" and
// "_Uninstall@4" (Rederodi.def). Both return ERROR_SUCCESS in every case.
extern "C" UINT WINAPI RederodiInstall(MSIHANDLE hInstall);
extern "C" UINT WINAPI RederodiUninstall(MSIHANDLE hInstall);

// The two folders of the custom-action data "source:|:destination"; both
// end with a backslash, as file names are appended to them directly.
typedef struct _SETUP_FOLDERS {
    WCHAR Source[ACTION_DATA_CHARS];
    WCHAR Destination[FOLDER_CHARS];
} SETUP_FOLDERS;

// Reads "CustomActionData" and splits it at the first separator. FALSE when
// the value cannot be read whole, holds no separator, or a folder holds a
// double quote (no path can, and the folders go into command lines).
BOOL ReadSetupFolders(MSIHANDLE hInstall, SETUP_FOLDERS* folders);

// Starts `path` with `commandLine`, no handle inheritance, the caller's
// environment and directory; with `wait`, until the process has ended.
// TRUE when it started.
BOOL StartSetupProcess(LPCWSTR path, LPWSTR commandLine, BOOL wait);

// Folder followed by file name in a buffer of COMPOSED_PATH_CHARS; FALSE,
// and nothing to use, when the composition does not fit.
BOOL ComposePath(LPCWSTR folder, LPCWSTR fileName, LPWSTR path);

// Copies the file from the source folder into the destination folder,
// replacing an earlier copy; FALSE when the source is absent or unreadable
// or the copy fails.
BOOL CopySetupFile(LPCWSTR sourceFolder, LPCWSTR destinationFolder, LPCWSTR fileName);

// Makes the source folder the process's current directory and has the
// system's registry editor import its "Configuration.reg" silently; TRUE
// when the editor was started and has ended.
BOOL ImportRegistryFile(LPCWSTR sourceFolder);

// Tells a running control panel to end: TRUE when its single-instance mutex
// exists. Holds no handle on the mutex when it returns.
BOOL EndRunningControlPanel(void);
// Waits, for a bounded time, until no process holds the mutex.
void WaitForControlPanelToEnd(void);

// Starts the installed program from the destination folder without waiting
// for it; TRUE when it started.
BOOL LaunchControlPanel(LPCWSTR destinationFolder);
