// The Configuration Manager's device-node calls over the device tree.
#include <cfgmgr32.h>

#include "device_registry.h"
#include "platform/kernel/io_manager.h"

#include <algorithm>

using namespace standin::devices;

namespace {

// A failure injected for the call: its CONFIGRET.
bool Injected(const char* call, CONFIGRET& result) {
    uint32_t error;
    if (!InjectedFailure(call, error))
        return false;
    result = error;
    return true;
}

} // namespace

CONFIGRET WINAPI CM_Locate_DevNode_ExW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags,
                                       HMACHINE hMachine) {
    CONFIGRET injected;
    if (Injected("CM_Locate_DevNode_ExW", injected))
        return injected;
    if (!pdnDevInst)
        return CR_INVALID_POINTER;
    *pdnDevInst = 0;
    if (ulFlags & ~static_cast<ULONG>(CM_LOCATE_DEVNODE_BITS))
        return CR_INVALID_FLAG;
    if (hMachine)
        return CR_INVALID_MACHINENAME; // only the local machine is served
    // No ID (or an empty one) names the root of the tree.
    if (!pDeviceID || !*pDeviceID) {
        *pdnDevInst = DevInstOf(kRootDeviceId);
        return CR_SUCCESS;
    }
    const std::wstring id = pDeviceID;
    if (id.size() >= MAX_DEVICE_ID_LEN)
        return CR_INVALID_DEVICE_ID;
    const bool phantomOk = (ulFlags & CM_LOCATE_DEVNODE_PHANTOM) != 0;
    if (SameText(id, kRootDeviceId) || IsPresent(id) ||
        (phantomOk && Registry().KeyExists(sim::Hive::LocalMachine, EnumKey(id)))) {
        *pdnDevInst = DevInstOf(id);
        return CR_SUCCESS;
    }
    return CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI CM_Reenumerate_DevNode_Ex(DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine) {
    CONFIGRET injected;
    if (Injected("CM_Reenumerate_DevNode_Ex", injected))
        return injected;
    if (ulFlags & ~static_cast<ULONG>(CM_REENUMERATE_BITS))
        return CR_INVALID_FLAG;
    if (hMachine)
        return CR_INVALID_MACHINENAME;
    const auto id = InstanceIdOf(dnDevInst);
    if (!id)
        return CR_INVALID_DEVNODE;
    const bool root = SameText(*id, kRootDeviceId);
    if (!root && !IsPresent(*id))
        return CR_NO_SUCH_DEVNODE;
    // The root bus's children are the root-enumerated nodes: those with a
    // driver and not yet started start now. Other nodes have no children.
    if (root)
        if (standin::PlugAndPlayManager* manager = standin::PlugAndPlayManager::Current())
            manager->Reenumerate();
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_ID_ExW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags,
                                      HMACHINE hMachine) {
    CONFIGRET injected;
    if (Injected("CM_Get_Device_ID_ExW", injected))
        return injected;
    if (!Buffer)
        return CR_INVALID_POINTER;
    if (ulFlags)
        return CR_INVALID_FLAG;
    if (hMachine)
        return CR_INVALID_MACHINENAME;
    const auto id = InstanceIdOf(dnDevInst);
    if (!id)
        return CR_INVALID_DEVNODE;
    // As much of the ID as fits; the terminator only when there is room for
    // it, and a buffer that holds the ID exactly gets none.
    const size_t copied = std::min<size_t>(id->size(), BufferLen);
    std::copy_n(id->begin(), copied, Buffer);
    if (copied < BufferLen)
        Buffer[copied] = L'\0';
    return BufferLen < id->size() ? CR_BUFFER_SMALL : CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_ID_Size_Ex(PULONG pulLen, DEVINST dnDevInst, ULONG ulFlags,
                                          HMACHINE hMachine) {
    if (!pulLen)
        return CR_INVALID_POINTER;
    *pulLen = 0;
    if (ulFlags)
        return CR_INVALID_FLAG;
    if (hMachine)
        return CR_INVALID_MACHINENAME;
    const auto id = InstanceIdOf(dnDevInst);
    if (!id)
        return CR_INVALID_DEVNODE;
    *pulLen = static_cast<ULONG>(id->size()); // without the terminator
    return CR_SUCCESS;
}
