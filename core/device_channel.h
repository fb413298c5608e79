// The program's one road to the chip: the Vizizov device interface, one open
// handle for the life of the process, and one device-control request per
// register access.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include "vizizov_ioctl.h"

// The process's device object.
struct BusDevice {
    HANDLE Handle; // INVALID_HANDLE_VALUE when not open
    BOOL IsOpen;
};

// Owned by GetBusDevice; NULL until the first successful open.
extern BusDevice* ProcessBusDevice;
// Every register access of the engine and the dialog goes through this one;
// while it is NULL every access is skipped.
extern BusDevice* CurrentBusDevice;

#define DEVICE_PATH_CHARS 500

// Channel error codes besides 0 (done) and a Win32 error: the request
// succeeded but the driver reported a failed transfer.
#define CHANNEL_TRANSFER_FAILED (-1)

DWORD FindBusInterfacePath(WCHAR* path);
HANDLE OpenBusDevice(void);
BusDevice* GetBusDevice(void);
void CloseBusDevice(void);

UCHAR ReadChipRegister(BusDevice* device, UCHAR reg, LONG* error);
void WriteChipRegister(BusDevice* device, UCHAR reg, UCHAR value, LONG* error);
UCHAR GetChipRegister(UCHAR reg);
LONG WriteChipBlock(BusDevice* device, const UCHAR* data, ULONG count);
BOOL QueryPanelTiming(BusDevice* device, PanelTimingInfo* record);
