// The stand-in window manager's inside: windows, per-thread message queues,
// timers, and the scheduler that runs simulated threads one at a time.
//
// Scheduling. Every simulated process runs on a thread of its own, but only
// one thread runs at a time: the test's thread (the root) hands the turn to
// a simulated thread, which runs until it waits (for a message, the end of a
// Sleep, a process) and hands the turn back. The root picks the first thread
// that can go on, in the order the threads were made, so a scenario runs the
// same way every time. Time moves only by Sleep, by modelled hardware costs,
// and by the root when every thread waits: then it moves the clock to the
// earliest moment a thread waits for (a timer coming due, the end of a Sleep).
#pragma once

#include <windows.h>
#include <standin_resources.h>

#include "process.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin::user {

constexpr uint64_t kNever = UINT64_MAX;

struct ThreadState;

struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse; // ms
    TIMERPROC proc;
    uint64_t due; // microseconds of the machine clock
    bool pending = false;
    uint64_t order;
};

struct ButtonState {
    int check = 0;
    bool pushed = false;
    HANDLE image = NULL;
};

struct ComboItem {
    std::wstring text;
    LPARAM data = 0;
};

struct ComboState {
    std::vector<ComboItem> items;
    int selection = -1;
};

struct TrackbarState {
    int min = 0;
    int max = 100;
    int pos = 0;
    int ticFreq = 1;
    int pageSize = 20;
    int lineSize = 1;
};

struct Window {
    HWND handle = NULL;
    std::wstring className;
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = NULL;
    HWND owner = NULL;
    int id = 0;
    WNDPROC proc = nullptr;
    WNDPROC classProc = nullptr;
    HINSTANCE instance = NULL;
    ThreadState* thread = nullptr;
    Process* process = nullptr;
    RECT rect = {0, 0, 0, 0};
    std::vector<HWND> children;
    bool iconic = false;
    bool shownByProgram = false; // ShowWindow was called since creation
    bool destroyed = false;
    HFONT font = NULL;
    HICON bigIcon = NULL;
    HICON smallIcon = NULL;
    LONG_PTR userData = 0;
    // Dialogs.
    bool isDialog = false;
    DLGPROC dlgProc = nullptr;
    LONG_PTR msgResult = 0;
    LONG_PTR dlgUser = 0;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    // Controls.
    ButtonState button;
    ComboState combo;
    TrackbarState trackbar;
    HANDLE staticImage = NULL;
    UINT staticImageType = IMAGE_BITMAP;
};

using WindowPtr = std::shared_ptr<Window>;

// One thread's message queue, timers and scheduling state.
struct ThreadState {
    DWORD id = 0;
    Process* process = nullptr;
    bool simulated = false; // runs under the scheduler on a thread of its own
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    uint64_t timerOrder = 0;

    // Scheduling (simulated threads).
    enum class Run { NotStarted, Running, Parked, Ended } run = Run::NotStarted;
    std::function<bool()> ready;   // while parked: can it go on now?
    uint64_t wakeAt = kNever;      // while parked: the moment it waits for
    bool busyWait = false;         // parked in a Sleep or a timed wait, not idle
    std::function<void()> body;    // what the thread runs
    bool terminate = false;        // unwind at the next turn (end of the test)

    bool HasInput() const { return !sent.empty() || !posted.empty() || quit; }
    bool HasSent() const { return !sent.empty(); }
};

// The calling thread's state (made on first use).
ThreadState& CurrentThread();
ThreadState* ThreadById(DWORD id);

// Scheduler.
ThreadState& NewSimulatedThread(Process& process, std::function<void()> body);
void StartSimulatedThread(ThreadState& thread);
// Clean-up when a simulated thread's body returns (process_table.cpp).
void OnThreadEnd(ThreadState& thread);
void SleepOnThread(DWORD milliseconds);
// What a wait on a process or thread handle waits for; null for other objects.
std::function<bool()> WaitPredicateFor(const std::shared_ptr<HandleObject>& object);
void TerminateSimulatedThreads();
[[noreturn]] void FailDeadlock(const char* what);
// Simulated thread: wait until `ready` holds or the clock reaches `wakeAt`.
// The root (any other thread): run the simulated threads, moving the clock,
// until `ready` holds or the clock reaches `wakeAt`; false when nothing can
// ever make it hold.
bool WaitUntil(const std::function<bool()>& ready, uint64_t wakeAt, bool busy);
// Root only: run every simulated thread that can go on now; with `jumpTo`
// also move the clock over waits up to that moment (kNever: no jumps).
// `allowIdleJumps` lets the clock move to timers of idle message loops too.
void RunScheduler(uint64_t jumpTo, bool allowIdleJumps, const std::function<bool()>& until);
bool IsRootThread();
std::vector<ThreadState*> AllThreads();
uint64_t Now();

// Windows.
WindowPtr FindWindowPtr(HWND hwnd);
Window* GetWindowData(HWND hwnd);
std::vector<WindowPtr> AllWindows(); // creation order
std::vector<HWND> TopLevelWindows();
HWND CreateWindowInternal(DWORD exStyle, const std::wstring& className, const std::wstring& text, DWORD style,
                          RECT rect, HWND parent, int id, HINSTANCE instance, LPVOID param,
                          const std::function<void(Window&)>& beforeCreate);
void DestroyWindowsOfThread(ThreadState& thread);
// A hook the framework sets on a thread: called with each window the thread
// creates, before WM_NCCREATE, so it can subclass it.
void SetCreateHook(std::function<void(HWND)> hook);
WNDPROC ClassProc(const std::wstring& className);

// ShowWindow that does not count as the program placing the window.
BOOL ShowWindowInternal(HWND hwnd, int nCmdShow);

// Messages.
LRESULT SendMessageInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool PostToThread(ThreadState& thread, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void ProcessIncomingSent(ThreadState& thread);
void KillTimersOf(HWND hwnd);
void KillTimersOfThread(ThreadState& thread);
uint64_t NextTimerDue(const ThreadState& thread);
bool TimerDue(const ThreadState& thread);
void ReleaseHotKeysOf(HWND hwnd);
// Sends or posts a message to every top-level window of every process.
void BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam, bool send);

// Controls.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
void NotifyParent(HWND control, WORD code);

// Dialogs from the program's resources.
const RESOURCE_DIALOG* FindDialogTemplate(UINT id);
const RESOURCE_IMAGE* FindImageResource(UINT id, UINT type);
const RESOURCE_MENU* FindMenuResource(UINT id);
HWND CreateDialogFromTemplate(UINT templateId, HWND parent, DLGPROC dlgProc, LPARAM initParam,
                              HINSTANCE instance);

// GDI objects.
enum class GdiKind { Bitmap, Icon, Font, Brush, Menu, Dc };
HGDIOBJ MakeGdiObject(GdiKind kind);
bool IsGdiObject(HANDLE h, GdiKind kind);
HBITMAP MakeBitmap(LONG width, LONG height, WORD bpp);
HICON MakeIcon(LONG width, LONG height, WORD bpp);
HFONT DefaultDialogFont(const wchar_t* face, int pointSize, int weight);
bool ImageSize(HANDLE image, LONG* width, LONG* height, WORD* bpp);
COLORREF DcTextColor(HDC dc);

// Message boxes and the trace of what the program showed.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// The root's clock jump helper for modal waits with a time limit.
bool WaitForMessageOrTime(ThreadState& self, uint64_t deadline);

} // namespace standin::user
