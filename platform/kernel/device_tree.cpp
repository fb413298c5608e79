// The device tree: root-enumerated device nodes and their Enum keys, the
// driver images the kernel can load, and the plug-and-play manager that
// user mode's configuration manager and class installers call.
#include "kernel_internal.h"
#include "pnp_manager.h"

#include <cwctype>

namespace standin::kernel {

namespace {

// Keeps root-enumerated device nodes, a process-wide table of loadable driver images and the
// plug-and-play manager built over both. RegisterDriverImage fills the image table, keyed by
// upper-cased file name. RegisterRootDevice turns an existing Enum key into a node whose PDO
// belongs to the root bus driver. StartDevice reads the node's Service value, resolves its
// ImagePath to a file on the machine's disk, looks the file name up in the image table and passes
// the entry routine to LoadDriverLocked. LoadDriverLocked runs DriverEntry at most once per loaded
// service and then AddDevice for the node. The manager calls the ...Locked members with the
// kernel's pnpLock held.
constexpr const wchar_t* kSystemClassGuid = L"{4D36E97D-E325-11CE-BFC1-08002BE10318}";
constexpr const wchar_t* kSystemRoot = L"C:\\Windows";

// An instance id is appended to the Enum path as given. EnumKey(L"") yields just the prefix, which
// RegisterRootDevice strips from a key path.
std::wstring EnumKey(const std::wstring& instanceId) {
    return L"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
}
std::wstring ServiceKey(const std::wstring& service) {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + service;
}

// Image names and instance ids are compared after both sides pass through here, so matches ignore
// case.
std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return s;
}

// Lays each string's UTF-16 bytes end to end, then two zero bytes (one UTF-16 null) that close the
// list.
sim::RegistryValue MultiSz(const std::vector<std::wstring>& strings) {
    std::vector<uint8_t> bytes;
    for (const auto& s : strings) {
        auto one = sim::Utf16Bytes(s);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return {sim::kRegMultiSz, std::move(bytes)};
}

// The first string of a REG_MULTI_SZ (or REG_SZ) value.
std::wstring FirstString(const std::optional<sim::RegistryValue>& value) {
    // A missing value, or any type other than these two, gives an empty string.
    if (!value || (value->type != sim::kRegMultiSz && value->type != sim::kRegSz))
        return {};
    return sim::TextOfUtf16(value->data);
}

// Guarded by its own mutex, so images may be registered and looked up from any thread.
struct DriverImages {
    std::mutex lock;
    std::map<std::wstring, DriverEntryRoutine> byName; // upper-case file name
};
DriverImages& Images() {
    // Never deleted, so the table is still usable while statics are being destroyed.
    static DriverImages* images = new DriverImages;
    return *images;
}

// Returns a copy of the routine, so the caller does not hold the lock while using it. An unknown
// name gives nullopt.
std::optional<DriverEntryRoutine> FindImage(const std::wstring& fileName) {
    std::lock_guard lock(Images().lock);
    auto it = Images().byName.find(Upper(fileName));
    if (it == Images().byName.end())
        return std::nullopt;
    return it->second;
}

// The file an ImagePath names, as a full path on the machine's disk.
std::wstring ImageFile(const std::wstring& imagePath) {
    const std::wstring systemRootPrefix = L"\\SystemRoot\\";
    if (Upper(imagePath.substr(0, systemRootPrefix.size())) == Upper(systemRootPrefix))
        return kSystemRoot + imagePath.substr(systemRootPrefix.size() - 1);
    if (imagePath.rfind(L"\\??\\", 0) == 0)
        return imagePath.substr(4);
    if (imagePath.size() >= 2 && imagePath[1] == L':')
        return imagePath;
    return std::wstring(kSystemRoot) + L"\\" + imagePath; // relative to the system root
}

} // namespace

// A later registration of the same name, in any letter case, replaces the earlier routine.
void RegisterDriverImage(const std::wstring& fileName, DriverEntryRoutine entry) {
    std::lock_guard lock(Images().lock);
    Images().byName[Upper(fileName)] = entry;
}

// On failure, status holds the IoCreateDevice error, nullptr is returned and the new node is
// destroyed. On success, both the device extension and ExtraOf(pdo) point back at the node, and
// the caller takes ownership.
std::unique_ptr<DeviceNodeImpl> Kernel::Impl::CreateNodeLocked(const DeviceNodeOptions& options,
                                                               NtStatus& status) {
    auto node = std::make_unique<DeviceNodeImpl>(*this, options);
    PDEVICE_OBJECT pdo = nullptr;
    status = IoCreateDevice(&rootBus->driver, sizeof(DeviceNodeImpl*), nullptr, FILE_DEVICE_UNKNOWN,
                            FILE_DEVICE_SECURE_OPEN, FALSE, &pdo);
    if (!NT_SUCCESS(status))
        return nullptr;
    *static_cast<DeviceNodeImpl**>(pdo->DeviceExtension) = node.get();
    pdo->Flags |= DO_BUS_ENUMERATED_DEVICE | DO_POWER_PAGABLE;
    // The PDO can be used as soon as it exists, so the initializing flag is cleared here.
    pdo->Flags &= ~static_cast<ULONG>(DO_DEVICE_INITIALIZING);
    ExtraOf(pdo).node = node.get();
    node->pdo = pdo;
    return node;
}

// An image already loaded for this service is reused only if it is not unloaded and still has live
// devices or references. If several blocks qualify, the last one listed wins. Otherwise a fresh
// block is built and listed, then DriverEntry runs. A failed DriverEntry returns its status with
// the block marked unloaded.
NtStatus Kernel::Impl::LoadDriverLocked(DeviceNodeImpl& node, DriverEntryRoutine entry,
                                        const std::wstring& serviceName) {
    const std::wstring name = L"\\Driver\\" + serviceName;
    DriverBlock* loaded = nullptr;
    {
        // One image serves every device of its service while it stays loaded.
        std::lock_guard lock(objectLock);
        for (auto& block : drivers)
            if (block->name == name && !block->unloaded && (block->liveDevices > 0 || block->references > 0))
                loaded = block.get();
    }
    const bool fresh = loaded == nullptr;
    if (fresh) {
        auto block = std::make_unique<DriverBlock>();
        block->name = name;
        block->serviceKey = L"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + serviceName;
        block->node = &node;
        DRIVER_OBJECT& driver = block->driver;
        driver.Type = 4;
        driver.Size = sizeof(DRIVER_OBJECT);
        driver.DriverExtension = &block->extension;
        driver.DriverInit = reinterpret_cast<PDRIVER_INITIALIZE>(entry);
        // Every major function starts as InvalidDeviceRequest, so any request type the driver
        // leaves unset is rejected.
        for (auto& dispatch : driver.MajorFunction)
            dispatch = InvalidDeviceRequest;
        block->extension.DriverObject = &driver;
        loaded = block.get();
        RtlInitUnicodeString(&driver.DriverName, loaded->name.c_str());
        RtlInitUnicodeString(&loaded->extension.ServiceKeyName, serviceName.c_str());
        RtlInitUnicodeString(&loaded->registryPath, loaded->serviceKey.c_str());
        {
            std::lock_guard lock(objectLock);
            drivers.push_back(std::move(block));
        }
        NtStatus result;
        {
            const ThreadSnapshot before = Snapshot();
            result = entry(&loaded->driver, &loaded->registryPath);
            CheckBoundary(before, "DriverEntry of " + Narrow(loaded->name), true);
        }
        if (!NT_SUCCESS(result)) {
            // The image goes without an unload; what it left in the pool leaked.
            std::lock_guard lock(poolLock);
            // Each block in the whole pool at this moment is reported, not only those the failed
            // image allocated.
            for (const auto& [address, b] : pool)
                Find(rule::kPoolLeaked, Narrow(loaded->name) + ": " + std::to_string(b.size) +
                                            " bytes tagged \"" + TagText(b.tag) +
                                            "\" after a failed DriverEntry");
            loaded->unloaded = true;
            return result;
        }
    }
    node.driver = loaded;
    node.entry = entry;
    node.service = serviceName;
    // A driver that set no AddDevice leaves this STATUS_UNSUCCESSFUL, so the node fails to load.
    NtStatus result = STATUS_UNSUCCESSFUL;
    if (loaded->extension.AddDevice) {
        const ThreadSnapshot before = Snapshot();
        result = loaded->extension.AddDevice(&loaded->driver, node.pdo);
        CheckBoundary(before, "AddDevice of " + Narrow(loaded->name), true);
    }
    // After a failed AddDevice the node's driver is cleared. The image is unloaded if this call
    // loaded it, or if no device or reference still holds it.
    if (!NT_SUCCESS(result)) {
        node.driver = nullptr;
        bool unload;
        {
            std::lock_guard lock(objectLock);
            unload = fresh || (loaded->liveDevices == 0 && loaded->references == 0);
        }
        if (unload)
            UnloadDriver(*loaded);
    }
    return result;
}

// Every node is written into the System class. CompatibleIDs is written only when some are given.
// An existing Driver value is kept, and the default is written only when none exists.
void Kernel::Impl::WriteEnumKey(const DeviceNodeOptions& options, bool withDriver) {
    sim::RegistryHives& hives = machine.Registry();
    const std::wstring key = EnumKey(options.instanceId);
    hives.PutValue(sim::Hive::LocalMachine, key, L"HardwareID", MultiSz({options.hardwareId}));
    if (!options.compatibleIds.empty())
        hives.PutValue(sim::Hive::LocalMachine, key, L"CompatibleIDs", MultiSz(options.compatibleIds));
    hives.PutString(sim::Hive::LocalMachine, key, L"ClassGUID", kSystemClassGuid);
    hives.PutString(sim::Hive::LocalMachine, key, L"Class", L"System");
    if (withDriver) {
        hives.PutString(sim::Hive::LocalMachine, key, L"Service", options.serviceName);
        if (!hives.GetString(sim::Hive::LocalMachine, key, L"Driver"))
            hives.PutString(sim::Hive::LocalMachine, key, L"Driver",
                            std::wstring(kSystemClassGuid) + L"\\0000");
    }
}

// Searches newest first, ignoring case. The first accessible match is returned at once. Otherwise
// the newest inaccessible match is returned, unless presentOnly is set. With an old removed node
// and a newer present one under the same id, the newer one is returned.
DeviceNodeImpl* Kernel::Impl::NodeLocked(const std::wstring& instanceId, bool presentOnly) const {
    DeviceNodeImpl* removed = nullptr;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (Upper((*it)->InstanceId()) != Upper(instanceId))
            continue;
        if ((*it)->Accessible())
            return it->get();
        if (!removed)
            removed = it->get();
    }
    return presentOnly ? nullptr : removed;
}

