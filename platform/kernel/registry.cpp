// The device's registry keys as drivers open them: IoOpenDeviceRegistryKey,
// ZwQueryValueKey, ZwSetValueKey, ZwClose.
#include "kernel_internal.h"
#include "pnp_manager.h"


namespace standin::kernel {

namespace {

// Length counts bytes, not characters, so it is divided by the size of a WCHAR; a null string or a
// null buffer gives an empty name.
std::wstring NameOf(PUNICODE_STRING name) {
    if (!name || !name->Buffer)
        return {};
    return std::wstring(name->Buffer, name->Length / sizeof(WCHAR));
}

} // namespace

// The key path behind an open key handle, for a Zw call that belongs at
// PASSIVE_LEVEL; false when the handle is not an open key.
static bool OpenKeyPath(const char* call, HANDLE keyHandle, std::wstring& path) {
    // An IRQL above PASSIVE_LEVEL is recorded as a finding, but the call still goes on. The path
    // is copied out under registryLock, so the caller can use it after the lock is dropped, even
    // if ZwClose removes the handle in the meantime.
    auto& k = K();
    if (CurrentThread().irql != PASSIVE_LEVEL)
        k.Find(rule::kIrqlTooHigh, std::string(call) + " above PASSIVE_LEVEL");
    std::lock_guard lock(k.registryLock);
    auto it = k.keys.find(keyHandle);
    if (it == k.keys.end())
        return false;
    path = it->second.path;
    return true;
}

// The machine's own registry: device keys live under HKEY_LOCAL_MACHINE.
class MachineRegistry final : public RegistryStore {
public:
    // Every key reads and writes the LocalMachine hive, so the paths passed in are relative to
    // HKEY_LOCAL_MACHINE, as DriverKeyPath and DeviceKeyPath build them.
    explicit MachineRegistry(sim::RegistryHives& hives) : hives_(hives) {}
    // A missing value gives std::nullopt, which ZwQueryValueKey turns into
    // STATUS_OBJECT_NAME_NOT_FOUND.
    std::optional<RegistryValueData> Get(const std::wstring& key, const std::wstring& name) const override {
        auto value = hives_.GetValue(sim::Hive::LocalMachine, key, name);
        if (!value)
            return std::nullopt;
        return RegistryValueData{value->type, value->data};
    }
    void Set(const std::wstring& key, const std::wstring& name, RegistryValueData value) override {
        hives_.PutValue(sim::Hive::LocalMachine, key, name, {value.type, std::move(value.data)});
    }
    void Delete(const std::wstring& key, const std::wstring& name) override {
        hives_.DeleteValue(sim::Hive::LocalMachine, key, name);
    }

private:
    sim::RegistryHives& hives_;
};

// The store holds a reference to the machine's hives and does not own them, so the machine must
// outlive it.
std::unique_ptr<RegistryStore> MakeRegistryStore(sim::Machine& machine) {
    return std::make_unique<MachineRegistry>(machine.Registry());
}

std::wstring DriverKeyPath(const std::wstring& instanceId) {
    // The Enum key names the device's driver key; before a node has one, the
    // first of the System class.
    if (Kernel::Impl* k = KOrNull()) {
        // An Enum key with no Driver value, or with an empty one, falls through to the fixed path
        // below, and so does a call made while KOrNull returns null.
        auto name = k->machine.Registry().GetString(sim::Hive::LocalMachine,
                                                    L"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId, L"Driver");
        if (name && !name->empty())
            return L"SYSTEM\\CurrentControlSet\\Control\\Class\\" + *name;
    }
    return L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E97D-E325-11CE-BFC1-08002BE10318}\\0000";
}

// For an instance ID such as ROOT\X\0000, the path ends in Enum\ROOT\X\0000\Device Parameters.
std::wstring DeviceKeyPath(const std::wstring& instanceId) {
    return L"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId + L"\\Device Parameters";
}

} // namespace standin::kernel

using namespace standin::kernel;

extern "C" {

// No real key is opened: the computed path is recorded under a fresh handle, so the key need not
// exist, and the requested access is ignored.
NTSTATUS NTAPI IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK,
                                       PHANDLE DevInstRegKey) {
    // The output handle is cleared before any check, so every failure leaves the caller with a
    // null handle.
    auto& k = K();
    *DevInstRegKey = nullptr;
    if (CurrentThread().irql != PASSIVE_LEVEL)
        k.Find(rule::kIrqlTooHigh, "IoOpenDeviceRegistryKey above PASSIVE_LEVEL");
    // Only a device object that NodeOfPdo knows has a node; any other fails with
    // STATUS_INVALID_DEVICE_REQUEST.
    DeviceNodeImpl* node = k.NodeOfPdo(DeviceObject);
    if (!node)
        return STATUS_INVALID_DEVICE_REQUEST;
    std::wstring path;
    if (DevInstKeyType == PLUGPLAY_REGKEY_DRIVER)
        path = DriverKeyPath(node->InstanceId());
    else if (DevInstKeyType == PLUGPLAY_REGKEY_DEVICE)
        path = DeviceKeyPath(node->InstanceId());
    else
        return STATUS_INVALID_PARAMETER;
    std::lock_guard lock(k.registryLock);
    // Handles come from a counter stepped by 4, so two opens of the same key get two different
    // handles, and ZwClose closes each one on its own.
    HANDLE handle = reinterpret_cast<HANDLE>(k.nextKey);
    k.nextKey += 4;
    k.keys[handle] = {path};
    *DevInstRegKey = handle;
    return STATUS_SUCCESS;
}

