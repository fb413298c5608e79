// SetupAPI: device-information lists, and device-interface enumeration over
// the I/O manager's interfaces.
#include <setupapi.h>

#include "device_info_list.h"
#include "device_registry.h"
#include "platform/kernel/io_manager.h"
#include "test_hooks.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace standin::devices {

namespace {

// Guards all the globals below; each list's contents have their own lock.
std::mutex g_mutex;
// A shared owner lets a call still in progress keep using a list after another thread destroys its
// handle.
std::map<HDEVINFO, std::shared_ptr<DeviceInfoList>> g_lists;
// Handles are made-up pointer values starting at 0x00A00000 and stepping by 0x10. The counter only
// grows, so no handle repeats during a run.
uintptr_t g_nextList = 0x00A00000;
uint32_t g_classDevsError = 0;
// Armed by FailGetClassDevs: this many upcoming interface requests fail with g_classDevsError.
int g_classDevsFailures = 0;
// These faults apply to every list and last until ResetSetupApiFaults.
std::vector<std::pair<uint32_t, uint32_t>> g_detailFaults; // member index, error

// Copies the GUID's bytes unchanged into the registry id; the static_assert keeps the two the same
// size.
standin::InterfaceClassId ToId(const GUID& g) {
    standin::InterfaceClassId id{};
    static_assert(sizeof(GUID) == sizeof(id));
    std::memcpy(id.data(), &g, sizeof g);
    return id;
}

} // namespace

HDEVINFO NewDeviceInfoList(std::shared_ptr<DeviceInfoList> list) {
    std::lock_guard lock(g_mutex);
    const auto handle = reinterpret_cast<HDEVINFO>(g_nextList);
    g_nextList += 0x10;
    g_lists.emplace(handle, std::move(list));
    return handle;
}

// Returns null for an unknown handle without setting an error.
std::shared_ptr<DeviceInfoList> LookupDeviceInfoList(HDEVINFO set) {
    std::lock_guard lock(g_mutex);
    auto it = g_lists.find(set);
    return it == g_lists.end() ? nullptr : it->second;
}

// Matches data->Reserved against the element ids that Describe writes. It returns null for a
// failed size check or an unknown id; only the unknown id sets ERROR_INVALID_PARAMETER here.
DeviceElement* ElementOf(DeviceInfoList& list, PSP_DEVINFO_DATA data) {
    if (!SizedArgument(data))
        return nullptr;
    for (auto& element : list.devices)
        if (element.id == data->Reserved)
            return &element;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

void Describe(const DeviceElement& element, PSP_DEVINFO_DATA data) {
    data->ClassGuid = element.classGuid;
    data->DevInst = DevInstOf(element.instanceId);
    data->Reserved = element.id;
}

// The interface lists of SetupDiGetClassDevsW; device lists come from
// SetupDiGetClassDevsExW.
HDEVINFO InterfaceList(const GUID* ClassGuid, DWORD Flags) {
    // An interface list needs exactly one class, so all classes or a missing GUID is rejected.
    if ((Flags & DIGCF_ALLCLASSES) || !ClassGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto& registry = standin::DeviceInterfaceRegistry::Instance();
    auto list = std::make_shared<DeviceInfoList>();
    list->interfaces = true;
    list->hasClass = true;
    list->cls = *ClassGuid;
    // DIGCF_PRESENT takes only present interfaces, otherwise all of them. The list keeps these
    // paths, and later calls read them from the list, not from the registry.
    list->links =
        (Flags & DIGCF_PRESENT) ? registry.Present(ToId(*ClassGuid)) : registry.All(ToId(*ClassGuid));
    SetLastError(ERROR_SUCCESS);
    return NewDeviceInfoList(std::move(list));
}

// Each call consumes one armed failure and sets its error.
bool ClassDevsFault() {
    std::lock_guard lock(g_mutex);
    if (g_classDevsFailures <= 0)
        return false;
    --g_classDevsFailures;
    SetLastError(g_classDevsError);
    return true;
}

} // namespace standin::devices

using namespace standin::devices;

// Without DIGCF_DEVICEINTERFACE the request goes to the Ex form, and the fault hook here is not
// consulted.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags) {
    if (!(Flags & DIGCF_DEVICEINTERFACE))
        return SetupDiGetClassDevsExW(ClassGuid, Enumerator, hwndParent, Flags, NULL, NULL, NULL);
    if (ClassDevsFault())
        return INVALID_HANDLE_VALUE;
    return InterfaceList(ClassGuid, Flags);
}

