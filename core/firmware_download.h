// Download of the DE6718 microcontroller's program: from the firmware file
// or from the image built into the program.
#pragma once

#include <windows.h>

#define FIRMWARE_FILE_NAME "RODE6718.bin"
#define FIRMWARE_FILE_MAX 8192

// Page 3 register 0x74 bit 0: set when the chip did not take the download.
#define FIRMWARE_STATUS_PAGE 3
#define FIRMWARE_STATUS_REGISTER 0x74
#define FIRMWARE_NOT_TAKEN 0x01

// Reads the whole file (a name in the program's code page) into `buffer`,
// which holds FIRMWARE_FILE_MAX bytes; FALSE when it cannot be opened, its
// size is unknown or above FIRMWARE_FILE_MAX, or it reads short.
BOOL ReadFirmwareFile(const char* fileName, UCHAR* buffer, DWORD* size);

// Both return 0 when the chip took the program, -1 otherwise.
int LoadFirmwareFile(const char* fileName);
int LoadFirmwareArray(void);
