// Registry value data between the hives (strings as UTF-16LE) and the
// program (strings as its WCHARs), as the registry API converts it; other
// types pass unchanged.
#pragma once

#include <windows.h>

#include "sim/registry_hives.h"

#include <cstdint>
#include <vector>

namespace standin {

// Every unit of a string value kept: a multi-string holds its terminators.
std::vector<BYTE> RegistryDataForProgram(const sim::RegistryValue& value);
std::vector<uint8_t> RegistryDataForHive(DWORD type, const BYTE* data, DWORD size);

} // namespace standin