// Reserved stores MemberIndex + 1, so zero stays invalid. For example, index 2 gives Reserved 3,
// which the detail call maps back to links[2]. Callers loop until ERROR_NO_MORE_ITEMS.
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    auto list = LookupDeviceInfoList(DeviceInfoSet);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(list->lock);
    if (!InterfaceClassGuid || !DeviceInterfaceData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // A device list, a different class and an index past the end all report no more items.
    if (!list->interfaces || !IsEqualGUID(*InterfaceClassGuid, list->cls) ||
        MemberIndex >= list->links.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInterfaceData->InterfaceClassGuid = list->cls;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    DeviceInterfaceData->Reserved = MemberIndex + 1;
    return TRUE;
}

// Meant for two calls: first with no buffer and size 0 to learn RequiredSize, then with a buffer
// of that size.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                             PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA) {
    auto list = LookupDeviceInfoList(DeviceInfoSet);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(list->lock);
    // The range check also rejects interface data that was never filled in by enumeration.
    if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > list->links.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD index = static_cast<DWORD>(DeviceInterfaceData->Reserved - 1);
    {
        // Faults are checked before the size is worked out, so a faulted member leaves
        // RequiredSize untouched.
        std::lock_guard faults(g_mutex);
        for (const auto& [member, error] : g_detailFaults)
            if (member == index) {
                SetLastError(error);
                return FALSE;
            }
    }
    const std::wstring& path = list->links[index];
    // Example: a 10-character path needs the offset of DevicePath plus 11 WCHARs, which is 22
    // bytes.
    const DWORD required = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                              (path.size() + 1) * sizeof(WCHAR));
    if (RequiredSize)
        *RequiredSize = required;
    if (!DeviceInterfaceDetailData) {
        // No buffer with size 0 is the sizing query and gets ERROR_INSUFFICIENT_BUFFER; a nonzero
        // size with no buffer is a bad buffer.
        SetLastError(DeviceInterfaceDetailDataSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize must be the fixed structure size, not the size of the whole buffer.
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailDataSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The copy includes the terminator, which `required` counted.
    std::memcpy(DeviceInterfaceDetailData->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

// The handle is removed under g_mutex first, so no new call can find it; the elements are then
// cleaned up under the list's own lock.
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    std::shared_ptr<DeviceInfoList> list;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_lists.find(DeviceInfoSet);
        if (it == g_lists.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        list = std::move(it->second);
        g_lists.erase(it);
    }
    // Elements created and never registered leave nothing behind.
    std::lock_guard lock(list->lock);
    for (const auto& element : list->devices)
        if (element.created && !element.registered && !element.removed)
            Registry().DeleteKey(sim::Hive::LocalMachine, EnumKey(element.instanceId), true);
    return TRUE;
}

namespace standin::test {

// Replaces any earlier setting; a count of 0 disarms it.
void FailGetClassDevs(uint32_t error, int count) {
    std::lock_guard lock(g_mutex);
    g_classDevsError = error;
    g_classDevsFailures = count;
}

// Faults accumulate. When the same index is added twice, the first error added is the one
// returned.
void FailInterfaceDetail(uint32_t memberIndex, uint32_t error) {
    std::lock_guard lock(g_mutex);
    g_detailFaults.emplace_back(memberIndex, error);
}

// Counts handles that have not been destroyed yet.
int OpenDeviceInfoLists() {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_lists.size());
}

// g_classDevsError is left as it is; it matters only while failures remain.
void ResetSetupApiFaults() {
    std::lock_guard lock(g_mutex);
    g_classDevsFailures = 0;
    g_detailFaults.clear();
}

} // namespace standin::test
