// SetupAPI device-interface enumeration over the I/O manager's interfaces.
#include <setupapi.h>

#include "platform/kernel/io_manager.h"
#include "test_hooks.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// A device-information list: a snapshot of the interfaces when it was made.
struct DeviceInfoList {
    GUID cls;
    std::vector<std::wstring> links;
};

std::mutex g_mutex;
std::set<DeviceInfoList*> g_lists;
uint32_t g_classDevsError = 0;
int g_classDevsFailures = 0;
std::vector<std::pair<uint32_t, uint32_t>> g_detailFaults; // member index, error

standin::InterfaceClassId ToId(const GUID& g) {
    standin::InterfaceClassId id{};
    static_assert(sizeof(GUID) == sizeof(id));
    std::memcpy(id.data(), &g, sizeof g);
    return id;
}

DeviceInfoList* Lookup(HDEVINFO set) {
    std::lock_guard lock(g_mutex);
    auto* list = static_cast<DeviceInfoList*>(set);
    return g_lists.count(list) ? list : nullptr;
}

} // namespace

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR, HWND, DWORD Flags) {
    {
        std::lock_guard lock(g_mutex);
        if (g_classDevsFailures > 0) {
            --g_classDevsFailures;
            SetLastError(g_classDevsError);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Only interface enumeration of one class is provided.
    if (!(Flags & DIGCF_DEVICEINTERFACE) || (Flags & DIGCF_ALLCLASSES) || !ClassGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto& registry = standin::DeviceInterfaceRegistry::Instance();
    auto* list = new DeviceInfoList{*ClassGuid, (Flags & DIGCF_PRESENT) ? registry.Present(ToId(*ClassGuid))
                                                                        : registry.All(ToId(*ClassGuid))};
    std::lock_guard lock(g_mutex);
    g_lists.insert(list);
    SetLastError(ERROR_SUCCESS);
    return list;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    DeviceInfoList* list = Lookup(DeviceInfoSet);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!InterfaceClassGuid || !DeviceInterfaceData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (!IsEqualGUID(*InterfaceClassGuid, list->cls) || MemberIndex >= list->links.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInterfaceData->InterfaceClassGuid = list->cls;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    DeviceInterfaceData->Reserved = MemberIndex + 1;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                             PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA) {
    DeviceInfoList* list = Lookup(DeviceInfoSet);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > list->links.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD index = static_cast<DWORD>(DeviceInterfaceData->Reserved - 1);
    {
        std::lock_guard lock(g_mutex);
        for (const auto& [member, error] : g_detailFaults)
            if (member == index) {
                SetLastError(error);
                return FALSE;
            }
    }
    const std::wstring& path = list->links[index];
    const DWORD required = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                              (path.size() + 1) * sizeof(WCHAR));
    if (RequiredSize)
        *RequiredSize = required;
    if (!DeviceInterfaceDetailData) {
        SetLastError(DeviceInterfaceDetailDataSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailDataSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(DeviceInterfaceDetailData->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    std::lock_guard lock(g_mutex);
    auto* list = static_cast<DeviceInfoList*>(DeviceInfoSet);
    if (!g_lists.erase(list)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete list;
    return TRUE;
}

namespace standin::test {

void FailGetClassDevs(uint32_t error, int count) {
    std::lock_guard lock(g_mutex);
    g_classDevsError = error;
    g_classDevsFailures = count;
}

void FailInterfaceDetail(uint32_t memberIndex, uint32_t error) {
    std::lock_guard lock(g_mutex);
    g_detailFaults.emplace_back(memberIndex, error);
}

int OpenDeviceInfoLists() {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_lists.size());
}

void ResetSetupApiFaults() {
    std::lock_guard lock(g_mutex);
    g_classDevsFailures = 0;
    g_detailFaults.clear();
}

} // namespace standin::test
