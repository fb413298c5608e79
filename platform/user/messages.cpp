// Message queues: sending, posting and retrieving messages, timers, hot
// keys, registered messages and the default window procedure.
#include <windows.h>

#include "test_hooks.h"
#include "windowing.h"

#include "sim/machine.h"

#include <algorithm>
#include <cwctype>
#include <map>

namespace standin::user {
namespace {

// A zero min and a zero max together mean no filter. Otherwise both ends are inclusive.
bool InRange(UINT message, UINT min, UINT max) {
    if (min == 0 && max == 0)
        return true;
    return message >= min && message <= max;
}

// A null filter takes every message. A filter of -1 takes only messages posted to the thread with
// no window. A window takes itself and its child windows.
bool MatchesWindow(HWND filter, HWND hwnd) {
    if (!filter)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
        return hwnd == NULL;
    return hwnd == filter || IsChild(filter, hwnd);
}

// Marks timers that came due; one message at most per timer, however many
// periods passed.
void RefreshTimers(ThreadState& t) {
    // Elapse is in milliseconds and due is in units of Now(), a thousand per millisecond. With
    // elapse 100, due 1,000,000 and now 1,350,000, four periods have passed, due moves to
    // 1,400,000, and the timer is pending just once.
    const uint64_t now = Now();
    for (auto& timer : t.timers) {
        if (now < timer.due)
            continue;
        timer.pending = true;
        const uint64_t period = uint64_t(timer.elapse) * 1000;
        const uint64_t periods = (now - timer.due) / period + 1;
        timer.due += periods * period;
    }
}

// Returns null at once when WM_TIMER falls outside the range. Among pending timers, the one with
// the lowest order wins. Order comes from timerOrder each time SetTimer runs, so a timer that is
// set again goes behind the others.
Timer* PendingTimer(ThreadState& t, HWND filter, UINT min, UINT max) {
    if (!InRange(WM_TIMER, min, max))
        return nullptr;
    RefreshTimers(t);
    Timer* best = nullptr;
    for (auto& timer : t.timers)
        if (timer.pending && MatchesWindow(filter, timer.hwnd) && (!best || timer.order < best->order))
            best = &timer;
    return best;
}

bool HasMessage(ThreadState& t, HWND filter, UINT min, UINT max) {
    for (auto& m : t.posted)
        if (MatchesWindow(filter, m.hwnd) && InRange(m.message, min, max))
            return true;
    // A quit request counts whatever the filter is.
    return t.quit || PendingTimer(t, filter, min, max) != nullptr;
}

MSG Stamp(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m = {};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // Time and cursor position are taken when the message is stamped, so a posted message keeps
    // the values from when it was posted.
    m.time = GetTickCount();
    GetCursorPos(&m.pt);
    return m;
}

// Posted messages first, then the quit request, then timers.
bool TakeMessage(ThreadState& t, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    for (auto it = t.posted.begin(); it != t.posted.end(); ++it) {
        if (!MatchesWindow(filter, it->hwnd) || !InRange(it->message, min, max))
            continue;
        *out = *it;
        // With remove false, as for PeekMessageW without PM_REMOVE, the queue and flags stay as
        // they were and the same message comes back next time.
        if (remove)
            t.posted.erase(it);
        return true;
    }
    if (t.quit) {
        *out = Stamp(NULL, WM_QUIT, static_cast<WPARAM>(t.quitCode), 0);
        if (remove)
            t.quit = false;
        return true;
    }
    if (Timer* timer = PendingTimer(t, filter, min, max)) {
        *out = Stamp(timer->hwnd, WM_TIMER, timer->id, reinterpret_cast<LPARAM>(timer->proc));
        if (remove)
            timer->pending = false;
        return true;
    }
    return false;
}

struct HotKey {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
    // The thread that registered the key. WM_HOTKEY is posted to its queue.
    ThreadState* thread;
};

std::vector<HotKey>& HotKeys() {
    static auto* keys = new std::vector<HotKey>;
    return *keys;
}

// Keys are upper-cased names, so registration ignores case.
std::map<std::wstring, UINT>& RegisteredMessages() {
    static auto* names = new std::map<std::wstring, UINT>;
    return *names;
}

} // namespace

uint64_t NextTimerDue(const ThreadState& thread) {
    uint64_t due = kNever;
    for (auto& timer : thread.timers)
        due = std::min(due, timer.pending ? Now() : timer.due);
    return due;
}

bool TimerDue(const ThreadState& thread) { return NextTimerDue(thread) <= Now(); }

// Runs on the receiving thread and answers each request in turn. If the request's window is gone,
// the result is left as it is, but done is still set so that the sender stops waiting.
void ProcessIncomingSent(ThreadState& thread) {
    while (!thread.sent.empty()) {
        auto sent = thread.sent.front();
        thread.sent.pop_front();
        auto w = FindWindowPtr(sent->hwnd);
        if (w && !w->destroyed)
            sent->result = CallWindowProcW(w->proc, sent->hwnd, sent->message, sent->wParam, sent->lParam);
        sent->done = true;
    }
}

LRESULT SendMessageInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto w = FindWindowPtr(hwnd);
    if (!w || w->destroyed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto& self = CurrentThread();
    // A send to a window of the calling thread is a direct call, with no queueing.
    if (w->thread == &self)
        return CallWindowProcW(w->proc, hwnd, message, wParam, lParam);
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    w->thread->sent.push_back(sent);
    // While it waits, the sender handles sends made to its own thread, so two threads sending to
    // each other both make progress.
    while (!sent->done) {
        ProcessIncomingSent(self);
        if (sent->done)
            break;
        if (!WaitUntil([&] { return sent->done || self.HasSent(); }, kNever, false)) {
            // Nothing will ever answer: the receiving thread waits for
            // something other than messages.
            auto& queue = w->thread->sent;
            // The request is withdrawn from the receiver's queue, so it is never run after 0 has
            // been returned.
            queue.erase(std::remove(queue.begin(), queue.end(), sent), queue.end());
            return 0;
        }
    }
    return sent->result;
}

bool PostToThread(ThreadState& thread, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // An ended thread takes no more messages, and the caller reports failure.
    if (thread.run == ThreadState::Run::Ended)
        return false;
    thread.posted.push_back(Stamp(hwnd, message, wParam, lParam));
    return true;
}

void BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam, bool send) {
    for (HWND hwnd : TopLevelWindows()) {
        // Handles that are no longer windows are skipped. The results of sends are discarded.
        if (!IsWindow(hwnd))
            continue;
        if (send)
            SendMessageInternal(hwnd, message, wParam, lParam);
        else if (auto* w = GetWindowData(hwnd))
            PostToThread(*w->thread, hwnd, message, wParam, lParam);
    }
}

