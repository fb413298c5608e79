// Windows: classes, creation and destruction, state and relations.
#include <windows.h>
#include <commctrl.h>

#include "test_hooks.h"
#include "windowing.h"

#include <algorithm>
#include <cwctype>
#include <map>

namespace standin::user {
namespace {

// Returns an upper-cased copy; this serves as the class-table key and as the case-blind comparison
// in FindWindowW.
std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// name keeps the spelling the class was registered with and becomes each window's className; proc
// becomes the window's first procedure.
struct ClassEntry {
    std::wstring name;
    WNDPROC proc;
};

// windows owns every Window through shared_ptr, order gives AllWindows its creation order, classes
// is keyed by the upper-case name so lookups ignore case, and next is the handle value the next
// window gets.
struct WindowTable {
    std::map<HWND, WindowPtr> windows;
    std::vector<HWND> order; // creation order
    std::map<std::wstring, ClassEntry> classes; // upper-case name
    uintptr_t next = 0x00010010;
};

// Built on the first call (static initialisation runs once) and never freed; the built-in control
// classes and the dialog class "#32770" are present from the start.
WindowTable& W() {
    static WindowTable* table = [] {
        auto* t = new WindowTable;
        auto add = [t](const wchar_t* name, WNDPROC proc) { t->classes[Upper(name)] = {name, proc}; };
        add(L"#32770", DefDlgProcW);
        add(L"Button", ButtonProc);
        add(L"ComboBox", ComboBoxProc);
        add(L"Static", StaticProc);
        add(L"Edit", EditProc);
        add(TRACKBAR_CLASSW, TrackbarProc);
        return t;
    }();
    return *table;
}

// One hook per thread: SetCreateHook affects only windows the calling thread creates.
thread_local std::function<void(HWND)> t_createHook;

// An atom becomes "#" plus its decimal value, so MAKEINTRESOURCE(32770) gives "#32770", the
// built-in dialog class.
std::wstring ClassNameFrom(LPCWSTR name) {
    if (!name)
        return L"";
    if (IS_INTRESOURCE(name))
        return L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name));
    return name;
}

// Changes only the style bit; no message is sent.
void SetVisible(Window& w, bool visible) {
    if (visible)
        w.style |= WS_VISIBLE;
    else
        w.style &= ~static_cast<DWORD>(WS_VISIBLE);
}

// Climbs parent links while the window is a child; the first window without WS_CHILD is returned.
HWND TopLevelOf(HWND hwnd) {
    Window* w = GetWindowData(hwnd);
    while (w && (w->style & WS_CHILD) && w->parent)
        w = GetWindowData(w->parent);
    return w ? w->handle : NULL;
}

} // namespace

WNDPROC ClassProc(const std::wstring& className) {
    auto& t = W();
    auto it = t.classes.find(Upper(className));
    return it == t.classes.end() ? nullptr : it->second.proc;
}

