// The one place outside the driver that names its entry point; compiled
// against the kernel-mode headers so that the types are checked.
#include "vizizov.h"

#include "driver_backend.h"

namespace test_support {

standin::kernel::DriverEntryRoutine VizizovDriverEntry() {
    return &DriverEntry;
}

void RegisterVizizovImage() {
    standin::kernel::RegisterDriverImage(L"Vizizov.sys", &DriverEntry);
}

_VizizovFdoData* DriverBackend::Fdo() const {
    if (!node_)
        return nullptr;
    if (node_->Removed() || node_->Top() == node_->Pdo()) {
        auto* copy = const_cast<unsigned char*>(removedFdo_.data());
        return removedFdo_.empty() ? nullptr : reinterpret_cast<PVizizovFdoData>(copy);
    }
    if (!node_->Top())
        return nullptr;
    return static_cast<PVizizovFdoData>(node_->Top()->DeviceExtension);
}

// The device object goes with the removal (or with the stack that a
// failed start tears down); what a test still reads of the extension
// afterwards comes from this copy.
void DriverBackend::KeepFdoAtRemoval() {
    node_->ObservePnp([this](uint8_t minor) {
        if (minor != IRP_MN_REMOVE_DEVICE || !node_->Top() || node_->Top() == node_->Pdo())
            return;
        // Read byte by byte as the driver's interlocked operations read, since
        // its work items and requests in flight may still be updating counts.
        auto* extension = static_cast<unsigned char*>(node_->Top()->DeviceExtension);
        removedFdo_.resize(sizeof(VizizovFdoData));
        for (size_t i = 0; i < removedFdo_.size(); ++i)
            removedFdo_[i] = __atomic_load_n(extension + i, __ATOMIC_RELAXED);
    });
}

} // namespace test_support
