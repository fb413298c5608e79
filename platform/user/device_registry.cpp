/*
 * Shared plumbing for the device installation code: registry key paths for device nodes, classes,
 * services and driver keys, read and written in the current simulated machine's LocalMachine hive;
 * a process-wide table that turns instance IDs into small numeric handles and back; GUID text in
 * both directions; REG_MULTI_SZ packing; an append-only installation log file; and per-call
 * failure injection. The handle table and the injected failures live in one Shared record behind a
 * single mutex, which the test hooks at the end also take. Removal at restart takes two steps:
 * MarkRemovalAtRestart sets the ConfigFlags bit, and CompleteDeviceRemovalsAtRestart later deletes
 * every root instance that carries it.
 */
#include "device_registry.h"

#include "test_hooks.h"

#include "sim/file_system.h"
#include "sim/machine.h"

#include <cstdio>
#include <cwctype>
#include <map>
#include <mutex>

namespace standin::devices {

namespace {

// State for the handle table and the injected failures; every access holds lock.
struct Shared {
    std::mutex lock;
    // Entries are only ever appended, so a handle keeps naming the same ID for the life of the
    // process.
    std::vector<std::wstring> devInsts; // index + 1 is the handle
    // Keyed by call name; the pair holds the error to report and how many more calls should fail.
    std::map<std::string, std::pair<uint32_t, int>> faults;
};

Shared& S() {
    // Allocated once and never deleted, so the record stays usable even while other static objects
    // are destroyed at exit.
    static Shared* shared = new Shared;
    return *shared;
}

} // namespace

std::wstring EnumKey(const std::wstring& instanceId) {
    return L"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
}
std::wstring ClassKey(const std::wstring& classGuid) {
    return L"SYSTEM\\CurrentControlSet\\Control\\Class\\" + classGuid;
}
std::wstring ServiceKey(const std::wstring& service) {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + service;
}
std::wstring DriverKey(const std::wstring& driverName) {
    return L"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driverName;
}

sim::RegistryHives& Registry() {
    return sim::Machine::Current().Registry();
}

bool MachineKeysReadOnly() {
    return Registry().IsReadOnly(sim::Hive::LocalMachine);
}

void MarkRemovalAtRestart(const std::wstring& instanceId) {
    const std::wstring key = EnumKey(instanceId);
    // A missing ConfigFlags value counts as 0, and the OR keeps any other bits already set.
    const DWORD flags = Registry().GetDword(sim::Hive::LocalMachine, key, L"ConfigFlags").value_or(0);
    Registry().PutDword(sim::Hive::LocalMachine, key, L"ConfigFlags", flags | kConfigFlagRemoved);
}

bool RemovalAtRestart(const std::wstring& instanceId) {
    const auto flags = Registry().GetDword(sim::Hive::LocalMachine, EnumKey(instanceId), L"ConfigFlags");
    // False both when the value is absent and when the removed bit is clear.
    return flags && (*flags & kConfigFlagRemoved) != 0;
}

void DeleteNodeKeys(const std::wstring& instanceId) {
    sim::RegistryHives& hives = Registry();
    const std::wstring key = EnumKey(instanceId);
    // The driver key's name is read from the Enum key's Driver value, so that key goes first;
    // deleting the Enum key first would lose the name. An empty or absent Driver value leaves only
    // the Enum key to delete.
    if (const auto driver = hives.GetString(sim::Hive::LocalMachine, key, L"Driver");
        driver && !driver->empty())
        hives.DeleteKey(sim::Hive::LocalMachine, DriverKey(*driver), true);
    hives.DeleteKey(sim::Hive::LocalMachine, key, true);
}

DWORD DevInstOf(const std::wstring& instanceId) {
    std::lock_guard lock(S().lock);
    auto& ids = S().devInsts;
    // Linear, case-insensitive search, so "root\x\0000" and "ROOT\X\0000" share one handle. An
    // unseen ID is appended and gets the next handle, so the first ID registered is 1 and 0 never
    // names a device.
    for (size_t i = 0; i < ids.size(); ++i)
        if (SameText(ids[i], instanceId))
            return static_cast<DWORD>(i + 1);
    ids.push_back(instanceId);
    return static_cast<DWORD>(ids.size());
}

std::optional<std::wstring> InstanceIdOf(DWORD devInst) {
    std::lock_guard lock(S().lock);
    // Handle 0 and any handle past the table's end name nothing.
    if (devInst == 0 || devInst > S().devInsts.size())
        return std::nullopt;
    return S().devInsts[devInst - 1];
}

std::vector<std::wstring> PresentDevices() {
    PlugAndPlayManager* manager = PlugAndPlayManager::Current();
    // Without a running plug-and-play manager no device counts as present.
    return manager ? manager->PresentDevices() : std::vector<std::wstring>{};
}

bool IsPresent(const std::wstring& instanceId) {
    for (const auto& id : PresentDevices())
        if (SameText(id, instanceId))
            return true;
    return false;
}

std::wstring GuidText(const GUID& g) {
    wchar_t text[40];
    // The buffer holds the 38 characters of the braced form plus its terminator; hex digits come
    // out uppercase.
    std::swprintf(text, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

std::optional<GUID> ParseGuid(const std::wstring& text) {
    // {8-4-4-4-12} hexadecimal digits, braces required.
    static const int kGroups[] = {8, 4, 4, 4, 12};
    // 38 = 2 braces + 32 hex digits + 4 dashes; any other length, or a missing brace, fails before
    // a digit is read.
    if (text.size() != 38 || text.front() != L'{' || text.back() != L'}')
        return std::nullopt;
    std::vector<uint8_t> bytes;
    size_t pos = 1;
    for (int g = 0; g < 5; ++g) {
        // Every group after the first must be preceded by a dash; pos then points at the group's
        // first digit.
        if (g > 0 && text[pos++] != L'-')
            return std::nullopt;
        // Two digits make one byte, so the groups yield 4, 2, 2, 2 and 6 bytes, 16 in all, in text
        // order.
        for (int i = 0; i < kGroups[g]; i += 2, pos += 2) {
            int value = 0;
            for (int d = 0; d < 2; ++d) {
                const wchar_t c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(text[pos + d])));
                if (c >= L'0' && c <= L'9')
                    value = value * 16 + (c - L'0');
                else if (c >= L'A' && c <= L'F')
                    value = value * 16 + (c - L'A' + 10);
                else
                    return std::nullopt;
            }
            bytes.push_back(static_cast<uint8_t>(value));
        }
    }
    GUID guid{};
    // The first three groups are read big-endian from the text: "{01020304-0506-0708-...}" gives
    // Data1 0x01020304, Data2 0x0506 and Data3 0x0708; the last two groups fill Data4 byte by
    // byte.
    guid.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

namespace {
// Classes every system has, whether or not their keys name them yet.
struct KnownClass {
    const wchar_t* guid;
    const wchar_t* name;
};
// Consulted only after the registry, so a class key's own Class value wins over these names.
const KnownClass kKnownClasses[] = {
    {L"{4D36E97D-E325-11CE-BFC1-08002BE10318}", L"System"},
};
} // namespace

std::optional<std::wstring> ClassName(const std::wstring& classGuid) {
    if (auto name = Registry().GetString(sim::Hive::LocalMachine, ClassKey(classGuid), L"Class"))
        return name;
    for (const auto& known : kKnownClasses)
        if (SameText(known.guid, classGuid))
            return std::wstring(known.name);
    return std::nullopt;
}

std::optional<GUID> ClassGuidOfName(const std::wstring& className) {
    if (className.empty())
        return std::nullopt;
    // ClassKey of an empty GUID ends in a backslash; dropping it gives the parent Class key, whose
    // subkeys are the installed class GUIDs.
    const std::wstring classes = ClassKey(L"");
    for (const auto& guid :
         Registry().SubKeyNames(sim::Hive::LocalMachine, classes.substr(0, classes.size() - 1)))
        if (const auto name = ClassName(guid); name && SameText(*name, className))
            return ParseGuid(guid);
    for (const auto& known : kKnownClasses)
        if (SameText(known.name, className))
            return ParseGuid(known.guid);
    return std::nullopt;
}

std::vector<std::wstring> SplitMultiSz(const std::vector<uint8_t>& data) {
    std::vector<std::wstring> strings;
    std::wstring current;
    // Bytes are read in pairs as little-endian UTF-16 units; an odd trailing byte is ignored.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (c != L'\0') {
            current.push_back(c);
            continue;
        }
        // An empty run ends the list, so "A\0\0B\0\0" yields only "A", and no empty string can
        // come back out.
        if (current.empty())
            break; // the list's terminator
        strings.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty())
        strings.push_back(std::move(current)); // a last string whose terminator is missing
    return strings;
}

