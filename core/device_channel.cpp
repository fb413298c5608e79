/*
 * Finds the device interface by its class GUID through SetupAPI and opens it. Each register access
 * is carried as one buffered device-control request whose record serves as both input and output.
 * GetBusDevice keeps a single heap object in ProcessBusDevice. CloseBusDevice frees whatever
 * CurrentBusDevice points to and clears ProcessBusDevice, which holds together only while both
 * pointers name the same object. Requests return a Win32 error when the call fails,
 * CHANNEL_TRANSFER_FAILED when the driver marks Status, and 0 otherwise.
 */
#include "device_channel.h"

#include <setupapi.h>
#include <string.h>

BusDevice* ProcessBusDevice = NULL;
BusDevice* CurrentBusDevice = NULL;

// Each enumerated interface overwrites path, so the last one listed wins. The result is
// ERROR_PATH_NOT_FOUND only when none is enumerated. ERROR_SUCCESS can come back with path still
// empty if every detail fetch failed. A NULL path only tests whether the device is present.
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
        memset(&interfaceData, 0, sizeof interfaceData);
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(devices, NULL, &GUID_DEVINTERFACE_VIZIZOV, index, &interfaceData))
            break;
        found = TRUE;

        DWORD required = 0;
        // The first call passes no buffer, only to learn the size; failing with
        // ERROR_INSUFFICIENT_BUFFER is the expected outcome.
        if (!SetupDiGetDeviceInterfaceDetailW(devices, &interfaceData, NULL, 0, &required, NULL) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            continue;
        // A size smaller than the fixed header would leave no room for cbSize.
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail =
            (PSP_DEVICE_INTERFACE_DETAIL_DATA_W)HeapAlloc(GetProcessHeap(), 0, required);
        if (!detail)
            continue;
        // cbSize must be the fixed structure size, not the full allocation.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(devices, &interfaceData, detail, required, NULL, NULL) && path) {
            // The path buffer holds DEVICE_PATH_CHARS characters, terminator included.
            size_t i = 0;
            // Longer paths are cut to 499 characters plus the terminator.
            for (; i < DEVICE_PATH_CHARS - 1 && detail->DevicePath[i] != L'\0'; ++i)
                path[i] = detail->DevicePath[i];
            path[i] = L'\0';
        }
        HeapFree(GetProcessHeap(), 0, detail);
    }

    SetupDiDestroyDeviceInfoList(devices);
    return found ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

// Opened without FILE_FLAG_OVERLAPPED, so every DeviceIoControl below, passed a NULL overlapped
// pointer, blocks until the driver completes.
HANDLE OpenBusDevice(void) {
    WCHAR path[DEVICE_PATH_CHARS];
    if (FindBusInterfacePath(path) != ERROR_SUCCESS)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
}

// The first call allocates the object and tries to open the device. If the open failed, the object
// is freed and NULL is returned, so the next call tries again. Once open, the same object is
// returned without reopening.
BusDevice* GetBusDevice(void) {
    if (ProcessBusDevice == NULL) {
        BusDevice* device = (BusDevice*)HeapAlloc(GetProcessHeap(), 0, sizeof(BusDevice));
        if (device == NULL)
            return NULL;
        device->IsOpen = FALSE;
        device->Handle = OpenBusDevice();
        if (device->Handle != INVALID_HANDLE_VALUE)
            device->IsOpen = TRUE;
        ProcessBusDevice = device;
    }
    if (ProcessBusDevice->IsOpen)
        return ProcessBusDevice;

    if (ProcessBusDevice->Handle != INVALID_HANDLE_VALUE) {
        CloseHandle(ProcessBusDevice->Handle);
        ProcessBusDevice->Handle = INVALID_HANDLE_VALUE;
    }
    HeapFree(GetProcessHeap(), 0, ProcessBusDevice);
    ProcessBusDevice = NULL;
    return NULL;
}

