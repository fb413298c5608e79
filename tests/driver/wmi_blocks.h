// The driver's five WMI data blocks as the device manager's power page
// reaches them: the user-mode data-block interface, one instance each.
#pragma once

#include <windows.h>
#include <wmium.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support {

// {D47E2A91-6B3C-4F58-9E02-B5C8A71F3D64}
inline const GUID kWmiTraceLevel = {
    0xD47E2A91, 0x6B3C, 0x4F58, {0x9E, 0x02, 0xB5, 0xC8, 0xA7, 0x1F, 0x3D, 0x64}};
inline const GUID kWmiWakeEnable = {
    0xA9546A82, 0xFEB0, 0x11D0, {0xBD, 0x26, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};
inline const GUID kWmiPowerSaveEnable = {
    0x827C0A6F, 0xFEB0, 0x11D0, {0xBD, 0x26, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};
inline const GUID kWmiIdleTimeoutDc = {
    0x3F8C51E6, 0xA24D, 0x4B7E, {0x8D, 0x19, 0x64, 0xE0, 0xB2, 0xC7, 0xF5, 0xA3}};
inline const GUID kWmiIdleTimeoutAc = {
    0xE2A9637B, 0x0D5F, 0x4C81, {0xB3, 0xE6, 0x9F, 0x41, 0xD8, 0xC2, 0xA0, 0x57}};

// In the order the driver registers them.
inline const GUID* const kWmiBlocks[] = {&kWmiTraceLevel, &kWmiWakeEnable, &kWmiPowerSaveEnable,
                                         &kWmiIdleTimeoutDc, &kWmiIdleTimeoutAc};
inline constexpr ULONG kWmiBlockSizes[] = {4, 1, 1, 4, 4};

inline constexpr wchar_t kWmiInstance[] = L"ROOT\\SYSTEM\\0000_0";

struct WmiAnswer {
    ULONG error = ERROR_SUCCESS;
    ULONG size = 0;            // bytes returned, or needed when the buffer was too small
    std::vector<uint8_t> data; // the block's data
};

// Queries the block's one instance with a buffer of `bufferSize` bytes
// (0: large enough).
inline WmiAnswer WmiQuery(const GUID& guid, ULONG bufferSize = 0) {
    WMIHANDLE h = nullptr;
    GUID g = guid;
    WmiAnswer a;
    a.error = WmiOpenBlock(&g, WMIGUID_QUERY | WMIGUID_SET, &h);
    if (a.error != ERROR_SUCCESS)
        return a;
    std::vector<uint8_t> buffer(bufferSize ? bufferSize : 512);
    a.size = static_cast<ULONG>(buffer.size());
    a.error = WmiQuerySingleInstanceW(h, kWmiInstance, &a.size, buffer.data());
    if (a.error == ERROR_SUCCESS) {
        const auto* wnode = reinterpret_cast<const WNODE_SINGLE_INSTANCE*>(buffer.data());
        a.data.assign(buffer.data() + wnode->DataBlockOffset,
                      buffer.data() + wnode->DataBlockOffset + wnode->SizeDataBlock);
    }
    WmiCloseBlock(h);
    return a;
}

inline ULONG WmiSet(const GUID& guid, std::vector<uint8_t> bytes) {
    WMIHANDLE h = nullptr;
    GUID g = guid;
    ULONG error = WmiOpenBlock(&g, WMIGUID_QUERY | WMIGUID_SET, &h);
    if (error != ERROR_SUCCESS)
        return error;
    error = WmiSetSingleInstanceW(h, kWmiInstance, 1, static_cast<ULONG>(bytes.size()), bytes.data());
    WmiCloseBlock(h);
    return error;
}

// The first `size` bytes of `value`.
inline std::vector<uint8_t> WmiBytes(ULONG value, size_t size) {
    std::vector<uint8_t> b(size);
    if (size > 0)
        std::memcpy(b.data(), &value, size < sizeof value ? size : sizeof value);
    return b;
}

} // namespace test_support
