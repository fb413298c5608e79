// The one place outside the driver that names its entry point; compiled
// against the kernel-mode headers so that the types are checked.
#include "vizizov.h"

#include "driver_backend.h"

#include <cstddef>
#include <cstring>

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
    // The copy once the removal has taken it; until then the device object
    // is still there, even on a node already marked removed.
    if (removedFdoTaken_.load(std::memory_order_acquire))
        return reinterpret_cast<PVizizovFdoData>(const_cast<unsigned char*>(removedFdo_.data()));
    PDEVICE_OBJECT top = node_->Top();
    if (!top || top == node_->Pdo())
        return nullptr;
    return static_cast<PVizizovFdoData>(top->DeviceExtension);
}

namespace {

// The kernel objects in the extension. The kernel changes them under its
// own locks (an event is set as a request completes, on any thread), so the
// copy reads them through the kernel, and their list heads would point into
// the freed extension.
enum class Object { Event, Timer, Other };
struct KernelObject {
    size_t offset, size;
    Object kind;
};
#define VIZIZOV_OBJECT(field, kind)                                                                          \
    { offsetof(VizizovFdoData, field), sizeof(VizizovFdoData::field), kind }
constexpr KernelObject kKernelObjects[] = {
    VIZIZOV_OBJECT(QueueLock, Object::Other),
    VIZIZOV_OBJECT(RemoveEvent, Object::Event),
    VIZIZOV_OBJECT(StopEvent, Object::Event),
    VIZIZOV_OBJECT(DeviceCapsLock, Object::Other),
    VIZIZOV_OBJECT(PowerCountLock, Object::Other),
    VIZIZOV_OBJECT(PowerDownEvent, Object::Event),
    VIZIZOV_OBJECT(WakeCompletedEvent, Object::Event),
    VIZIZOV_OBJECT(WakeDisableEnableLock, Object::Event),
    VIZIZOV_OBJECT(PowerSaveDisableEnableLock, Object::Event),
    VIZIZOV_OBJECT(IdleTimerDpc, Object::Other),
    VIZIZOV_OBJECT(IdleTimer, Object::Timer),
    VIZIZOV_OBJECT(IdlePowerUpDone, Object::Event),
    VIZIZOV_OBJECT(IdlePowerDownDone, Object::Event),
    VIZIZOV_OBJECT(WakeIdleWorkDrained, Object::Event),
    VIZIZOV_OBJECT(BusMutex, Object::Other),
};
#undef VIZIZOV_OBJECT

const KernelObject* KernelObjectAt(size_t offset) {
    for (const KernelObject& o : kKernelObjects)
        if (offset >= o.offset && offset < o.offset + o.size)
            return &o;
    return nullptr;
}

// The extension as the removal finds it, into `copy`. The driver's own
// fields are read byte by byte as its interlocked operations read them,
// since its work items and requests in flight may still be updating counts;
// the capabilities under their lock; the kernel objects hold only their
// signal state, and the request queue is empty, as the removal leaves it.
void CopyExtension(PVizizovFdoData live, PVizizovFdoData copy) {
    auto* from = reinterpret_cast<unsigned char*>(live);
    auto* to = reinterpret_cast<unsigned char*>(copy);
    for (size_t i = 0; i < sizeof(VizizovFdoData);) {
        if (const KernelObject* o = KernelObjectAt(i)) {
            std::memset(to + o->offset, 0, o->size);
            i = o->offset + o->size;
            continue;
        }
        to[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
        ++i;
    }
    for (const KernelObject& o : kKernelObjects) {
        auto* header = reinterpret_cast<DISPATCHER_HEADER*>(to + o.offset);
        auto* object = from + o.offset;
        if (o.kind == Object::Event)
            header->SignalState = KeReadStateEvent(reinterpret_cast<PRKEVENT>(object));
        else if (o.kind == Object::Timer)
            header->SignalState = KeReadStateTimer(reinterpret_cast<PKTIMER>(object));
        if (o.kind != Object::Other)
            InitializeListHead(&header->WaitListHead);
    }
    InitializeListHead(&copy->RequestQueue);
    VizizovReadDeviceCaps(live, &copy->DeviceCaps);
}

} // namespace

// The device object goes with the removal (or with the stack that a
// failed start tears down); what a test still reads of the extension
// afterwards comes from this copy.
void DriverBackend::KeepFdoAtRemoval() {
    removedFdoTaken_.store(false);
    removedFdo_.assign(sizeof(VizizovFdoData), 0);
    node_->ObservePnp([this](uint8_t minor) {
        if (minor != IRP_MN_REMOVE_DEVICE || !node_->Top() || node_->Top() == node_->Pdo())
            return;
        CopyExtension(static_cast<PVizizovFdoData>(node_->Top()->DeviceExtension),
                      reinterpret_cast<PVizizovFdoData>(removedFdo_.data()));
        removedFdoTaken_.store(true, std::memory_order_release);
    });
}

} // namespace test_support