namespace {

class TreeManager final : public PlugAndPlayManager {
public:
    explicit TreeManager(Kernel::Impl& k) : k_(k) {}

    // Returns a copy taken under pnpLock, so the caller may walk it after the lock is released.
    std::vector<std::wstring> PresentDevices() const override {
        std::lock_guard pnp(k_.pnpLock);
        std::vector<std::wstring> ids;
        for (const auto& node : k_.nodes)
            if (node->Accessible())
                ids.push_back(node->InstanceId());
        return ids;
    }

    // The Enum key must already exist. Only a present node with the same id counts as a collision,
    // so a removed one does not block re-registration. The node is appended only when its PDO was
    // created.
    NtStatus RegisterRootDevice(const std::wstring& instanceId) override {
        std::lock_guard pnp(k_.pnpLock);
        const sim::RegistryHives& hives = k_.machine.Registry();
        const std::wstring key = EnumKey(instanceId);
        if (!hives.KeyExists(sim::Hive::LocalMachine, key))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        if (k_.NodeLocked(instanceId, true))
            return STATUS_OBJECT_NAME_COLLISION;
        DeviceNodeOptions options;
        // The id is cut from the path KeyPath returns, rather than from the caller's spelling. The
        // dereference relies on the KeyExists check above.
        options.instanceId = hives.KeyPath(sim::Hive::LocalMachine, key)->substr(EnumKey(L"").size());
        options.hardwareId = FirstString(hives.GetValue(sim::Hive::LocalMachine, key, L"HardwareID"));
        // With no service name the node is created without a driver; StartDevice loads one later.
        options.serviceName.clear();
        NtStatus status = STATUS_SUCCESS;
        auto node = k_.CreateNodeLocked(options, status);
        if (node)
            k_.nodes.push_back(std::move(node));
        return status;
    }

