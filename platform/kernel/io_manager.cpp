#include "io_manager.h"

#include <atomic>
#include <cstdio>
#include <cwctype>

namespace standin {
namespace {

std::wstring Lower(const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s)
        out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
    return out;
}

std::wstring FormatClass(const InterfaceClassId& c) {
    // {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}, little-endian fields.
    wchar_t text[40];
    std::swprintf(text, 40, L"{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}", c[3],
                  c[2], c[1], c[0], c[5], c[4], c[7], c[6], c[8], c[9], c[10], c[11], c[12], c[13], c[14],
                  c[15]);
    return text;
}

} // namespace

namespace {
std::atomic<PlugAndPlayManager*> g_pnpManager{nullptr};
}

PlugAndPlayManager* PlugAndPlayManager::Current() { return g_pnpManager.load(); }

void PlugAndPlayManager::SetCurrent(PlugAndPlayManager* manager) { g_pnpManager.store(manager); }

DeviceInterfaceRegistry& DeviceInterfaceRegistry::Instance() {
    static DeviceInterfaceRegistry registry;
    return registry;
}

std::wstring DeviceInterfaceRegistry::Register(const InterfaceClassId& cls,
                                               const std::wstring& deviceInstance,
                                               std::shared_ptr<DeviceTarget> target) {
    std::wstring link = L"\\\\?\\";
    for (wchar_t c : deviceInstance)
        link.push_back(c == L'\\' ? L'#' : c);
    link += L"#" + FormatClass(cls);
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (Lower(e.link) == Lower(link)) {
            e.target = std::move(target);
            return e.link;
        }
    entries_.push_back({cls, link, std::move(target), false});
    return link;
}

bool DeviceInterfaceRegistry::SetEnabled(const std::wstring& linkName, bool enabled) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (Lower(e.link) == Lower(linkName)) {
            e.enabled = enabled;
            return true;
        }
    return false;
}

bool DeviceInterfaceRegistry::Remove(const std::wstring& linkName) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (Lower(it->link) == Lower(linkName)) {
            entries_.erase(it);
            return true;
        }
    return false;
}

std::vector<std::wstring> DeviceInterfaceRegistry::Present(const InterfaceClassId& cls) const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> links;
    for (const auto& e : entries_)
        if (e.cls == cls && e.enabled)
            links.push_back(e.link);
    return links;
}

std::vector<std::wstring> DeviceInterfaceRegistry::All(const InterfaceClassId& cls) const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> links;
    for (const auto& e : entries_)
        if (e.cls == cls)
            links.push_back(e.link);
    return links;
}

std::shared_ptr<DeviceTarget> DeviceInterfaceRegistry::Resolve(const std::wstring& path) const {
    std::wstring wanted = Lower(path);
    // "\\.\" and "\\?\" name the same namespace.
    if (wanted.rfind(L"\\\\.\\", 0) == 0)
        wanted[2] = L'?';
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.enabled && Lower(e.link) == wanted)
            return e.target;
    return nullptr;
}

uint32_t NtStatusToWin32Error(NtStatus status) {
    struct Row {
        uint32_t status;
        uint32_t error;
    };
    static const Row kTable[] = {
        {0x00000000, 0},    // STATUS_SUCCESS
        {0x80000005, 234},  // STATUS_BUFFER_OVERFLOW -> ERROR_MORE_DATA
        {0x80000011, 170},  // STATUS_DEVICE_BUSY -> ERROR_BUSY
        {0xC0000001, 31},   // STATUS_UNSUCCESSFUL -> ERROR_GEN_FAILURE
        {0xC0000002, 1},    // STATUS_NOT_IMPLEMENTED -> ERROR_INVALID_FUNCTION
        {0xC000000D, 87},   // STATUS_INVALID_PARAMETER
        {0xC000000E, 2},    // STATUS_NO_SUCH_DEVICE -> ERROR_FILE_NOT_FOUND
        {0xC0000010, 1},    // STATUS_INVALID_DEVICE_REQUEST -> ERROR_INVALID_FUNCTION
        {0xC0000022, 5},    // STATUS_ACCESS_DENIED
        {0xC0000023, 122},  // STATUS_BUFFER_TOO_SMALL -> ERROR_INSUFFICIENT_BUFFER
        {0xC0000034, 2},    // STATUS_OBJECT_NAME_NOT_FOUND -> ERROR_FILE_NOT_FOUND
        {0xC0000056, 5},    // STATUS_DELETE_PENDING -> ERROR_ACCESS_DENIED
        {0xC000009A, 1450}, // STATUS_INSUFFICIENT_RESOURCES -> ERROR_NO_SYSTEM_RESOURCES
        {0xC000009D, 1167}, // STATUS_DEVICE_NOT_CONNECTED
        {0xC00000A3, 21},   // STATUS_DEVICE_NOT_READY -> ERROR_NOT_READY
        {0xC00000B5, 1460}, // STATUS_IO_TIMEOUT -> ERROR_TIMEOUT
        {0xC00000BB, 50},   // STATUS_NOT_SUPPORTED
        {0xC0000120, 995},  // STATUS_CANCELLED -> ERROR_OPERATION_ABORTED
        {0xC0000184, 5023}, // STATUS_INVALID_DEVICE_STATE
        {0xC00002B8, 21},   // STATUS_DEVICE_POWERED_OFF -> ERROR_NOT_READY
    };
    for (const auto& row : kTable)
        if (row.status == static_cast<uint32_t>(status))
            return row.error;
    return 317; // ERROR_MR_MID_NOT_FOUND, as the platform answers for a status it has no text for
}

} // namespace standin
