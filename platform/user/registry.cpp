// The registry API over the machine's hives. Strings cross the API as the
// program's WCHARs and are held in the hives as UTF-16LE, as the registry
// holds them; every other type keeps its bytes.
#include <windows.h>

#include "process.h"
#include "registry_data.h"
#include "registry_hooks.h"

#include "sim/machine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

using sim::Hive;
using sim::RegistryHives;

constexpr REGSAM kWriteDac = 0x00040000L;
constexpr REGSAM kWriteOwner = 0x00080000L;
constexpr REGSAM kWriteRights = static_cast<REGSAM>(KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK |
                                                    DELETE | kWriteDac | kWriteOwner);

class RegistryKey;

// Guards g_openKeys, g_badCloses and g_faults, which the test functions below also read.
std::mutex g_mutex;
// Each RegistryKey adds itself on construction and removes itself on destruction. The map
// therefore lists every key object still owned somewhere, by rooted path, for OpenRegistryKeys.
std::map<const RegistryKey*, std::wstring> g_openKeys;
int g_badCloses = 0;

// A planned failure. The path and value name are stored folded, so matching goes through
// RegistryHives::Fold. count is the number of calls still to fail.
struct Fault {
    standin::test::RegistryCall call;
    Hive hive;
    std::wstring path;                     // folded
    std::optional<std::wstring> valueName; // folded
    uint32_t error;
    int count;
};
std::vector<Fault> g_faults;

// An empty path yields the hive name alone; any other path is joined to the hive name with a
// backslash.
std::wstring Rooted(Hive hive, const std::wstring& path) {
    return path.empty() ? RegistryHives::HiveName(hive) : RegistryHives::HiveName(hive) + (L"\\" + path);
}

// Fields are fixed at open. id ties the handle to one key instance, so a key deleted and recreated
// at the same path is seen as deleted by ResolveLive.
class RegistryKey final : public standin::HandleObject {
public:
    RegistryKey(Hive keyHive, std::wstring keyPath, uint64_t keyId, REGSAM keyAccess)
        : hive(keyHive), path(std::move(keyPath)), id(keyId), access(keyAccess) {
        std::lock_guard lock(g_mutex);
        g_openKeys[this] = Rooted(hive, path);
    }
    ~RegistryKey() override {
        std::lock_guard lock(g_mutex);
        g_openKeys.erase(this);
    }
    const char* TypeName() const override { return "Registry key"; }

    const Hive hive;
    const std::wstring path;
    const uint64_t id;
    const REGSAM access;
};

RegistryHives& Hives() {
    return sim::Machine::Current().Registry();
}

// What a key handle stands for: a predefined root or an opened key.
struct KeyRef {
    Hive hive;
    std::wstring path;
    std::optional<uint64_t> id; // none for the roots, which cannot go away
    REGSAM access;
};

// Generic bits are replaced by the matching key rights and other bits kept. GENERIC_READ |
// KEY_SET_VALUE becomes KEY_READ | KEY_SET_VALUE.
REGSAM MapGeneric(REGSAM sam) {
    REGSAM mapped = sam & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (sam & GENERIC_READ)
        mapped |= KEY_READ;
    if (sam & GENERIC_WRITE)
        mapped |= KEY_WRITE;
    if (sam & GENERIC_EXECUTE)
        mapped |= KEY_EXECUTE;
    if (sam & GENERIC_ALL)
        mapped |= KEY_ALL_ACCESS;
    return mapped;
}

// The rights a key of `hive` grants for `sam`, or nothing when it refuses.
std::optional<REGSAM> Grant(Hive hive, REGSAM sam) {
    // WOW64 view bits are dropped. On a read-only hive MAXIMUM_ALLOWED becomes KEY_READ, while
    // KEY_ALL_ACCESS is refused because it holds write rights.
    REGSAM access = MapGeneric(sam) & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    const bool readOnly = Hives().IsReadOnly(hive);
    if (access & MAXIMUM_ALLOWED)
        access = (access & ~MAXIMUM_ALLOWED) | (readOnly ? KEY_READ : KEY_ALL_ACCESS);
    if (readOnly && (access & kWriteRights))
        return std::nullopt;
    return access;
}

// Predefined roots are matched before the null check, with access set by whether the hive is
// read-only. Other values must be RegistryKey handles in the calling process's table; any other
// handle type fails.
std::optional<KeyRef> Resolve(HKEY key) {
    static const struct {
        HKEY key;
        Hive hive;
    } roots[] = {
        {HKEY_LOCAL_MACHINE, Hive::LocalMachine},
        {HKEY_CURRENT_USER, Hive::CurrentUser},
        {HKEY_CLASSES_ROOT, Hive::ClassesRoot},
    };
    for (const auto& root : roots)
        if (key == root.key)
            return KeyRef{root.hive, L"", std::nullopt,
                          static_cast<REGSAM>(Hives().IsReadOnly(root.hive) ? KEY_READ : KEY_ALL_ACCESS)};
    if (!key)
        return std::nullopt;
    auto open = standin::CurrentProcess().Handles().LookupAs<RegistryKey>(key);
    if (!open)
        return std::nullopt;
    return KeyRef{open->hive, open->path, open->id, open->access};
}

