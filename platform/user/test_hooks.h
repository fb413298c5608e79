// What a test can change or look at in the stand-in user-mode platform,
// beyond the API itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::test {

// The `nth` next HeapAlloc (1 = the very next one) fails, `count` times in a row.
void FailHeapAllocation(int nth = 1, int count = 1);
uint64_t HeapAllocationsOutstanding();
// Blocks freed with bytes written past their end.
uint64_t HeapBlocksOverrun();

// Text passed to OutputDebugStringW, one entry per call.
std::vector<std::wstring> DebugOutput();
void ClearDebugOutput();

// SetupDiGetClassDevsW fails with `error` the next `count` times.
void FailGetClassDevs(uint32_t error, int count = 1);
// SetupDiGetDeviceInterfaceDetailW fails with `error` for the interface
// enumerated at `memberIndex` (every call, size query included).
void FailInterfaceDetail(uint32_t memberIndex, uint32_t error);
// Device-information lists created and not yet destroyed.
int OpenDeviceInfoLists();
void ResetSetupApiFaults();

// System libraries (LoadLibraryW). The next `count` loads of `fileName`
// fail with `error`; `function` is missing from the library's exports.
void FailLoadLibrary(const std::wstring& fileName, uint32_t error, int count = 1);
void HideLibraryExport(const std::wstring& fileName, const std::string& function);
// Loads of the library not yet freed.
int LibraryReferences(const std::wstring& fileName);
// The full path of every LoadLibraryW call, in order, as the loader resolved it.
std::vector<std::wstring> LibraryLoads();
void ResetLibraryFaults();

// Device installation (SetupAPI's device calls and class installers, the
// configuration manager, the driver update): the next `count` calls of
// `call` fail with `error` (a CONFIGRET for the CM_ calls). `call` is the
// function's name; "SetupDiCallClassInstaller(DIF_REMOVE)" and
// "SetupDiCallClassInstaller(DIF_REGISTERDEVICE)" name one installation
// function only.
void FailDeviceInstallCall(const std::string& call, uint32_t error, int count = 1);
void ResetDeviceInstallFaults();
// The last INF file the device installer refused: its path, the error
// (ERROR_GENERAL_SYNTAX ...), the line at fault (0: the whole file) and why.
struct InfErrorRecord {
    std::wstring path;
    uint32_t code;
    int line;
    std::wstring message;
};
std::optional<InfErrorRecord> LastInfError();
// The lines of the installation log (C:\Windows\inf\setupapi.dev.log).
std::vector<std::wstring> InstallationLog();
// The machine restarts: with the old kernel gone, the nodes whose removal
// waited for the restart lose their keys (their instance IDs returned);
// with the new kernel booted, plug and play finds the root-enumerated nodes
// the registry holds and starts those that have a driver.
std::vector<std::wstring> CompleteDeviceRemovalsAtRestart();
void StartRootDevicesAtBoot();

// --- Windowing (see also test_driver.h for acting as the user) ---

// Message boxes: what the program showed, and the answers the user gives.
// Without a queued answer a box is answered with its default button.
struct MessageBoxRecord {
    uint32_t processId;
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
    int result;
};
struct MessageBoxAnswer {
    int result;
    // The box stays up this long (virtual time) before the answer, and the
    // thread's messages are dispatched meanwhile, as a modal loop does.
    unsigned openForMilliseconds;
};
void AnswerNextMessageBox(int result, unsigned openForMilliseconds = 0);
// Answers queued and not yet taken by a message box.
size_t PendingMessageBoxAnswers();
std::vector<MessageBoxRecord> MessageBoxesShown();
void ClearMessageBoxes();
// The next `count` dialogs made from template `templateId` cannot be
// created (as when the system has no window resources left).
void FailNextDialogCreation(UINT templateId, int count = 1);

// Timers.
struct TimerInfo {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse; // ms
    uint64_t dueMicroseconds;
    bool pending; // a WM_TIMER waits to be taken
};
std::vector<TimerInfo> Timers(HWND hwnd = NULL);
// The next `count` SetTimer calls fail (return 0).
void FailNextSetTimer(int count = 1);

// Hot keys.
bool IsHotKeyRegistered(UINT modifiers, UINT vk);
// The user presses the key: WM_HOTKEY is posted to whoever registered it;
// false when nobody did.
bool PressHotKey(UINT modifiers, UINT vk);

// The notification area.
struct TrayIcon {
    HWND hwnd = NULL;
    UINT id = 0;
    UINT callbackMessage = 0;
    HICON icon = NULL;
    std::wstring tip;
    bool hidden = false;
    UINT version = 0;
};
struct TrayBalloon {
    HWND hwnd;
    UINT id;
    std::wstring text;
    std::wstring title;
    DWORD flags;
    UINT timeout;
    DWORD tick; // GetTickCount when shown
};
std::vector<TrayIcon> TrayIcons();
std::vector<TrayBalloon> TrayBalloons();
void ClearTrayBalloons();
// The next `count` Shell_NotifyIconW calls with `message` (NIM_ADD ...) fail.
void FailNotifyIcon(DWORD message, int count = 1);
// The shell ends (its icons go, calls fail); RestartShell brings it back and
// posts the registered message "TaskbarCreated" to every top-level window.
void StopShell();
void RestartShell();
// The user clicks the icon: its callback message with the mouse message.
bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage);
void SetCursorPosition(int x, int y);

// Menus.
struct TrackedMenu {
    HMENU menu;
    UINT flags;
    int x;
    int y;
    HWND owner;
};
struct MenuItemInfo {
    UINT flags;
    UINT_PTR id;
    std::wstring text;
    HMENU sub;
    HBITMAP bitmap;
    bool isDefault;
};
std::vector<TrackedMenu> TrackedMenus();
std::vector<MenuItemInfo> MenuItems(HMENU menu);
// The user picks `command` from the next popup menu (otherwise menus are dismissed).
void ChooseFromNextMenu(UINT command);

// Named objects.
bool NamedMutexExists(const std::wstring& name, uint32_t session = 1);

} // namespace standin::test
