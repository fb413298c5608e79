/*
 * Sends the microcontroller program to the chip, either from a file read whole into a stack buffer
 * or from the built-in array. Both paths go through DownloadFirmware and differ only in the
 * framing values written to the control register around the transfer.
 */
#include "firmware_download.h"

#include "de6718_firmware.h"
#include "device_channel.h"
#include "register_model.h"

#define FIRMWARE_RESET_BIT 0x04

// How the two downloads frame the transfer on the control register.
struct FirmwareFraming {
    UCHAR HoldSet;     // set with the firmware reset bit cleared before the guard pair
    DWORD HoldPauseMs; // pause after holding the microcontroller
    UCHAR ReleaseSet;  // set once the chip took the program
};

// The file download pauses 50 ms after holding the microcontroller, while the array download goes
// straight on to the guard pair.
static const FirmwareFraming FileFraming = {0x20, 50, 0x2C};
static const FirmwareFraming ArrayFraming = {0x29, 0, 0x24};

#define FIRMWARE_SETTLE_MS 100

static void WriteRegister(UCHAR reg, UCHAR value) {
    WriteChipRegister(CurrentBusDevice, reg, value, NULL);
}

// When the status bit flags the program as not taken, this returns -1 at once, so the control
// register keeps its hold value and the status page stays selected.
static int DownloadFirmware(const UCHAR* image, ULONG size, const FirmwareFraming& framing) {
    SelectRegisterPage(CONTROL_REGISTER_PAGE);
    const UCHAR held = GetChipRegister(CONTROL_REGISTER);
    // The read-modify-write keeps the control register's other bits: only the reset bit is
    // cleared, and then the framing's hold bits are ORed in.
    WriteRegister(CONTROL_REGISTER, (UCHAR)((held & ~FIRMWARE_RESET_BIT) | framing.HoldSet));
    if (framing.HoldPauseMs)
        Sleep(framing.HoldPauseMs);

    for (ULONG i = 0; i < FIRMWARE_UNLOCK_PAIR_SIZE; ++i)
        WriteRegister(FIRMWARE_GUARD_REGISTER, FirmwareUnlockPair[i]);

    SelectRegisterPage(CONTROL_REGISTER_PAGE);
    SelectRegisterPage(FIRMWARE_WINDOW_PAGE);
    // Sends the image in blocks of at most VIZIZOV_BLOCK_MAX bytes. Two full blocks plus one byte
    // go out as three writes, and a size of 0 sends nothing.
    for (ULONG sent = 0; sent < size;) {
        const ULONG block = size - sent < VIZIZOV_BLOCK_MAX ? size - sent : VIZIZOV_BLOCK_MAX;
        WriteChipBlock(CurrentBusDevice, image + sent, block);
        sent += block;
    }
    Sleep(FIRMWARE_SETTLE_MS);

    SelectRegisterPage(FIRMWARE_STATUS_PAGE);
    if (GetChipRegister(FIRMWARE_STATUS_REGISTER) & FIRMWARE_NOT_TAKEN)
        return -1;

    SelectRegisterPage(CONTROL_REGISTER_PAGE);
    const UCHAR released = GetChipRegister(CONTROL_REGISTER);
    WriteRegister(CONTROL_REGISTER, (UCHAR)(released | framing.ReleaseSet));
    SelectRegisterPage(0);
    return 0;
}

BOOL ReadFirmwareFile(const char* fileName, UCHAR* buffer, DWORD* size) {
    if (fileName == NULL)
        return FALSE;
    WCHAR path[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, fileName, -1, path, MAX_PATH) == 0)
        return FALSE;
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;

    BOOL ok = FALSE;
    DWORD high = 0;
    const DWORD length = GetFileSize(file, &high);
    // INVALID_FILE_SIZE, a failure, is above the limit as well.
    if (high == 0 && length <= FIRMWARE_FILE_MAX) {
        DWORD read = 0;
        // An empty file counts as read with size 0 and never calls ReadFile. *size takes the file
        // length even when the read comes up short.
        ok = length == 0 || (ReadFile(file, buffer, length, &read, NULL) && read == length);
        *size = length;
    }
    CloseHandle(file);
    return ok;
}

int LoadFirmwareFile(const char* fileName) {
    UCHAR image[FIRMWARE_FILE_MAX];
    DWORD size = 0;
    if (!ReadFirmwareFile(fileName, image, &size))
        return -1;
    return DownloadFirmware(image, size, FileFraming);
}

int LoadFirmwareArray(void) {
    return DownloadFirmware(FirmwareArray, FIRMWARE_ARRAY_SIZE, ArrayFraming);
}