// ERROR_SUCCESS, ERROR_INVALID_HANDLE or ERROR_KEY_DELETED.
LSTATUS ResolveLive(HKEY key, KeyRef& ref) {
    auto resolved = Resolve(key);
    if (!resolved)
        return ERROR_INVALID_HANDLE;
    // A key that no longer exists gives no id, which also differs from the stored one. Roots carry
    // no id and skip this check.
    if (resolved->id && Hives().KeyId(resolved->hive, resolved->path) != resolved->id)
        return ERROR_KEY_DELETED;
    ref = *resolved;
    return ERROR_SUCCESS;
}

// The path of `subKey` below `parent`; false for a malformed sub-key path.
bool Join(const std::wstring& parent, LPCWSTR subKey, std::wstring& path) {
    // Trailing backslashes are trimmed; a leading backslash or an empty component is refused.
    // Under "Software", "A\B\" gives "Software\A\B", "A\\B" gives false, and a null or empty
    // sub-key gives the parent itself.
    std::wstring sub = subKey ? subKey : L"";
    while (!sub.empty() && sub.back() == L'\\')
        sub.pop_back();
    if (!sub.empty() && (sub[0] == L'\\' || sub.find(L"\\\\") != std::wstring::npos))
        return false;
    path = parent.empty() ? sub : sub.empty() ? parent : parent + L"\\" + sub;
    return true;
}

std::optional<LSTATUS> TakeFault(standin::test::RegistryCall call, Hive hive, const std::wstring& path,
                                 const std::wstring* valueName = nullptr) {
    std::lock_guard lock(g_mutex);
    const std::wstring folded = RegistryHives::Fold(path);
    // The first matching fault wins. A fault without a value name matches any value name, and
    // calls that pass none. Erasing and returning at once keeps the invalidated iterator unused.
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        if (it->call != call || it->hive != hive || it->path != folded)
            continue;
        if (it->valueName && (!valueName || RegistryHives::Fold(*valueName) != *it->valueName))
            continue;
        const LSTATUS error = static_cast<LSTATUS>(it->error);
        if (--it->count <= 0)
            g_faults.erase(it);
        return error;
    }
    return std::nullopt;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Hive bytes of a string value as the program's WCHARs, every unit kept
