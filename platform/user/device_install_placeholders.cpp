// PLACEHOLDERS, removed once device installation is built: every call fails
// cleanly with ERROR_CALL_NOT_IMPLEMENTED (CR_CALL_NOT_IMPLEMENTED).
#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>

namespace {
// Every BOOL-returning entry below ends here: the last error becomes ERROR_CALL_NOT_IMPLEMENTED
// and FALSE is returned, so callers take their ordinary failure path and learn the reason from
// GetLastError.
BOOL NotBuilt() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
} // namespace

// Calls that return a list handle cannot use NotBuilt. They fail as SetupAPI handle calls do, with
// INVALID_HANDLE_VALUE rather than null, and they set the same last error.
HDEVINFO WINAPI SetupDiGetClassDevsExW(const GUID*, PCWSTR, HWND, DWORD, HDEVINFO, PCWSTR, PVOID) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
}
HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID*, HWND) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
}
BOOL WINAPI SetupDiGetDeviceInfoListDetailW(HDEVINFO, PSP_DEVINFO_LIST_DETAIL_DATA_W) {
    return NotBuilt();
}
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO, DWORD, PSP_DEVINFO_DATA) {
    return NotBuilt();
}
BOOL WINAPI SetupDiCreateDeviceInfoW(HDEVINFO, PCWSTR, const GUID*, PCWSTR, HWND, DWORD, PSP_DEVINFO_DATA) {
    return NotBuilt();
}
BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD,
                                              PDWORD) {
    return NotBuilt();
}
BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO, PSP_DEVINFO_DATA, DWORD, const BYTE*, DWORD) {
    return NotBuilt();
}
BOOL WINAPI SetupDiGetINFClassW(PCWSTR, LPGUID, PWSTR, DWORD, PDWORD) {
    return NotBuilt();
}
BOOL WINAPI SetupDiSetClassInstallParamsW(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER, DWORD) {
    return NotBuilt();
}
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA) {
    return NotBuilt();
}
BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W) {
    return NotBuilt();
}
BOOL WINAPI SetupDiSetDeviceInstallParamsW(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W) {
    return NotBuilt();
}
BOOL WINAPI SetupDiRemoveDevice(HDEVINFO, PSP_DEVINFO_DATA) {
    return NotBuilt();
}

// The configuration-manager calls report only through their CONFIGRET result and set no last
// error, so each one returns the code directly.
CONFIGRET WINAPI CM_Locate_DevNode_ExW(PDEVINST, DEVINSTID_W, ULONG, HMACHINE) {
    return CR_CALL_NOT_IMPLEMENTED;
}
CONFIGRET WINAPI CM_Reenumerate_DevNode_Ex(DEVINST, ULONG, HMACHINE) {
    return CR_CALL_NOT_IMPLEMENTED;
}
CONFIGRET WINAPI CM_Get_Device_ID_ExW(DEVINST, PWSTR, ULONG, ULONG, HMACHINE) {
    return CR_CALL_NOT_IMPLEMENTED;
}
CONFIGRET WINAPI CM_Get_Device_ID_Size_Ex(PULONG, DEVINST, ULONG, HMACHINE) {
    return CR_CALL_NOT_IMPLEMENTED;
}

// FALSE comes back before the PBOOL argument is touched, so a reboot flag the caller passed in
// keeps whatever value it already had.
BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR, LPCWSTR, DWORD, PBOOL) {
    return NotBuilt();
}
