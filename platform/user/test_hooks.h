// What a test can change or look at in the stand-in user-mode platform,
// beyond the API itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin::test {

// The `nth` next HeapAlloc (1 = the very next one) fails, `count` times in a row.
void FailHeapAllocation(int nth = 1, int count = 1);
uint64_t HeapAllocationsOutstanding();

// Text passed to OutputDebugStringW, one entry per call.
std::vector<std::wstring> DebugOutput();
void ClearDebugOutput();

// SetupDiGetClassDevsW fails with `error` the next `count` times.
void FailGetClassDevs(uint32_t error, int count = 1);
// SetupDiGetDeviceInterfaceDetailW fails with `error` for the interface
// enumerated at `memberIndex` (every call, size query included).
void FailInterfaceDetail(uint32_t memberIndex, uint32_t error);
// Device-information lists created and not yet destroyed.
int OpenDeviceInfoLists();
void ResetSetupApiFaults();

} // namespace standin::test