    NtStatus RemoveDevice(const std::wstring& instanceId) override {
        DeviceNodeImpl* node = Present(instanceId);
        // Remove runs after pnpLock has been released by Present.
        return node ? node->Remove() : STATUS_NO_SUCH_DEVICE;
    }

    // An already started node succeeds at once. The driver is loaded under pnpLock, and Start runs
    // after the lock is released.
    NtStatus StartDevice(const std::wstring& instanceId) override {
        DeviceNodeImpl* node;
        {
            std::lock_guard pnp(k_.pnpLock);
            node = k_.NodeLocked(instanceId, true);
            if (!node)
                return STATUS_NO_SUCH_DEVICE;
            if (node->Started())
                return STATUS_SUCCESS;
            if (!node->DriverLoaded()) {
                const NtStatus loaded = LoadLocked(*node);
                if (!NT_SUCCESS(loaded))
                    return loaded;
            }
        }
        return node->Start();
    }

    bool Started(const std::wstring& instanceId) const override {
        DeviceNodeImpl* node = Present(instanceId);
        return node && node->Started();
    }

    bool InUse(const std::wstring& instanceId) const override {
        DeviceNodeImpl* node = Present(instanceId);
        return node && node->OpenFiles() > 0;
    }

    // Starts each present, unstarted node whose Enum key names a non-empty Service. Each step
    // takes the lock on its own, and failures are ignored.
    void Reenumerate() override {
        for (const auto& id : PresentDevices()) {
            const auto service =
                k_.machine.Registry().GetString(sim::Hive::LocalMachine, EnumKey(id), L"Service");
            if (service && !service->empty() && !Started(id))
                StartDevice(id);
        }
    }

private:
    // The lock ends on return, so callers use the pointer unlocked.
    DeviceNodeImpl* Present(const std::wstring& instanceId) const {
        std::lock_guard pnp(k_.pnpLock);
        return k_.NodeLocked(instanceId, true);
    }