// The returned shared_ptr keeps the Window alive even after it is erased from the table, which
// DestroyTree relies on while it finishes.
WindowPtr FindWindowPtr(HWND hwnd) {
    auto& t = W();
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

// The raw pointer stays valid while the table still holds the window.
Window* GetWindowData(HWND hwnd) {
    auto w = FindWindowPtr(hwnd);
    return w ? w.get() : nullptr;
}

// Returns a snapshot, so callers may destroy windows while iterating over it.
std::vector<WindowPtr> AllWindows() {
    std::vector<WindowPtr> out;
    auto& t = W();
    for (HWND h : t.order)
        if (auto w = FindWindowPtr(h))
            out.push_back(w);
    return out;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> out;
    for (auto& w : AllWindows())
        if (!(w->style & WS_CHILD))
            out.push_back(w->handle);
    return out;
}

void SetCreateHook(std::function<void(HWND)> hook) { t_createHook = std::move(hook); }

HWND CreateWindowInternal(DWORD exStyle, const std::wstring& className, const std::wstring& text, DWORD style,
                          RECT rect, HWND parent, int id, HINSTANCE instance, LPVOID param,
                          const std::function<void(Window&)>& beforeCreate) {
    auto& t = W();
    auto cls = t.classes.find(Upper(className));
    // Class lookup ignores case through the upper-case key.
    if (cls == t.classes.end()) {
        SetLastError(1407); // ERROR_CANNOT_FIND_WND_CLASS
        return NULL;
    }
    // A child needs a parent the table knows; a top-level window may pass any parent or none.
    if ((style & WS_CHILD) && !GetWindowData(parent)) {
        SetLastError(1406); // ERROR_TLW_WITH_WSCHILD
        return NULL;
    }
    auto w = std::make_shared<Window>();
    // Handles rise by 4 from the table's start: the first window gets 0x00010010, the next
    // 0x00010014.
    w->handle = reinterpret_cast<HWND>(t.next);
    t.next += 4;
    w->className = cls->second.name;
    w->text = text;
    w->style = style;
    w->exStyle = exStyle;
    w->proc = w->classProc = cls->second.proc;
    w->instance = instance;
    // The window belongs to the creating thread and process; DestroyWindow later accepts only that
    // thread.
    w->thread = &CurrentThread();
    w->process = &CurrentProcess();
    w->rect = rect;
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = id;
        // Appending keeps the parent's children list in creation order, which GetWindow and
        // Control follow.
        GetWindowData(parent)->children.push_back(w->handle);
    } else {
        // For a top-level window the parent argument becomes its owner, climbed to a top-level
        // window, so passing a control still yields its dialog as owner.
        w->owner = parent ? TopLevelOf(parent) : NULL;
    }
    const HWND hwnd = w->handle;
    // The window enters the table before any message, so its procedure can use the handle during
    // WM_NCCREATE.
    t.windows[hwnd] = w;
    t.order.push_back(hwnd);
    // Both beforeCreate and the thread's hook run before WM_NCCREATE, so a replaced procedure
    // already gets the creation messages.
    if (beforeCreate)
        beforeCreate(*w);
    if (t_createHook)
        t_createHook(hwnd);

    CREATESTRUCTW cs = {};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    // For a child, hMenu carries the control id, as CreateWindowExW received it.
    cs.hMenu = reinterpret_cast<HMENU>(static_cast<intptr_t>(id));
    cs.hwndParent = parent;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.style = static_cast<LONG>(style);
    // These pointers point into the Window's own strings, which live as long as the window.
    cs.lpszName = w->text.c_str();
    cs.lpszClass = w->className.c_str();
    cs.dwExStyle = exStyle;
    // WM_NCCREATE returning 0, or WM_CREATE returning -1, destroys the half-made window and fails
    // the creation.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return NULL;
    }
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return NULL;
    }
    // The procedure may have destroyed the window while handling WM_CREATE; then NULL is returned.
    return IsWindow(hwnd) ? hwnd : NULL;
}

namespace {

// Tears down a window and everything under it. The destroyed flag is set first, so re-entry (a
// handler calling DestroyWindow again) returns at once. Order: owned windows, then hiding,
// WM_DESTROY, children, WM_NCDESTROY, timers and hot keys, and finally unlinking. With
// sendMessages false no procedure is called.
void DestroyTree(HWND hwnd, bool sendMessages) {
    auto w = FindWindowPtr(hwnd);
    if (!w || w->destroyed)
        return;
    w->destroyed = true;
    // Owned windows go first.
    for (auto& other : AllWindows())
        if (other->owner == hwnd)
            DestroyTree(other->handle, sendMessages);
    // Only the flag changes, and only for visible top-level windows; no WM_SHOWWINDOW is sent.
    if (sendMessages && (w->style & WS_VISIBLE) && !(w->style & WS_CHILD))
        SetVisible(*w, false);
    // The procedure is called directly on the calling thread instead of through the message queue.
    if (sendMessages)
        CallWindowProcW(w->proc, hwnd, WM_DESTROY, 0, 0);
    // Iterates over a copy because each child removes itself from this list as it is destroyed.
    for (HWND child : std::vector<HWND>(w->children))
        DestroyTree(child, sendMessages);
    if (sendMessages)
        CallWindowProcW(w->proc, hwnd, WM_NCDESTROY, 0, 0);
    KillTimersOf(hwnd);
    ReleaseHotKeysOf(hwnd);
    if (auto* parent = GetWindowData(w->parent)) {
        auto& c = parent->children;
        c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
    }
    auto& t = W();
    t.windows.erase(hwnd);
    t.order.erase(std::remove(t.order.begin(), t.order.end(), hwnd), t.order.end());
}

} // namespace

// Only top-level windows are started from; their children, and owned windows of any thread, go
// with them through DestroyTree. No messages are sent.
void DestroyWindowsOfThread(ThreadState& thread) {
    for (auto& w : AllWindows())
        if (w->thread == &thread && !(w->style & WS_CHILD))
            DestroyTree(w->handle, false);
}

} // namespace standin::user

