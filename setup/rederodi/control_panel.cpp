// The control panel: a running one told to end, the installed one started.
#include "rederodi.h"

#include <strsafe.h>

namespace {

// The names by which the control panel is found and told to end.
const WCHAR PanelMutexName[] = L"Global\\DE6718MediaControl";
const WCHAR PanelWindowClass[] = L"#32770";
const LPCWSTR PanelWindowTitles[] = {
    L"Redoder Ivira Vudidav",
    L"HDMI / DVI / VGA Control",
};
const WPARAM ID_EXIT_PANEL = 32776;

const WCHAR ProgramFileName[] = L"Razevez.exe";

// How long the action waits for an old panel to let go of its mutex, and how
// often it looks.
const DWORD PanelExitWaitMilliseconds = 10000;
const DWORD PanelExitPollMilliseconds = 100;

BOOL PanelMutexExists(void) {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, PanelMutexName);
    if (mutex == NULL)
        return GetLastError() != ERROR_FILE_NOT_FOUND;
    CloseHandle(mutex);
    mutex = NULL;
    return TRUE;
}

} // namespace

BOOL EndRunningControlPanel(void) {
    HANDLE mutex = CreateMutexW(NULL, FALSE, PanelMutexName);
    if (mutex == NULL)
        return FALSE;
    const BOOL running = GetLastError() == ERROR_ALREADY_EXISTS;
    if (running) {
        HWND panel = NULL;
        for (size_t i = 0; i < sizeof(PanelWindowTitles) / sizeof(PanelWindowTitles[0]) && panel == NULL; ++i)
            panel = FindWindowW(PanelWindowClass, PanelWindowTitles[i]);
        if (panel != NULL)
            PostMessageW(panel, WM_COMMAND, ID_EXIT_PANEL, 0);
    }
    // Closed at once, so the program started later does not find it held.
    CloseHandle(mutex);
    mutex = NULL;
    return running;
}

void WaitForControlPanelToEnd(void) {
    const DWORD start = GetTickCount();
    while (PanelMutexExists() && (GetTickCount() - start) < PanelExitWaitMilliseconds)
        Sleep(PanelExitPollMilliseconds);
}

BOOL LaunchControlPanel(LPCWSTR destinationFolder) {
    WCHAR programPath[COMPOSED_PATH_CHARS];
    if (!ComposePath(destinationFolder, ProgramFileName, programPath))
        return FALSE;
    WCHAR commandLine[COMPOSED_PATH_CHARS + 2];
    if (FAILED(StringCchPrintfW(commandLine, COMPOSED_PATH_CHARS + 2, L"\"%s\"", programPath)))
        return FALSE;

    return StartSetupProcess(programPath, commandLine, FALSE);
}

BOOL StartSetupProcess(LPCWSTR path, LPWSTR commandLine, BOOL wait) {
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
    if (!CreateProcessW(path, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return FALSE;
    if (wait)
        WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    process.hProcess = NULL;
    CloseHandle(process.hThread);
    process.hThread = NULL;
    return TRUE;
}
