// The installer's two entry points.
#include "vezidaz.h"

#include <cfgmgr32.h>
#include <msiquery.h>
#include <strsafe.h>

namespace {

const WCHAR ActionDataProperty[] = L"CustomActionData";
// The INF path until the custom-action data give one: no file of that name
// lies in the installer's folder, so the driver update fails on it.
const WCHAR UnreadInfPath[] = L"0";

// How long plug and play gets to show the new node, and how long the action
// waits between two looks when the device list cannot be built.
const DWORD EnumerationWaitMilliseconds = 60000;
const DWORD EnumerationRetryMilliseconds = 100;
// The pause before the driver is installed for the new node.
const DWORD SettleMilliseconds = 500;
const int DriverUpdateAttempts = 2;

const WCHAR DeviceMissingText[] =
    L"The Dededero ZE671Z LVDS-HDMI device is not found, or the ZE671z control bus is "
    L"not available on the system. \r\nDo you want to continue?";
const WCHAR DeviceMissingCaption[] = L"ZODERE Installation Warning";

// The INF's path from the custom-action data; a value that cannot be read
// whole leaves the preset, so no cut path is ever used.
void ReadInfPath(MSIHANDLE hInstall, LPWSTR infPath) {
    StringCchCopyW(infPath, INF_PATH_CHARS, UnreadInfPath);
    DWORD length = INF_PATH_CHARS;
    if (MsiGetPropertyW(hInstall, ActionDataProperty, infPath, &length) != ERROR_SUCCESS)
        StringCchCopyW(infPath, INF_PATH_CHARS, UnreadInfPath);
}

// Has plug and play enumerate the root again, so that the new node appears,
// until the device list can be built or the wait is over. Elapsed time is
// compared, so the tick count's wrap changes nothing.
void WaitForNewNode(void) {
    const DWORD start = GetTickCount();
    while ((GetTickCount() - start) < EnumerationWaitMilliseconds) {
        DEVINST root = 0;
        if (CM_Locate_DevNode_ExW(&root, NULL, CM_LOCATE_DEVNODE_NORMAL, NULL) == CR_SUCCESS)
            CM_Reenumerate_DevNode_Ex(root, 0, NULL);
        if (ForEachMatchingDevice(BUS_HARDWARE_ID, IgnoreDeviceCallback, NULL) == 0)
            return;
        Sleep(EnumerationRetryMilliseconds);
    }
}

UINT InstallDriver(LPCWSTR infPath) {
    UINT result = VEZIDAZ_FAILED;
    for (int attempt = 0; attempt < DriverUpdateAttempts && result != 0; ++attempt)
        result = infPath[0] == L'\0' ? VEZIDAZ_FAILED : UpdateBusDriver(infPath);
    return result;
}

} // namespace

extern "C" UINT WINAPI VezidazInstall(MSIHANDLE hInstall) {
    WCHAR infPath[INF_PATH_CHARS];
    StringCchCopyW(infPath, INF_PATH_CHARS, UnreadInfPath);

    REMOVAL_CONTEXT removal = {FALSE, 0};
    ForEachMatchingDevice(BUS_HARDWARE_ID, RemoveDeviceCallback, &removal);

    ReadInfPath(hInstall, infPath);

    const UINT created = CreateRootBusDevice(infPath, BUS_HARDWARE_ID);
    if (created != 0)
        return created;

    WaitForNewNode();
    Sleep(SettleMilliseconds);

    if (InstallDriver(infPath) != 0)
        return VEZIDAZ_FAILED;

    if (BusInterfaceOpens())
        return 0;
    const int answer = MessageBoxW(NULL, DeviceMissingText, DeviceMissingCaption,
                                   MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL);
    return answer == IDYES ? 0 : ERROR_INSTALL_FAILURE;
}

extern "C" UINT WINAPI VezidazUninstall(MSIHANDLE) {
    REMOVAL_CONTEXT removal = {FALSE, 0};
    ForEachMatchingDevice(BUS_HARDWARE_ID, RemoveDeviceCallback, &removal);
    return 0;
}