using namespace standin::user;
using standin::CurrentProcess;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx) {
    // A null structure, a wrong cbSize, a missing name or a missing procedure fails with
    // ERROR_INVALID_PARAMETER.
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW) || !lpwcx->lpszClassName || !lpwcx->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& t = W();
    const std::wstring key = Upper(ClassNameFrom(lpwcx->lpszClassName));
    // Names clash without regard to case, so "MyWnd" and "MYWND" are the same class.
    if (t.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    t.classes[key] = {ClassNameFrom(lpwcx->lpszClassName), lpwcx->lpfnWndProc};
    // The atom is derived from the class count after insertion: with the six built-in classes, the
    // first registration returns 0xC007.
    return static_cast<ATOM>(0xC000 + t.classes.size());
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
    // Any class can be removed, built-in ones included; the instance is ignored.
    return W().classes.erase(Upper(ClassNameFrom(lpClassName))) ? TRUE : FALSE;
}

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    // CW_USEDEFAULT puts the window at 0 and sizes it 640 by 480: all four defaulted give {0, 0,
    // 640, 480}.
    RECT rect = {X == CW_USEDEFAULT ? 0 : X, Y == CW_USEDEFAULT ? 0 : Y, 0, 0};
    rect.right = rect.left + (nWidth == CW_USEDEFAULT ? 640 : nWidth);
    rect.bottom = rect.top + (nHeight == CW_USEDEFAULT ? 480 : nHeight);
    // hMenu is used as the control id only for children; for a top-level window it is ignored.
    const int id = (dwStyle & WS_CHILD) ? static_cast<int>(reinterpret_cast<intptr_t>(hMenu)) : 0;
    HWND hwnd = CreateWindowInternal(dwExStyle, ClassNameFrom(lpClassName), lpWindowName ? lpWindowName : L"",
                                     dwStyle, rect, hWndParent, id, hInstance, lpParam, nullptr);
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    auto w = FindWindowPtr(hWnd);
    if (!w || w->destroyed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the thread that created the window may destroy it; others get ERROR_ACCESS_DENIED.
    if (w->thread != &CurrentThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DestroyTree(hWnd, true);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    auto* w = GetWindowData(hWnd);
    // A window mid-destruction (flagged but not yet erased) already counts as gone.
    return w && !w->destroyed;
}

// Walks up from the window: the first window lacking WS_VISIBLE gives FALSE, and reaching a
// top-level window gives TRUE. A parent missing from the table also gives FALSE.
BOOL WINAPI IsWindowVisible(HWND hWnd) {
    auto* w = GetWindowData(hWnd);
    while (w) {
        if (!(w->style & WS_VISIBLE))
            return FALSE;
        if (!(w->style & WS_CHILD))
            return TRUE;
        w = GetWindowData(w->parent);
    }
    return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    auto* w = GetWindowData(hWnd);
    // Reads only the window's own flag, unlike the test driver's reachability check.
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    auto* w = GetWindowData(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (bEnable)
        w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
        w->style |= WS_DISABLED;
    // WM_ENABLE is sent only on a change: a disabled window enabled gives wasDisabled 1 against
    // !bEnable 0, so it is sent. The return value is the previous disabled state.
    if (wasDisabled != !bEnable)
        SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled;
}

namespace standin::user {

// ShowWindow without marking the window as placed by the program.
BOOL ShowWindowInternal(HWND hWnd, int nCmdShow) {
    auto* w = GetWindowData(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Every command except SW_HIDE shows the window. The minimise commands set iconic, the normal,
    // restore, maximise and default commands clear it, and the rest (SW_SHOW, SW_SHOWNA and so on)
    // leave it.
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool visible = true;
    switch (nCmdShow) {
    case SW_HIDE:
        visible = false;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        w->iconic = true;
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWMAXIMIZED:
    case SW_SHOWDEFAULT:
        w->iconic = false;
        break;
    default:
        break;
    }
    SetVisible(*w, visible);
    // WM_SHOWWINDOW goes out only when visibility actually changes; the previous visibility is
    // returned.
    if (static_cast<bool>(wasVisible) != visible)
        SendMessageW(hWnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    return wasVisible;
}

} // namespace standin::user

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    // An unknown handle is left for ShowWindowInternal to reject.
    if (auto* w = GetWindowData(hWnd))
        w->shownByProgram = true;
    return ShowWindowInternal(hWnd, nCmdShow);
}

BOOL WINAPI IsIconic(HWND hWnd) {
    auto* w = GetWindowData(hWnd);
    return w && w->iconic;
}

// SW_SHOWMAXIMIZED only clears iconic, so no window ever reads as maximised.
BOOL WINAPI IsZoomed(HWND) { return FALSE; }

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Text changes through WM_SETTEXT, so the window's procedure decides what is stored; a null
    // string becomes empty.
    return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : L"")) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0)
        return 0;
    // The buffer is emptied first, so the caller sees empty text on an invalid handle.
    lpString[0] = L'\0';
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                         reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
    if (!IsWindow(hWnd))
        return 0;
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    auto* w = GetWindowData(hWnd);
    if (!w || !lpClassName || nMaxCount <= 0)
        return 0;
    // Truncates to leave room for the terminator: "Button" with nMaxCount 4 gives "But" and
    // returns 3.
    const size_t n = std::min(w->className.size(), static_cast<size_t>(nMaxCount - 1));
    std::copy_n(w->className.begin(), n, lpClassName);
    lpClassName[n] = L'\0';
    return static_cast<int>(n);
}

