// What SetupAPI, the configuration manager and the driver update share: a
// device's keys in the machine's registry, device-instance handles, the
// plug-and-play manager of the running kernel, the installation log and the
// failures a test injects.
#pragma once

#include <windows.h>

#include "platform/kernel/io_manager.h"
#include "sim/registry_hives.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::devices {

inline constexpr const wchar_t* kRootDeviceId = L"HTREE\\ROOT\\0";
inline constexpr const wchar_t* kSystemClassGuid = L"{4D36E97D-E325-11CE-BFC1-08002BE10318}";

std::wstring EnumKey(const std::wstring& instanceId);
std::wstring ClassKey(const std::wstring& classGuid);
std::wstring ServiceKey(const std::wstring& service);
std::wstring DriverKey(const std::wstring& driverName); // "{guid}\\0000"

sim::RegistryHives& Registry();
bool MachineKeysReadOnly();

// Device-instance handles (DEVINST): one per instance ID, for the life of the process.
DWORD DevInstOf(const std::wstring& instanceId);
std::optional<std::wstring> InstanceIdOf(DWORD devInst);

// Instance IDs of the present device nodes (empty without a kernel).
std::vector<std::wstring> PresentDevices();
bool IsPresent(const std::wstring& instanceId);

// A node whose removal was vetoed stays until the machine restarts; its
// Enum key carries the mark until then (ConfigFlags' "removed" bit, which
// the restart acts on).
inline constexpr DWORD kConfigFlagRemoved = 0x00000002;
void MarkRemovalAtRestart(const std::wstring& instanceId);
bool RemovalAtRestart(const std::wstring& instanceId);
// Deletes the node's Enum key and its driver key.
void DeleteNodeKeys(const std::wstring& instanceId);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and back.
std::wstring GuidText(const GUID& guid);
std::optional<GUID> ParseGuid(const std::wstring& text);

// A device setup class's name by its GUID text (the class key's "Class"
// value, or the name of a class the system always has), and the GUID of an
// installed class by its name.
std::optional<std::wstring> ClassName(const std::wstring& classGuid);
std::optional<GUID> ClassGuidOfName(const std::wstring& className);

// REG_MULTI_SZ data: the strings, and the data of strings (double terminator).
std::vector<std::wstring> SplitMultiSz(const std::vector<uint8_t>& data);
std::vector<uint8_t> JoinMultiSz(const std::vector<std::wstring>& strings);

bool SameText(const std::wstring& a, const std::wstring& b);
std::wstring UpperText(std::wstring text);

// A line in the installation log (C:\Windows\inf\setupapi.dev.log).
void Log(const std::wstring& line);

// A failure a test injected for `call` ("SetupDiCallClassInstaller",
// "SetupDiCallClassInstaller(DIF_REMOVE)", "CM_Get_Device_ID_ExW" ...): true
// and the error (a CONFIGRET for the CM_ calls) when the call is to fail now.
bool InjectedFailure(const std::string& call, uint32_t& error);

} // namespace standin::devices