// With no current device, this only clears the pointer.
void CloseBusDevice(void) {
    if (CurrentBusDevice != NULL) {
        if (CurrentBusDevice->Handle != INVALID_HANDLE_VALUE) {
            CloseHandle(CurrentBusDevice->Handle);
            CurrentBusDevice->Handle = INVALID_HANDLE_VALUE;
            CurrentBusDevice->IsOpen = FALSE;
        }
        HeapFree(GetProcessHeap(), 0, CurrentBusDevice);
        ProcessBusDevice = NULL;
    }
    CurrentBusDevice = NULL;
}

// One byte request in place; returns the channel error code.
static LONG SendByteRequest(BusDevice* device, BusByteRequest* request) {
    if (device == NULL)
        return ERROR_INVALID_HANDLE;
    DWORD returned = 0;
    // The same record goes in both directions, so on success request->Data holds the value read.
    if (!DeviceIoControl(device->Handle, IOCTL_VIZIZOV_BYTE, request, sizeof *request, request,
                         sizeof *request, &returned, NULL))
        return (LONG)GetLastError();
    // Status is only looked at once the call itself has succeeded.
    if (request->Status & VIZIZOV_STATUS_FAILED)
        return CHANNEL_TRANSFER_FAILED;
    return 0;
}

UCHAR ReadChipRegister(BusDevice* device, UCHAR reg, LONG* error) {
    BusByteRequest request = {sizeof(BusByteRequest), VIZIZOV_OP_READ, 0, CHIP_BUS_ADDRESS, reg, 0};
    const LONG result = SendByteRequest(device, &request);
    if (error)
        *error = result;
    // A failed read also returns 0. Only error tells that apart from a register holding 0.
    return result == 0 ? request.Data : 0;
}

void WriteChipRegister(BusDevice* device, UCHAR reg, UCHAR value, LONG* error) {
    BusByteRequest request = {sizeof(BusByteRequest), VIZIZOV_OP_WRITE, 0, CHIP_BUS_ADDRESS, reg, value};
    const LONG result = SendByteRequest(device, &request);
    if (error)
        *error = result;
}

// Answers 0xFF both with no device and on failure, which looks the same as a register holding
// 0xFF.
UCHAR GetChipRegister(UCHAR reg) {
    if (CurrentBusDevice == NULL)
        return 0xFF;
    LONG error = 0;
    const UCHAR value = ReadChipRegister(CurrentBusDevice, reg, &error);
    return error == 0 ? value : 0xFF;
}

// Bytes past 32 are dropped silently. The fixed register 0x07 and the I2C block record carry the
// data.
LONG WriteChipBlock(BusDevice* device, const UCHAR* data, ULONG count) {
    if (device == NULL)
        return ERROR_INVALID_HANDLE;
    if (count > VIZIZOV_BLOCK_MAX)
        count = VIZIZOV_BLOCK_MAX;
    I2cBlockRequest request;
    memset(&request, 0, sizeof request);
    request.Size = sizeof(I2cBlockRequest);
    request.Operation = VIZIZOV_OP_WRITE;
    request.Address = CHIP_BUS_ADDRESS;
    request.Register = 0x07; // the program-memory window of the selected page
    memcpy(request.Data, data, count);
    request.Count = (UCHAR)count;
    DWORD returned = 0;
    if (!DeviceIoControl(device->Handle, IOCTL_VIZIZOV_I2C_BLOCK, &request, sizeof request, &request,
                         sizeof request, &returned, NULL))
        return (LONG)GetLastError();
    if (request.Status & VIZIZOV_STATUS_FAILED)
        return CHANNEL_TRANSFER_FAILED;
    return 0;
}

// record is zeroed first, so a caller sees all zeros on failure. It must not be NULL. The driver's
// answer is copied over only on success.
BOOL QueryPanelTiming(BusDevice* device, PanelTimingInfo* record) {
    PanelTimingInfo local;
    memset(&local, 0, sizeof local);
    memset(record, 0, sizeof *record);
    if (device == NULL)
        return FALSE;
    local.Size = sizeof(PanelTimingInfo);
    DWORD returned = 0;
    if (!DeviceIoControl(device->Handle, IOCTL_VIZIZOV_PANEL_TIMING, &local, sizeof local, &local,
                         sizeof local, &returned, NULL))
        return FALSE;
    memcpy(record, &local, sizeof local);
    return TRUE;
}
