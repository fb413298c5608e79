// The control-bus contract as user-mode code sees it.
#include <windows.h>
#include <winioctl.h>

#include "vizizov_ioctl.h"

const GUID* VizizovInterfaceClass() {
    return &GUID_DEVINTERFACE_VIZIZOV;
}