std::vector<uint8_t> JoinMultiSz(const std::vector<std::wstring>& strings) {
    std::vector<uint8_t> data;
    for (const auto& s : strings) {
        auto bytes = sim::Utf16Bytes(s);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // These two zero bytes form the list's closing UTF-16 null; an empty list is just these two
    // bytes, which SplitMultiSz reads back as no strings.
    data.push_back(0);
    data.push_back(0);
    return data;
}

std::wstring UpperText(std::wstring text) {
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    // Case-insensitive, comparing copies uppercased character by character through towupper.
    return UpperText(a) == UpperText(b);
}

void Log(const std::wstring& line) {
    // The log is rewritten whole for every line, so this mutex keeps two threads from reading the
    // same old contents and losing one line.
    static std::mutex logLock;
    std::lock_guard lock(logLock);
    sim::FileSystem& files = sim::Machine::Current().Files();
    const std::wstring path = L"C:\\Windows\\inf\\setupapi.dev.log";
    std::vector<uint8_t> bytes = files.Read(path).value_or(std::vector<uint8_t>{});
    for (wchar_t c : line + L"\r\n")
        bytes.push_back(c < 0x80 ? static_cast<uint8_t>(c) : static_cast<uint8_t>('?'));
    files.Write(path, std::move(bytes));
}

bool InjectedFailure(const std::string& call, uint32_t& error) {
    std::lock_guard lock(S().lock);
    auto it = S().faults.find(call);
    // An unknown call, or one whose count has run out or was given as zero or less, doesn't fail.
    if (it == S().faults.end() || it->second.second <= 0)
        return false;
    // Each call uses up one failure; after count calls the real path runs again.
    --it->second.second;
    error = it->second.first;
    return true;
}

} // namespace standin::devices

