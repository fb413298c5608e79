// The custom-action data: the setup's source folder and the program folder.
#include "rederodi.h"

#include <msiquery.h>
#include <strsafe.h>
#include <wchar.h>

namespace {

const WCHAR ActionDataProperty[] = L"CustomActionData";
const WCHAR FolderSeparator[] = L":|:";

} // namespace

BOOL ReadSetupFolders(MSIHANDLE hInstall, SETUP_FOLDERS* folders) {
    DWORD length = ACTION_DATA_CHARS;
    if (MsiGetPropertyW(hInstall, ActionDataProperty, folders->Source, &length) != ERROR_SUCCESS) {
        folders->Source[0] = L'\0';
        return FALSE;
    }
    WCHAR* separator = wcsstr(folders->Source, FolderSeparator);
    if (!separator)
        return FALSE;
    // A longer destination is cut here; no composed path with it then fits.
    StringCchCopyW(folders->Destination, FOLDER_CHARS,
                   separator + (sizeof(FolderSeparator) / sizeof(WCHAR) - 1));
    *separator = L'\0';
    if (wcschr(folders->Source, L'"') || wcschr(folders->Destination, L'"'))
        return FALSE;
    return TRUE;
}
