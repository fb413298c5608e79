// Executive services: pool, callback objects, object references, pageable
// sections, debug output, strings; the HAL's port I/O.
#include "kernel_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

namespace standin::kernel {

// Fails allocations on demand: the first poolFailSkip calls succeed, then poolFailCount calls
// fail, then all succeed again. With skip 2 and count 1, calls one and two succeed, call three
// fails and call four succeeds. Skip only counts down while failures remain. Allocate calls it
// under poolLock, which keeps the two counters consistent across threads.
bool Kernel::Impl::PoolShouldFail() {
    if (poolFailCount <= 0)
        return false;
    if (poolFailSkip > 0) {
        --poolFailSkip;
        return false;
    }
    --poolFailCount;
    return true;
}

// Caller holds objectLock. Both live and deleted objects are searched, so a pointer to an object
// whose last reference went is still recognised. A pointer that is not a callback object yields
// null.
CallbackObject* Kernel::Impl::CallbackObjectAtLocked(const void* address) {
    for (const auto& [name, object] : callbacks)
        if (object.get() == address)
            return object.get();
    for (const auto& object : deletedCallbacks)
        if (object.get() == address)
            return object.get();
    return nullptr;
}

void Kernel::Impl::DropCallbackReferenceLocked(CallbackObject* object) {
    // A permanent object still loses the reference but is never retired.
    if (--object->references > 0 || object->permanent)
        return;
    // Its name goes with it; the memory stays so that a stale pointer is
    // recognised rather than followed.
    auto it = callbacks.find(object->name);
    // The entry is retired only if the name still maps to this very object.
    if (it != callbacks.end() && it->second.get() == object) {
        object->deleted = true;
        deletedCallbacks.push_back(std::move(it->second));
        callbacks.erase(it);
    }
}

// Renders the four tag bytes lowest first, so 0x64636261 becomes "abcd"; any byte outside
// printable ASCII shows as '?'.
std::string TagText(ULONG tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text;
}

namespace {

constexpr ULONG kUntagged = 0x656E6F4E; // "None"

PVOID Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    auto& k = K();
    const KIRQL irql = CurrentThread().irql;
    // Odd pool types count as paged, except NonPagedPoolNx.
    const bool paged = (type & 1) != 0 && type != NonPagedPoolNx;
    // The IRQL violation is only reported; the allocation still goes ahead.
    if (irql > DISPATCH_LEVEL || (paged && irql > APC_LEVEL))
        k.Find(rule::kIrqlTooHigh, "ExAllocatePoolWithTag of " + std::string(paged ? "paged" : "non-paged") +
                                       " pool at IRQL " + std::to_string(irql));
    std::lock_guard lock(k.poolLock);
    if (k.PoolShouldFail())
        return nullptr;
    // A zero-byte request still gets a distinct non-null block, so it can be recorded and freed
    // like any other.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p)
        return nullptr;
    // Pool is not zeroed: a driver that reads what it did not write sees noise.
    std::memset(p, 0xA5, bytes);
    // Tag, size and type are kept so that Free can check the tag and know how many bytes to
    // overwrite.
    k.pool[p] = {tag, bytes, type};
    return p;
}

// checkTag is true only for ExFreePoolWithTag. ExFreePool passes tag 0 with no check.
void Free(PVOID p, ULONG tag, bool checkTag) {
    auto& k = K();
    if (!p)
        return;
    std::lock_guard lock(k.poolLock);
    auto it = k.pool.find(p);
    // A block not in the pool map is reported as a double free, whether it was freed already or
    // never came from Allocate.
    if (it == k.pool.end()) {
        k.Find(rule::kPoolDoubleFree, "block " + Hex(reinterpret_cast<uintptr_t>(p)));
        return;
    }
    if (checkTag && tag != it->second.tag)
        k.Find(rule::kPoolTagMismatch,
               "block tagged \"" + TagText(it->second.tag) + "\" freed as \"" + TagText(tag) + "\"");
    // The block is overwritten before it returns to the heap, so a driver that reads it after the
    // free sees the fill rather than its old data.
    std::memset(p, 0xDD, it->second.size);
    k.pool.erase(it);
    std::free(p);
}

} // namespace

} // namespace standin::kernel

using namespace standin::kernel;

extern "C" {

PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
    return Allocate(PoolType, NumberOfBytes, Tag);
}

PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
    return Allocate(PoolType, NumberOfBytes, kUntagged);
}

VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG Tag) { Free(P, Tag, true); }

VOID NTAPI ExFreePool(PVOID P) { Free(P, 0, false); }

