// Vezidaz, the driver-install action: removes earlier control-bus device
// nodes, creates the root-enumerated bus device, installs its driver from the
// package's INF and checks that the driver's interface opens.
#pragma once

#include <windows.h>
#include <msi.h>
#include <setupapi.h>

// The hardware ID of the root-enumerated bus device; the INF declares it.
#define BUS_HARDWARE_ID L"{5B2E7C41-93D8-4F06-A1C5-7E34D9B2F810}\\Vizizov"

// Sizes of the action's buffers, in characters.
#define INF_PATH_CHARS 260
#define HARDWARE_ID_LIST_CHARS 260
#define MAX_HARDWARE_ID_CHARS 255
#define CLASS_NAME_CHARS 32

// The action's failure result, the platform's unspecified failure.
#define VEZIDAZ_FAILED ((UINT)0x80004005)

// The entry points the installer calls, exported as "_Install@4" and
// "_Uninstall@4" (Vezidaz.def). Install returns 0, VEZIDAZ_FAILED, or
// ERROR_INSTALL_FAILURE when the user chose not to go on without the
// device; Uninstall returns 0.
extern "C" UINT WINAPI VezidazInstall(MSIHANDLE hInstall);
extern "C" UINT WINAPI VezidazUninstall(MSIHANDLE hInstall);

// Called for each matching device; a non-zero result ends the walk.
typedef int(CALLBACK* DEVICE_CALLBACK)(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD index,
                                       LPVOID context);

// What the removal callback leaves in its context. Nothing reads it: a
// needed restart is the installer's to find out.
typedef struct _REMOVAL_CONTEXT {
    BOOL NeedRestart;
    DWORD Removed;
} REMOVAL_CONTEXT;

// Walks the present devices of every class and calls `callback` for each
// whose hardware or compatible IDs hold `hardwareId`, without regard to case.
// 0 when every device was visited, the callback's non-zero result when it
// stopped the walk, 2 when the device list cannot be built.
int ForEachMatchingDevice(LPCWSTR hardwareId, DEVICE_CALLBACK callback, LPVOID context);

// Removes the device globally; a device that cannot be removed is skipped.
int CALLBACK RemoveDeviceCallback(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD index, LPVOID context);
// Does nothing: the walk only shows that the device list can be built.
int CALLBACK IgnoreDeviceCallback(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD index, LPVOID context);

// The device's hardware-ID or compatible-ID list (`property`) as strings
// ended by NULL, or NULL when the property cannot be read. The data are split
// as a multi-string whatever their registry type (a single string is a list
// of one); only a multi-string is read again when it is larger than the first
// buffer. Freed with FreeDeviceIdList.
LPWSTR* GetDeviceIdList(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property);
void FreeDeviceIdList(LPWSTR* list);
// Splits a double-terminated multi-string into strings ended by NULL, in one
// heap block; NULL when it cannot be allocated.
LPWSTR* SplitMultiSz(LPCWSTR multiSz);
// TRUE when `id` equals `hardwareId` without regard to case.
BOOL MatchIdPattern(LPCWSTR id, LPCWSTR hardwareId);

// Registers a root-enumerated device node carrying `hardwareId` in the INF's
// class (the System class when the INF names none that can be read).
// 0 or VEZIDAZ_FAILED.
UINT CreateRootBusDevice(LPCWSTR infPath, LPCWSTR hardwareId);

// Installs the driver from the INF for every device carrying the bus
// hardware ID. 0 or VEZIDAZ_FAILED.
UINT UpdateBusDriver(LPCWSTR infPath);

// TRUE when the driver's device interface can be opened; the handle is
// closed again at once.
BOOL BusInterfaceOpens(void);
