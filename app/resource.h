// Resource, control, command, timer and hot-key identifiers of the control panel.
#pragma once

// Dialog templates
#define IDD_CONTROL_PANEL_DIALOG 102
#define IDD_KEEP_SETTINGS_DIALOG 183

// Icons
#define IDI_PANEL_ICON 155
#define IDI_KEEP_SETTINGS_ICON 184

// Bitmaps
#define IDB_LOGO 131
#define IDB_VGA_UP_SELECTED 163
#define IDB_VGA_UP_FOCUSED 164
#define IDB_VGA_CENTER_NORMAL 165
#define IDB_VGA_CENTER_SELECTED 166
#define IDB_VGA_CENTER_FOCUSED 167
#define IDB_VGA_DOWN_NORMAL 168
#define IDB_VGA_DOWN_SELECTED 169
#define IDB_VGA_DOWN_FOCUSED 170
#define IDB_VGA_LEFT_NORMAL 171
#define IDB_VGA_LEFT_SELECTED 172
#define IDB_VGA_LEFT_FOCUSED 173
#define IDB_VGA_RIGHT_NORMAL 174
#define IDB_VGA_RIGHT_SELECTED 175
#define IDB_VGA_RIGHT_FOCUSED 176
#define IDB_VGA_UP_NORMAL 177
#define IDB_VGA_CENTER_DISABLED 178
#define IDB_VGA_DOWN_DISABLED 179
#define IDB_VGA_LEFT_DISABLED 180
#define IDB_VGA_RIGHT_DISABLED 181
#define IDB_VGA_UP_DISABLED 182
#define IDB_H_SCALE 186
#define IDB_V_SCALE 187

// Strings
#define IDS_PANEL_TITLE 162

// Menus
#define IDR_TRAY_MENU 157

// Commands: other processes post ID_SHOW_PANEL and ID_EXIT_PANEL to a
// running panel, so their values never change.
#define ID_SHOW_PANEL 32771
#define ID_EXIT_PANEL 32776
#define ID_TRAY_LOGO 32778

// Controls of the main dialog
#define IDC_NOTEBOOK_MODE 1010
#define IDC_H_SCALE 1012
#define IDC_V_SCALE 1013
#define IDC_DISPLAY_GROUP 1015
#define IDC_SCALING_GROUP 1016
#define IDC_POSITION_GROUP 1017
#define IDC_NOTEBOOK_MODE_LABEL 1018
#define IDC_ROTATE_0 1022
#define IDC_ROTATE_90 1023
#define IDC_ROTATE_270 1024
#define IDC_ROTATE_180 1025
#define IDC_APPLY 1026
#define IDC_HDMI_MODE_LABEL 1027
#define IDC_HDMI_MODE 1028
#define IDC_VGA_UP 1029
#define IDC_VGA_LEFT 1030
#define IDC_VGA_RIGHT 1031
#define IDC_VGA_DOWN 1032
#define IDC_VGA_CENTER 1033
#define IDC_RESTORE_DEFAULT 1034
#define IDC_NOTEBOOK_TOGGLE 1037
#define IDC_HDMI_TOGGLE 1038
#define IDC_VGA_TOGGLE 1039
#define IDC_VGA_MODE_LABEL 1040
#define IDC_VGA_MODE 1041
#define IDC_QUALITY 1043
#define IDC_H_SCALE_ICON 1044
#define IDC_V_SCALE_ICON 1045

// Controls of the keep-settings dialog
#define IDC_COUNTDOWN 1042

// Timers
#define IDT_POLL 100001
#define IDT_COUNTDOWN 10002

// System-wide hot keys
#define HOTKEY_IMPORT 0x9001 // Alt+F1: import a register map
#define HOTKEY_EXIT 0x9002   // Alt+F10: end the program

// The notification-area icon
#define TRAY_ICON_UID 100
#define WM_TRAYNOTIFY (WM_APP + 1)