NTSTATUS NTAPI ExCreateCallback(PCALLBACK_OBJECT* CallbackObject, POBJECT_ATTRIBUTES ObjectAttributes,
                                BOOLEAN Create, BOOLEAN) {
    auto& k = K();
    if (!ObjectAttributes || !ObjectAttributes->ObjectName || !ObjectAttributes->ObjectName->Buffer)
        return STATUS_INVALID_PARAMETER;
    std::wstring name;
    // Length counts bytes, so it is divided by sizeof(WCHAR). The name is lowercased so that
    // callback names match regardless of case.
    for (USHORT i = 0; i < ObjectAttributes->ObjectName->Length / sizeof(WCHAR); ++i)
        name.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ObjectAttributes->ObjectName->Buffer[i]))));
    std::lock_guard lock(k.objectLock);
    auto it = k.callbacks.find(name);
    // An existing object is opened whatever Create says; Create matters only when the name is
    // missing.
    if (it == k.callbacks.end()) {
        if (!Create)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        it = k.callbacks.emplace(name, std::make_unique<standin::kernel::CallbackObject>()).first;
        it->second->name = name;
        // OBJ_PERMANENT is read only when the object is created; a later open cannot change it.
        it->second->permanent = (ObjectAttributes->Attributes & OBJ_PERMANENT) != 0;
    }
    // The caller's reference, dropped with ObDereferenceObject.
    ++it->second->references;
    *CallbackObject = reinterpret_cast<PCALLBACK_OBJECT>(it->second.get());
    return STATUS_SUCCESS;
}

PVOID NTAPI ExRegisterCallback(PCALLBACK_OBJECT CallbackObject, PCALLBACK_FUNCTION CallbackFunction,
                               PVOID CallbackContext) {
    auto& k = K();
    std::lock_guard lock(k.objectLock);
    standin::kernel::CallbackObject* object = k.CallbackObjectAtLocked(CallbackObject);
    if (!object || object->deleted) {
        k.Find(rule::kObjectOverReleased,
               "ExRegisterCallback on callback object " + Hex(reinterpret_cast<uintptr_t>(CallbackObject)) +
                   (object ? " " + Narrow(object->name) : std::string()) + " after its last reference went");
        return nullptr;
    }
    auto registration = std::make_unique<standin::kernel::CallbackObject::Registration>();
    registration->object = object;
    registration->function = CallbackFunction;
    registration->context = CallbackContext;
    // The handle is the registration's own address. k.registrations maps it back, so
    // ExUnregisterCallback and ExNotifyCallback can tell whether it is still live.
    PVOID handle = registration.get();
    k.registrations[handle] = registration.get();
    object->registrations.push_back(std::move(registration));
    // The registration keeps the object alive.
    ++object->references;
    return handle;
}

VOID NTAPI ExUnregisterCallback(PVOID CallbackRegistration) {
    auto& k = K();
    std::unique_lock lock(k.objectLock);
    auto found = k.registrations.find(CallbackRegistration);
    if (found == k.registrations.end())
        return;
    // Removes the handle from the map first, so a notify already in progress skips this
    // registration from now on.
    standin::kernel::CallbackObject* object = found->second->object;
    k.registrations.erase(found);
    std::unique_ptr<standin::kernel::CallbackObject::Registration> gone;
    auto& list = object->registrations;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == CallbackRegistration) {
            gone = std::move(*it);
            list.erase(it);
            break;
        }
    // Once unregistered, the callback is not running and will not run.
    k.callbackDone.wait(lock, [&] { return gone->running == 0; });
    k.DropCallbackReferenceLocked(object);
}

VOID NTAPI ExNotifyCallback(PVOID CallbackObject, PVOID Argument1, PVOID Argument2) {
    auto& k = K();
    std::vector<standin::kernel::CallbackObject::Registration*> calls;
    {
        std::lock_guard lock(k.objectLock);
        // Registrations are copied under the lock and called outside it, so a callback routine may
        // register or unregister without deadlocking on objectLock.
        for (const auto& r : static_cast<standin::kernel::CallbackObject*>(CallbackObject)->registrations)
            calls.push_back(r.get());
    }
    for (auto* r : calls) {
        {
            // Skips a registration that went meanwhile (its address is only compared).
            std::lock_guard lock(k.objectLock);
            if (!k.registrations.count(r))
                continue;
            // While running is nonzero, ExUnregisterCallback for this registration blocks.
            ++r->running;
        }
        // The thread snapshot taken before the call goes to CheckBoundary after the callback
        // returns.
        const ThreadSnapshot before = Snapshot();
        r->function(r->context, Argument1, Argument2);
        CheckBoundary(before, "callback routine", true);
        std::lock_guard lock(k.objectLock);
        --r->running;
        k.callbackDone.notify_all();
    }
}

