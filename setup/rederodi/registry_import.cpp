// The setup's registry file, imported by the system's registry editor.
#include "rederodi.h"

#include <strsafe.h>

namespace {

const WCHAR RegistryFileName[] = L"Configuration.reg";
const WCHAR EditorFileName[] = L"REGEDIT.EXE";

// The editor's full path in the Windows folder.
BOOL ComposeEditorPath(LPWSTR path) {
    WCHAR windowsFolder[COMPOSED_PATH_CHARS];
    const UINT length = GetWindowsDirectoryW(windowsFolder, COMPOSED_PATH_CHARS);
    if (length == 0 || length >= COMPOSED_PATH_CHARS)
        return FALSE;
    if (windowsFolder[length - 1] != L'\\' &&
        FAILED(StringCchCatW(windowsFolder, COMPOSED_PATH_CHARS, L"\\")))
        return FALSE;
    return ComposePath(windowsFolder, EditorFileName, path);
}

} // namespace

BOOL ImportRegistryFile(LPCWSTR sourceFolder) {
    // The source folder stays the current directory: the program started
    // afterwards inherits it and finds its icon and logo there.
    if (!SetCurrentDirectoryW(sourceFolder))
        return FALSE;

    WCHAR registryFile[COMPOSED_PATH_CHARS];
    WCHAR editorPath[COMPOSED_PATH_CHARS];
    if (!ComposePath(sourceFolder, RegistryFileName, registryFile) || !ComposeEditorPath(editorPath))
        return FALSE;

    WCHAR commandLine[EDITOR_COMMAND_CHARS];
    if (FAILED(StringCchPrintfW(commandLine, EDITOR_COMMAND_CHARS, L"\"%s\" -v -s \"%s\"", editorPath,
                                registryFile)))
        return FALSE;

    return StartSetupProcess(editorPath, commandLine, TRUE);
}
