// The action's own lookup and open of the driver's device interface, the
// same as the control panel's, for the check that the driver runs.
#include "vezidaz.h"

#include <winioctl.h>

#include "vizizov_ioctl.h"

namespace {

// The device path buffer, terminator included.
const DWORD DevicePathChars = 500;

// Goes over the present interfaces of the bus class; found turns TRUE for any enumerated
// interface, even one whose detail cannot be read, so ERROR_SUCCESS can come with path still empty
// from the first step.
DWORD FindBusInterfacePath(WCHAR* path) {
    if (path)
        path[0] = L'\0';

    HDEVINFO devices =
        SetupDiGetClassDevsW(&GUID_DEVINTERFACE_VIZIZOV, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (devices == INVALID_HANDLE_VALUE)
        return GetLastError();

    BOOL found = FALSE;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    for (DWORD index = 0;; ++index) {
        ZeroMemory(&interfaceData, sizeof(interfaceData));
        interfaceData.cbSize = sizeof(interfaceData);
        if (!SetupDiEnumDeviceInterfaces(devices, NULL, &GUID_DEVINTERFACE_VIZIZOV, index, &interfaceData))
            break;
        found = TRUE;

        DWORD required = 0;
        // A size query: with no buffer the call is expected to fail with ERROR_INSUFFICIENT_BUFFER
        // and set required; any other error skips this interface.
        if (!SetupDiGetDeviceInterfaceDetailW(devices, &interfaceData, NULL, 0, &required, NULL) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            continue;
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail =
            (PSP_DEVICE_INTERFACE_DETAIL_DATA_W)HeapAlloc(GetProcessHeap(), 0, required);
        if (!detail)
            continue;
        // cbSize is the fixed size of the structure, not the allocated size, which also holds the
        // path behind it.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(devices, &interfaceData, detail, required, NULL, NULL) && path) {
            // The last interface enumerated wins; its path is cut to fit.
            DWORD i = 0;
            // At most DevicePathChars - 1 = 499 characters are copied, which leaves room for the
            // terminator.
            for (; i < DevicePathChars - 1 && detail->DevicePath[i] != L'\0'; ++i)
                path[i] = detail->DevicePath[i];
            path[i] = L'\0';
        }
        HeapFree(GetProcessHeap(), 0, detail);
    }

    SetupDiDestroyDeviceInfoList(devices);
    return found ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

HANDLE OpenBusDevice(void) {
    WCHAR path[DevicePathChars];
    if (FindBusInterfacePath(path) != ERROR_SUCCESS)
        return INVALID_HANDLE_VALUE;
    // An empty path from the lookup makes this open fail, so the result is then
    // INVALID_HANDLE_VALUE.
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
}

} // namespace

BOOL BusInterfaceOpens(void) {
    HANDLE device = OpenBusDevice();
    if (device == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(device);
    device = INVALID_HANDLE_VALUE;
    return TRUE;
}