VOID NTAPI ObReferenceObject(PVOID Object) {
    auto& k = K();
    std::lock_guard lock(k.objectLock);
    // Devices are checked first, then driver objects, then callback objects. An unknown pointer is
    // ignored without a report.
    if (k.devices.count(static_cast<PDEVICE_OBJECT>(Object))) {
        ++ExtraOf(static_cast<PDEVICE_OBJECT>(Object)).references;
        return;
    }
    if (DriverBlock* driver = k.DriverOfObject(Object)) {
        ++driver->references;
        return;
    }
    standin::kernel::CallbackObject* object = k.CallbackObjectAtLocked(Object);
    if (!object)
        return;
    if (object->deleted) {
        k.Find(rule::kObjectOverReleased, "ObReferenceObject of callback object " + Narrow(object->name) +
                                              " after its last reference went");
        return;
    }
    ++object->references;
}

VOID NTAPI ObDereferenceObject(PVOID Object) {
    auto& k = K();
    std::lock_guard lock(k.objectLock);
    auto* device = static_cast<PDEVICE_OBJECT>(Object);
    if (k.devices.count(device)) {
        if (--ExtraOf(device).references == 0)
            k.FreeDevice(device);
        return;
    }
    if (DriverBlock* driver = k.DriverOfObject(Object)) {
        // A driver whose count is already zero is left alone. Otherwise the count drops and the
        // driver goes to UnloadIfUnused.
        if (driver->references > 0) {
            --driver->references;
            k.UnloadIfUnused(*driver);
        }
        return;
    }
    standin::kernel::CallbackObject* object = k.CallbackObjectAtLocked(Object);
    if (!object)
        return;
    // The kernel's own references and the registrations' are not the
    // caller's to drop: the platform would free an object still in use.
    if (object->deleted || object->CallerReferences() <= 0) {
        k.Find(rule::kObjectOverReleased, "ObDereferenceObject of callback object " + Narrow(object->name));
        return;
    }
    k.DropCallbackReferenceLocked(object);
}

// No locking is done: the returned handle is just the given address, and the unlock ignores its
// argument.
PVOID NTAPI MmLockPagableDataSection(PVOID AddressWithinSection) { return AddressWithinSection; }

PVOID NTAPI MmLockPagableCodeSection(PVOID AddressWithinSection) { return AddressWithinSection; }

VOID NTAPI MmUnlockPagableImageSection(PVOID) {}

ULONG __cdecl DbgPrint(PCSTR Format, ...) {
    // The kernel's "%ws" and "%wZ" become the host's wide-string forms.
    std::string format;
    for (const char* p = Format; *p; ++p) {
        format.push_back(*p);
        // Rewrites "%ws" to "%ls" so the host's vsnprintf reads a wide string; p skips the 'w' and
        // 's' it replaced.
        if (*p == '%' && p[1] == 'w' && p[2] == 's') {
            format += "ls";
            p += 2;
        }
    }
    va_list args;
    va_start(args, Format);
    char text[1024];
    // Output longer than 1023 characters is truncated by vsnprintf.
    std::vsnprintf(text, sizeof text, format.c_str(), args);
    va_end(args);
    // Text is kept only while a kernel exists; without one it is formatted and dropped.
    if (auto* k = KOrNull()) {
        std::lock_guard lock(k->findingsLock);
        k->debugOutput.emplace_back(text);
    }
    return STATUS_SUCCESS;
}

VOID NTAPI RtlAssert(PVOID VoidFailedAssertion, PVOID VoidFileName, ULONG LineNumber, PSTR) {
    // Records the failed assertion as a finding and returns, so the driver carries on. The message
    // argument is ignored.
    K().Find(rule::kAssertion, std::string(static_cast<const char*>(VoidFailedAssertion)) + " at " +
                                   static_cast<const char*>(VoidFileName) + ":" + std::to_string(LineNumber));
}

SIZE_T NTAPI RtlCompareMemory(const VOID* Source1, const VOID* Source2, SIZE_T Length) {
    const auto* a = static_cast<const UCHAR*>(Source1);
    const auto* b = static_cast<const UCHAR*>(Source2);
    SIZE_T i = 0;
    // Counts the matching leading bytes. For "abcx" against "abyx" with Length 4 this returns 2,
    // and identical buffers return Length.
    while (i < Length && a[i] == b[i])
        ++i;
    return i;
}

VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
    if (!SourceString) {
        DestinationString->Length = DestinationString->MaximumLength = 0;
        DestinationString->Buffer = nullptr;
        return;
    }
    // Nothing is copied: Buffer points at the caller's string. Length excludes the terminator and
    // MaximumLength includes it, so for L"ab" they are 4 and 6.
    const size_t bytes = std::wcslen(SourceString) * sizeof(WCHAR);
    DestinationString->Length = static_cast<USHORT>(bytes);
    DestinationString->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
}

VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString) {
    if (!SourceString || !SourceString->Buffer) {
        DestinationString->Length = 0;
        return;
    }
    // Copies at most the destination's capacity. With source Length 10 and destination
    // MaximumLength 8, 8 bytes are copied and no terminator fits.
    const USHORT bytes = std::min(SourceString->Length, DestinationString->MaximumLength);
    std::memmove(DestinationString->Buffer, SourceString->Buffer, bytes);
    DestinationString->Length = bytes;
    if (bytes + sizeof(WCHAR) <= DestinationString->MaximumLength)
        DestinationString->Buffer[bytes / sizeof(WCHAR)] = L'\0';
}

VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
    // The buffer goes back through ExFreePool, so it must be a pool block; any other buffer is
    // reported by Free as a double free.
    if (UnicodeString->Buffer)
        ExFreePool(UnicodeString->Buffer);
    UnicodeString->Buffer = nullptr;
    UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
    // Lengths are in bytes, so strings of different length are unequal before any character is
    // compared.
    if (String1->Length != String2->Length)
        return FALSE;
    for (USHORT i = 0; i < String1->Length / sizeof(WCHAR); ++i) {
        wint_t a = static_cast<wint_t>(String1->Buffer[i]), b = static_cast<wint_t>(String2->Buffer[i]);
        if (CaseInSensitive) {
            a = std::towupper(a);
            b = std::towupper(b);
        }
        if (a != b)
            return FALSE;
    }
    return TRUE;
}

NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source) {
    if (!Source)
        return STATUS_SUCCESS;
    const size_t bytes = std::wcslen(Source) * sizeof(WCHAR);
    // When the text does not fit, the destination is left unchanged.
    if (Destination->Length + bytes > Destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    std::memmove(reinterpret_cast<UCHAR*>(Destination->Buffer) + Destination->Length, Source, bytes);
    Destination->Length = static_cast<USHORT>(Destination->Length + bytes);
    // The terminator is written only if room remains. With Length 4, MaximumLength 10 and a
    // three-character source, the result fills all 10 bytes and has no terminator.
    if (Destination->Length + sizeof(WCHAR) <= Destination->MaximumLength)
        Destination->Buffer[Destination->Length / sizeof(WCHAR)] = L'\0';
    return STATUS_SUCCESS;
}

UCHAR NTAPI READ_PORT_UCHAR(PUCHAR Port) {
    // The port address is the pointer's value cut to 32 bits, and the access width in bytes is
    // passed through to the machine's port space. The same holds for every port routine below.
    return static_cast<UCHAR>(K().machine.Ports().Read(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Port)), 1));
}

USHORT NTAPI READ_PORT_USHORT(PUSHORT Port) {
    return static_cast<USHORT>(
        K().machine.Ports().Read(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Port)), 2));
}

ULONG NTAPI READ_PORT_ULONG(PULONG Port) {
    return K().machine.Ports().Read(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Port)), 4);
}

VOID NTAPI WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value) {
    K().machine.Ports().Write(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Port)), 1, Value);
}

VOID NTAPI WRITE_PORT_USHORT(PUSHORT Port, USHORT Value) {
    K().machine.Ports().Write(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Port)), 2, Value);
}

VOID NTAPI WRITE_PORT_ULONG(PULONG Port, ULONG Value) {
    K().machine.Ports().Write(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Port)), 4, Value);
}

BOOLEAN NTAPI IoIsWdmVersionAvailable(UCHAR MajorVersion, UCHAR MinorVersion) {
    auto& k = K();
    // Versions compare as major then minor. With a kernel at 6.0, 1.30 and 6.0 are available and
    // 6.1 is not.
    return (MajorVersion < k.wdmMajor || (MajorVersion == k.wdmMajor && MinorVersion <= k.wdmMinor)) ? TRUE : FALSE;
}

} // extern "C"
