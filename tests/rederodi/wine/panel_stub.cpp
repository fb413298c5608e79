// A stand-in for the control panel program, installed as "Razevez.exe" by the
// test package. It behaves as the panel does towards the setup action: it
// takes the single-instance mutex and quits when that is already held, shows
// a dialog under the panel's title and ends on the exit command. Each start
// and how it ended is appended as one line to the log file named below, so
// the test can read what the action started, with which command line and in
// which current directory. Started with the argument "/end", it tells the
// running stub to end as the setup action does and waits until it has.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

namespace {

const WCHAR LogPath[] = L"C:\\panel_stub.log";
const WCHAR MutexName[] = L"Global\\DE6718MediaControl";
const WCHAR PanelTitle[] = L"HDMI / DVI / VGA Control";
const WORD ID_EXIT_PANEL = 32776;
// A stub that nobody tells to end leaves by itself, so no test run is left
// with a program behind it.
const UINT LifetimeMilliseconds = 300000;
const UINT_PTR LifetimeTimer = 1;

void AppendLog(const WCHAR* text) {
    char line[4096];
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof(line) - 2, NULL, NULL);
    if (length <= 0)
        return;
    strcat(line, "\n");
    HANDLE file = CreateFileW(LogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

INT_PTR CALLBACK PanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextW(dialog, PanelTitle);
        SetTimer(dialog, LifetimeTimer, LifetimeMilliseconds, NULL);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == ID_EXIT_PANEL) {
            AppendLog(L"exit-command");
            DestroyWindow(dialog);
        }
        return TRUE;
    case WM_TIMER:
        AppendLog(L"lifetime-over");
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return TRUE;
    }
    return FALSE;
}

// An empty, hidden dialog: the panel's window class "#32770" without a
// resource script.
struct EmptyDialog {
    DLGTEMPLATE header;
    WORD menu, windowClass, title;
};

// Posts the exit command to the running stub and waits, at most ten seconds,
// until it has let go of its mutex.
int EndRunningPanel(void) {
    HWND panel = FindWindowW(L"#32770", PanelTitle);
    if (panel == NULL) {
        AppendLog(L"end|no-panel");
        return 1;
    }
    PostMessageW(panel, WM_COMMAND, ID_EXIT_PANEL, 0);
    for (int i = 0; i < 100; ++i) {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, MutexName);
        if (mutex == NULL) {
            AppendLog(L"end|ended");
            return 0;
        }
        CloseHandle(mutex);
        Sleep(100);
    }
    AppendLog(L"end|still-running");
    return 1;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR arguments, int) {
    if (wcscmp(arguments, L"/end") == 0)
        return EndRunningPanel();

    HANDLE mutex = CreateMutexW(NULL, FALSE, MutexName);
    const BOOL held = mutex != NULL && GetLastError() == ERROR_ALREADY_EXISTS;

    WCHAR directory[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, directory);
    WCHAR line[1024];
    swprintf(line, sizeof(line) / sizeof(line[0]), L"start|%ls|%ls|%ls", GetCommandLineW(), directory,
             held ? L"mutex-held" : L"mutex-free");
    AppendLog(line);
    if (mutex == NULL || held) {
        if (mutex != NULL)
            CloseHandle(mutex);
        return 1;
    }

    EmptyDialog tmpl = {};
    tmpl.header.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    HWND dialog = CreateDialogIndirectParamW(instance, &tmpl.header, NULL, PanelProc, 0);
    if (dialog == NULL) {
        AppendLog(L"no-dialog");
    } else {
        MSG message;
        while (GetMessageW(&message, NULL, 0, 0) > 0) {
            if (!IsDialogMessageW(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    CloseHandle(mutex);
    mutex = NULL;
    return 0;
}
