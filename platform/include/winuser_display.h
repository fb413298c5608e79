// Stand-in platform: display devices and display settings (part of winuser.h).
#pragma once

#include <windef.h>

// Counts are in WCHARs, not bytes, so dmDeviceName and dmFormName each take 64 bytes, and a longer
// name has to be cut to fit.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

typedef struct _devicemodeW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    // Callers set dmSize to sizeof(DEVMODEW) before asking for a mode, and dmDriverExtra counts
    // the driver's private bytes that follow the structure.
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    // The printer fields and the display fields share storage, so writing dmPaperSize overwrites
    // dmPosition; the dmFields bits such as DM_POSITION say which view holds real values.
    union {
        struct {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    // The display flags and the printer's n-up value share one DWORD, so a display mode must not
    // set dmNup.
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;

// dmFields
#define DM_POSITION 0x00000020L
// Each bit marks one DEVMODEW field as meaningful, and only marked fields should be applied. For
// example, 1920 by 1080 at 32 bits needs DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL, which is
// 0x001C0000.
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L

// cb must be set to sizeof(DISPLAY_DEVICEW) before EnumDisplayDevicesW fills the rest.
typedef struct _DISPLAY_DEVICEW {
    DWORD cb;
    WCHAR DeviceName[32];
    WCHAR DeviceString[128];
    DWORD StateFlags;
    WCHAR DeviceID[128];
    WCHAR DeviceKey[128];
} DISPLAY_DEVICEW, *PDISPLAY_DEVICEW, *LPDISPLAY_DEVICEW;

// StateFlags of a display adapter
#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x00000001
#define DISPLAY_DEVICE_MULTI_DRIVER 0x00000002
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x00000004
#define DISPLAY_DEVICE_MIRRORING_DRIVER 0x00000008
#define DISPLAY_DEVICE_VGA_COMPATIBLE 0x00000010
// StateFlags of a monitor
#define DISPLAY_DEVICE_ACTIVE 0x00000001
// Adapter and monitor flags reuse the same values: 0x1 means attached to the desktop for an
// adapter but active for a monitor. The meaning depends on whether the call was made with a NULL
// device, which lists adapters, or with an adapter name, which lists monitors.
#define DISPLAY_DEVICE_ATTACHED 0x00000002

// With this flag, DeviceID receives the device interface name instead of the hardware ID.
#define EDD_GET_DEVICE_INTERFACE_NAME 0x00000001

// These are mode indexes at the top of the DWORD range (0xFFFFFFFF and 0xFFFFFFFE), so they never
// collide with ordinary modes counted up from 0.
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)

// ChangeDisplaySettingsEx flags
#define CDS_UPDATEREGISTRY 0x00000001
#define CDS_TEST 0x00000002
#define CDS_FULLSCREEN 0x00000004
#define CDS_GLOBAL 0x00000008
#define CDS_SET_PRIMARY 0x00000010
// Together with CDS_UPDATEREGISTRY, this stores a mode without applying it. A later call with a
// NULL mode applies everything that was stored.
#define CDS_NORESET 0x10000000
#define CDS_RESET 0x40000000

// ChangeDisplaySettingsEx results
#define DISP_CHANGE_SUCCESSFUL 0
// Zero means success, a positive value means a restart is needed, and negative values are
// failures, so testing for a result below 0 catches every failure.
#define DISP_CHANGE_RESTART 1
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define DISP_CHANGE_NOTUPDATED (-3)
#define DISP_CHANGE_BADFLAGS (-4)
#define DISP_CHANGE_BADPARAM (-5)
#define DISP_CHANGE_BADDUALVIEW (-6)

// iDevNum counts from 0, and the call returns FALSE once it passes the last device.
BOOL WINAPI EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice, DWORD dwFlags);
BOOL WINAPI EnumDisplaySettingsW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode);
LONG WINAPI ChangeDisplaySettingsExW(LPCWSTR lpszDeviceName, DEVMODEW* lpDevMode, HWND hwnd, DWORD dwflags,
                                     LPVOID lParam);

#ifdef UNICODE
// The generic names exist only when UNICODE is defined; otherwise callers must use the W forms.
typedef DEVMODEW DEVMODE;
typedef DISPLAY_DEVICEW DISPLAY_DEVICE;
#define EnumDisplayDevices EnumDisplayDevicesW
#define EnumDisplaySettings EnumDisplaySettingsW
#define ChangeDisplaySettingsEx ChangeDisplaySettingsExW
#endif
