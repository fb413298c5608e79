// The user-mode WMI data-block interface: the WMI service's side of a query
// or change of a registered block. It builds the WNODE for the request, sends
// it to each provider of the block through the kernel, adds the static
// instance names the providers registered, and answers in Win32 errors.
#include <windows.h>
#include <wmium.h>

#include "platform/kernel/io_manager.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <set>
#include <vector>

// Minor codes handed to each provider's Request to select a query of all instances, a query of one
// instance or a change of one instance.
#define IRP_MN_QUERY_ALL_DATA 0x00
#define IRP_MN_QUERY_SINGLE_INSTANCE 0x01
#define IRP_MN_CHANGE_SINGLE_INSTANCE 0x02

namespace {

using standin::WmiBlock;
using standin::WmiGuid;

// Rounds up to the next multiple of 8, e.g. 13 gives 16 and 16 stays 16, so a following field or
// node starts on an 8-byte boundary.
constexpr ULONG Align8(ULONG n) {
    return (n + 7) & ~7u;
}
// Bytes before VariableData; the instance name is written right here, as a USHORT byte count
// followed by its characters.
constexpr ULONG kSingleInstanceFixed = FIELD_OFFSET(WNODE_SINGLE_INSTANCE, VariableData);

// Where the data of a WNODE_SINGLE_INSTANCE for `name` starts.
ULONG SingleInstanceDataOffset(const std::wstring& name) {
    // Header, the USHORT count and the name's bytes, rounded up to 8: a two-character name adds 2
    // + 4 bytes to the fixed part before rounding.
    return Align8(static_cast<ULONG>(kSingleInstanceFixed + sizeof(USHORT) + name.size() * sizeof(WCHAR)));
}

// What WmiOpenBlock hands out; the GUID and requested access are fixed at open and checked on each
// call.
struct BlockHandle {
    WmiGuid guid;
    ULONG access;
};

std::mutex g_handlesLock;
// Only pointers present in this set are ever dereferenced, so an unknown or already closed handle
// is turned away rather than read.
std::set<BlockHandle*> g_handles;

// Copies the handle under the lock, so the caller keeps a usable copy even if another thread
// closes the handle right after.
bool Lookup(WMIHANDLE handle, BlockHandle& out) {
    std::lock_guard lock(g_handlesLock);
    auto* h = static_cast<BlockHandle*>(handle);
    if (!g_handles.count(h))
        return false;
    out = *h;
    return true;
}

// Case-insensitive match, character by character through towupper; lengths must be equal first.
bool SameName(const std::wstring& a, LPCWSTR b) {
    const size_t n = std::wcslen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

ULONG ErrorOf(standin::NtStatus status) {
    return standin::NtStatusToWin32Error(status);
}

// The block and instance index that `name` designates.
ULONG FindInstance(const BlockHandle& h, LPCWSTR name, WmiBlock& block, ULONG& index) {
    // Providers are searched in the registry's order and the first name match wins, so a name
    // shared by two providers always reaches the first.
    const auto blocks = standin::WmiRegistry::Instance().Blocks(h.guid);
    if (blocks.empty())
        return ERROR_WMI_GUID_NOT_FOUND;
    for (const auto& b : blocks)
        for (size_t i = 0; i < b.instanceNames.size(); ++i)
            if (SameName(b.instanceNames[i], name)) {
                block = b;
                index = static_cast<ULONG>(i);
                return ERROR_SUCCESS;
            }
    return ERROR_WMI_INSTANCE_NOT_FOUND;
}

// A WNODE_SINGLE_INSTANCE for `name` with room for `dataRoom` bytes of data.
std::vector<uint8_t> SingleInstance(const BlockHandle& h, const std::wstring& name, ULONG index,
                                    ULONG dataRoom, ULONG& dataOffset) {
    // Byte length of the name, stored as the counted string's USHORT prefix.
    const auto nameBytes = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    dataOffset = SingleInstanceDataOffset(name);
    // Zero-filled: the bytes between the name and dataOffset and the data room start as zeros.
    std::vector<uint8_t> buffer(dataOffset + dataRoom, 0);
    auto* wnode = reinterpret_cast<PWNODE_SINGLE_INSTANCE>(buffer.data());
    wnode->WnodeHeader.BufferSize = static_cast<ULONG>(buffer.size());
    std::memcpy(&wnode->WnodeHeader.Guid, h.guid.data(), sizeof(GUID));
    wnode->WnodeHeader.Flags = WNODE_FLAG_SINGLE_INSTANCE | WNODE_FLAG_STATIC_INSTANCE_NAMES;
    wnode->OffsetInstanceName = kSingleInstanceFixed;
    wnode->InstanceIndex = index;
    wnode->DataBlockOffset = dataOffset;
    std::memcpy(buffer.data() + kSingleInstanceFixed, &nameBytes, sizeof nameBytes);
    std::memcpy(buffer.data() + kSingleInstanceFixed + sizeof nameBytes, name.data(), nameBytes);
    return buffer;
}

// A provider that lacks room answers with a WNODE_TOO_SMALL carrying this flag; the reply must
// cover that whole struct before SizeNeeded is read.
bool TooSmall(const std::vector<uint8_t>& buffer, uint32_t returned, ULONG& needed) {
    if (returned < sizeof(WNODE_TOO_SMALL))
        return false;
    const auto* node = reinterpret_cast<const WNODE_TOO_SMALL*>(buffer.data());
    if (!(node->WnodeHeader.Flags & WNODE_FLAG_TOO_SMALL))
        return false;
    needed = node->SizeNeeded;
    return true;
}

// One provider's WNODE_ALL_DATA, its instance names appended. The first
// request goes with `firstSize` bytes, further ones with what the provider
// says it needs.
ULONG QueryAllOf(const BlockHandle& h, const WmiBlock& block, ULONG firstSize, std::vector<uint8_t>& node) {
    // Fixed part plus one offset/length pair per registered instance, rounded to 8; a reply
    // shorter than this is rejected below.
    const ULONG header =
        Align8(static_cast<ULONG>(FIELD_OFFSET(WNODE_ALL_DATA, OffsetInstanceDataAndLength) +
                                  block.instanceCount * sizeof(OFFSETINSTANCEDATAANDLENGTH)));
    // The buffer is never smaller than the header or than a WNODE_TOO_SMALL, so even a zero
    // firstSize lets the provider report its need.
    ULONG size = std::max<ULONG>({firstSize, header, sizeof(WNODE_TOO_SMALL)});
    // At most three requests, so a provider whose need keeps growing cannot keep the loop going.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<uint8_t> buffer(size, 0);
        auto* wnode = reinterpret_cast<PWNODE_ALL_DATA>(buffer.data());
        wnode->WnodeHeader.BufferSize = size;
        std::memcpy(&wnode->WnodeHeader.Guid, h.guid.data(), sizeof(GUID));
        wnode->WnodeHeader.Flags = WNODE_FLAG_ALL_DATA;
        uint32_t returned = 0;
        const auto status =
            block.provider->Request(IRP_MN_QUERY_ALL_DATA, h.guid, buffer.data(), size, returned);
        if (!standin::NtSuccess(status))
            return ErrorOf(status);
        ULONG needed = 0;
        if (TooSmall(buffer, returned, needed)) {
            // A need no larger than what was already sent would repeat the same request, so it
            // counts as bad data.
            if (needed <= size)
                return ERROR_INVALID_DATA;
            size = needed;
            continue;
        }
        if (returned < header || returned > size)
            return ERROR_INVALID_DATA;
        // Trimmed to the provider's bytes so the names are appended right after them.
        buffer.resize(returned);
        // The static instance names: an offset per instance, then the names
        // as counted strings.
        const ULONG namesAt = Align8(returned);
        // Example: 100 returned bytes give namesAt 104; with 3 instances the offset array ends and
        // the first name starts at 116.
        auto end = static_cast<ULONG>(namesAt + block.instanceCount * sizeof(ULONG));
        buffer.resize(end, 0);
        // The resize may have moved the buffer, so the header pointer is taken again; the same
        // holds after the loop.
        wnode = reinterpret_cast<PWNODE_ALL_DATA>(buffer.data());
        wnode->OffsetInstanceNameOffsets = namesAt;
        // Bounded by both counts; when fewer names than instances are registered, the remaining
        // offset slots stay zero.
        for (ULONG i = 0; i < block.instanceCount && i < block.instanceNames.size(); ++i) {
            const std::wstring& name = block.instanceNames[i];
            const auto nameBytes = static_cast<USHORT>(name.size() * sizeof(WCHAR));
            std::memcpy(buffer.data() + namesAt + i * sizeof(ULONG), &end, sizeof end);
            buffer.resize(end + sizeof nameBytes + nameBytes);
            std::memcpy(buffer.data() + end, &nameBytes, sizeof nameBytes);
            std::memcpy(buffer.data() + end + sizeof nameBytes, name.data(), nameBytes);
            end += static_cast<ULONG>(sizeof nameBytes + nameBytes);
        }
        wnode = reinterpret_cast<PWNODE_ALL_DATA>(buffer.data());
        // BufferSize now covers the appended names too.
        wnode->WnodeHeader.BufferSize = end;
        if (block.flags & WMIREG_FLAG_INSTANCE_PDO)
            wnode->WnodeHeader.Flags |= WNODE_FLAG_PDO_INSTANCE_NAMES;
        node = std::move(buffer);
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_DATA;
}

} // namespace

extern "C" {

ULONG WMIAPI WmiOpenBlock(LPGUID Guid, ULONG DesiredAccess, WMIHANDLE* DataBlockHandle) {
    if (!Guid || !DataBlockHandle)
        return ERROR_INVALID_PARAMETER;
    *DataBlockHandle = nullptr;
    WmiGuid guid;
    std::memcpy(guid.data(), Guid, guid.size());
    if (standin::WmiRegistry::Instance().Blocks(guid).empty())
        return ERROR_WMI_GUID_NOT_FOUND;
    auto* handle = new BlockHandle{guid, DesiredAccess};
    std::lock_guard lock(g_handlesLock);
    g_handles.insert(handle);
    *DataBlockHandle = handle;
    return ERROR_SUCCESS;
}

ULONG WMIAPI WmiCloseBlock(WMIHANDLE DataBlockHandle) {
    auto* handle = static_cast<BlockHandle*>(DataBlockHandle);
    std::lock_guard lock(g_handlesLock);
    if (!g_handles.erase(handle))
        return ERROR_INVALID_HANDLE;
    delete handle;
    return ERROR_SUCCESS;
}

ULONG WMIAPI WmiQueryAllDataW(WMIHANDLE DataBlockHandle, PULONG BufferSize, PVOID Buffer) {
    BlockHandle h;
    if (!Lookup(DataBlockHandle, h))
        return ERROR_INVALID_HANDLE;
    // A zero *BufferSize with a null Buffer is allowed: it only asks for the size needed.
    if (!BufferSize || (*BufferSize && !Buffer))
        return ERROR_INVALID_PARAMETER;
    if (!(h.access & WMIGUID_QUERY))
        return ERROR_ACCESS_DENIED;
    const auto blocks = standin::WmiRegistry::Instance().Blocks(h.guid);
    if (blocks.empty())
        return ERROR_WMI_GUID_NOT_FOUND;
    // One WNODE per provider, chained by their Linkage offsets.
    std::vector<uint8_t> all;
    // Offset in `all` of the last node added; its Linkage is set once the next node's place is
    // known.
    ULONG previous = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::vector<uint8_t> node;
        // What is left of the caller's size, e.g. 4096 minus 1000 bytes already gathered gives
        // 3096; once used up it is 0 and QueryAllOf falls back to its minimum.
        const ULONG room = *BufferSize > all.size() ? static_cast<ULONG>(*BufferSize - all.size()) : 0;
        if (const ULONG error = QueryAllOf(h, blocks[i], room, node))
            return error;
        // Each node after the first starts on an 8-byte boundary, and the previous node's Linkage
        // holds the distance from its start to there.
        if (i) {
            const auto at = static_cast<ULONG>(Align8(static_cast<ULONG>(all.size())));
            reinterpret_cast<PWNODE_HEADER>(all.data() + previous)->Linkage = at - previous;
            all.resize(at, 0);
        }
        previous = static_cast<ULONG>(all.size());
        all.insert(all.end(), node.begin(), node.end());
    }
    const auto needed = static_cast<ULONG>(all.size());
    // All providers are queried even when the result will not fit, so the size reported is the
    // full chain's.
    if (needed > *BufferSize) {
        *BufferSize = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(Buffer, all.data(), needed);
    *BufferSize = needed;
    return ERROR_SUCCESS;
}

ULONG WMIAPI WmiQuerySingleInstanceW(WMIHANDLE DataBlockHandle, LPCWSTR InstanceName, PULONG BufferSize,
                                     PVOID Buffer) {
    BlockHandle h;
    if (!Lookup(DataBlockHandle, h))
        return ERROR_INVALID_HANDLE;
    if (!InstanceName || !BufferSize || (*BufferSize && !Buffer))
        return ERROR_INVALID_PARAMETER;
    if (!(h.access & WMIGUID_QUERY))
        return ERROR_ACCESS_DENIED;
    WmiBlock block;
    ULONG index = 0;
    if (const ULONG error = FindInstance(h, InstanceName, block, index))
        return error;
    // The provider answers into a buffer of the caller's size (at least the
    // header and name).
    ULONG dataOffset = SingleInstanceDataOffset(block.instanceNames[index]);
    // Example: *BufferSize 64 and dataOffset 48 leave 16 bytes for data; a caller size below
    // dataOffset leaves 0, but the header and name are still sent.
    const ULONG room = *BufferSize > dataOffset ? *BufferSize - dataOffset : 0;
    std::vector<uint8_t> buffer = SingleInstance(h, block.instanceNames[index], index, room, dataOffset);
    uint32_t returned = 0;
    const auto status = block.provider->Request(IRP_MN_QUERY_SINGLE_INSTANCE, h.guid, buffer.data(),
                                                static_cast<uint32_t>(buffer.size()), returned);
    if (!standin::NtSuccess(status))
        return ErrorOf(status);
    ULONG needed = 0;
    // The provider's stated need is passed to the caller unchanged.
    if (TooSmall(buffer, returned, needed)) {
        *BufferSize = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // A reply must reach at least the data and not claim more bytes than were sent.
    if (returned < dataOffset || returned > buffer.size())
        return ERROR_INVALID_DATA;
    // The reply can exceed the caller's size when that size was below dataOffset, since the buffer
    // sent always held the header and name.
    if (returned > *BufferSize) {
        *BufferSize = returned;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(Buffer, buffer.data(), returned);
    *BufferSize = returned;
    return ERROR_SUCCESS;
}

// The third parameter is not used.
ULONG WMIAPI WmiSetSingleInstanceW(WMIHANDLE DataBlockHandle, LPCWSTR InstanceName, ULONG,
                                   ULONG ValueBufferSize, PVOID ValueBuffer) {
    BlockHandle h;
    if (!Lookup(DataBlockHandle, h))
        return ERROR_INVALID_HANDLE;
    if (!InstanceName || (ValueBufferSize && !ValueBuffer))
        return ERROR_INVALID_PARAMETER;
    // Changes need WMIGUID_SET, not the WMIGUID_QUERY that the queries check.
    if (!(h.access & WMIGUID_SET))
        return ERROR_ACCESS_DENIED;
    WmiBlock block;
    ULONG index = 0;
    if (const ULONG error = FindInstance(h, InstanceName, block, index))
        return error;
    ULONG dataOffset = 0;
    std::vector<uint8_t> buffer =
        SingleInstance(h, block.instanceNames[index], index, ValueBufferSize, dataOffset);
    auto* wnode = reinterpret_cast<PWNODE_SINGLE_INSTANCE>(buffer.data());
    // The provider learns the value's length from here; the value itself follows the name at
    // dataOffset.
    wnode->SizeDataBlock = ValueBufferSize;
    if (ValueBufferSize)
        std::memcpy(buffer.data() + dataOffset, ValueBuffer, ValueBufferSize);
    uint32_t returned = 0;
    const auto status = block.provider->Request(IRP_MN_CHANGE_SINGLE_INSTANCE, h.guid, buffer.data(),
                                                static_cast<uint32_t>(buffer.size()), returned);
    // Only the status counts; the returned byte count is ignored.
    return standin::NtSuccess(status) ? ERROR_SUCCESS : ErrorOf(status);
}

} // extern "C"