namespace standin::test {

void FailDeviceInstallCall(const std::string& call, uint32_t error, int count) {
    std::lock_guard lock(devices::S().lock);
    // Replaces any earlier failure set for the same call, remaining count included.
    devices::S().faults[call] = {error, count};
}

void ResetDeviceInstallFaults() {
    std::lock_guard lock(devices::S().lock);
    devices::S().faults.clear();
}

namespace {

// The root-enumerated instances the registry knows: Enum\ROOT\<device>\<instance>.
std::vector<std::wstring> RootInstances() {
    const sim::RegistryHives& hives = devices::Registry();
    const std::wstring root = devices::EnumKey(L"ROOT");
    std::vector<std::wstring> ids;
    // Two levels under Enum\ROOT: device names, then their instance keys.
    for (const auto& device : hives.SubKeyNames(sim::Hive::LocalMachine, root))
        for (const auto& instance : hives.SubKeyNames(sim::Hive::LocalMachine, root + L"\\" + device))
            ids.push_back(L"ROOT\\" + device + L"\\" + instance);
    return ids;
}

} // namespace

std::vector<std::wstring> CompleteDeviceRemovalsAtRestart() {
    std::vector<std::wstring> removed;
    for (const auto& id : RootInstances()) {
        // Only instances carrying the ConfigFlags removed bit are deleted; each one is logged and
        // returned.
        if (!devices::RemovalAtRestart(id))
            continue;
        devices::DeleteNodeKeys(id);
        devices::Log(L"Remove device " + id + L": removed at the restart");
        removed.push_back(id);
    }
    return removed;
}

void StartRootDevicesAtBoot() {
    standin::PlugAndPlayManager* manager = standin::PlugAndPlayManager::Current();
    if (!manager)
        return;
    for (const auto& id : RootInstances())
        manager->RegisterRootDevice(id);
    manager->Reenumerate();
}

std::vector<std::wstring> InstallationLog() {
    const auto bytes = sim::Machine::Current().Files().Read(L"C:\\Windows\\inf\\setupapi.dev.log");
    std::vector<std::wstring> lines;
    if (!bytes)
        return lines;
    std::wstring line;
    // Reads back the file Log writes, one byte per character; CR is dropped and each LF ends a
    // line.
    for (uint8_t b : *bytes) {
        if (b == '\r')
            continue;
        if (b == '\n') {
            // Only text followed by LF becomes a line, so trailing text without one is not
            // returned.
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<wchar_t>(b));
        }
    }
    return lines;
}

} // namespace standin::test
