// SetupAPI's device calls: lists of the device tree's nodes, new device
// elements, registry properties, and the class installer's registration and
// removal of root-enumerated devices through the plug-and-play manager.
#include <setupapi.h>

#include "device_info_list.h"
#include "device_registry.h"
#include "platform/kernel/io_manager.h"
#include "registry_data.h"

#include <atomic>
#include <cstdio>
#include <cstring>

using namespace standin::devices;

namespace {

// One row for each registry property served here. valueName is the value read or written under the
// device's Enum key. type is the registry type that writes are checked against and stored under.
// settable says whether SetupDiSetDeviceRegistryPropertyW may change the property.
struct PropertyRow {
    DWORD property;
    const wchar_t* valueName; // in the Enum key
    DWORD type;
    bool settable;
};

// FindProperty searches this table in order. A property code that is not in it makes both property
// calls fail with ERROR_INVALID_REG_PROPERTY. The row with a null valueName is computed rather
// than stored, and it is not settable.
const PropertyRow kProperties[] = {
    {SPDRP_DEVICEDESC, L"DeviceDesc", REG_SZ, true},
    {SPDRP_HARDWAREID, L"HardwareID", REG_MULTI_SZ, true},
    {SPDRP_COMPATIBLEIDS, L"CompatibleIDs", REG_MULTI_SZ, true},
    {SPDRP_SERVICE, L"Service", REG_SZ, false},
    {SPDRP_CLASS, L"Class", REG_SZ, false},
    {SPDRP_CLASSGUID, L"ClassGUID", REG_SZ, false},
    {SPDRP_DRIVER, L"Driver", REG_SZ, false},
    {SPDRP_CONFIGFLAGS, L"ConfigFlags", REG_DWORD, true},
    {SPDRP_MFG, L"Mfg", REG_SZ, false},
    {SPDRP_FRIENDLYNAME, L"FriendlyName", REG_SZ, true},
    {SPDRP_LOCATION_INFORMATION, L"LocationInformation", REG_SZ, true},
    {SPDRP_ENUMERATOR_NAME, nullptr, REG_SZ, false}, // the instance ID's first part
};

// Returns the first row whose code matches, or null. The codes in the table are distinct, so the
// first match is the only one.
const PropertyRow* FindProperty(DWORD property) {
    for (const auto& row : kProperties)
        if (row.property == property)
            return &row;
    return nullptr;
}

// Sets the last error and returns FALSE, so a BOOL entry can fail in a single statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A failure injected for the call: its error set, true.
bool Injected(const std::string& call) {
    uint32_t error;
    // When nothing is injected, the last error is left untouched and the caller carries on.
    if (!InjectedFailure(call, error))
        return false;
    SetLastError(error);
    return true;
}

// Resolves a handle as a device list. An interface list fails with ERROR_INVALID_HANDLE, just as
// an unknown handle does, because every call that uses this helper works on device elements.
std::shared_ptr<DeviceInfoList> DeviceList(HDEVINFO set) {
    auto list = LookupDeviceInfoList(set);
    if (!list || list->interfaces) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return list;
}

// The device list of a call that fills or reads a sized structure: null,
// with the error set, unless both are valid.
template <typename Sized> std::shared_ptr<DeviceInfoList> DeviceListWith(HDEVINFO set, const Sized* data) {
    // The handle is checked first. A bad handle therefore reports ERROR_INVALID_HANDLE even when
    // the structure is also wrong.
    auto list = DeviceList(set);
    return list && SizedArgument(data) ? list : nullptr;
}

// The element a call names, with its list's lock held until the call
// returns; a null element when the list or the element is not valid (the
// error set).
struct LockedElement {
    // Declared before lock, so it is destroyed after it. The mutex is unlocked while this
    // shared_ptr still keeps the list, and with it the mutex, alive.
    std::shared_ptr<DeviceInfoList> list;
    std::unique_lock<std::mutex> lock;
    // Points into list->devices. It stays usable only while the lock is held, because a push_back
    // made by another call could reallocate the vector.
    DeviceElement* element = nullptr;
};

// The lock is taken before ElementOf runs, so the lookup and the caller's use of the element
// happen under one hold. When the handle is not a device list, no lock is taken and element stays
// null, with the error already set by DeviceList.
LockedElement LockElement(HDEVINFO set, PSP_DEVINFO_DATA data) {
    LockedElement found;
    found.list = DeviceList(set);
    if (found.list) {
        found.lock = std::unique_lock(found.list->lock);
        found.element = ElementOf(*found.list, data);
    }
    return found;
}

// Reads ClassGUID from the instance's Enum key. A missing value and text that does not parse both
// give GUID{}.
GUID ClassOf(const std::wstring& instanceId) {
    const auto text = Registry().GetString(sim::Hive::LocalMachine, EnumKey(instanceId), L"ClassGUID");
    return text ? ParseGuid(*text).value_or(GUID{}) : GUID{};
}

// Ids start at 1 and only grow. The counter is shared by all lists and is atomic, so calls on
// different lists, each holding only its own lock, never hand out the same id. An element's id is
// what the header maps to SP_DEVINFO_DATA.Reserved.
ULONG_PTR NextElementId() {
    static std::atomic<ULONG_PTR> next{1};
    return next++;
}

// Every device instance the registry knows: Enum\<enumerator>\<device>\<instance>.
std::vector<std::wstring> AllDeviceInstances() {
    std::vector<std::wstring> ids;
    const sim::RegistryHives& hives = Registry();
    const std::wstring root = EnumKey(L"");
    // EnumKey on an empty instance ID ends in a separator. Dropping that last character gives the
    // Enum root key itself, so the walk can append its own separators.
    const std::wstring enumKey = root.substr(0, root.size() - 1);
    // Three nested walks produce every three-level path. An enumerator or device key without
    // subkeys contributes nothing, and ids come out in the order SubKeyNames returns them.
    for (const auto& enumerator : hives.SubKeyNames(sim::Hive::LocalMachine, enumKey))
        for (const auto& device : hives.SubKeyNames(sim::Hive::LocalMachine, enumKey + L"\\" + enumerator))
            for (const auto& instance :
                 hives.SubKeyNames(sim::Hive::LocalMachine, enumKey + L"\\" + enumerator + L"\\" + device))
                ids.push_back(enumerator + L"\\" + device + L"\\" + instance);
    return ids;
}

// Checks one part of an instance ID. It must be non-empty and contain no character at or below L'
// ', no backslash and no comma. For example, "PCI" passes, while "MY DEV" and "A,B" fail.
bool ValidNamePart(const std::wstring& name) {
    if (name.empty())
        return false;
    for (wchar_t c : name)
        if (c <= L' ' || c == L'\\' || c == L',')
            return false;
    return true;
}

// Removes a device node as the class installer's DIF_REMOVE does: an orderly
// removal, then the Enum key and the driver key go. A removal that open
// handles or the driver veto waits for a restart.
BOOL RemoveElement(DeviceElement& element) {
    // Checked before anything changes, so on a read-only machine both the live node and the keys
    // stay as they were.
    if (MachineKeysReadOnly())
        return Fail(ERROR_ACCESS_DENIED);
    sim::RegistryHives& hives = Registry();
    const std::wstring key = EnumKey(element.instanceId);
    const bool present = IsPresent(element.instanceId);
    // A device that is neither live nor in the registry has nothing left to remove. A device that
    // has keys but no live node skips the manager and goes straight to key deletion.
    if (!present && !hives.KeyExists(sim::Hive::LocalMachine, key))
        return Fail(ERROR_NO_SUCH_DEVINST);
    if (present) {
        standin::PlugAndPlayManager* manager = standin::PlugAndPlayManager::Current();
        // When there is no current manager, the status is 0. NtSuccess treats that as success, so
        // the keys are deleted directly.
        const standin::NtStatus status = manager ? manager->RemoveDevice(element.instanceId) : 0;
        // When removal fails, the element gets DI_NEEDREBOOT, which SetupDiGetDeviceInstallParamsW
        // can read, and its keys stay until the restart. The call still returns TRUE because the
        // removal is deferred, not refused.
        if (!standin::NtSuccess(status)) {
            element.installFlags |= DI_NEEDREBOOT;
            MarkRemovalAtRestart(element.instanceId);
            Log(L"Remove device " + element.instanceId + L": vetoed, the removal needs a restart");
            return TRUE;
        }
    }
    // Runs only once the node is gone or was never live. With removed set, SetupDiGetClassDevsExW
    // no longer counts this element as listing the id, while the element itself stays in its list.
    DeleteNodeKeys(element.instanceId);
    element.removed = true;
    Log(L"Remove device " + element.instanceId + L": removed");
    return TRUE;
}

BOOL RegisterElement(DeviceElement& element) {
    // Only an element made by SetupDiCreateDeviceInfoW can be registered, and only once. An
    // element enumerated from the registry fails the same way a second registration does.
    if (!element.created || element.registered)
        return Fail(ERROR_DEVINST_ALREADY_EXISTS);
    if (MachineKeysReadOnly())
        return Fail(ERROR_ACCESS_DENIED);
    // substr(0, 5) on a shorter id yields the whole id, which then fails the comparison.
    if (!SameText(element.instanceId.substr(0, 5), L"ROOT\\"))
        return Fail(ERROR_INVALID_DEVINST_NAME); // only the root enumerator takes nodes from setup
    standin::PlugAndPlayManager* manager = standin::PlugAndPlayManager::Current();
    // With no manager there is nowhere to register the node. The call fails with ERROR_NOT_READY
    // and registered stays false, so it can be retried later.
    if (!manager)
        return Fail(ERROR_NOT_READY);
    // The manager's NT status is turned into a Win32 error for the caller. registered changes only
    // when the status is a success.
    const standin::NtStatus status = manager->RegisterRootDevice(element.instanceId);
    if (!standin::NtSuccess(status))
        return Fail(standin::NtStatusToWin32Error(status));
    element.registered = true;
    Log(L"Register device " + element.instanceId);
    return TRUE;
}

} // namespace