void KillTimersOf(HWND hwnd) {
    // A window's timers are removed from every thread, not only from the caller's.
    for (auto* t : AllThreads()) {
        auto& timers = t->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& x) { return x.hwnd == hwnd; }),
                     timers.end());
    }
}

void KillTimersOfThread(ThreadState& thread) { thread.timers.clear(); }

void ReleaseHotKeysOf(HWND hwnd) {
    auto& keys = HotKeys();
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const HotKey& k) { return k.hwnd == hwnd; }),
               keys.end());
}

// Waits for a message of the calling thread (sent messages are handled on
// the way); false when `deadline` came first.
bool WaitForMessageOrTime(ThreadState& self, uint64_t deadline) {
    for (;;) {
        ProcessIncomingSent(self);
        if (HasMessage(self, NULL, 0, 0))
            return true;
        if (Now() >= deadline)
            return false;
        // The wait also ends when the next timer comes due, so a timer alone can satisfy it. Only
        // an unbounded wait with nothing to wake it is treated as a deadlock.
        const uint64_t wake = std::min(deadline, NextTimerDue(self));
        if (!WaitUntil([&] { return self.HasInput(); }, wake, false) && wake == kNever)
            FailDeadlock("the message loop");
    }
}

} // namespace standin::user

namespace standin::test {

std::vector<TimerInfo> Timers(HWND hwnd) {
    std::vector<TimerInfo> out;
    // A null hwnd lists the timers of every thread.
    for (auto* t : user::AllThreads())
        for (auto& timer : t->timers)
            if (!hwnd || timer.hwnd == hwnd)
                out.push_back({timer.hwnd, timer.id, timer.elapse, timer.due, timer.pending});
    return out;
}

namespace {
// How many upcoming SetTimer calls will fail. ConsumeSetTimerFailure counts it down.
int g_failTimers = 0;
}

void FailNextSetTimer(int count) { g_failTimers = count; }

bool IsHotKeyRegistered(UINT modifiers, UINT vk) {
    for (auto& k : user::HotKeys())
        if (k.modifiers == (modifiers & ~static_cast<UINT>(MOD_NOREPEAT)) && k.vk == vk)
            return true;
    return false;
}

// The key as the user presses it: WM_HOTKEY for whoever registered it.
bool PressHotKey(UINT modifiers, UINT vk) {
    modifiers &= ~static_cast<UINT>(MOD_NOREPEAT);
    for (auto& k : user::HotKeys()) {
        if (k.modifiers != modifiers || k.vk != vk)
            continue;
        // Only the first matching registration gets the message. lParam carries the modifiers in
        // its low word and the key in its high word.
        return user::PostToThread(*k.thread, k.hwnd, WM_HOTKEY, static_cast<WPARAM>(k.id), MAKELPARAM(modifiers, vk));
    }
    return false;
}

bool ConsumeSetTimerFailure() {
    if (g_failTimers <= 0)
        return false;
    --g_failTimers;
    return true;
}

} // namespace standin::test

