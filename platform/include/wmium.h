// Stand-in platform: the user-mode WMI data-block interface, as the system's
// device manager uses it to read and change a device's WMI blocks (its power
// page's wake and power-save switches among them).
#pragma once

#include <wmistr.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WMIAPI WINAPI

typedef PVOID WMIHANDLE, *PWMIHANDLE;

#define WMIGUID_QUERY 0x0001
#define WMIGUID_SET 0x0002
#define WMIGUID_NOTIFICATION 0x0004
#define WMIGUID_READ_DESCRIPTION 0x0008
#define WMIGUID_EXECUTE 0x0010
#define WMIGUID_ALL_ACCESS 0x001F001F

ULONG WMIAPI WmiOpenBlock(LPGUID Guid, ULONG DesiredAccess, WMIHANDLE* DataBlockHandle);
ULONG WMIAPI WmiCloseBlock(WMIHANDLE DataBlockHandle);
ULONG WMIAPI WmiQueryAllDataW(WMIHANDLE DataBlockHandle, PULONG BufferSize, PVOID Buffer);
ULONG WMIAPI WmiQuerySingleInstanceW(WMIHANDLE DataBlockHandle, LPCWSTR InstanceName, PULONG BufferSize,
                                     PVOID Buffer);
ULONG WMIAPI WmiSetSingleInstanceW(WMIHANDLE DataBlockHandle, LPCWSTR InstanceName, ULONG Reserved,
                                   ULONG ValueBufferSize, PVOID ValueBuffer);

#ifdef __cplusplus
}
#endif
