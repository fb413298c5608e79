// The test driver: runs the machine's processes and acts as the user on
// their windows, then reads back what the windows show. Everything the user
// does arrives as posted input, as on the real system, so a test acts and
// then lets the processes run (RunUntilIdle, RunFor).
#pragma once

#include <windows.h>

#include "process_table.h"
#include "test_hooks.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace standin::test {

// --- Running ---

// Runs every simulated thread until each waits for a message (or has
// ended). Sleeps and timed waits are waited out; timers of idle message
// loops do not move the clock.
void RunUntilIdle();
// Runs for `milliseconds` of virtual time: the clock moves to every timer
// and wait that comes due on the way, and ends at now + milliseconds.
void RunFor(uint32_t milliseconds);
// Runs until `condition` holds (checked whenever every thread waits), for at
// most `limitMilliseconds`; true when it held.
bool RunUntil(const std::function<bool()>& condition, uint32_t limitMilliseconds);
// Ends the test's processes: every simulated thread unwinds. Call at the
// end of a test that started processes.
void EndAllProcesses();

// --- Windows ---

// A top-level window by class and title (empty: any), newest first; with a
// process id only that process's windows.
HWND FindTopLevel(const std::wstring& className, const std::wstring& title, uint32_t processId = 0);
std::vector<HWND> TopLevelWindowsOf(uint32_t processId);
HWND Control(HWND dialog, int id);

// --- The user ---

// Clicks a button (BM_CLICK semantics: auto check boxes flip, radio buttons
// check, then BN_CLICKED). False when the user could not click it: hidden,
// disabled, or its window disabled (a modal dialog is up).
bool Click(HWND control);
bool Click(HWND dialog, int id);
// Picks an entry of a combo box's list: CBN_SELCHANGE when the selection changes.
bool PickComboItem(HWND combo, int index);
bool PickComboText(HWND combo, const std::wstring& text);
// Drags a trackbar's thumb to `position`: WM_HSCROLL (or WM_VSCROLL) with
// TB_THUMBTRACK, TB_THUMBPOSITION and TB_ENDTRACK, then NM_RELEASEDCAPTURE.
bool MoveSlider(HWND slider, int position);
// Keys in a dialog: Esc and Enter.
bool PressEscape(HWND dialog);
bool PressEnter(HWND dialog);
// The title bar's close box and minimise box (WM_SYSCOMMAND SC_CLOSE / SC_MINIMIZE).
bool PressCloseBox(HWND window);
bool PressMinimizeBox(HWND window);
// Double click on a tray icon, as the shell reports it: button down, up,
// double click, up.
bool DoubleClickTrayIcon(HWND hwnd, UINT id);

// --- The machine ---

// Power events and display changes, sent to every top-level window.
void BroadcastPower(WPARAM event);
void BroadcastDisplayChange(UINT bitsPerPixel, UINT width, UINT height);

// --- Reading ---

bool IsShown(HWND window);   // its own WS_VISIBLE
bool IsVisible(HWND window); // shown, and every parent shown
bool IsEnabled(HWND window);
std::wstring Text(HWND window);
int CheckState(HWND button);
bool IsPushed(HWND button);
std::vector<std::wstring> ComboItems(HWND combo);
int ComboSelection(HWND combo);
std::wstring ComboSelectedText(HWND combo);
int SliderPosition(HWND slider);
int SliderMin(HWND slider);
int SliderMax(HWND slider);
HANDLE StaticImage(HWND control);
bool ImageSize(HANDLE image, LONG* width, LONG* height, WORD* bitsPerPixel);
// The text colour the control's parent picks for it (WM_CTLCOLORSTATIC / BTN).
COLORREF ControlTextColor(HWND control);
// A window's font as LOGFONTW (false when it has none).
bool WindowFont(HWND window, LOGFONTW* font);

} // namespace standin::test
