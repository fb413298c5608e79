// The test driver over the stand-in window manager.
#include <windows.h>
#include <commctrl.h>

#include "test_driver.h"
#include "windowing.h"

#include "sim/machine.h"

#include <cwctype>

namespace standin::test {
namespace {

using user::GetWindowData;

// RegisterWindowMessageW returns the same number for the same name on every call, so each caller
// gets one shared message; PickComboItem and MoveSlider post it with the index or position in
// wParam.
UINT UserInputMessage() { return RegisterWindowMessageW(L"StandinUserInput"); }

// A control counts as reachable only when it exists, is visible all the way up its parent chain,
// is itself enabled, and no ancestor (the top-level window included) carries WS_DISABLED. Owners
// are not followed, only parents.
bool UserCanReach(HWND control) {
    if (!IsWindow(control) || !IsWindowVisible(control) || !IsWindowEnabled(control))
        return false;
    auto* w = GetWindowData(control);
    // Each pass steps to the parent and tests that parent's WS_DISABLED; the loop ends once it
    // reaches a window without WS_CHILD or a parent it cannot find.
    while (w && (w->style & WS_CHILD)) {
        w = GetWindowData(w->parent);
        if (w && (w->style & WS_DISABLED))
            return false;
    }
    return true;
}

// Length is compared first; then each character pair is compared after towupper, so "button" and
// "BUTTON" match.
bool SameNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return true;
}

// Input is posted, not sent, so it takes effect only when the scheduler next runs the window's
// thread.
bool PostTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(hwnd, message, wParam, lParam) != FALSE;
}

} // namespace

// kNever means no jumps over waits, and false keeps idle message-loop timers from moving the
// clock; only threads that can go on now run.
void RunUntilIdle() { user::RunScheduler(user::kNever, false, nullptr); }

void RunFor(uint32_t milliseconds) {
    auto& clock = sim::Machine::Current().Clock();
    // The deadline is in microseconds: RunFor(250) from 1000000 gives 1250000.
    const uint64_t until = clock.NowMicroseconds() + uint64_t(milliseconds) * 1000;
    user::RunScheduler(until, true, nullptr);
    // The clock lands on the deadline even when nothing came due before it; the second pass then
    // runs whatever that moment made ready, without allowing any further jumps.
    clock.AdvanceTo(until);
    user::RunScheduler(until, false, nullptr);
}

bool RunUntil(const std::function<bool()>& condition, uint32_t limitMilliseconds) {
    auto& clock = sim::Machine::Current().Clock();
    const uint64_t until = clock.NowMicroseconds() + uint64_t(limitMilliseconds) * 1000;
    // The scheduler stops early once `condition` holds. Unlike RunFor, the clock is not forced to
    // the deadline afterwards.
    user::RunScheduler(until, true, condition);
    // The condition is checked again, so the result reflects the state after the last run whether
    // it held or the limit ran out.
    return condition();
}

void EndAllProcesses() { user::TerminateSimulatedThreads(); }

// Walks creation order backwards, so the newest match wins. Windows flagged destroyed and child
// windows are skipped, and processId 0 accepts any process. The class is compared without case but
// the title exactly, unlike FindWindowW.
HWND FindTopLevel(const std::wstring& className, const std::wstring& title, uint32_t processId) {
    auto windows = user::AllWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto& w = *it;
        if ((w->style & WS_CHILD) || w->destroyed)
            continue;
        if (processId && w->process->Id() != processId)
            continue;
        if (!className.empty() && !SameNoCase(w->className, className))
            continue;
        if (!title.empty() && w->text != title)
            continue;
        return w->handle;
    }
    return NULL;
}

// The result is in creation order, oldest first.
std::vector<HWND> TopLevelWindowsOf(uint32_t processId) {
    std::vector<HWND> out;
    for (auto& w : user::AllWindows())
        if (!(w->style & WS_CHILD) && w->process->Id() == processId)
            out.push_back(w->handle);
    return out;
}

// Only direct children are searched, in creation order; the first child with the id wins. An
// unknown dialog or no match gives NULL.
HWND Control(HWND dialog, int id) {
    auto* w = GetWindowData(dialog);
    if (!w)
        return NULL;
    for (HWND child : w->children)
        if (GetWindowData(child)->id == id)
            return child;
    return NULL;
}

// className is copied from the class table entry, so any spelling the program used to create a
// button compares equal to "Button" here.
bool Click(HWND control) {
    auto* w = GetWindowData(control);
    if (!w || w->className != L"Button" || !UserCanReach(control))
        return false;
    return PostTo(control, BM_CLICK, 0, 0);
}

bool Click(HWND dialog, int id) { return Click(Control(dialog, id)); }

// The index must lie within the current list: with three items, 0 to 2 are accepted and 3 is
// refused.
bool PickComboItem(HWND combo, int index) {
    auto* w = GetWindowData(combo);
    if (!w || w->className != L"ComboBox" || !UserCanReach(combo) || index < 0 ||
        index >= static_cast<int>(w->combo.items.size()))
        return false;
    return PostTo(combo, UserInputMessage(), static_cast<WPARAM>(index), 0);
}

// Takes the first entry whose text matches exactly, case included; false when none does or when
// PickComboItem refuses.
bool PickComboText(HWND combo, const std::wstring& text) {
    auto items = ComboItems(combo);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text)
            return PickComboItem(combo, static_cast<int>(i));
    return false;
}

