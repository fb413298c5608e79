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
    if (!node_ || !node_->Top())
        return nullptr;
    return static_cast<PVizizovFdoData>(node_->Top()->DeviceExtension);
}

} // namespace test_support