HWND WINAPI GetParent(HWND hWnd) {
    auto* w = GetWindowData(hWnd);
    if (!w)
        return NULL;
    // For a child the parent is returned, for a top-level window its owner.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    auto* w = GetWindowData(hWnd);
    if (!w)
        return NULL;
    if (uCmd == GW_OWNER)
        return w->owner;
    if (uCmd == GW_CHILD)
        return w->children.empty() ? NULL : w->children.front();
    // Sibling queries work only for children and follow the parent's creation-ordered list;
    // top-level windows get NULL.
    if (auto* parent = GetWindowData(w->parent)) {
        auto& c = parent->children;
        auto it = std::find(c.begin(), c.end(), hWnd);
        switch (uCmd) {
        case GW_HWNDFIRST:
            return c.front();
        case GW_HWNDLAST:
            return c.back();
        case GW_HWNDNEXT:
            return (it + 1) == c.end() ? NULL : *(it + 1);
        case GW_HWNDPREV:
            return it == c.begin() ? NULL : *(it - 1);
        default:
            return NULL;
        }
    }
    return NULL;
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
    auto* w = GetWindowData(hWnd);
    // Climbs child links, so a grandchild counts; the climb stops at the first top-level window.
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == hWndParent)
            return TRUE;
        w = GetWindowData(w->parent);
    }
    return FALSE;
}

// The desktop handle lies below the first window handle and is never put in the table, so it can
// never equal a window and GetWindowData finds nothing for it.
HWND WINAPI GetDesktopWindow(void) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00010008)); }

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
    auto* w = GetWindowData(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (nIndex) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_ID:
        return w->id;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        // GWLP_HWNDPARENT goes through GetParent, giving the owner for top-level windows.
        return reinterpret_cast<LONG_PTR>(GetParent(hWnd));
    case GWLP_USERDATA:
        return w->userData;
    default:
        break;
    }
    // The dialog indexes are honoured only for windows created as dialogs; any other index fails
    // with 1413 and returns 0.
    if (w->isDialog) {
        if (nIndex == static_cast<int>(DWLP_MSGRESULT))
            return w->msgResult;
        if (nIndex == static_cast<int>(DWLP_DLGPROC))
            return reinterpret_cast<LONG_PTR>(w->dlgProc);
        if (nIndex == static_cast<int>(DWLP_USER))
            return w->dlgUser;
    }
    SetLastError(1413); // ERROR_INVALID_INDEX
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    auto* w = GetWindowData(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The old value is read first with the same rules, so an unknown index sets the error before
    // this switch.
    const LONG_PTR old = GetWindowLongPtrW(hWnd, nIndex);
    switch (nIndex) {
    case GWL_STYLE:
        // The style is replaced without any message, so changing WS_VISIBLE or WS_DISABLED this
        // way sends neither WM_SHOWWINDOW nor WM_ENABLE.
        w->style = static_cast<DWORD>(dwNewLong);
        return old;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(dwNewLong);
        return old;
    case GWLP_ID:
        w->id = static_cast<int>(dwNewLong);
        return old;
    case GWLP_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
        return old;
    case GWLP_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
        return old;
    case GWLP_USERDATA:
        w->userData = dwNewLong;
        return old;
    // GWLP_HWNDPARENT can be read but not set; it falls through to the 1413 error.
    default:
        break;
    }
    if (w->isDialog) {
        if (nIndex == static_cast<int>(DWLP_MSGRESULT)) {
            w->msgResult = dwNewLong;
            return old;
        }
        if (nIndex == static_cast<int>(DWLP_DLGPROC)) {
            w->dlgProc = reinterpret_cast<DLGPROC>(dwNewLong);
            return old;
        }
        if (nIndex == static_cast<int>(DWLP_USER)) {
            w->dlgUser = dwNewLong;
            return old;
        }
    }
    SetLastError(1413);
    return 0;
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    auto* w = GetWindowData(hWnd);
    if (!w)
        return 0;
    if (lpdwProcessId)
        *lpdwProcessId = w->process->Id();
    return w->thread->id;
}

