// The kernel's side of WMI: IoWMIRegistrationControl asks the registering
// device for its registration information (IRP_MN_REGINFO_EX, or
// IRP_MN_REGINFO from a driver that knows only that) and hands its blocks to
// the WMI service; the service's data requests reach the device's stack as
// IRP_MJ_SYSTEM_CONTROL requests carrying the device as their provider.
#include "kernel_internal.h"
#include "pnp_manager.h"

#include <wmilib.h>
#include <wmistr.h>

namespace standin::kernel {

namespace {

// Reads a counted string at `offset`: a USHORT byte length followed by that many bytes of WCHARs.
// Offset 0 means no string and yields an empty one, as does any string that would run past the
// buffer. For example, offset 100 holding length 10 gives 5 characters from bytes 102 to 111; an
// odd length drops its last byte.
std::wstring CountedString(const std::vector<uint8_t>& buffer, ULONG offset) {
    USHORT length = 0;
    if (!offset || offset + sizeof length > buffer.size())
        return {};
    std::memcpy(&length, buffer.data() + offset, sizeof length);
    if (offset + sizeof length + length > buffer.size())
        return {};
    std::wstring text(length / sizeof(WCHAR), L'\0');
    std::memcpy(text.data(), buffer.data() + offset + sizeof length, text.size() * sizeof(WCHAR));
    return text;
}

// The registered device's stack, as the WMI service sends to it.
class StackProvider final : public WmiProvider {
public:
    explicit StackProvider(PDEVICE_OBJECT device) : device_(device) {}

    // Takes a reference on the top of the device's stack while holding the lock, so a concurrent
    // Forget either happens first (and the request fails with STATUS_WMI_GUID_NOT_FOUND) or waits
    // until the reference is held. The reference is dropped only after the IRP has finished.
    NtStatus Request(uint8_t minor, const WmiGuid& guid, uint8_t* buffer, uint32_t size,
                     uint32_t& returned) override {
        returned = 0;
        PDEVICE_OBJECT device, top;
        {
            std::lock_guard lock(mutex_);
            if (!device_)
                return STATUS_WMI_GUID_NOT_FOUND;
            device = device_;
            top = IoGetAttachedDeviceReference(device);
        }
        GUID dataPath;
        // The WMI service's GUID bytes become the GUID the IRP points at. `dataPath` stays on this
        // frame until Send returns.
        std::memcpy(&dataPath, guid.data(), sizeof dataPath);
        ULONG_PTR information = 0;
        const NTSTATUS status = Send(top, device, minor, &dataPath, buffer, size, information);
        ObDereferenceObject(top);
        returned = static_cast<uint32_t>(information);
        return status;
    }

    // The device deregistered or went: no further request reaches it.
    void Forget() {
        std::lock_guard lock(mutex_);
        device_ = nullptr;
    }