// For each class, fixed is the header before the variable part and needed is the whole answer.
// With Length below fixed nothing is written and STATUS_BUFFER_TOO_SMALL is returned. Between
// fixed and needed only the header is written and STATUS_BUFFER_OVERFLOW is returned. In every
// case that reaches the end, ResultLength receives needed.
NTSTATUS NTAPI ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                               KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                               ULONG Length, PULONG ResultLength) {
    auto& k = K();
    std::wstring path;
    if (!OpenKeyPath("ZwQueryValueKey", KeyHandle, path))
        return STATUS_INVALID_HANDLE;
    const std::wstring name = NameOf(ValueName);
    auto value = k.registry->Get(path, name);
    if (!value)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // A name of 3 characters gives nameBytes 6.
    const auto nameBytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    const auto dataBytes = static_cast<ULONG>(value->data.size());
    auto* out = static_cast<UCHAR*>(KeyValueInformation);
    ULONG fixed = 0, needed = 0;
    switch (KeyValueInformationClass) {
    case KeyValueBasicInformation: {
        fixed = FIELD_OFFSET(KEY_VALUE_BASIC_INFORMATION, Name);
        needed = fixed + nameBytes;
        KEY_VALUE_BASIC_INFORMATION info{};
        info.Type = value->type;
        info.NameLength = nameBytes;
        if (Length >= fixed)
            std::memcpy(out, &info, fixed);
        if (Length >= needed)
            std::memcpy(out + fixed, name.data(), nameBytes);
        break;
    }
    case KeyValueFullInformation:
    case KeyValueFullInformationAlign64: {
        fixed = FIELD_OFFSET(KEY_VALUE_FULL_INFORMATION, Name);
        const ULONG align = KeyValueInformationClass == KeyValueFullInformation ? 4 : 8;
        // The data follows the name, rounded up to the alignment. With the 20-byte fixed part and
        // a 6-byte name, 26 rounds to 28 for KeyValueFullInformation and to 32 for the Align64
        // class.
        const ULONG dataOffset = (fixed + nameBytes + align - 1) / align * align;
        needed = dataOffset + dataBytes;
        KEY_VALUE_FULL_INFORMATION info{};
        info.Type = value->type;
        info.DataOffset = dataOffset;
        info.DataLength = dataBytes;
        info.NameLength = nameBytes;
        if (Length >= fixed)
            std::memcpy(out, &info, fixed);
        if (Length >= needed) {
            std::memcpy(out + fixed, name.data(), nameBytes);
            if (dataBytes)
                std::memcpy(out + dataOffset, value->data.data(), dataBytes);
        }
        break;
    }
    case KeyValuePartialInformation:
    case KeyValuePartialInformationAlign64: {
        fixed = FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data);
        needed = fixed + dataBytes;
        KEY_VALUE_PARTIAL_INFORMATION info{};
        info.Type = value->type;
        info.DataLength = dataBytes;
        if (Length >= fixed)
            std::memcpy(out, &info, fixed);
        // An empty value copies no data bytes.
        if (Length >= needed && dataBytes)
            std::memcpy(out + fixed, value->data.data(), dataBytes);
        break;
    }
    default:
        // Unknown classes return before ResultLength is written.
        return STATUS_INVALID_PARAMETER;
    }
    if (ResultLength)
        *ResultLength = needed;
    if (Length < fixed)
        return STATUS_BUFFER_TOO_SMALL;
    if (Length < needed)
        return STATUS_BUFFER_OVERFLOW;
    return STATUS_SUCCESS;
}

// The title index argument is ignored. DataSize bytes are copied, so the caller's buffer may be
// reused once this returns, and a DataSize of 0 stores the type with empty data.
NTSTATUS NTAPI ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG, ULONG Type, PVOID Data,
                             ULONG DataSize) {
    auto& k = K();
    std::wstring path;
    if (!OpenKeyPath("ZwSetValueKey", KeyHandle, path))
        return STATUS_INVALID_HANDLE;
    RegistryValueData value;
    value.type = Type;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    if (DataSize)
        value.data.assign(bytes, bytes + DataSize);
    k.registry->Set(path, NameOf(ValueName), std::move(value));
    return STATUS_SUCCESS;
}

// Only handles from IoOpenDeviceRegistryKey are tracked here; any other handle, or a key closed
// twice, gives STATUS_INVALID_HANDLE.
NTSTATUS NTAPI ZwClose(HANDLE Handle) {
    auto& k = K();
    std::lock_guard lock(k.registryLock);
    return k.keys.erase(Handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

} // extern "C"
