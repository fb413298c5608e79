// What a test can change or look at in the stand-in registry API, beyond
// the API itself. The hives themselves are the machine's (sim::Machine::Registry()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::test {

enum class RegistryCall { OpenKey, CreateKey, QueryValue, SetValue, DeleteValue, DeleteKey };

// The next `count` calls of `call` that reach the key `keyPath` fail with
// `error` and change nothing. `keyPath` is rooted and compares without regard
// to case ("HKEY_LOCAL_MACHINE\SOFTWARE\Dededero\Razevez", or HKLM\...); for
// OpenKey, CreateKey and DeleteKey it is the key being opened, created or
// deleted, for the value calls the key holding the value. `valueName`
// narrows a value call to one value ("" the default value).
void FailRegistryCall(RegistryCall call, const std::wstring& keyPath, uint32_t error, int count = 1,
                      std::optional<std::wstring> valueName = std::nullopt);
void ResetRegistryFaults();

// Key handles open now (in every process), by rooted path: the leaks when
// the program should have closed them all.
std::vector<std::wstring> OpenRegistryKeys();
// RegCloseKey calls on a handle that was not open (a second close included).
int RegistryBadCloses();

} // namespace standin::test
