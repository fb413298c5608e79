// The program's resources: dialog templates, strings, the tray menu, icons
// and bitmaps (the counterpart of a resource script).
#include <windows.h>
#include <commctrl.h>
#include <standin_resources.h>

#include "razevez_images.h"
#include "razevez_manifest.h"
#include "resource.h"

namespace {

// These controls are created visible and enabled.
const DWORD Child = WS_CHILD | WS_VISIBLE;
// Without WS_VISIBLE and with WS_DISABLED, these controls stay hidden and disabled until the
// dialog shows and enables them.
const DWORD HiddenChild = WS_CHILD | WS_DISABLED; // created invisible and disabled
// Each click flips the check state, and the control is drawn as a button. The output toggles and
// the notebook toggle use this style.
const DWORD PushLikeToggle = BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP;
// Each rotation choice is drawn as a button, and clicking one checks it.
const DWORD PushLikeRadio = BS_AUTORADIOBUTTON | BS_PUSHLIKE;
// Owner-drawn, so the dialog draws these from the normal, selected, focused and disabled bitmaps
// in Images.
const DWORD PositionButton = Child | BS_OWNERDRAW | WS_TABSTOP;
// A horizontal trackbar without tick marks, used for horizontal and vertical scaling.
const DWORD ScaleSlider = Child | TBS_HORZ | TBS_NOTICKS | WS_TABSTOP;

// Each row gives class, caption, id, style, x, y, width, height, extended style and an image id.
// The image id is used by the SS_BITMAP statics. The visible "OK" button is IDC_APPLY, and the
// real IDOK starts hidden and disabled.
const RESOURCE_CONTROL ControlPanelControls[] = {
    {L"Button", L"OK", IDOK, HiddenChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 147, 236, 64, 20, 0, 0},
    {L"Button", L"Cancel", IDCANCEL, Child | BS_PUSHBUTTON | WS_TABSTOP, 214, 236, 64, 20, 0, 0},
    {L"Button", L"Display Settings", IDC_DISPLAY_GROUP, Child | BS_GROUPBOX | BS_FLAT, 136, 7, 223, 73, 0, 0},
    {L"Static", L"Notebook Screen Resolution", IDC_NOTEBOOK_MODE_LABEL, HiddenChild | SS_LEFT, 17, 223, 93,
     13, 0, 0},
    {L"ComboBox", L"", IDC_NOTEBOOK_MODE, HiddenChild | CBS_DROPDOWNLIST | WS_TABSTOP, 33, 236, 98, 40, 0, 0},
    {L"Button", L"HDMI Display Scaling", IDC_SCALING_GROUP, Child | BS_GROUPBOX, 136, 91, 222, 58, 0, 0},
    {TRACKBAR_CLASSW, L"", IDC_H_SCALE, ScaleSlider, 207, 103, 100, 15, 0, 0},
    {TRACKBAR_CLASSW, L"", IDC_V_SCALE, ScaleSlider, 207, 127, 100, 15, 0, 0},
    {L"Button", L"VGA Position", IDC_POSITION_GROUP, Child | BS_GROUPBOX, 137, 156, 223, 76, 0, 0},
    {L"Static", L"", -1, Child | SS_BITMAP, 7, 7, 119, 38, 0, IDB_LOGO},
    {L"Button", L"0 Degree", IDC_ROTATE_0, HiddenChild | PushLikeRadio, 168, 172, 48, 16, 0, 0},
    {L"Button", L"90 Degree", IDC_ROTATE_90, HiddenChild | PushLikeRadio, 189, 188, 48, 16, 0, 0},
    {L"Button", L"270 Degree", IDC_ROTATE_270, HiddenChild | PushLikeRadio, 166, 204, 48, 16, 0, 0},
    {L"Button", L"180 Degree", IDC_ROTATE_180, HiddenChild | PushLikeRadio, 140, 188, 48, 16, 0, 0},
    {L"Button", L"OK", IDC_APPLY, Child | BS_PUSHBUTTON | WS_TABSTOP, 281, 236, 64, 20, 0, 0},
    {L"Static", L"HDMI Resolution", IDC_HDMI_MODE_LABEL, Child | SS_LEFT, 144, 22, 93, 13, 0, 0},
    {L"ComboBox", L"", IDC_HDMI_MODE, Child | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 241, 20,
     98, 55, 0, 0},
    {L"Button", L"Up", IDC_VGA_UP, PositionButton, 290, 165, 26, 20, 0, 0},
    {L"Button", L"Left", IDC_VGA_LEFT, PositionButton, 259, 187, 26, 20, 0, 0},
    {L"Button", L"Right", IDC_VGA_RIGHT, PositionButton, 321, 187, 26, 20, 0, 0},
    {L"Button", L"Down", IDC_VGA_DOWN, PositionButton, 290, 209, 26, 20, 0, 0},
    {L"Button", L"Center", IDC_VGA_CENTER, PositionButton, 290, 187, 26, 20, 0, 0},
    {L"Button", L"Restore Default", IDC_RESTORE_DEFAULT, Child | BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP,
     315, 108, 38, 26, 0, 0},
    {L"Button", L"Notebook", IDC_NOTEBOOK_TOGGLE, HiddenChild | PushLikeToggle, 7, 151, 118, 49, 0, 0},
    {L"Button", L"DVI Off", IDC_HDMI_TOGGLE, Child | PushLikeToggle, 7, 49, 118, 49, 0, 0},
    {L"Button", L"VGA Off", IDC_VGA_TOGGLE, Child | PushLikeToggle, 7, 100, 118, 49, 0, 0},
    {L"Static", L"VGA Resolution", IDC_VGA_MODE_LABEL, Child | SS_LEFT, 144, 42, 93, 13, 0, 0},
    {L"ComboBox", L"", IDC_VGA_MODE, Child | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 241, 41,
     98, 30, 0, 0},
    {L"Button", L"Quality Enhancement", IDC_QUALITY, Child | BS_AUTOCHECKBOX | WS_TABSTOP, 152, 63, 84, 10, 0,
     0},
    {L"Static", L"", IDC_H_SCALE_ICON, Child | SS_BITMAP, 161, 106, 21, 10, WS_EX_TRANSPARENT, IDB_H_SCALE},
    {L"Static", L"", IDC_V_SCALE_ICON, Child | SS_BITMAP, 167, 122, 11, 20, 0, IDB_V_SCALE},
};

// YES is IDOK and NO is IDCANCEL, so the modal result tells which one was pressed. IDC_COUNTDOWN
// starts with the text 15.
const RESOURCE_CONTROL KeepSettingsControls[] = {
    {L"Button", L"YES", IDOK, Child | BS_DEFPUSHBUTTON | WS_TABSTOP, 57, 84, 68, 15, 0, 0},
    {L"Button", L"NO", IDCANCEL, Child | BS_PUSHBUTTON | WS_TABSTOP, 131, 84, 68, 15, 0, 0},
    {L"Static", L"", -1, Child | SS_ICON, 23, 20, 20, 20, 0, IDI_KEEP_SETTINGS_ICON},
    {L"Static", L"Display settings has been changed. Would you like to keep the settings?", -1,
     Child | SS_LEFT | WS_GROUP, 43, 18, 187, 21, 0, 0},
    {L"Static", L"second(s) remain.", -1, Child | SS_LEFT | WS_GROUP, 112, 52, 66, 8, 0, 0},
    {L"Static", L"15", IDC_COUNTDOWN, Child | SS_CENTER | WS_GROUP, 76, 52, 31, 13, 0, 0},
};

// Each entry gives id, caption, style, extended style, x, y, width, height, font face, point size,
// weight and its controls. DS_CENTER centres the panel. The keep-settings dialog has no system
// menu, so it has no close box.
const RESOURCE_DIALOG Dialogs[] = {
    {IDD_CONTROL_PANEL_DIALOG, L"HDMI / DVI / VGA Control",
     WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER | DS_SETFONT, WS_EX_APPWINDOW, 0, 0, 378,
     263, L"MS Shell Dlg", 8, FW_NORMAL, ControlPanelControls, RC_COUNT(ControlPanelControls)},
    {IDD_KEEP_SETTINGS_DIALOG, L"DE6718 Display Settings",
     WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 256, 106,
     L"Microsoft Sans Serif", 12, FW_NORMAL, KeepSettingsControls, RC_COUNT(KeepSettingsControls)},
};

// The panel title is the same text as the main dialog's caption.
const RESOURCE_STRING Strings[] = {
    {IDS_PANEL_TITLE, L"HDMI / DVI / VGA Control"},
};

// The first item is a popup that holds the items after it. MF_END marks the last item at its
// level: the popup is the only top-level item, and the logo item ends the popup's list.
const RESOURCE_MENU_ITEM TrayMenuItems[] = {
    {MF_POPUP | MF_END, 0, L"TrayPopup"},
    {MF_STRING, ID_SHOW_PANEL, L"Redoder Ivira Vudidav"},
    {MF_STRING | MF_END, ID_TRAY_LOGO, L"Dededero Logo"},
};

const RESOURCE_MENU Menus[] = {
    {IDR_TRAY_MENU, TrayMenuItems, RC_COUNT(TrayMenuItems)},
};

// Pastes the name into an ImageData_ symbol and uses sizeof on it, so each entry needs a byte
// array of that name declared in razevez_images.h.
#define IMAGE(id, type, name)                                                                                \
    { id, type, ImageData_##name, sizeof(ImageData_##name), 0, 0, 0 }

// The five VGA position buttons each have four bitmaps, one per drawn state.
const RESOURCE_IMAGE Images[] = {
    IMAGE(IDI_PANEL_ICON, IMAGE_ICON, panel_ico),
    IMAGE(IDI_KEEP_SETTINGS_ICON, IMAGE_ICON, keep_settings_ico),
    IMAGE(IDB_LOGO, IMAGE_BITMAP, logo_bmp),
    IMAGE(IDB_VGA_UP_NORMAL, IMAGE_BITMAP, vga_up_normal_bmp),
    IMAGE(IDB_VGA_UP_SELECTED, IMAGE_BITMAP, vga_up_selected_bmp),
    IMAGE(IDB_VGA_UP_FOCUSED, IMAGE_BITMAP, vga_up_focused_bmp),
    IMAGE(IDB_VGA_UP_DISABLED, IMAGE_BITMAP, vga_up_disabled_bmp),
    IMAGE(IDB_VGA_DOWN_NORMAL, IMAGE_BITMAP, vga_down_normal_bmp),
    IMAGE(IDB_VGA_DOWN_SELECTED, IMAGE_BITMAP, vga_down_selected_bmp),
    IMAGE(IDB_VGA_DOWN_FOCUSED, IMAGE_BITMAP, vga_down_focused_bmp),
    IMAGE(IDB_VGA_DOWN_DISABLED, IMAGE_BITMAP, vga_down_disabled_bmp),
    IMAGE(IDB_VGA_LEFT_NORMAL, IMAGE_BITMAP, vga_left_normal_bmp),
    IMAGE(IDB_VGA_LEFT_SELECTED, IMAGE_BITMAP, vga_left_selected_bmp),
    IMAGE(IDB_VGA_LEFT_FOCUSED, IMAGE_BITMAP, vga_left_focused_bmp),
    IMAGE(IDB_VGA_LEFT_DISABLED, IMAGE_BITMAP, vga_left_disabled_bmp),
    IMAGE(IDB_VGA_RIGHT_NORMAL, IMAGE_BITMAP, vga_right_normal_bmp),
    IMAGE(IDB_VGA_RIGHT_SELECTED, IMAGE_BITMAP, vga_right_selected_bmp),
    IMAGE(IDB_VGA_RIGHT_FOCUSED, IMAGE_BITMAP, vga_right_focused_bmp),
    IMAGE(IDB_VGA_RIGHT_DISABLED, IMAGE_BITMAP, vga_right_disabled_bmp),
    IMAGE(IDB_VGA_CENTER_NORMAL, IMAGE_BITMAP, vga_center_normal_bmp),
    IMAGE(IDB_VGA_CENTER_SELECTED, IMAGE_BITMAP, vga_center_selected_bmp),
    IMAGE(IDB_VGA_CENTER_FOCUSED, IMAGE_BITMAP, vga_center_focused_bmp),
    IMAGE(IDB_VGA_CENTER_DISABLED, IMAGE_BITMAP, vga_center_disabled_bmp),
    IMAGE(IDB_H_SCALE, IMAGE_BITMAP, h_scale_bmp),
    IMAGE(IDB_V_SCALE, IMAGE_BITMAP, v_scale_bmp),
};

// The program's manifest (res/Razevez.manifest) is resource 1 of its type,
// the one the loader reads for an executable.
const RESOURCE_DATA Data[] = {
    {RT_MANIFEST, 1, ImageData_Razevez_manifest, sizeof(ImageData_Razevez_manifest)},
};

// Gathers the five resource arrays, each with its element count.
const RESOURCE_TABLE ProgramResources = {
    Dialogs, RC_COUNT(Dialogs), Strings, RC_COUNT(Strings), Menus, RC_COUNT(Menus),
    Images,  RC_COUNT(Images),  Data,    RC_COUNT(Data),
};

// The registration runs while static objects are initialised, before the application's code
// starts.
const BOOL Registered = StandinRegisterResources(&ProgramResources);

} // namespace
