// The root-enumerated bus device node.
#include "vezidaz.h"

#include <strsafe.h>
#include <wchar.h>

namespace {

// The class a node gets when the INF's cannot be read.
const GUID SystemClassGuid = {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const WCHAR SystemClassName[] = L"SystemClass";

} // namespace

UINT CreateRootBusDevice(LPCWSTR infPath, LPCWSTR hardwareId) {
    // A multi-string of one ID: the zeroed rest of the buffer ends it twice.
    WCHAR hardwareIdList[HARDWARE_ID_LIST_CHARS];
    ZeroMemory(hardwareIdList, sizeof(hardwareIdList));
    // An ID of up to 255 characters leaves room, in the zeroed 260-character buffer, for its own
    // terminator and the list's second one.
    if (wcslen(hardwareId) > MAX_HARDWARE_ID_CHARS)
        return VEZIDAZ_FAILED;
    StringCchCopyW(hardwareIdList, HARDWARE_ID_LIST_CHARS, hardwareId);

    GUID classGuid;
    WCHAR className[CLASS_NAME_CHARS];
    if (infPath[0] == L'\0' || !SetupDiGetINFClassW(infPath, &classGuid, className, CLASS_NAME_CHARS, NULL)) {
        classGuid = SystemClassGuid;
        StringCchCopyW(className, CLASS_NAME_CHARS, SystemClassName);
    }

    HDEVINFO devices = SetupDiCreateDeviceInfoList(&classGuid, NULL);
    if (devices == INVALID_HANDLE_VALUE)
        return VEZIDAZ_FAILED;

    SP_DEVINFO_DATA device;
    device.cbSize = sizeof(device);
    // The ID, its terminator and the list's final one: for BUS_HARDWARE_ID, 46 characters, that is
    // 48 × 2 = 96 bytes.
    const DWORD listBytes = (DWORD)((wcslen(hardwareIdList) + 2) * sizeof(WCHAR));
    // The steps stop at the first failure; DICD_GENERATE_ID has the system make a unique instance
    // ID from the class name, and DIF_REGISTERDEVICE makes the node outlast the list.
    const BOOL registered =
        SetupDiCreateDeviceInfoW(devices, className, &classGuid, NULL, NULL, DICD_GENERATE_ID, &device) &&
        SetupDiSetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID, (const BYTE*)hardwareIdList,
                                          listBytes) &&
        SetupDiCallClassInstaller(DIF_REGISTERDEVICE, devices, &device);

    // The list is destroyed in every outcome, which leaves a registered node in place.
    SetupDiDestroyDeviceInfoList(devices);
    return registered ? 0 : VEZIDAZ_FAILED;
}
