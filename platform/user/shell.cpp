// The shell's notification area.
#include <windows.h>
#include <shellapi.h>

#include "test_hooks.h"
#include "windowing.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace standin::user {
namespace {

// Never destroyed, and nothing in this file locks it.
struct Tray {
    std::vector<standin::test::TrayIcon> icons; // in the order added
    std::vector<standin::test::TrayBalloon> balloons;
    // Each failing call takes one from the count.
    std::vector<std::pair<DWORD, int>> failures; // message, remaining count
    // False between StopShell and RestartShell, and every Shell_NotifyIconW call fails meanwhile.
    bool shellRunning = true;
};

Tray& T() {
    static auto* tray = new Tray;
    return *tray;
}

// Stops at `capacity` even without a terminator. Example: a 128-wide tip with no terminator yields
// 128 characters.
std::wstring Bounded(const WCHAR* text, size_t capacity) {
    size_t n = 0;
    while (n < capacity && text[n])
        ++n;
    return std::wstring(text, n);
}

// The first entry for this message with a count left is used. Entries at zero stay in the list but
// no longer match.
bool Fails(DWORD message) {
    for (auto& [m, count] : T().failures) {
        if (m == message && count > 0) {
            --count;
            return true;
        }
    }
    return false;
}

// Takes the fields the flags name; a balloon shows when NIF_INFO brings text.
void Apply(standin::test::TrayIcon& icon, const NOTIFYICONDATAW& d) {
    if (d.uFlags & NIF_MESSAGE)
        icon.callbackMessage = d.uCallbackMessage;
    if (d.uFlags & NIF_ICON)
        icon.icon = d.hIcon;
    if (d.uFlags & NIF_TIP)
        icon.tip = Bounded(d.szTip, 128);
    if (d.uFlags & NIF_STATE)
        icon.hidden = ((d.dwState & d.dwStateMask) & NIS_HIDDEN) != 0;
    if (d.uFlags & NIF_INFO) {
        std::wstring text = Bounded(d.szInfo, 256);
        // Empty info text records no balloon.
        if (!text.empty())
            T().balloons.push_back({icon.hwnd, icon.id, text, Bounded(d.szInfoTitle, 64), d.dwInfoFlags, d.uTimeout,
                                    GetTickCount()});
    }
}

} // namespace
} // namespace standin::user

namespace standin::test {

std::vector<TrayIcon> TrayIcons() { return user::T().icons; }
std::vector<TrayBalloon> TrayBalloons() { return user::T().balloons; }
void ClearTrayBalloons() { user::T().balloons.clear(); }
void FailNotifyIcon(DWORD message, int count) { user::T().failures.push_back({message, count}); }

// The shell goes away (icons vanish, calls fail) until RestartShell.
void StopShell() {
    user::T().shellRunning = false;
    user::T().icons.clear();
}

// Clears the icons again and broadcasts TaskbarCreated, so windows that handle it can add their
// icons anew.
void RestartShell() {
    auto& tray = user::T();
    tray.icons.clear();
    tray.shellRunning = true;
    user::BroadcastMessage(RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, false);
}

bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage) {
    for (auto& icon : user::T().icons) {
        if (icon.hwnd != hwnd || icon.id != id)
            continue;
        // An icon with no callback message, or whose window is gone, cannot be clicked.
        if (!icon.callbackMessage || !IsWindow(hwnd))
            return false;
        // wParam carries the icon id and lParam the mouse message.
        return PostMessageW(hwnd, icon.callbackMessage, id, mouseMessage) != FALSE;
    }
    return false;
}

} // namespace standin::test

using namespace standin::user;
using standin::CurrentProcess;

// cbSize must cover at least the fields before szInfo. The fault hook is tried last, so a failure
// is consumed only by a call that is otherwise valid.
BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
    auto& tray = T();
    if (!lpData || lpData->cbSize < offsetof(NOTIFYICONDATAW, szInfo) || lpData->cbSize > sizeof(NOTIFYICONDATAW) ||
        !tray.shellRunning || Fails(dwMessage))
        return FALSE;
    // The fields past cbSize are not the caller's.
    NOTIFYICONDATAW d = {};
    // Only cbSize bytes are copied and the rest stay zero, so a short structure reads as having no
    // balloon text.
    std::memcpy(&d, lpData, lpData->cbSize);
    auto it = std::find_if(tray.icons.begin(), tray.icons.end(),
                           [&](const standin::test::TrayIcon& i) { return i.hwnd == d.hWnd && i.id == d.uID; });
    switch (dwMessage) {
    case NIM_ADD: {
        // A duplicate hwnd and id pair, or a window that no longer exists, fails.
        if (it != tray.icons.end() || !IsWindow(d.hWnd))
            return FALSE;
        standin::test::TrayIcon icon;
        icon.hwnd = d.hWnd;
        icon.id = d.uID;
        tray.icons.push_back(icon);
        // The flags on an add are applied just as for a modify.
        Apply(tray.icons.back(), d);
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == tray.icons.end())
            return FALSE;
        Apply(*it, d);
        return TRUE;
    case NIM_DELETE:
        if (it == tray.icons.end())
            return FALSE;
        // Deleting an icon leaves its recorded balloons in place.
        tray.icons.erase(it);
        return TRUE;
    case NIM_SETVERSION:
        if (it == tray.icons.end())
            return FALSE;
        it->version = d.uVersion;
        return TRUE;
    case NIM_SETFOCUS:
        // Reports only whether the icon exists.
        return it != tray.icons.end();
    default:
        return FALSE;
    }
}