    // The driver the node's service names: its image file must lie on the
    // disk and be one the kernel can run.
    NtStatus LoadLocked(DeviceNodeImpl& node) {
        // A missing or empty Service value, or a missing Services key, gives
        // STATUS_OBJECT_NAME_NOT_FOUND.
        const sim::RegistryHives& hives = k_.machine.Registry();
        const auto service = hives.GetString(sim::Hive::LocalMachine, EnumKey(node.InstanceId()), L"Service");
        if (!service || service->empty() || !hives.KeyExists(sim::Hive::LocalMachine, ServiceKey(*service)))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        // Service "foo" with no ImagePath resolves to C:\Windows\System32\drivers\foo.sys and is
        // looked up as "foo.sys".
        const std::wstring imagePath =
            hives.GetString(sim::Hive::LocalMachine, ServiceKey(*service), L"ImagePath")
                .value_or(L"System32\\drivers\\" + *service + L".sys");
        const std::wstring file = ImageFile(imagePath);
        if (!k_.machine.Files().Exists(file))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        // A file that exists on the disk but was never registered as an image gives
        // STATUS_INVALID_IMAGE_FORMAT.
        const auto entry = FindImage(file.substr(file.find_last_of(L"\\/") + 1));
        if (!entry)
            return STATUS_INVALID_IMAGE_FORMAT;
        return k_.LoadDriverLocked(node, *entry, *service);
    }

    Kernel::Impl& k_;
};

} // namespace

std::unique_ptr<PlugAndPlayManager> MakePlugAndPlayManager(Kernel::Impl& k) {
    return std::make_unique<TreeManager>(k);
}

} // namespace standin::kernel
