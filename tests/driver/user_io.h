// The program's side of the control bus for driver tests: a handle through
// SetupAPI and one device-control request with its Win32 result.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include "vizizov_ioctl.h"

#include <cstdint>
#include <vector>

namespace test_support {

struct IoResult {
    BOOL ok;
    DWORD error;    // GetLastError after a failed call
    DWORD returned; // bytes returned
};

// Opens the Vizizov device as the program does (its interface, then
// CreateFileW); INVALID_HANDLE_VALUE when no interface is present.
HANDLE OpenVizizov();
// The same device opened with FILE_FLAG_OVERLAPPED: the platform runs the
// requests of a synchronous handle one at a time, so a test that puts
// several requests of one handle into the driver's queue at once uses this.
HANDLE OpenVizizovOverlapped();

IoResult SendRecord(HANDLE device, DWORD code, void* record, DWORD inLength, DWORD outLength);

template <class Record> IoResult Send(HANDLE device, DWORD code, Record& record) {
    return SendRecord(device, code, &record, sizeof record, sizeof record);
}

BusByteRequest ByteRequest(UCHAR operation, UCHAR address, UCHAR reg, UCHAR data = 0);

// Byte writes and reads of one chip register through the driver.
bool WriteRegister(HANDLE device, UCHAR reg, UCHAR value);
bool ReadRegister(HANDLE device, UCHAR reg, UCHAR* value);

} // namespace test_support