using namespace standin::user;
using standin::CurrentProcess;

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!lpPrevWndFunc)
        return 0;
    // keepAlive holds the window's data through the call, even if the procedure destroys the
    // window.
    auto keepAlive = FindWindowPtr(hWnd);
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == HWND_BROADCAST) {
        BroadcastMessage(Msg, wParam, lParam, true);
        // A broadcast send returns 0, whatever the windows return.
        return 0;
    }
    return SendMessageInternal(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == HWND_BROADCAST) {
        BroadcastMessage(Msg, wParam, lParam, false);
        return TRUE;
    }
    // With no window, the message goes to the calling thread's own queue.
    if (!hWnd)
        return PostToThread(CurrentThread(), NULL, Msg, wParam, lParam) ? TRUE : FALSE;
    auto* w = GetWindowData(hWnd);
    if (!w || w->destroyed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostToThread(*w->thread, hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto* t = ThreadById(idThread);
    if (!t || !PostToThread(*t, NULL, Msg, wParam, lParam)) {
        SetLastError(1444); // ERROR_INVALID_THREAD_ID
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    auto& self = CurrentThread();
    for (;;) {
        ProcessIncomingSent(self);
        if (TakeMessage(self, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        const uint64_t wake = NextTimerDue(self);
        // The wait ends on a send to this thread, on a matching message, or when the next timer is
        // due. Only with no timer at all does a failed wait count as a deadlock.
        if (!WaitUntil([&] { return self.HasSent() || HasMessage(self, hWnd, wMsgFilterMin, wMsgFilterMax); },
                       wake, false) &&
            wake == kNever)
            FailDeadlock("GetMessageW");
    }
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    auto& self = CurrentThread();
    ProcessIncomingSent(self);
    // Never waits. Sent messages are still handled first.
    return TakeMessage(self, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE
                                                                                                      : FALSE;
}

BOOL WINAPI WaitMessage(void) {
    auto& self = CurrentThread();
    WaitForMessageOrTime(self, kNever);
    return TRUE;
}

BOOL WINAPI InSendMessage(void) { return FALSE; }

// Only reports whether the message is a key press. No character message is posted.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) { return lpMsg && lpMsg->message == WM_KEYDOWN; }

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd) {
        // A thread timer that has a procedure calls it with no window. Other messages without a
        // window go nowhere.
        if (lpMsg && lpMsg->message == WM_TIMER && lpMsg->lParam)
            reinterpret_cast<TIMERPROC>(lpMsg->lParam)(NULL, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    auto w = FindWindowPtr(lpMsg->hwnd);
    // Only the thread that owns the window may dispatch to it.
    if (!w || w->destroyed || w->thread != &CurrentThread()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A timer with a procedure bypasses the window procedure.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    return CallWindowProcW(w->proc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

VOID WINAPI PostQuitMessage(int nExitCode) {
    auto& self = CurrentThread();
    // Only a flag is set. Calling again replaces the exit code and still yields a single WM_QUIT.
    self.quit = true;
    self.quitCode = nExitCode;
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    auto& self = CurrentThread();
    if (hWnd) {
        auto* w = GetWindowData(hWnd);
        if (!w || w->destroyed || w->thread != &self) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    if (standin::test::ConsumeSetTimerFailure()) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return 0;
    }
    // Elapse values out of range are clamped, not rejected.
    uElapse = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    UINT_PTR id = nIDEvent;
    if (!hWnd) {
        // Thread timers get an id of their own unless an existing one is named.
        bool exists = false;
        for (auto& t : self.timers)
            exists |= (t.hwnd == NULL && t.id == nIDEvent);
        if (!exists) {
            // A new thread timer takes one more than the highest existing thread-timer id. With
            // ids 1 and 3 running and an unknown nIDEvent of 7, the new id is 4.
            UINT_PTR next = 1;
            for (auto& t : self.timers)
                if (t.hwnd == NULL)
                    next = std::max(next, t.id + 1);
            id = next;
        }
    }
    // The due time starts from now, so replacing a timer also restarts its period and clears its
    // pending message.
    Timer timer = {hWnd, id, uElapse, lpTimerFunc, Now() + uint64_t(uElapse) * 1000, false, self.timerOrder++};
    for (auto& t : self.timers) {
        if (t.hwnd == hWnd && t.id == id) {
            t = timer; // the same id replaces the running timer
            return hWnd ? nIDEvent : id;
        }
    }
    self.timers.push_back(timer);
    return hWnd ? nIDEvent : id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    // Only the calling thread's timers are searched, so a timer of another thread's window is not
    // found here.
    auto& timers = CurrentThread().timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    if (it == timers.end()) {
        SetLastError(1402); // ERROR_INVALID_TIMER_HANDLE... (a timer that is not running)
        return FALSE;
    }
    timers.erase(it);
    // A WM_TIMER already taken from the queue is gone; none can follow.
    return TRUE;
}

BOOL WINAPI RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    auto& self = CurrentThread();
    if (hWnd) {
        auto* w = GetWindowData(hWnd);
        if (!w || w->destroyed) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->thread != &self) {
            SetLastError(1408); // ERROR_WINDOW_OF_OTHER_THREAD
            return FALSE;
        }
    }
    const UINT modifiers = fsModifiers & ~static_cast<UINT>(MOD_NOREPEAT);
    // Each combination can be held once across all threads. A key registered by any thread or
    // window blocks it for every other.
    for (auto& k : HotKeys()) {
        if (k.modifiers == modifiers && k.vk == vk) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
    }
    HotKeys().push_back({hWnd, id, modifiers, vk, &self});
    return TRUE;
}

BOOL WINAPI UnregisterHotKey(HWND hWnd, int id) {
    auto& keys = HotKeys();
    auto& self = CurrentThread();
    auto it = std::find_if(keys.begin(), keys.end(), [&](const HotKey& k) {
        // A thread hot key, one with no window, can only be removed by the thread that registered
        // it.
        return k.hwnd == hWnd && k.id == id && (hWnd || k.thread == &self);
    });
    if (it == keys.end()) {
        SetLastError(1419); // ERROR_HOTKEY_NOT_REGISTERED
        return FALSE;
    }
    keys.erase(it);
    return TRUE;
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring key = lpString;
    for (auto& c : key)
        c = static_cast<wchar_t>(std::towupper(c));
    auto& names = RegisteredMessages();
    auto it = names.find(key);
    if (it != names.end())
        return it->second;
    // Ids run from 0xC000 in order of first registration. "Foo" gets 0xC000, "FOO" gets it again,
    // and "Bar" then gets 0xC001.
    const UINT id = static_cast<UINT>(0xC000 + names.size());
    names[key] = id;
    return id;
}

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto* w = GetWindowData(hWnd);
    if (!w)
        return 0;
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam)
            return 0;
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        // The text is cut to wParam-1 characters plus a terminator, and the returned count
        // excludes the terminator.
        const size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        std::copy_n(w->text.begin(), n, buffer);
        buffer[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
        // By default WM_CLOSE destroys the window. A window procedure that handles WM_CLOSE itself
        // can keep the window.
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // SC_CLOSE goes through WM_CLOSE so that the window procedure decides.
            SendMessageW(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            // The window keeps its visibility; a hidden window stays hidden.
            w->iconic = true;
            break;
        case SC_RESTORE:
            w->iconic = false;
            ShowWindowInternal(hWnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
    case WM_SETICON: {
        // Any wParam other than ICON_BIG selects the small icon slot. The previous icon is
        // returned.
        HICON& slot = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->bigIcon : w->smallIcon);
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND:
        return 1;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // Every control colour request gets the stock white brush.
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    default:
        return 0;
    }
}
