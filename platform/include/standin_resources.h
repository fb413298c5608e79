// Stand-in platform: a program's resources as data.
//
// On the real platform the resource compiler turns the program's resource
// script (.rc) into the image's resource section. Here the program states the
// same script as the tables below, in one source file of its own (the
// counterpart of its .rc, compiled only against this stand-in), and hands the
// table over once at start-up of the image:
//
//     static const RESOURCE_CONTROL MainControls[] = {
//         {L"Button", L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 147, 236, 64, 20},
//         {L"Static", L"", -1, SS_BITMAP, 7, 7, 119, 38, 0, IDB_LOGO},
//         ...
//     };
//     static const RESOURCE_DIALOG Dialogs[] = {
//         {IDD_CONTROL_PANEL_DIALOG, L"HDMI / DVI / VGA Control", WS_POPUP | WS_CAPTION | ..., WS_EX_APPWINDOW,
//          0, 0, 378, 263, L"MS Shell Dlg", 8, FW_NORMAL, MainControls, RC_COUNT(MainControls)},
//     };
//     static const RESOURCE_TABLE ProgramResources = {Dialogs, RC_COUNT(Dialogs), Strings, ...};
//     static const BOOL Registered = StandinRegisterResources(&ProgramResources);
//
// Rules the stand-in follows when it reads the tables:
// - Dialog templates: rectangles are in dialog units. WS_CHILD and WS_VISIBLE
//   are not implied: a control is created visible only when its style says
//   WS_VISIBLE (as a script's CONTROL statement, where rc adds WS_VISIBLE
//   unless NOT WS_VISIBLE is written; write it out here). A static whose
//   style is SS_BITMAP or SS_ICON shows the bitmap or icon `imageId`.
// - Menus: the items of a menu in script order, flat. An item with MF_POPUP
//   opens a sub-menu whose items follow it; MF_END marks the last item of
//   its level (exactly as in a compiled menu template).
// - Images: `data` holds the bytes of a .bmp or .ico file when given; the
//   sizes are then read from it. Without data, width, height and bits per
//   pixel describe the image (an icon group then has the one size given).
// - Data resources: FindResourceW finds them by type and name; the bytes
//   stay where the table has them, as they stay in a loaded image.
// - Every registered table belongs to the image that registered it; lookups
//   by any module handle of the program find it. One test binary links one
//   program, so there is nothing to tell apart.
#pragma once

#include <windows.h>

#define RC_COUNT(array) ((UINT)(sizeof(array) / sizeof((array)[0])))

typedef struct tagRESOURCE_CONTROL {
    LPCWSTR className; // L"Button", L"Static", L"ComboBox", L"Edit", L"msctls_trackbar32"
    LPCWSTR text;
    int id; // -1 (IDC_STATIC) for none
    DWORD style;
    short x;
    short y;
    short cx;
    short cy;
    DWORD exStyle = 0;
    WORD imageId = 0; // SS_BITMAP / SS_ICON statics
} RESOURCE_CONTROL;

typedef struct tagRESOURCE_DIALOG {
    WORD id;
    LPCWSTR caption;
    DWORD style;
    DWORD exStyle = 0;
    short x;
    short y;
    short cx;
    short cy;
    LPCWSTR fontFace; // DS_SETFONT
    WORD pointSize;
    WORD fontWeight;
    const RESOURCE_CONTROL* controls;
    UINT controlCount;
} RESOURCE_DIALOG;

typedef struct tagRESOURCE_STRING {
    UINT id;
    LPCWSTR text;
} RESOURCE_STRING;

typedef struct tagRESOURCE_MENU_ITEM {
    UINT flags; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_END ...
    UINT id;
    LPCWSTR text;
} RESOURCE_MENU_ITEM;

typedef struct tagRESOURCE_MENU {
    WORD id;
    const RESOURCE_MENU_ITEM* items;
    UINT itemCount;
} RESOURCE_MENU;

typedef struct tagRESOURCE_IMAGE {
    WORD id;
    UINT type; // IMAGE_BITMAP or IMAGE_ICON
    const BYTE* data;
    UINT size;
    LONG width;
    LONG height;
    WORD bitsPerPixel;
} RESOURCE_IMAGE;

// A resource the platform hands over as bytes (a manifest, raw data): its
// type and name by number, as a script's "1 RT_MANIFEST file" line gives them.
typedef struct tagRESOURCE_DATA {
    LPCWSTR type; // MAKEINTRESOURCE(n), e.g. RT_MANIFEST
    WORD id;
    const BYTE* data;
    UINT size;
} RESOURCE_DATA;

typedef struct tagRESOURCE_TABLE {
    const RESOURCE_DIALOG* dialogs;
    UINT dialogCount;
    const RESOURCE_STRING* strings;
    UINT stringCount;
    const RESOURCE_MENU* menus;
    UINT menuCount;
    const RESOURCE_IMAGE* images;
    UINT imageCount;
    const RESOURCE_DATA* data = NULL;
    UINT dataCount = 0;
} RESOURCE_TABLE;

// Makes the table's resources loadable; TRUE. Call once per table, e.g. from
// the initialiser of a static object in the resource source file.
BOOL WINAPI StandinRegisterResources(const RESOURCE_TABLE* table);
