// The optional files that go from the setup's folder into the program folder.
#include "rederodi.h"

#include <strsafe.h>

// On overflow the buffer is emptied, so a caller that ignores FALSE gets an empty path and never a
// cut one; both calls bound the result to COMPOSED_PATH_CHARS, terminator included.
BOOL ComposePath(LPCWSTR folder, LPCWSTR fileName, LPWSTR path) {
    if (FAILED(StringCchCopyW(path, COMPOSED_PATH_CHARS, folder)) ||
        FAILED(StringCchCatW(path, COMPOSED_PATH_CHARS, fileName))) {
        path[0] = L'\0';
        return FALSE;
    }
    return TRUE;
}

BOOL CopySetupFile(LPCWSTR sourceFolder, LPCWSTR destinationFolder, LPCWSTR fileName) {
    WCHAR sourcePath[COMPOSED_PATH_CHARS];
    WCHAR destinationPath[COMPOSED_PATH_CHARS];
    if (!ComposePath(sourceFolder, fileName, sourcePath) ||
        !ComposePath(destinationFolder, fileName, destinationPath))
        return FALSE;
    // Opening the source only shows that it exists and can be read; the handle is closed again
    // before the copy.
    HANDLE file = CreateFileW(sourcePath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    return CopyFileW(sourcePath, destinationPath, FALSE);
}