HDEVINFO WINAPI SetupDiGetClassDevsExW(const GUID* ClassGuid, PCWSTR Enumerator, HWND, DWORD Flags,
                                       HDEVINFO DeviceInfoSet, PCWSTR MachineName, PVOID Reserved) {
    if (Injected("SetupDiGetClassDevsExW"))
        return INVALID_HANDLE_VALUE;
    // Reserved must be null. A class GUID is required unless DIGCF_ALLCLASSES is given, because
    // the class filter below dereferences ClassGuid in that case.
    if (Reserved || (Flags & DIGCF_DEVICEINTERFACE) || (!(Flags & DIGCF_ALLCLASSES) && !ClassGuid)) {
        // Interface lists come from SetupDiGetClassDevsW.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // An empty machine name counts as the local machine, just like a null one.
    if (MachineName && *MachineName) {
        SetLastError(ERROR_INVALID_MACHINENAME); // only the local machine is served
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<DeviceInfoList> list;
    // When a set is passed in, devices are appended to it, and its own class is neither checked
    // against ClassGuid nor changed.
    if (DeviceInfoSet) {
        list = DeviceList(DeviceInfoSet);
        if (!list)
            return INVALID_HANDLE_VALUE;
    } else {
        list = std::make_shared<DeviceInfoList>();
        // With DIGCF_ALLCLASSES the new list has no class, which later lets
        // SetupDiCreateDeviceInfoW accept any class GUID into it.
        list->hasClass = !(Flags & DIGCF_ALLCLASSES);
        if (list->hasClass)
            list->cls = *ClassGuid;
    }
    const std::wstring enumerator = Enumerator ? Enumerator : L"";
    {
        std::lock_guard lock(list->lock);
        // DIGCF_PRESENT limits the walk to live nodes. Without it, every instance that has an Enum
        // key is considered, whether live or not.
        for (const auto& id : (Flags & DIGCF_PRESENT) ? PresentDevices() : AllDeviceInstances()) {
            // The prefix compared includes the following backslash. For example, "ROOT" matches
            // "ROOT\X\0000" but not "ROOTED\X\0000".
            if (!enumerator.empty() && !SameText(id.substr(0, enumerator.size() + 1), enumerator + L"\\"))
                continue;
            const GUID cls = ClassOf(id);
            if (!(Flags & DIGCF_ALLCLASSES) && !IsEqualGUID(cls, *ClassGuid))
                continue;
            // An id already held by an element that is not removed is skipped. Repeating the call
            // on the same set therefore adds only devices that are new. A removed element does not
            // count, so its id gets a fresh element.
            bool listed = false;
            for (const auto& element : list->devices)
                listed |= !element.removed && SameText(element.instanceId, id);
            if (listed)
                continue;
            DeviceElement element;
            element.id = NextElementId();
            element.instanceId = id;
            element.classGuid = cls;
            list->devices.push_back(std::move(element));
        }
    }
    // Set explicitly, so a caller that reads GetLastError after a successful call sees
    // ERROR_SUCCESS.
    SetLastError(ERROR_SUCCESS);
    // A set passed in is returned as is. A new list is filled before NewDeviceInfoList registers
    // it, so no other call can reach it half-filled.
    return DeviceInfoSet ? DeviceInfoSet : NewDeviceInfoList(std::move(list));
}

HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID* ClassGuid, HWND) {
    if (Injected("SetupDiCreateDeviceInfoList"))
        return INVALID_HANDLE_VALUE;
    auto list = std::make_shared<DeviceInfoList>();
    // Without a class the list takes elements of any class. With one, SetupDiCreateDeviceInfoW
    // refuses other classes with ERROR_CLASS_MISMATCH.
    list->hasClass = ClassGuid != NULL;
    if (ClassGuid)
        list->cls = *ClassGuid;
    SetLastError(ERROR_SUCCESS);
    return NewDeviceInfoList(std::move(list));
}

BOOL WINAPI SetupDiGetDeviceInfoListDetailW(HDEVINFO DeviceInfoSet,
                                            PSP_DEVINFO_LIST_DETAIL_DATA_W DeviceInfoSetDetailData) {
    if (Injected("SetupDiGetDeviceInfoListDetailW"))
        return FALSE;
    // Uses LookupDeviceInfoList rather than DeviceList, so interface lists are answered here too.
    auto list = LookupDeviceInfoList(DeviceInfoSet);
    if (!list)
        return Fail(ERROR_INVALID_HANDLE);
    if (!SizedArgument(DeviceInfoSetDetailData))
        return FALSE;
    std::lock_guard lock(list->lock);
    // A list without a class reports GUID{}.
    DeviceInfoSetDetailData->ClassGuid = list->hasClass ? list->cls : GUID{};
    DeviceInfoSetDetailData->RemoteMachineHandle = NULL; // the local machine
    DeviceInfoSetDetailData->RemoteMachineName[0] = L'\0';
    return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                  PSP_DEVINFO_DATA DeviceInfoData) {
    auto list = DeviceListWith(DeviceInfoSet, DeviceInfoData);
    if (!list)
        return FALSE;
    std::lock_guard lock(list->lock);
    // Elements are counted in insertion order, removed ones included. With three elements, indices
    // 0 to 2 succeed and index 3 gives ERROR_NO_MORE_ITEMS.
    DWORD index = 0;
    for (const auto& element : list->devices) {
        if (index++ == MemberIndex) {
            Describe(element, DeviceInfoData);
            return TRUE;
        }
    }
    return Fail(ERROR_NO_MORE_ITEMS);
}

BOOL WINAPI SetupDiCreateDeviceInfoW(HDEVINFO DeviceInfoSet, PCWSTR DeviceName, const GUID* ClassGuid,
                                     PCWSTR DeviceDescription, HWND, DWORD CreationFlags,
                                     PSP_DEVINFO_DATA DeviceInfoData) {
    if (Injected("SetupDiCreateDeviceInfoW"))
        return FALSE;
    auto list = DeviceList(DeviceInfoSet);
    if (!list)
        return FALSE;
    // Only these two flags are accepted; any other bit fails before the list is locked.
    if (CreationFlags & ~static_cast<DWORD>(DICD_GENERATE_ID | DICD_INHERIT_CLASSDRVS))
        return Fail(ERROR_INVALID_FLAGS);
    if (!ClassGuid)
        return Fail(ERROR_INVALID_PARAMETER);
    // DeviceInfoData is optional. When it is given, its size is checked before any registry write,
    // so a bad buffer leaves no Enum key behind.
    if (DeviceInfoData && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    std::lock_guard lock(list->lock);
    if (list->hasClass && !IsEqualGUID(list->cls, *ClassGuid))
        return Fail(ERROR_CLASS_MISMATCH);
    if (!DeviceName)
        return Fail(ERROR_INVALID_DEVINST_NAME);
    sim::RegistryHives& hives = Registry();
    std::wstring instanceId;
    if (CreationFlags & DICD_GENERATE_ID) {
        // A root-enumerated instance: ROOT\<NAME>\0000, the first number free.
        if (!ValidNamePart(DeviceName))
            return Fail(ERROR_INVALID_DEVINST_NAME);
        // Tries 0000 upward and takes the first number that has neither an Enum key nor a live
        // node. For example, if ROOT\FOO\0000 and ROOT\FOO\0001 are taken, the name "foo" gives
        // ROOT\FOO\0002.
        for (int n = 0; n <= 9999 && instanceId.empty(); ++n) {
            wchar_t number[8];
            // n never exceeds 9999, so the four padded digits and the terminator fit in the eight
            // characters.
            std::swprintf(number, 8, L"%04d", n);
            const std::wstring candidate = L"ROOT\\" + UpperText(DeviceName) + L"\\" + number;
            if (!hives.KeyExists(sim::Hive::LocalMachine, EnumKey(candidate)) && !IsPresent(candidate))
                instanceId = candidate;
        }
        if (instanceId.empty())
            return Fail(ERROR_DEVINST_ALREADY_EXISTS);
    } else {
        // A whole instance ID: enumerator\device\instance.
        instanceId = DeviceName;
        const size_t first = instanceId.find(L'\\');
        // When there is no first backslash, second stays npos, so the check below fails before
        // first + 1 is ever used. The third part runs to the end of the string, so a further
        // backslash there fails ValidNamePart.
        const size_t second = first == std::wstring::npos ? first : instanceId.find(L'\\', first + 1);
        if (second == std::wstring::npos || !ValidNamePart(instanceId.substr(0, first)) ||
            !ValidNamePart(instanceId.substr(first + 1, second - first - 1)) ||
            !ValidNamePart(instanceId.substr(second + 1)))
            return Fail(ERROR_INVALID_DEVINST_NAME);
        // An instance made by another list but not yet registered also counts, because its Enum
        // key already exists.
        if (hives.KeyExists(sim::Hive::LocalMachine, EnumKey(instanceId)) || IsPresent(instanceId))
            return Fail(ERROR_DEVINST_ALREADY_EXISTS);
    }
    // Applies to generated and given IDs alike. A 199-character ID passes and a 200-character ID
    // fails.
    if (instanceId.size() >= 200) // MAX_DEVICE_ID_LEN, terminator included
        return Fail(ERROR_INVALID_DEVINST_NAME);
    // Comes after all name checks, so a bad name is reported ahead of ERROR_ACCESS_DENIED.
    if (MachineKeysReadOnly())
        return Fail(ERROR_ACCESS_DENIED);

    const std::wstring key = EnumKey(instanceId);
    const std::wstring classText = GuidText(*ClassGuid);
    // The Enum key is written now, before DIF_REGISTERDEVICE. ClassGUID is what ClassOf reads when
    // later lists enumerate this instance. Class is written only when ClassName resolves the GUID
    // text.
    hives.PutString(sim::Hive::LocalMachine, key, L"ClassGUID", classText);
    if (const auto name = ClassName(classText))
        hives.PutString(sim::Hive::LocalMachine, key, L"Class", *name);
    if (DeviceDescription && *DeviceDescription)
        hives.PutString(sim::Hive::LocalMachine, key, L"DeviceDesc", DeviceDescription);

    DeviceElement element;
    element.id = NextElementId();
    element.instanceId = instanceId;
    element.classGuid = *ClassGuid;
    element.created = true;
    // The list receives a copy. created marks the element as one that DIF_REGISTERDEVICE may
    // register.
    list->devices.push_back(element);
    if (DeviceInfoData)
        Describe(element, DeviceInfoData);
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              DWORD Property, PDWORD PropertyRegDataType,
                                              PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                              PDWORD RequiredSize) {
    if (Injected("SetupDiGetDeviceRegistryPropertyW"))
        return FALSE;
    const LockedElement found = LockElement(DeviceInfoSet, DeviceInfoData);
    DeviceElement* element = found.element;
    if (!element)
        return FALSE;
    // A null buffer with size zero is a size query. RequiredSize is set, and the call fails with
    // ERROR_INSUFFICIENT_BUFFER unless the data is empty.
    if (!PropertyBuffer && PropertyBufferSize)
        return Fail(ERROR_INVALID_USER_BUFFER);
    const PropertyRow* row = FindProperty(Property);
    if (!row)
        return Fail(ERROR_INVALID_REG_PROPERTY);
    const std::wstring key = EnumKey(element->instanceId);
    // A removed or never-written device has no Enum key, so this fails even though the element is
    // still in its list.
    if (!Registry().KeyExists(sim::Hive::LocalMachine, key))
        return Fail(ERROR_NO_SUCH_DEVINST);
    std::optional<sim::RegistryValue> value;
    if (row->valueName)
        value = Registry().GetValue(sim::Hive::LocalMachine, key, row->valueName);
    else
        value = sim::RegistryValue{
            REG_SZ, sim::Utf16Bytes(element->instanceId.substr(0, element->instanceId.find(L'\\')))};
    if (!value)
        return Fail(ERROR_INVALID_DATA); // the device has no such property
    const std::vector<BYTE> data = standin::RegistryDataForProgram(*value);
    const DWORD size = static_cast<DWORD>(data.size());
    if (PropertyRegDataType)
        *PropertyRegDataType = value->type;
    // The type and RequiredSize are written before the size check, so a failed call still tells
    // the caller how much to allocate. For example, 12 bytes of data with a 10-byte buffer reports
    // 12 and fails, and a retry with 12 bytes succeeds.
    if (RequiredSize)
        *RequiredSize = size;
    if (size > PropertyBufferSize)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Skipped for empty data, so a null buffer of size zero is never written to.
    if (size)
        std::memcpy(PropertyBuffer, data.data(), size);
    return TRUE;
}

BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              DWORD Property, const BYTE* PropertyBuffer,
                                              DWORD PropertyBufferSize) {
    if (Injected("SetupDiSetDeviceRegistryPropertyW"))
        return FALSE;
    const LockedElement found = LockElement(DeviceInfoSet, DeviceInfoData);
    DeviceElement* element = found.element;
    if (!element)
        return FALSE;
    const PropertyRow* row = FindProperty(Property);
    // An unknown property and a read-only one both give ERROR_INVALID_REG_PROPERTY. The enumerator
    // row is not settable, so valueName is non-null from here on.
    if (!row || !row->settable)
        return Fail(ERROR_INVALID_REG_PROPERTY);
    if (!PropertyBuffer && PropertyBufferSize)
        return Fail(ERROR_INVALID_PARAMETER);
    const bool text = row->type == REG_SZ || row->type == REG_MULTI_SZ;
    // Text must be a whole number of WCHARs, and a DWORD must be exactly four bytes. For example,
    // 7 bytes for a REG_SZ property fails. A size of zero skips both checks.
    if (PropertyBufferSize && ((text && PropertyBufferSize % sizeof(WCHAR)) ||
                               (row->type == REG_DWORD && PropertyBufferSize != sizeof(DWORD))))
        return Fail(ERROR_INVALID_DATA);
    if (MachineKeysReadOnly())
        return Fail(ERROR_ACCESS_DENIED);
    sim::RegistryHives& hives = Registry();
    const std::wstring key = EnumKey(element->instanceId);
    if (!hives.KeyExists(sim::Hive::LocalMachine, key))
        return Fail(ERROR_NO_SUCH_DEVINST);
    // Reached only with a size of zero, because a null buffer with a nonzero size was refused
    // above.
    if (!PropertyBuffer) {
        hives.DeleteValue(sim::Hive::LocalMachine, key, row->valueName); // no data: the property goes
        return TRUE;
    }
    // Stored under the row's type, not under a type the caller supplies.
    hives.SetValue(sim::Hive::LocalMachine, key, row->valueName,
                   {row->type, standin::RegistryDataForHive(row->type, PropertyBuffer, PropertyBufferSize)});
    return TRUE;
}

BOOL WINAPI SetupDiSetClassInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                          PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                          DWORD ClassInstallParamsSize) {
    if (Injected("SetupDiSetClassInstallParamsW"))
        return FALSE;
    auto list = DeviceList(DeviceInfoSet);
    if (!list)
        return FALSE;
    std::lock_guard lock(list->lock);
    // Without DeviceInfoData, the list's own parameters are set. With it, the parameters of the
    // named element are set.
    std::vector<uint8_t>* target = &list->classInstallParams;
    if (DeviceInfoData) {
        DeviceElement* element = ElementOf(*list, DeviceInfoData);
        if (!element)
            return FALSE;
        target = &element->classInstallParams;
    }
    if (!ClassInstallParams) {
        if (ClassInstallParamsSize)
            return Fail(ERROR_INVALID_PARAMETER);
        target->clear(); // no parameters any more
        return TRUE;
    }
    // cbSize must equal the size of the header alone, while ClassInstallParamsSize gives the size
    // of the whole structure.
    if (ClassInstallParamsSize < sizeof(SP_CLASSINSTALL_HEADER) ||
        ClassInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // Only DIF_REMOVE parameters are checked further. Their size must be exactly
    // SP_REMOVEDEVICE_PARAMS and Scope must be one of the two scopes. Parameters for other
    // functions are stored as given.
    if (ClassInstallParams->InstallFunction == DIF_REMOVE) {
        if (ClassInstallParamsSize != sizeof(SP_REMOVEDEVICE_PARAMS))
            return Fail(ERROR_INVALID_PARAMETER);
        const auto* remove = reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(ClassInstallParams);
        if (remove->Scope != DI_REMOVEDEVICE_GLOBAL && remove->Scope != DI_REMOVEDEVICE_CONFIGSPECIFIC)
            return Fail(ERROR_INVALID_FLAGS);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(ClassInstallParams);
    // The whole buffer, header first, replaces whatever was stored before.
    target->assign(bytes, bytes + ClassInstallParamsSize);
    return TRUE;
}

BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
    // Injection can target every call, or only the DIF_REMOVE and DIF_REGISTERDEVICE calls by
    // name. Other functions get an empty name, which the second check skips.
    const char* name = InstallFunction == DIF_REMOVE ? "SetupDiCallClassInstaller(DIF_REMOVE)"
                       : InstallFunction == DIF_REGISTERDEVICE
                           ? "SetupDiCallClassInstaller(DIF_REGISTERDEVICE)"
                           : "";
    if (Injected("SetupDiCallClassInstaller") || (*name && Injected(name)))
        return FALSE;
    // The element's lock is held through RegisterElement or RemoveElement, both of which change
    // the element.
    const LockedElement found = LockElement(DeviceInfoSet, DeviceInfoData);
    DeviceElement* element = found.element;
    if (!element)
        return FALSE;
    switch (InstallFunction) {
    case DIF_REGISTERDEVICE:
        return RegisterElement(*element);
    case DIF_REMOVE:
        // The parameters' scope: one hardware profile is all this machine
        // has, so a configuration-specific removal is a global one.
        return RemoveElement(*element);
    default:
        // Other installation functions are not served here.
        return Fail(ERROR_NOT_SUPPORTED);
    }
}

BOOL WINAPI SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    // Performs the same removal as DIF_REMOVE, without failure injection and without any stored
    // parameters.
    const LockedElement found = LockElement(DeviceInfoSet, DeviceInfoData);
    return found.element ? RemoveElement(*found.element) : FALSE;
}

BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                           PSP_DEVINSTALL_PARAMS_W DeviceInstallParams) {
    if (Injected("SetupDiGetDeviceInstallParamsW"))
        return FALSE;
    auto list = DeviceListWith(DeviceInfoSet, DeviceInstallParams);
    if (!list)
        return FALSE;
    std::lock_guard lock(list->lock);
    // Starts from the list's own flags, which the named element's flags replace when
    // DeviceInfoData is given.
    DWORD flags = list->installFlags, flagsEx = list->installFlagsEx;
    if (DeviceInfoData) {
        DeviceElement* element = ElementOf(*list, DeviceInfoData);
        if (!element)
            return FALSE;
        flags = element->installFlags;
        flagsEx = element->installFlagsEx;
    }
    // Every field other than cbSize, Flags and FlagsEx reads as zero. A DI_NEEDREBOOT set by a
    // deferred removal shows up in Flags.
    std::memset(DeviceInstallParams, 0, sizeof *DeviceInstallParams);
    DeviceInstallParams->cbSize = sizeof *DeviceInstallParams;
    DeviceInstallParams->Flags = flags;
    DeviceInstallParams->FlagsEx = flagsEx;
    return TRUE;
}

BOOL WINAPI SetupDiSetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                           PSP_DEVINSTALL_PARAMS_W DeviceInstallParams) {
    auto list = DeviceListWith(DeviceInfoSet, DeviceInstallParams);
    if (!list)
        return FALSE;
    std::lock_guard lock(list->lock);
    // Flags and FlagsEx are replaced whole, not merged, and the structure's other fields are
    // ignored. For example, setting Flags to 0 clears a DI_NEEDREBOOT left by a deferred removal.
    if (!DeviceInfoData) {
        list->installFlags = DeviceInstallParams->Flags;
        list->installFlagsEx = DeviceInstallParams->FlagsEx;
        return TRUE;
    }
    DeviceElement* element = ElementOf(*list, DeviceInfoData);
    if (!element)
        return FALSE;
    element->installFlags = DeviceInstallParams->Flags;
    element->installFlagsEx = DeviceInstallParams->FlagsEx;
    return TRUE;
}