// (a multi-string holds several terminators).
std::vector<BYTE> ToProgram(const sim::RegistryValue& value) {
    if (!IsStringType(value.type))
        return value.data;
    std::vector<WCHAR> units;
    const auto& d = value.data;
    // Reads little-endian 16-bit units; an odd last byte is ignored. With a 4-byte WCHAR a
    // surrogate pair merges into one unit: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. With a 2-byte WCHAR the units pass through unchanged.
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
        uint32_t unit = d[i] | (d[i + 1] << 8);
        if (sizeof(WCHAR) > 2 && unit >= 0xD800 && unit < 0xDC00 && i + 3 < d.size()) {
            const uint32_t low = d[i + 2] | (d[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        units.push_back(static_cast<WCHAR>(unit));
    }
    // The byte size is in program WCHARs, so 3 hive units become 12 bytes when WCHAR is 4 bytes.
    std::vector<BYTE> bytes(units.size() * sizeof(WCHAR));
    if (!units.empty())
        std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> ToHive(DWORD type, const BYTE* data, DWORD size) {
    // Null data or zero size stores an empty value. String sizes are cut down to whole WCHARs
    // before sim::Utf16Bytes re-encodes them.
    if (!data || !size)
        return {};
    if (!IsStringType(type))
        return std::vector<uint8_t>(data, data + size);
    std::wstring units(size / sizeof(WCHAR), L'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(WCHAR));
    return sim::Utf16Bytes(units, false);
}

// A null name selects the same value as the empty name.
std::wstring ValueName(LPCWSTR name) {
    return name ? name : L"";
}

// A key missing from the hive gets id 0. The stored path takes the hive's own spelling when
// KeyPath finds one.
HKEY InsertKey(Hive hive, const std::wstring& path, REGSAM access) {
    const uint64_t id = Hives().KeyId(hive, path).value_or(0);
    const std::wstring canonical = Hives().KeyPath(hive, path).value_or(path);
    return static_cast<HKEY>(standin::CurrentProcess().Handles().Insert(
        std::make_shared<RegistryKey>(hive, canonical, id, access)));
}

} // namespace

namespace standin {

// Expose the two conversions outside this file unchanged.
std::vector<BYTE> RegistryDataForProgram(const sim::RegistryValue& value) {
    return ToProgram(value);
}

std::vector<uint8_t> RegistryDataForHive(DWORD type, const BYTE* data, DWORD size) {
    return ToHive(type, data, size);
}

} // namespace standin

// *phkResult is cleared before any failure. Faults apply after path checks but before the
// existence check, so a planned failure can hit a missing key. Access is checked after existence,
// so a missing key reports ERROR_FILE_NOT_FOUND even on a read-only hive.
LSTATUS APIENTRY RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = NULL;
    KeyRef parent;
    if (LSTATUS status = ResolveLive(hKey, parent); status != ERROR_SUCCESS)
        return status;
    std::wstring path;
    if (!Join(parent.path, lpSubKey, path))
        return ERROR_BAD_PATHNAME;
    if (auto fault = TakeFault(standin::test::RegistryCall::OpenKey, parent.hive, path))
        return *fault;
    if (!Hives().KeyExists(parent.hive, path))
        return ERROR_FILE_NOT_FOUND;
    auto access = Grant(parent.hive, samDesired);
    if (!access)
        return ERROR_ACCESS_DENIED;
    *phkResult = InsertKey(parent.hive, path, *access);
    return ERROR_SUCCESS;
}

LSTATUS APIENTRY RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                                 const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult || !lpSubKey)
        return ERROR_INVALID_PARAMETER;
    *phkResult = NULL;
    KeyRef parent;
    if (LSTATUS status = ResolveLive(hKey, parent); status != ERROR_SUCCESS)
        return status;
    std::wstring path;
    if (!Join(parent.path, lpSubKey, path))
        return ERROR_BAD_PATHNAME;
    if (auto fault = TakeFault(standin::test::RegistryCall::CreateKey, parent.hive, path))
        return *fault;
    const bool exists = Hives().KeyExists(parent.hive, path);
    // Creating a key needs KEY_CREATE_SUB_KEY on the parent and a writable hive; opening one that
    // already exists does not.
    if (!exists && (!(parent.access & KEY_CREATE_SUB_KEY) || Hives().IsReadOnly(parent.hive)))
        return ERROR_ACCESS_DENIED;
    // Access is granted before CreateKey, so a refused request leaves the hive unchanged.
    auto access = Grant(parent.hive, samDesired);
    if (!access)
        return ERROR_ACCESS_DENIED;
    if (!exists)
        Hives().CreateKey(parent.hive, path);
    *phkResult = InsertKey(parent.hive, path, *access);
    if (lpdwDisposition)
        *lpdwDisposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LSTATUS APIENTRY RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                  LPBYTE lpData, LPDWORD lpcbData) {
    KeyRef key;
    if (LSTATUS status = ResolveLive(hKey, key); status != ERROR_SUCCESS)
        return status;
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    if (!(key.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const std::wstring name = ValueName(lpValueName);
    if (auto fault = TakeFault(standin::test::RegistryCall::QueryValue, key.hive, key.path, &name))
        return *fault;
    auto value = Hives().GetValue(key.hive, key.path, name);
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    const std::vector<BYTE> bytes = ToProgram(*value);
    const DWORD size = static_cast<DWORD>(bytes.size());
    if (lpType)
        *lpType = value->type;
    // With lpData null and lpcbData set, only the size comes back. A buffer too small gives
    // ERROR_MORE_DATA with the needed size, in program WCHAR bytes for strings.
    if (!lpcbData)
        return ERROR_SUCCESS;
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData && size)
        std::memcpy(lpData, bytes.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS APIENTRY RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                                DWORD cbData) {
    KeyRef key;
    if (LSTATUS status = ResolveLive(hKey, key); status != ERROR_SUCCESS)
        return status;
    if (!(key.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // Null data with zero size is allowed and stores an empty value.
    if (!lpData && cbData)
        return ERROR_NOACCESS;
    const std::wstring name = ValueName(lpValueName);
    if (auto fault = TakeFault(standin::test::RegistryCall::SetValue, key.hive, key.path, &name))
        return *fault;
    // SetValue returning false means the key went away after ResolveLive.
    if (!Hives().SetValue(key.hive, key.path, name, {dwType, ToHive(dwType, lpData, cbData)}))
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

LSTATUS APIENTRY RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    KeyRef key;
    if (LSTATUS status = ResolveLive(hKey, key); status != ERROR_SUCCESS)
        return status;
    if (!(key.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    const std::wstring name = ValueName(lpValueName);
    if (auto fault = TakeFault(standin::test::RegistryCall::DeleteValue, key.hive, key.path, &name))
        return *fault;
    return Hives().DeleteValue(key.hive, key.path, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS APIENTRY RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    KeyRef parent;
    if (LSTATUS status = ResolveLive(hKey, parent); status != ERROR_SUCCESS)
        return status;
    std::wstring path;
    if (!Join(parent.path, lpSubKey, path))
        return ERROR_BAD_PATHNAME;
    if (auto fault = TakeFault(standin::test::RegistryCall::DeleteKey, parent.hive, path))
        return *fault;
    if (!Hives().KeyExists(parent.hive, path))
        return ERROR_FILE_NOT_FOUND;
    // The key a handle itself names, an empty path, cannot be deleted here. A key with subkeys is
    // refused below with ERROR_ACCESS_DENIED rather than deleted.
    if (path.empty() || Hives().IsReadOnly(parent.hive))
        return ERROR_ACCESS_DENIED;
    switch (Hives().DeleteKey(parent.hive, path, false)) {
    case RegistryHives::DeleteResult::Deleted:
        return ERROR_SUCCESS;
    case RegistryHives::DeleteResult::HasSubkeys:
        return ERROR_ACCESS_DENIED;
    case RegistryHives::DeleteResult::NotFound:
        break;
    }
    return ERROR_FILE_NOT_FOUND;
}

// With a subkey, the subkey goes with everything below it; without one,
// what lies below hKey goes (its subkeys and values) and the key stays.
LSTATUS APIENTRY RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    KeyRef parent;
    if (LSTATUS status = ResolveLive(hKey, parent); status != ERROR_SUCCESS)
        return status;
    std::wstring path;
    if (!Join(parent.path, lpSubKey, path))
        return ERROR_BAD_PATHNAME;
    // Shares DeleteKey's fault kind, so one planned DeleteKey failure can hit either call.
    if (auto fault = TakeFault(standin::test::RegistryCall::DeleteKey, parent.hive, path))
        return *fault;
    if (!Hives().KeyExists(parent.hive, path))
        return ERROR_FILE_NOT_FOUND;
    if (Hives().IsReadOnly(parent.hive) || (!lpSubKey && !(parent.access & KEY_SET_VALUE)))
        return ERROR_ACCESS_DENIED;
    if (lpSubKey && *lpSubKey)
        return Hives().DeleteKey(parent.hive, path, true) == RegistryHives::DeleteResult::Deleted
                   ? ERROR_SUCCESS
                   : ERROR_FILE_NOT_FOUND;
    for (const std::wstring& name : Hives().SubKeyNames(parent.hive, path))
        Hives().DeleteKey(parent.hive, path.empty() ? name : path + L"\\" + name, true);
    for (const std::wstring& name : Hives().ValueNames(parent.hive, path))
        Hives().DeleteValue(parent.hive, path, name);
    return ERROR_SUCCESS;
}

LSTATUS APIENTRY RegCloseKey(HKEY hKey) {
    // Closing a predefined root succeeds and does nothing.
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    auto& handles = standin::CurrentProcess().Handles();
    // Null, unknown and non-registry handles are counted as bad closes for RegistryBadCloses.
    if (!hKey || !handles.LookupAs<RegistryKey>(hKey)) {
        std::lock_guard lock(g_mutex);
        ++g_badCloses;
        return ERROR_INVALID_HANDLE;
    }
    // Removing the table's reference lets the RegistryKey be destroyed, and leave g_openKeys, once
    // no caller still holds it.
    handles.Remove(hKey);
    return ERROR_SUCCESS;
}

namespace standin::test {

void FailRegistryCall(RegistryCall call, const std::wstring& keyPath, uint32_t error, int count,
                      std::optional<std::wstring> valueName) {
    // A path whose root SplitRootedPath cannot split is ignored without notice. Trailing
    // backslashes are stripped to match the paths Join builds.
    auto split = RegistryHives::SplitRootedPath(keyPath);
    if (!split)
        return;
    std::wstring path = split->second;
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    std::lock_guard lock(g_mutex);
    // count sets how many calls fail: 2 fails two matching calls and the third proceeds. Zero or
    // less still fails one call.
    g_faults.push_back(
        {call, split->first, RegistryHives::Fold(path),
         valueName ? std::optional<std::wstring>(RegistryHives::Fold(*valueName)) : std::nullopt, error,
         count});
}

void ResetRegistryFaults() {
    std::lock_guard lock(g_mutex);
    g_faults.clear();
}

std::vector<std::wstring> OpenRegistryKeys() {
    std::lock_guard lock(g_mutex);
    std::vector<std::wstring> paths;
    for (const auto& [key, path] : g_openKeys)
        paths.push_back(path);
    // Sorted so results compare stably; a key open through two handles appears twice.
    std::sort(paths.begin(), paths.end());
    return paths;
}

int RegistryBadCloses() {
    std::lock_guard lock(g_mutex);
    return g_badCloses;
}

} // namespace standin::test
