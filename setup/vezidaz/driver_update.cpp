// The driver installed from the INF for the bus device, through the system's
// device-installation library.
#include "vezidaz.h"

#include <newdev.h>
#include <strsafe.h>

namespace {

const WCHAR NewDevLibraryName[] = L"newdev.dll";
const char UpdateDriverFunctionName[] = "UpdateDriverForPlugAndPlayDevicesW";

typedef BOOL(WINAPI* UPDATE_DRIVER_FUNCTION)(HWND hwndParent, LPCWSTR HardwareId, LPCWSTR FullInfPath,
                                             DWORD InstallFlags, PBOOL bRebootRequired);

// The library's full path in the system folder, so that no copy lying in
// the installer's folders or current directory is loaded in its place.
BOOL ComposeNewDevPath(LPWSTR path, UINT pathChars) {
    const UINT length = GetSystemDirectoryW(path, pathChars);
    if (length == 0 || length >= pathChars)
        return FALSE;
    if (path[length - 1] != L'\\' && FAILED(StringCchCatW(path, pathChars, L"\\")))
        return FALSE;
    return SUCCEEDED(StringCchCatW(path, pathChars, NewDevLibraryName));
}

} // namespace

UINT UpdateBusDriver(LPCWSTR infPath) {
    WCHAR fullInfPath[INF_PATH_CHARS];
    const DWORD length = GetFullPathNameW(infPath, INF_PATH_CHARS, fullInfPath, NULL);
    if (length == 0 || length >= INF_PATH_CHARS)
        return VEZIDAZ_FAILED;
    const DWORD attributes = GetFileAttributesW(fullInfPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return VEZIDAZ_FAILED;

    WCHAR libraryPath[MAX_PATH];
    if (!ComposeNewDevPath(libraryPath, MAX_PATH))
        return VEZIDAZ_FAILED;
    HMODULE library = LoadLibraryW(libraryPath);
    if (library == NULL)
        return VEZIDAZ_FAILED;

    // Through void*: the entry's own type is not the generic one the lookup returns.
    const UPDATE_DRIVER_FUNCTION updateDriver =
        (UPDATE_DRIVER_FUNCTION)(void*)GetProcAddress(library, UpdateDriverFunctionName);
    if (updateDriver == NULL) {
        OutputDebugStringW(L"Faild to load newdev.dll\r\n");
        FreeLibrary(library);
        return VEZIDAZ_FAILED;
    }

    OutputDebugStringW(L"Update verivi driver\r\n");
    // Whether a restart is needed is the installer's to find out.
    BOOL rebootRequired = FALSE;
    const BOOL updated = updateDriver(NULL, BUS_HARDWARE_ID, fullInfPath, INSTALLFLAG_FORCE, &rebootRequired);
    FreeLibrary(library);
    return updated ? 0 : VEZIDAZ_FAILED;
}