// Top-level windows of the caller's session, newest first (the top of the
// z-order); class and title compare without regard to case.
HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    const uint32_t session = CurrentProcess().sessionId;
    const std::wstring cls = Upper(ClassNameFrom(lpClassName));
    const std::wstring title = lpWindowName ? Upper(lpWindowName) : L"";
    auto windows = AllWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto& w = *it;
        // Only windows of processes in the caller's session are seen; a null class or title
        // accepts any.
        if ((w->style & WS_CHILD) || w->destroyed || w->process->sessionId != session)
            continue;
        if (lpClassName && Upper(w->className) != cls)
            continue;
        if (lpWindowName && Upper(w->text) != title)
            continue;
        return w->handle;
    }
    // A miss reports ERROR_FILE_NOT_FOUND.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return NULL;
}

namespace {
// One foreground and one focus value shared by all threads. Readers check IsWindow, so a destroyed
// window reads as NULL without being cleared.
HWND g_foreground = NULL;
HWND g_focus = NULL;
} // namespace

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    if (!IsWindow(hWnd))
        return FALSE;
    // Only the stored handle changes; no activation messages are sent.
    g_foreground = hWnd;
    return TRUE;
}

HWND WINAPI GetForegroundWindow(void) { return IsWindow(g_foreground) ? g_foreground : NULL; }

BOOL WINAPI BringWindowToTop(HWND hWnd) {
    auto* w = GetWindowData(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Child windows are accepted but leave the foreground window unchanged.
    if (!(w->style & WS_CHILD))
        g_foreground = hWnd;
    return TRUE;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
    // The previous value is returned as stored, even if that window no longer exists.
    HWND previous = g_foreground;
    if (IsWindow(hWnd))
        g_foreground = hWnd;
    return previous;
}

HWND WINAPI SetFocus(HWND hWnd) {
    HWND previous = g_focus;
    // An invalid handle clears the focus; no focus messages are sent.
    g_focus = IsWindow(hWnd) ? hWnd : NULL;
    return previous;
}

HWND WINAPI GetFocus(void) { return IsWindow(g_focus) ? g_focus : NULL; }

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    auto* w = GetWindowData(hWnd);
    if (!w || !lpRect)
        return FALSE;
    *lpRect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    auto* w = GetWindowData(hWnd);
    if (!w || !lpRect)
        return FALSE;
    *lpRect = w->rect;
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
    auto* w = GetWindowData(hWnd);
    if (!w)
        return FALSE;
    // Only the rectangle changes; the repaint flag is ignored and no move or size message is sent.
    w->rect = {X, Y, X + nWidth, Y + nHeight};
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
    auto* w = GetWindowData(hWnd);
    if (!w)
        return FALSE;
    // Moving keeps the size and sizing keeps the top-left corner: {0, 0, 640, 480} with X 100, Y
    // 50, cx 200, cy 100 and no flags gives {100, 50, 300, 150}. The insert-after window is
    // ignored.
    if (!(uFlags & SWP_NOMOVE)) {
        const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
        w->rect = {X, Y, X + width, Y + height};
    }
    if (!(uFlags & SWP_NOSIZE)) {
        w->rect.right = w->rect.left + cx;
        w->rect.bottom = w->rect.top + cy;
    }
    // Showing goes through ShowWindowInternal, so it does not count as the program placing the
    // window.
    if (uFlags & SWP_SHOWWINDOW)
        ShowWindowInternal(hWnd, SW_SHOWNA);
    if (uFlags & SWP_HIDEWINDOW)
        ShowWindowInternal(hWnd, SW_HIDE);
    return TRUE;
}

// A null handle stands for the whole screen and succeeds.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL) { return IsWindow(hWnd) || !hWnd; }

BOOL WINAPI UpdateWindow(HWND hWnd) { return IsWindow(hWnd); }

int WINAPI GetSystemMetrics(int nIndex) {
    // Fixed values; any index not listed gives 0.
    switch (nIndex) {
    case SM_CXSCREEN:
        return 1366;
    case SM_CYSCREEN:
        return 768;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

namespace {
// The starting cursor position, which tests change with SetCursorPosition.
POINT g_cursor = {800, 600};
} // namespace

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint)
        return FALSE;
    *lpPoint = g_cursor;
    return TRUE;
}

namespace standin::test {
void SetCursorPosition(int x, int y) { g_cursor = {x, y}; }
} // namespace standin::test