    // Builds an IRP_MJ_SYSTEM_CONTROL request, sends it to the top of the stack and waits for it.
    // It returns the final status and IoStatus.Information, then frees the IRP. Request and
    // QueryRegInfo both use it.
    static NTSTATUS Send(PDEVICE_OBJECT top, PDEVICE_OBJECT provider, UCHAR minor, PVOID dataPath,
                         PVOID buffer, ULONG size, ULONG_PTR& information) {
        PIRP irp = AllocateKernelIrp(top->StackSize, IrpExtra::Origin::Kernel);
        ExtraOf(irp).description = "IRP_MJ_SYSTEM_CONTROL minor " + std::to_string(minor);
        // The status the IRP carries before any driver in the stack sets one.
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_SYSTEM_CONTROL;
        next->MinorFunction = minor;
        // ProviderId names the registered device, not the top of the stack, so a filter above it
        // can tell which provider is addressed.
        next->Parameters.WMI.ProviderId = reinterpret_cast<ULONG_PTR>(provider);
        next->Parameters.WMI.DataPath = dataPath;
        next->Parameters.WMI.BufferSize = size;
        next->Parameters.WMI.Buffer = buffer;
        const NTSTATUS status = SendAndWait(top, irp);
        information = irp->IoStatus.Information;
        IoFreeIrp(irp);
        return status;
    }

private:
    std::mutex mutex_;
    PDEVICE_OBJECT device_;
};

std::mutex g_providersLock;
// Each registered device mapped to its current provider. Requests already handed to the WMI
// service may still hold an old provider, which is why providers are shared and Forget-able.
std::map<PDEVICE_OBJECT, std::shared_ptr<StackProvider>> g_providers;

// Asks `device` for its registration information: REGINFO_EX first, with a
// buffer that grows to the size the device names.
NTSTATUS QueryRegInfo(PDEVICE_OBJECT device, std::vector<uint8_t>& buffer) {
    // Tries REGINFO_EX and falls back to REGINFO only when the stack rejects the minor outright.
    // Each minor starts again from a 256-byte buffer and gets up to 3 sends. A reply of
    // STATUS_BUFFER_TOO_SMALL with Information equal to sizeof(ULONG) carries the needed size in
    // the buffer's first ULONG. For example, a reply of 1000 reallocates to 1000 bytes and
    // resends. A size that doesn't grow the buffer, or exceeds 0x10000, ends the retries with that
    // status.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (UCHAR minor : {UCHAR(IRP_MN_REGINFO_EX), UCHAR(IRP_MN_REGINFO)}) {
        buffer.assign(256, 0);
        for (int attempt = 0; attempt < 3; ++attempt) {
            ULONG_PTR information = 0;
            status = StackProvider::Send(top, device, minor, reinterpret_cast<PVOID>(WMIREGISTER),
                                         buffer.data(), static_cast<ULONG>(buffer.size()), information);
            if (status != STATUS_BUFFER_TOO_SMALL || information != sizeof(ULONG))
                break;
            ULONG needed;
            std::memcpy(&needed, buffer.data(), sizeof needed);
            if (needed <= buffer.size() || needed > 0x10000)
                break;
            buffer.assign(needed, 0);
        }
        if (status != STATUS_NOT_SUPPORTED && status != STATUS_INVALID_DEVICE_REQUEST)
            break;
    }
    // The returned status is the last send's. A too-small reply after the last attempt is returned
    // as STATUS_BUFFER_TOO_SMALL.
    ObDereferenceObject(top);
    return status;
}

// The blocks of a WMIREGINFO, with their static instance names.
NTSTATUS ParseRegInfo(Kernel::Impl& k, const std::vector<uint8_t>& buffer,
                      std::shared_ptr<StackProvider> provider, std::vector<WmiBlock>& blocks) {
    // Only the fixed header is copied out first; the GUID array is then read entry by entry from
    // the buffer.
    if (buffer.size() < FIELD_OFFSET(WMIREGINFOW, WmiRegGuid))
        return STATUS_INVALID_PARAMETER;
    WMIREGINFOW info;
    std::memcpy(&info, buffer.data(), FIELD_OFFSET(WMIREGINFOW, WmiRegGuid));
    // BufferSize must lie within what was received, and the GuidCount entries must fit inside
    // BufferSize. The sum is done in 64 bits so a huge GuidCount can't wrap. For example,
    // GuidCount 3 needs the header plus 3 * sizeof(WMIREGGUIDW) bytes.
    if (info.BufferSize > buffer.size() ||
        FIELD_OFFSET(WMIREGINFOW, WmiRegGuid) + uint64_t(info.GuidCount) * sizeof(WMIREGGUIDW) >
            info.BufferSize)
        return STATUS_INVALID_PARAMETER;
    // The registry path and MOF resource name are read once and copied into every block.
    const std::wstring registryPath = CountedString(buffer, info.RegistryPath);
    const std::wstring mof = CountedString(buffer, info.MofResourceName);
    for (ULONG i = 0; i < info.GuidCount; ++i) {
        WMIREGGUIDW guid;
        std::memcpy(&guid, buffer.data() + FIELD_OFFSET(WMIREGINFOW, WmiRegGuid) + i * sizeof(WMIREGGUIDW),
                    sizeof guid);
        WmiBlock block;
        std::memcpy(block.guid.data(), &guid.Guid, block.guid.size());
        block.instanceCount = guid.InstanceCount;
        block.flags = guid.Flags;
        block.registryPath = registryPath;
        block.mofResourceName = mof;
        block.provider = provider;
        std::wstring base;
        // Instance names are `base` plus an index from 0 to InstanceCount - 1. With neither naming
        // flag, `base` stays empty and the names are just "0", "1", and so on.
        if (guid.Flags & WMIREG_FLAG_INSTANCE_PDO) {
            // Names from the device instance: "<instance id>_<index>".
            DeviceNodeImpl* node = k.NodeOfPdo(reinterpret_cast<PDEVICE_OBJECT>(guid.Pdo));
            // A PDO this kernel doesn't know fails the whole parse, so none of the device's blocks
            // get registered.
            if (!node)
                return STATUS_INVALID_PARAMETER;
            base = node->InstanceId() + L"_";
        } else if (guid.Flags & WMIREG_FLAG_INSTANCE_BASENAME) {
            base = CountedString(buffer, guid.BaseNameOffset);
        }
        for (ULONG n = 0; n < guid.InstanceCount; ++n)
            block.instanceNames.push_back(base + std::to_wstring(n));
        blocks.push_back(std::move(block));
    }
    return STATUS_SUCCESS;
}

// Query and parse both finish before the shared state is touched, so a failed attempt leaves any
// earlier registration of the device as it was.
NTSTATUS Register(Kernel::Impl& k, PDEVICE_OBJECT device) {
    std::vector<uint8_t> buffer;
    NTSTATUS status = QueryRegInfo(device, buffer);
    if (!NT_SUCCESS(status))
        return status;
    auto provider = std::make_shared<StackProvider>(device);
    std::vector<WmiBlock> blocks;
    status = ParseRegInfo(k, buffer, provider, blocks);
    if (!NT_SUCCESS(status))
        return status;
    {
        std::lock_guard lock(g_providersLock);
        // Re-registering replaces the provider. The old one is forgotten, so requests still aimed
        // at it fail instead of reaching the stack.
        if (auto it = g_providers.find(device); it != g_providers.end())
            it->second->Forget();
        g_providers[device] = provider;
    }
    // Called after g_providersLock is released.
    WmiRegistry::Instance().Register(reinterpret_cast<uintptr_t>(device), std::move(blocks));
    return STATUS_SUCCESS;
}

} // namespace