// The position is posted as given; it is not checked against SliderMin or SliderMax here.
bool MoveSlider(HWND slider, int position) {
    auto* w = GetWindowData(slider);
    if (!w || w->className != TRACKBAR_CLASSW || !UserCanReach(slider))
        return false;
    return PostTo(slider, UserInputMessage(), static_cast<WPARAM>(position), 0);
}

// Only the dialog itself must be reachable; the key goes to it as WM_KEYDOWN with lParam 0.
bool PressEscape(HWND dialog) { return UserCanReach(dialog) && PostTo(dialog, WM_KEYDOWN, VK_ESCAPE, 0); }

bool PressEnter(HWND dialog) { return UserCanReach(dialog) && PostTo(dialog, WM_KEYDOWN, VK_RETURN, 0); }

bool PressCloseBox(HWND window) {
    auto* w = GetWindowData(window);
    // Without WS_SYSMENU the window has no close box for the user to press.
    if (!w || !(w->style & WS_SYSMENU) || !UserCanReach(window))
        return false;
    return PostTo(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool PressMinimizeBox(HWND window) {
    auto* w = GetWindowData(window);
    if (!w || !(w->style & WS_MINIMIZEBOX) || !UserCanReach(window))
        return false;
    return PostTo(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

bool DoubleClickTrayIcon(HWND hwnd, UINT id) {
    // The && chain stops at the first refused message, so an unknown icon posts nothing further.
    return ClickTrayIcon(hwnd, id, WM_LBUTTONDOWN) && ClickTrayIcon(hwnd, id, WM_LBUTTONUP) &&
           ClickTrayIcon(hwnd, id, WM_LBUTTONDBLCLK) && ClickTrayIcon(hwnd, id, WM_LBUTTONUP);
}

// The last argument selects sending rather than posting, so each top-level window's procedure runs
// before this returns.
void BroadcastPower(WPARAM event) { user::BroadcastMessage(WM_POWERBROADCAST, event, 0, true); }

void BroadcastDisplayChange(UINT bitsPerPixel, UINT width, UINT height) {
    user::BroadcastMessage(WM_DISPLAYCHANGE, bitsPerPixel, MAKELPARAM(width, height), true);
}

bool IsShown(HWND window) {
    auto* w = GetWindowData(window);
    // Only the window's own WS_VISIBLE is read; a hidden parent does not matter here.
    return w && (w->style & WS_VISIBLE);
}

bool IsVisible(HWND window) { return IsWindowVisible(window) != FALSE; }

bool IsEnabled(HWND window) { return IsWindowEnabled(window) != FALSE; }

std::wstring Text(HWND window) {
    auto* w = GetWindowData(window);
    return w ? w->text : L"";
}

int CheckState(HWND button) {
    auto* w = GetWindowData(button);
    // Unknown windows read as unchecked (0). Combo selection reads -1, slider values 0 and text
    // empty.
    return w ? w->button.check : 0;
}

bool IsPushed(HWND button) {
    auto* w = GetWindowData(button);
    return w && w->button.pushed;
}

std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> out;
    if (auto* w = GetWindowData(combo))
        for (auto& item : w->combo.items)
            out.push_back(item.text);
    return out;
}

int ComboSelection(HWND combo) {
    auto* w = GetWindowData(combo);
    return w ? w->combo.selection : -1;
}

std::wstring ComboSelectedText(HWND combo) {
    auto* w = GetWindowData(combo);
    // With no selection (-1) the text is empty.
    if (!w || w->combo.selection < 0)
        return L"";
    return w->combo.items[static_cast<size_t>(w->combo.selection)].text;
}

int SliderPosition(HWND slider) {
    auto* w = GetWindowData(slider);
    return w ? w->trackbar.pos : 0;
}

int SliderMin(HWND slider) {
    auto* w = GetWindowData(slider);
    return w ? w->trackbar.min : 0;
}

int SliderMax(HWND slider) {
    auto* w = GetWindowData(slider);
    return w ? w->trackbar.max : 0;
}

HANDLE StaticImage(HWND control) {
    auto* w = GetWindowData(control);
    return w ? w->staticImage : NULL;
}

bool ImageSize(HANDLE image, LONG* width, LONG* height, WORD* bitsPerPixel) {
    return user::ImageSize(image, width, height, bitsPerPixel);
}

// Asks the parent for the colour as painting would: "Button" controls use WM_CTLCOLORBTN and every
// other class WM_CTLCOLORSTATIC. The parent's handler sets the text colour on the DC, which is
// read back before the DC is released. A window without a parent gives 0.
COLORREF ControlTextColor(HWND control) {
    auto* w = GetWindowData(control);
    if (!w || !w->parent)
        return 0;
    HDC dc = GetDC(control);
    const UINT message = w->className == L"Button" ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC;
    SendMessageW(w->parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    const COLORREF color = user::DcTextColor(dc);
    ReleaseDC(control, dc);
    return color;
}

bool WindowFont(HWND window, LOGFONTW* font) {
    auto* w = GetWindowData(window);
    // Succeeds only when the window has a font and GetObjectW fills a whole LOGFONTW.
    return w && w->font && GetObjectW(w->font, sizeof(LOGFONTW), font) == sizeof(LOGFONTW);
}

} // namespace standin::test
