/*
 * Registers the test programs' resources at static initialisation. The table holds two dialog
 * templates, their controls and one string, and is handed to StandinRegisterResources. Its result
 * initialises Registered, so the call runs before any test.
 */
#include "test_resources.h"

#include <commctrl.h>
#include <standin_resources.h>

namespace {

// Shared child style; the hidden button clears WS_VISIBLE from it, and the disabled one adds
// WS_DISABLED.
const DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

const RESOURCE_CONTROL TestControls[] = {
    {L"Button", L"OK", IDOK, kChild | BS_DEFPUSHBUTTON, 10, 10, 50, 14},
    {L"Button", L"Cancel", IDCANCEL, kChild | BS_PUSHBUTTON, 70, 10, 50, 14},
    {L"Button", L"Auto", IDC_AUTO_CHECK, kChild | BS_AUTOCHECKBOX | BS_PUSHLIKE, 10, 30, 50, 14},
    {L"ComboBox", L"", IDC_SORTED_COMBO, kChild | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 10, 50, 80, 60},
    {L"msctls_trackbar32", L"", IDC_SLIDER, kChild | TBS_NOTICKS, 10, 70, 80, 15},
    {L"Button", L"Push", IDC_PUSH, kChild | BS_PUSHBUTTON, 10, 90, 50, 14},
    {L"Button", L"Plain", IDC_PLAIN_CHECK, kChild | BS_CHECKBOX, 10, 110, 50, 14},
    {L"Button", L"Three", IDC_THREE_STATE, kChild | BS_AUTO3STATE, 10, 130, 50, 14},
    {L"Button", L"A", IDC_RADIO_A, kChild | BS_AUTORADIOBUTTON | WS_GROUP, 10, 150, 30, 14},
    {L"Button", L"B", IDC_RADIO_B, kChild | BS_AUTORADIOBUTTON, 40, 150, 30, 14},
    {L"Button", L"C", IDC_RADIO_C, kChild | BS_AUTORADIOBUTTON, 70, 150, 30, 14},
    {L"ComboBox", L"", IDC_UNSORTED_COMBO, kChild | CBS_DROPDOWNLIST | WS_GROUP, 10, 170, 80, 60},
    {L"Button", L"Hidden", IDC_HIDDEN_BUTTON, (kChild & ~WS_VISIBLE) | BS_PUSHBUTTON, 10, 190, 50, 14},
    {L"Button", L"Disabled", IDC_DISABLED_BUTTON, kChild | WS_DISABLED | BS_PUSHBUTTON, 70, 190, 50, 14},
};

// Yes and No carry IDOK and IDCANCEL, so clicking No ends a nested DoModal with IDCANCEL.
const RESOURCE_CONTROL ChildControls[] = {
    {L"Button", L"Yes", IDOK, kChild | BS_DEFPUSHBUTTON, 10, 10, 50, 14},
    {L"Button", L"No", IDCANCEL, kChild | BS_PUSHBUTTON, 70, 10, 50, 14},
};

// The test dialog lacks WS_VISIBLE, so it waits for the modal loop to show it, while the child has
// that style; the titles are what FrameworkTest::Dialog searches for.
const RESOURCE_DIALOG Dialogs[] = {
    {IDD_TEST_DIALOG, L"Test Dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT, WS_EX_APPWINDOW,
     0, 0, 200, 220, L"MS Shell Dlg", 8, 400, TestControls, RC_COUNT(TestControls)},
    {IDD_CHILD_DIALOG, L"Child Dialog", WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0, 0,
     150, 40, L"Microsoft Sans Serif", 12, 400, ChildControls, RC_COUNT(ChildControls)},
};

const RESOURCE_STRING Strings[] = {
    {IDS_TEST_TITLE, L"Test Dialog"},
};

// Only the dialogs and strings are filled; the two further pairs are empty.
const RESOURCE_TABLE Table = {Dialogs, RC_COUNT(Dialogs), Strings, RC_COUNT(Strings), nullptr, 0, nullptr, 0};

const BOOL Registered = StandinRegisterResources(&Table);

} // namespace
