/*
 * Helpers that reach the Vizizov device through DeviceIoControl. The handles come from the device
 * channel's interface lookup. SendRecord, and the Send template over it, pass one record as both
 * the input and the output buffer, so the driver's reply overwrites the request in place.
 * ReadRegister relies on this when it takes Data from its own record. ByteRequest sets Size to the
 * record's size before the other fields.
 */
#include "user_io.h"

#include "device_channel.h"

namespace test_support {

HANDLE OpenVizizov() {
    return OpenBusDevice();
}

HANDLE OpenVizizovOverlapped() {
    WCHAR path[DEVICE_PATH_CHARS];
    if (FindBusInterfacePath(path) != ERROR_SUCCESS)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
}

IoResult SendRecord(HANDLE device, DWORD code, void* record, DWORD inLength, DWORD outLength) {
    IoResult result{};
    SetLastError(0);
    result.ok = DeviceIoControl(device, code, record, inLength, record, outLength, &result.returned, NULL);
    // error is read only when the call fails, so a success always reports 0 whatever the last
    // error held.
    result.error = result.ok ? 0 : GetLastError();
    return result;
}

BusByteRequest ByteRequest(UCHAR operation, UCHAR address, UCHAR reg, UCHAR data) {
    BusByteRequest r{};
    r.Size = sizeof r;
    r.Operation = operation;
    r.Address = address;
    r.Register = reg;
    r.Data = data;
    return r;
}

bool WriteRegister(HANDLE device, UCHAR reg, UCHAR value) {
    BusByteRequest r = ByteRequest(VIZIZOV_OP_WRITE, 0, reg, value);
    return Send(device, IOCTL_VIZIZOV_BYTE, r).ok;
}

bool ReadRegister(HANDLE device, UCHAR reg, UCHAR* value) {
    BusByteRequest r = ByteRequest(VIZIZOV_OP_READ, 0, reg);
    const IoResult result = Send(device, IOCTL_VIZIZOV_BYTE, r);
    if (result.ok)
        *value = r.Data;
    return result.ok;
}

} // namespace test_support