// Removes the device's entry under the lock, then forgets the provider and deregisters outside it.
// A device that was never registered is a no-op and doesn't touch the WMI registry.
void ForgetWmiProvider(PDEVICE_OBJECT device) {
    std::shared_ptr<StackProvider> provider;
    {
        std::lock_guard lock(g_providersLock);
        auto it = g_providers.find(device);
        if (it == g_providers.end())
            return;
        provider = it->second;
        g_providers.erase(it);
    }
    provider->Forget();
    WmiRegistry::Instance().Deregister(reinterpret_cast<uintptr_t>(device));
}

// Swaps the whole map out under the lock, so each provider is forgotten without holding it, then
// empties the WMI registry.
void ForgetAllWmiProviders() {
    std::map<PDEVICE_OBJECT, std::shared_ptr<StackProvider>> providers;
    {
        std::lock_guard lock(g_providersLock);
        providers.swap(g_providers);
    }
    for (auto& [device, provider] : providers)
        provider->Forget();
    WmiRegistry::Instance().Clear();
}

// While `status` is set, register, reregister and update-GUIDs requests fail with it without
// querying the device; std::nullopt clears it. Deregistration is unaffected.
void Kernel::FailWmiRegistration(std::optional<NtStatus> status) {
    std::lock_guard lock(impl_->objectLock);
    impl_->wmiRegistrationFailure = status;
}

bool Kernel::WmiRegistered(_DEVICE_OBJECT* device) const {
    return WmiRegistry::Instance().Registered(reinterpret_cast<uintptr_t>(device));
}

} // namespace standin::kernel

using namespace standin::kernel;

extern "C" NTSTATUS NTAPI IoWMIRegistrationControl(PDEVICE_OBJECT DeviceObject, ULONG Action) {
    auto& k = K();
    // Being above PASSIVE_LEVEL is reported as a finding, but the call still goes on.
    if (CurrentThread().irql != PASSIVE_LEVEL)
        k.Find(rule::kIrqlTooHigh, "IoWMIRegistrationControl above PASSIVE_LEVEL");
    if (!DeviceObject)
        return STATUS_INVALID_PARAMETER;
    switch (Action) {
    case WMIREG_ACTION_REGISTER:
    case WMIREG_ACTION_REREGISTER:
    // Reregister and update-GUIDs re-query the device and replace its blocks, just as a first
    // registration does.
    case WMIREG_ACTION_UPDATE_GUIDS: {
        std::optional<NTSTATUS> failure;
        {
            std::lock_guard lock(k.objectLock);
            failure = k.wmiRegistrationFailure;
        }
        if (failure)
            return *failure;
        return Register(k, DeviceObject);
    }
    case WMIREG_ACTION_DEREGISTER:
        // Succeeds even for a device that never registered.
        ForgetWmiProvider(DeviceObject);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}
