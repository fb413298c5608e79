// The walk over the present devices that carry the bus hardware ID.
#include "vezidaz.h"

#include <cfgmgr32.h>

#include <wchar.h>
#include <wctype.h>

namespace {

// The first read of an ID list; a longer list is read again at its size.
const DWORD IdListBufferBytes = 8192;
// The two characters that end a multi-string, kept free behind the data in
// every buffer so the data need not carry them.
const DWORD TerminatorChars = 2;

// TRUE when one of the strings of `list` matches the hardware ID.
BOOL ListHoldsId(LPWSTR* list, LPCWSTR hardwareId) {
    if (list == NULL)
        return FALSE;
    for (LPWSTR* id = list; *id != NULL; ++id)
        if (MatchIdPattern(*id, hardwareId))
            return TRUE;
    return FALSE;
}

// Reads up to `dataBytes` of the property into a new buffer that keeps room
// for the terminators behind the data, zeroed; NULL when it cannot be read
// (with the error and the type and size reported) or allocated.
LPWSTR ReadIdProperty(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property, DWORD dataBytes, DWORD* type,
                      DWORD* required) {
    // The data in whole characters, and the terminators: the data may end
    // without their own, or in the middle of a character.
    const SIZE_T bufferBytes = ((SIZE_T)dataBytes + sizeof(WCHAR) - 1) / sizeof(WCHAR) * sizeof(WCHAR) +
                               TerminatorChars * sizeof(WCHAR);
    LPWSTR buffer = (LPWSTR)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bufferBytes);
    if (buffer == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    if (!SetupDiGetDeviceRegistryPropertyW(devices, device, property, type, (PBYTE)buffer, dataBytes,
                                           required)) {
        const DWORD error = GetLastError();
        HeapFree(GetProcessHeap(), 0, buffer);
        SetLastError(error);
        return NULL;
    }
    return buffer;
}

} // namespace

BOOL MatchIdPattern(LPCWSTR id, LPCWSTR hardwareId) {
    for (;; ++id, ++hardwareId) {
        if (towupper(*id) != towupper(*hardwareId))
            return FALSE;
        if (*id == L'\0')
            return TRUE;
    }
}

LPWSTR* SplitMultiSz(LPCWSTR multiSz) {
    size_t strings = 0;
    size_t chars = 0;
    for (LPCWSTR s = multiSz; *s != L'\0'; s += wcslen(s) + 1) {
        ++strings;
        chars += wcslen(s) + 1;
    }
    // One block: the pointers, their NULL, then a copy of the strings.
    const size_t pointerBytes = (strings + 1) * sizeof(LPWSTR);
    LPWSTR* list = (LPWSTR*)HeapAlloc(GetProcessHeap(), 0, pointerBytes + chars * sizeof(WCHAR));
    if (list == NULL)
        return NULL;
    LPWSTR copy = (LPWSTR)((PBYTE)list + pointerBytes);
    size_t index = 0;
    for (LPCWSTR s = multiSz; *s != L'\0'; s += wcslen(s) + 1) {
        list[index++] = copy;
        const size_t length = wcslen(s) + 1;
        CopyMemory(copy, s, length * sizeof(WCHAR));
        copy += length;
    }
    list[index] = NULL;
    return list;
}

void FreeDeviceIdList(LPWSTR* list) {
    if (list != NULL)
        HeapFree(GetProcessHeap(), 0, list);
}

LPWSTR* GetDeviceIdList(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property) {
    DWORD type = 0;
    DWORD required = 0;
    LPWSTR buffer = ReadIdProperty(devices, device, property, IdListBufferBytes, &type, &required);
    if (buffer == NULL && GetLastError() == ERROR_INSUFFICIENT_BUFFER && type == REG_MULTI_SZ)
        buffer = ReadIdProperty(devices, device, property, required, &type, &required);
    if (buffer == NULL)
        return NULL;
    // Split whatever type the property has: a single string is a list of
    // one, and the zeroed terminators behind the data end any other data.
    LPWSTR* list = SplitMultiSz(buffer);
    HeapFree(GetProcessHeap(), 0, buffer);
    return list;
}

int ForEachMatchingDevice(LPCWSTR hardwareId, DEVICE_CALLBACK callback, LPVOID context) {
    HDEVINFO devices =
        SetupDiGetClassDevsExW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT, NULL, NULL, NULL);
    if (devices == INVALID_HANDLE_VALUE)
        return 2;
    SP_DEVINFO_LIST_DETAIL_DATA_W listDetail;
    listDetail.cbSize = sizeof(listDetail);
    if (!SetupDiGetDeviceInfoListDetailW(devices, &listDetail)) {
        SetupDiDestroyDeviceInfoList(devices);
        return 2;
    }

    int result = 0;
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof(device);
    for (DWORD index = 0; result == 0 && SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        LPWSTR* hardwareIds = GetDeviceIdList(devices, &device, SPDRP_HARDWAREID);
        LPWSTR* compatibleIds = GetDeviceIdList(devices, &device, SPDRP_COMPATIBLEIDS);
        const BOOL matches = ListHoldsId(hardwareIds, hardwareId) || ListHoldsId(compatibleIds, hardwareId);
        FreeDeviceIdList(hardwareIds);
        FreeDeviceIdList(compatibleIds);
        if (matches)
            result = callback(devices, &device, index, context);
    }

    SetupDiDestroyDeviceInfoList(devices);
    return result;
}

int CALLBACK IgnoreDeviceCallback(HDEVINFO, PSP_DEVINFO_DATA, DWORD, LPVOID) {
    return 0;
}

int CALLBACK RemoveDeviceCallback(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD, LPVOID context) {
    REMOVAL_CONTEXT* removal = (REMOVAL_CONTEXT*)context;

    SP_DEVINFO_LIST_DETAIL_DATA_W listDetail;
    listDetail.cbSize = sizeof(listDetail);
    if (!SetupDiGetDeviceInfoListDetailW(devices, &listDetail))
        return 0;
    WCHAR instanceId[MAX_DEVICE_ID_LEN];
    if (CM_Get_Device_ID_ExW(device->DevInst, instanceId, MAX_DEVICE_ID_LEN, 0,
                             listDetail.RemoteMachineHandle) != CR_SUCCESS)
        return 0;

    SP_REMOVEDEVICE_PARAMS remove;
    remove.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    remove.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    remove.Scope = DI_REMOVEDEVICE_GLOBAL;
    remove.HwProfile = 0;
    if (!SetupDiSetClassInstallParamsW(devices, device, &remove.ClassInstallHeader, sizeof(remove)) ||
        !SetupDiCallClassInstaller(DIF_REMOVE, devices, device))
        return 0;

    SP_DEVINSTALL_PARAMS_W installParams;
    installParams.cbSize = sizeof(installParams);
    if (SetupDiGetDeviceInstallParamsW(devices, device, &installParams) &&
        (installParams.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT)) != 0 && removal != NULL)
        removal->NeedRestart = TRUE;
    if (removal != NULL)
        ++removal->Removed;
    return 0;
}
