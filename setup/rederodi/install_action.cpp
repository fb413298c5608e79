// The installer's two entry points.
#include "rederodi.h"

#include "shell_command.h"

namespace {

const WCHAR IconFileName[] = L"company.ico";
const WCHAR LogoFileName[] = L"company.BMP";

} // namespace

extern "C" UINT WINAPI RederodiInstall(MSIHANDLE hInstall) {
    SETUP_FOLDERS folders = {};
    const BOOL haveFolders = ReadSetupFolders(hInstall, &folders);
    if (haveFolders) {
        CopySetupFile(folders.Source, folders.Destination, IconFileName);
        CopySetupFile(folders.Source, folders.Destination, LogoFileName);
        ImportRegistryFile(folders.Source);
    }

    const BOOL panelRan = EndRunningControlPanel();
    RegisterShellCommand();

    if (haveFolders) {
        // The old panel must have let go of its mutex, or the new one
        // would find it held and quit at once.
        if (panelRan)
            WaitForControlPanelToEnd();
        LaunchControlPanel(folders.Destination);
    }
    return ERROR_SUCCESS;
}

extern "C" UINT WINAPI RederodiUninstall(MSIHANDLE) {
    return ERROR_SUCCESS;
}
