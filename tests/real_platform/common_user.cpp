// The control-bus contract and the chip's firmware data as user-mode code sees them.
#include <windows.h>
#include <winioctl.h>

#include "de6718_firmware.h"
#include "vizizov_ioctl.h"

const GUID* VizizovInterfaceClass() {
    return &GUID_DEVINTERFACE_VIZIZOV;
}
const unsigned char* FirmwareImage() {
    return FirmwareArray;
}
