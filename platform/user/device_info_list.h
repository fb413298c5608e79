// SetupAPI's device-information lists: a list holds device elements (of one
// class, or of all) or the interfaces of one interface class, each a
// snapshot taken when the list was built or the element created.
#pragma once

#include <setupapi.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin::devices {

struct DeviceElement {
    ULONG_PTR id = 0; // SP_DEVINFO_DATA.Reserved
    std::wstring instanceId;
    GUID classGuid{};
    // Made by SetupDiCreateDeviceInfoW: its Enum key exists, the node does
    // not until DIF_REGISTERDEVICE; a list destroyed before that takes the
    // key away again.
    bool created = false;
    bool registered = false;
    // Removed from the system; the element stays in its list, its install
    // parameters readable.
    bool removed = false;
    std::vector<uint8_t> classInstallParams; // the last set, header first; empty: none
    DWORD installFlags = 0;                  // SP_DEVINSTALL_PARAMS_W.Flags
    DWORD installFlagsEx = 0;
};

struct DeviceInfoList {
    std::mutex lock; // held by each call on the list
    bool hasClass = false;
    GUID cls{};
    // An interface list (SetupDiGetClassDevsW with DIGCF_DEVICEINTERFACE).
    bool interfaces = false;
    std::vector<std::wstring> links;
    std::vector<DeviceElement> devices;
    // The list's own parameters, for calls that name no element.
    std::vector<uint8_t> classInstallParams;
    DWORD installFlags = 0;
    DWORD installFlagsEx = 0;
};

// A new, empty list, registered as a handle.
HDEVINFO NewDeviceInfoList(std::shared_ptr<DeviceInfoList> list);
// The list behind a handle, or null.
std::shared_ptr<DeviceInfoList> LookupDeviceInfoList(HDEVINFO set);

// A structure the caller hands in with its size in cbSize: false, with the
// error set, unless it is there and of this platform's size.
template <typename Sized> bool SizedArgument(const Sized* data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (data->cbSize != sizeof(Sized)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    return true;
}

// The element that `data` names in `list` (ERROR_INVALID_USER_BUFFER for a
// wrong cbSize, ERROR_INVALID_PARAMETER for an element of no list); sets the
// last error when it fails. The list's lock is held.
DeviceElement* ElementOf(DeviceInfoList& list, PSP_DEVINFO_DATA data);
// Fills `data` for `element` (its cbSize already checked).
void Describe(const DeviceElement& element, PSP_DEVINFO_DATA data);

} // namespace standin::devices
