// The WMI library that function drivers hand their data blocks to: it reads
// the WMI request's WNODE, calls the driver's callbacks with the block's
// index, instance and buffer, and fills the WNODE when the driver completes
// the request (or tells the WMI service how much room the answer needs).
#include "kernel_internal.h"

#include <wmilib.h>
#include <wmistr.h>

namespace {

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
constexpr ULONG Align8(ULONG n) {
    return (n + 7) & ~7u;
}

// Room before the data of a WNODE_ALL_DATA: the fixed part and one offset
// and length pair per instance.
ULONG AllDataHeaderSize(ULONG instanceCount) {
    return Align8(static_cast<ULONG>(FIELD_OFFSET(WNODE_ALL_DATA, OffsetInstanceDataAndLength) +
                                     instanceCount * sizeof(OFFSETINSTANCEDATAANDLENGTH)));
}

// Bytes of a counted string (USHORT length, then the characters).
ULONG CountedSize(PCUNICODE_STRING s) {
    // A null string counts as just the 2-byte length.
    return static_cast<ULONG>(sizeof(USHORT) + (s ? s->Length : 0));
}

// Writes through memcpy, so the offset need not be aligned; returns the offset just past the
// string.
ULONG PutCounted(PUCHAR base, ULONG offset, PCUNICODE_STRING s) {
    const USHORT length = s ? s->Length : 0;
    std::memcpy(base + offset, &length, sizeof length);
    if (length)
        std::memcpy(base + offset + sizeof length, s->Buffer, length);
    return static_cast<ULONG>(offset + sizeof length + length);
}

// Sets the status but does not complete the IRP: IrpNotCompleted tells the driver's dispatch
// routine to complete it itself.
NTSTATUS FinishNotCompleted(PIRP irp, NTSTATUS status, ULONG_PTR information,
                            PSYSCTL_IRP_DISPOSITION disposition) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    *disposition = IrpNotCompleted;
    return status;
}

// IRP_MN_REGINFO(_EX): the driver's registration callback, written out as
// WMIREGINFO; a buffer too small for it gets the size needed in its first
// ULONG.
NTSTATUS RegInfo(PWMILIB_CONTEXT context, PDEVICE_OBJECT device, PIRP irp,
                 PSYSCTL_IRP_DISPOSITION disposition) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto* buffer = static_cast<PUCHAR>(stack->Parameters.WMI.Buffer);
    const ULONG bufferSize = stack->Parameters.WMI.BufferSize;
    if (!context->QueryWmiRegInfo)
        return FinishNotCompleted(irp, STATUS_INVALID_DEVICE_REQUEST, 0, disposition);

    // Outputs the callback leaves unset stay empty: a null registry path is written with a zero
    // length, and an empty MOF name is left out.
    ULONG regFlags = 0;
    UNICODE_STRING instanceName{};
    PUNICODE_STRING registryPath = nullptr;
    UNICODE_STRING mofResourceName{};
    PDEVICE_OBJECT pdo = nullptr;
    NTSTATUS status =
        context->QueryWmiRegInfo(device, &regFlags, &instanceName, &registryPath, &mofResourceName, &pdo);
    if (!NT_SUCCESS(status))
        return FinishNotCompleted(irp, status, 0, disposition);

    const bool baseName = (regFlags & WMIREG_FLAG_INSTANCE_BASENAME) != 0;
    // After the header and its GUID array come the registry path (always present, possibly empty),
    // then the MOF resource name only if it has a length, then the base name only with
    // WMIREG_FLAG_INSTANCE_BASENAME. With a 20-byte registry path and neither of the others,
    // needed is guidsEnd + 22.
    const ULONG guidsEnd =
        static_cast<ULONG>(FIELD_OFFSET(WMIREGINFOW, WmiRegGuid) + context->GuidCount * sizeof(WMIREGGUIDW));
    const ULONG registryPathOffset = guidsEnd;
    const ULONG mofOffset = registryPathOffset + CountedSize(registryPath);
    const ULONG baseNameOffset = mofOffset + (mofResourceName.Length ? CountedSize(&mofResourceName) : 0);
    const ULONG needed = baseNameOffset + (baseName ? CountedSize(&instanceName) : 0);
    if (bufferSize < needed) {
        // Only a buffer of at least one ULONG can carry the size back, and Information says that
        // those bytes are valid.
        if (bufferSize >= sizeof(ULONG)) {
            std::memcpy(buffer, &needed, sizeof needed);
            return FinishNotCompleted(irp, STATUS_BUFFER_TOO_SMALL, sizeof(ULONG), disposition);
        }
        return FinishNotCompleted(irp, STATUS_BUFFER_TOO_SMALL, 0, disposition);
    }

    // Zeroing first leaves every field not written below at 0, including MofResourceName and the
    // per-GUID fields.
    std::memset(buffer, 0, needed);
    auto* info = reinterpret_cast<PWMIREGINFOW>(buffer);
    info->BufferSize = needed;
    info->NextWmiRegInfo = 0;
    info->GuidCount = context->GuidCount;
    info->RegistryPath = registryPathOffset;
    PutCounted(buffer, registryPathOffset, registryPath);
    if (mofResourceName.Length) {
        info->MofResourceName = mofOffset;
        PutCounted(buffer, mofOffset, &mofResourceName);
    }
    if (baseName)
        PutCounted(buffer, baseNameOffset, &instanceName);
    for (ULONG i = 0; i < context->GuidCount; ++i) {
        const WMIGUIDREGINFO& from = context->GuidList[i];
        WMIREGGUIDW& to = info->WmiRegGuid[i];
        to.Guid = *from.Guid;
        to.InstanceCount = from.InstanceCount;
        // The registration flags apply to every GUID. The PDO flag takes precedence over a base
        // name, whose offset is then not written.
        to.Flags = from.Flags | regFlags;
        if (regFlags & WMIREG_FLAG_INSTANCE_PDO)
            to.Pdo = reinterpret_cast<ULONG_PTR>(pdo);
        else if (baseName)
            to.BaseNameOffset = baseNameOffset;
    }
    return FinishNotCompleted(irp, STATUS_SUCCESS, needed, disposition);
}

// Returns the first match in GuidList order; a null GUID matches nothing.
bool FindGuid(PWMILIB_CONTEXT context, const GUID* guid, ULONG& index) {
    for (ULONG i = 0; i < context->GuidCount; ++i)
        if (guid && IsEqualGUID(*context->GuidList[i].Guid, *guid)) {
            index = i;
            return true;
        }
    return false;
}

} // namespace

extern "C" {

NTSTATUS NTAPI WmiSystemControl(PWMILIB_CONTEXT WmiLibInfo, PDEVICE_OBJECT DeviceObject, PIRP Irp,
                                PSYSCTL_IRP_DISPOSITION IrpDisposition) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    const UCHAR minor = stack->MinorFunction;
    // Codes above IRP_MN_REGINFO_EX, and the one just below it, are not handled here, and the IRP
    // keeps its current status.
    if (minor > IRP_MN_REGINFO_EX || minor == IRP_MN_REGINFO_EX - 1) {
        *IrpDisposition = IrpNotWmi;
        return Irp->IoStatus.Status;
    }
    // Meant for another device of the stack: pass it on untouched.
    if (stack->Parameters.WMI.ProviderId != reinterpret_cast<ULONG_PTR>(DeviceObject)) {
        *IrpDisposition = IrpForward;
        return Irp->IoStatus.Status;
    }
    // Registration needs no GUID, so it is answered before the GUID lookup.
    if (minor == IRP_MN_REGINFO || minor == IRP_MN_REGINFO_EX)
        return RegInfo(WmiLibInfo, DeviceObject, Irp, IrpDisposition);

    ULONG index = 0;
    if (!FindGuid(WmiLibInfo, static_cast<const GUID*>(stack->Parameters.WMI.DataPath), index))
        return FinishNotCompleted(Irp, STATUS_WMI_GUID_NOT_FOUND, 0, IrpDisposition);
    const ULONG instanceCount = WmiLibInfo->GuidList[index].InstanceCount;
    auto* buffer = static_cast<PUCHAR>(stack->Parameters.WMI.Buffer);
    const ULONG bufferSize = stack->Parameters.WMI.BufferSize;

    // The single-instance requests name their instance by index: the
    // provider's instance names are static.
    auto instanceOf = [&](ULONG fixedSize, ULONG instanceIndex, ULONG dataOffset, NTSTATUS& status) {
        status = STATUS_SUCCESS;
        // A dataOffset no greater than bufferSize keeps the later bufferSize - DataBlockOffset
        // from wrapping. Only static instance names are accepted, and the index must be below the
        // block's InstanceCount.
        if (bufferSize < fixedSize || dataOffset > bufferSize)
            status = STATUS_INVALID_PARAMETER;
        else if (!(reinterpret_cast<PWNODE_HEADER>(buffer)->Flags & WNODE_FLAG_STATIC_INSTANCE_NAMES) ||
                 instanceIndex >= instanceCount)
            status = STATUS_WMI_INSTANCE_NOT_FOUND;
        return NT_SUCCESS(status);
    };

    NTSTATUS status = STATUS_SUCCESS;
    switch (minor) {
    case IRP_MN_QUERY_ALL_DATA: {
        // For 3 instances, the header holds the fixed part and 3 offset and length pairs, rounded
        // up to 8; the driver gets the room that remains.
        const ULONG header = AllDataHeaderSize(instanceCount);
        if (bufferSize < header)
            return FinishNotCompleted(Irp, STATUS_BUFFER_TOO_SMALL, 0, IrpDisposition);
        auto* wnode = reinterpret_cast<PWNODE_ALL_DATA>(buffer);
        wnode->DataBlockOffset = header;
        wnode->InstanceCount = instanceCount;
        // The driver writes one length per instance at the start of the
        // offset and length pairs; WmiCompleteRequest spreads them out.
        auto* lengths = reinterpret_cast<PULONG>(&wnode->OffsetInstanceDataAndLength[0]);
        *IrpDisposition = IrpProcessed;
        // IrpProcessed is set before the callback because the driver completes the request itself,
        // through WmiCompleteRequest.
        return WmiLibInfo->QueryWmiDataBlock(DeviceObject, Irp, index, 0, instanceCount, lengths,
                                             bufferSize - header, buffer + header);
    }
    case IRP_MN_QUERY_SINGLE_INSTANCE: {
        auto* wnode = reinterpret_cast<PWNODE_SINGLE_INSTANCE>(buffer);
        if (!instanceOf(FIELD_OFFSET(WNODE_SINGLE_INSTANCE, VariableData), wnode->InstanceIndex,
                        wnode->DataBlockOffset, status))
            return FinishNotCompleted(Irp, status, 0, IrpDisposition);
        *IrpDisposition = IrpProcessed;
        // The driver writes the instance's length straight into SizeDataBlock, and its data at
        // DataBlockOffset.
        return WmiLibInfo->QueryWmiDataBlock(DeviceObject, Irp, index, wnode->InstanceIndex, 1,
                                             &wnode->SizeDataBlock, bufferSize - wnode->DataBlockOffset,
                                             buffer + wnode->DataBlockOffset);
    }
    case IRP_MN_CHANGE_SINGLE_INSTANCE: {
        auto* wnode = reinterpret_cast<PWNODE_SINGLE_INSTANCE>(buffer);
        if (!instanceOf(FIELD_OFFSET(WNODE_SINGLE_INSTANCE, VariableData), wnode->InstanceIndex,
                        wnode->DataBlockOffset, status))
            return FinishNotCompleted(Irp, status, 0, IrpDisposition);
        if (!WmiLibInfo->SetWmiDataBlock)
            return FinishNotCompleted(Irp, STATUS_WMI_READ_ONLY, 0, IrpDisposition);
        // SizeDataBlock comes from the caller and must fit between DataBlockOffset and the end of
        // the buffer.
        if (wnode->SizeDataBlock > bufferSize - wnode->DataBlockOffset)
            return FinishNotCompleted(Irp, STATUS_INVALID_PARAMETER, 0, IrpDisposition);
        *IrpDisposition = IrpProcessed;
        return WmiLibInfo->SetWmiDataBlock(DeviceObject, Irp, index, wnode->InstanceIndex,
                                           wnode->SizeDataBlock, buffer + wnode->DataBlockOffset);
    }
    case IRP_MN_CHANGE_SINGLE_ITEM: {
        auto* wnode = reinterpret_cast<PWNODE_SINGLE_ITEM>(buffer);
        if (!instanceOf(FIELD_OFFSET(WNODE_SINGLE_ITEM, VariableData), wnode->InstanceIndex,
                        wnode->DataBlockOffset, status))
            return FinishNotCompleted(Irp, status, 0, IrpDisposition);
        if (!WmiLibInfo->SetWmiDataItem)
            return FinishNotCompleted(Irp, STATUS_WMI_READ_ONLY, 0, IrpDisposition);
        if (wnode->SizeDataItem > bufferSize - wnode->DataBlockOffset)
            return FinishNotCompleted(Irp, STATUS_INVALID_PARAMETER, 0, IrpDisposition);
        *IrpDisposition = IrpProcessed;
        return WmiLibInfo->SetWmiDataItem(DeviceObject, Irp, index, wnode->InstanceIndex, wnode->ItemId,
                                          wnode->SizeDataItem, buffer + wnode->DataBlockOffset);
    }
    case IRP_MN_EXECUTE_METHOD: {
        auto* wnode = reinterpret_cast<PWNODE_METHOD_ITEM>(buffer);
        if (!instanceOf(FIELD_OFFSET(WNODE_METHOD_ITEM, VariableData), wnode->InstanceIndex,
                        wnode->DataBlockOffset, status))
            return FinishNotCompleted(Irp, status, 0, IrpDisposition);
        if (!WmiLibInfo->ExecuteWmiMethod)
            return FinishNotCompleted(Irp, STATUS_INVALID_DEVICE_REQUEST, 0, IrpDisposition);
        *IrpDisposition = IrpProcessed;
        // SizeDataBlock is the input size, and the output room is everything after
        // DataBlockOffset, so the method's result is written over its input.
        return WmiLibInfo->ExecuteWmiMethod(DeviceObject, Irp, index, wnode->InstanceIndex, wnode->MethodId,
                                            wnode->SizeDataBlock, bufferSize - wnode->DataBlockOffset,
                                            buffer + wnode->DataBlockOffset);
    }
    default: {
        // Event and collection switches; a driver without a function-control
        // callback has nothing to switch.
        const bool events = minor == IRP_MN_ENABLE_EVENTS || minor == IRP_MN_DISABLE_EVENTS;
        // Both ENABLE codes pass TRUE; the event codes pick WmiEventControl, and the collection
        // codes pick WmiDataBlockControl.
        const bool enable = minor == IRP_MN_ENABLE_EVENTS || minor == IRP_MN_ENABLE_COLLECTION;
        *IrpDisposition = IrpProcessed;
        if (!WmiLibInfo->WmiFunctionControl)
            return WmiCompleteRequest(DeviceObject, Irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
        return WmiLibInfo->WmiFunctionControl(
            DeviceObject, Irp, index, events ? WmiEventControl : WmiDataBlockControl, enable ? TRUE : FALSE);
    }
    }
}

// The driver calls this once for each IRP it took as IrpProcessed. It fills the WNODE for the
// three query-like codes, turns STATUS_BUFFER_TOO_SMALL into a WNODE_TOO_SMALL answer when the
// buffer can hold one, and completes the IRP.
NTSTATUS NTAPI WmiCompleteRequest(PDEVICE_OBJECT, PIRP Irp, NTSTATUS Status, ULONG BufferUsed,
                                  CCHAR PriorityBoost) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    auto* buffer = static_cast<PUCHAR>(stack->Parameters.WMI.Buffer);
    ULONG_PTR information = 0;
    ULONG needed = 0;
    switch (stack->MinorFunction) {
    case IRP_MN_QUERY_ALL_DATA: {
        auto* wnode = reinterpret_cast<PWNODE_ALL_DATA>(buffer);
        const ULONG count = wnode->InstanceCount;
        const ULONG header = wnode->DataBlockOffset;
        // needed is computed before the status check, so a failed query can still report the size
        // it would take.
        needed = header + BufferUsed;
        if (!NT_SUCCESS(Status))
            break;
        // Spread the lengths the driver wrote into offset and length pairs,
        // from the last so that no length is overwritten before it is read.
        auto* lengths = reinterpret_cast<PULONG>(&wnode->OffsetInstanceDataAndLength[0]);
        // Pair i occupies ULONGs 2i and 2i+1, and its length goes in 2i+1, while the driver's
        // length i sits in ULONG i. For 3 instances: i=2 reads ULONG 2 and writes 5, i=1 reads 1
        // and writes 3, and i=0 reads 0 and writes 1. Each write lands above every ULONG still to
        // be read.
        for (ULONG i = count; i-- > 0;) {
            const ULONG length = lengths[i];
            wnode->OffsetInstanceDataAndLength[i].LengthInstanceData = length;
        }
        ULONG offset = header, end = header;
        // Each instance starts 8-aligned after the one before it. A header of 40 with lengths 5
        // and 12 gives offsets 40 and 48 and an end of 60; the last instance is not padded.
        for (ULONG i = 0; i < count; ++i) {
            wnode->OffsetInstanceDataAndLength[i].OffsetInstanceData = offset;
            end = offset + wnode->OffsetInstanceDataAndLength[i].LengthInstanceData;
            offset = Align8(end);
        }
        wnode->WnodeHeader.BufferSize = end;
        wnode->WnodeHeader.Flags =
            (wnode->WnodeHeader.Flags & ~static_cast<ULONG>(WNODE_FLAG_TOO_SMALL)) | WNODE_FLAG_ALL_DATA;
        information = end;
        break;
    }
    case IRP_MN_QUERY_SINGLE_INSTANCE:
    case IRP_MN_EXECUTE_METHOD: {
        // The two share the layout up to the data: a header, the instance
        // name and index, and the data's offset and size.
        auto* wnode = reinterpret_cast<PWNODE_SINGLE_INSTANCE>(buffer);
        // The method WNODE keeps its own DataBlockOffset and SizeDataBlock fields, which are read
        // and written through its own type.
        const ULONG dataOffset = stack->MinorFunction == IRP_MN_QUERY_SINGLE_INSTANCE
                                     ? wnode->DataBlockOffset
                                     : reinterpret_cast<PWNODE_METHOD_ITEM>(buffer)->DataBlockOffset;
        needed = dataOffset + BufferUsed;
        if (!NT_SUCCESS(Status))
            break;
        if (stack->MinorFunction == IRP_MN_QUERY_SINGLE_INSTANCE)
            wnode->SizeDataBlock = BufferUsed;
        else
            reinterpret_cast<PWNODE_METHOD_ITEM>(buffer)->SizeDataBlock = BufferUsed;
        wnode->WnodeHeader.BufferSize = needed;
        information = needed;
        break;
    }
    default:
        // Changes and switches return no data.
        break;
    }
    const bool query = stack->MinorFunction == IRP_MN_QUERY_ALL_DATA ||
                       stack->MinorFunction == IRP_MN_QUERY_SINGLE_INSTANCE ||
                       stack->MinorFunction == IRP_MN_EXECUTE_METHOD;
    // For such a query, the buffer is rewritten as a WNODE_TOO_SMALL holding needed, and the IRP
    // succeeds; a buffer too small for that keeps the error status.
    if (query && Status == STATUS_BUFFER_TOO_SMALL &&
        stack->Parameters.WMI.BufferSize >= sizeof(WNODE_TOO_SMALL)) {
        // The WMI service learns the size needed and asks again.
        auto* tooSmall = reinterpret_cast<PWNODE_TOO_SMALL>(buffer);
        tooSmall->WnodeHeader.BufferSize = sizeof(WNODE_TOO_SMALL);
        tooSmall->WnodeHeader.Flags |= WNODE_FLAG_TOO_SMALL;
        tooSmall->SizeNeeded = needed;
        Status = STATUS_SUCCESS;
        information = sizeof(WNODE_TOO_SMALL);
    }
    Irp->IoStatus.Status = Status;
    Irp->IoStatus.Information = information;
    IoCompleteRequest(Irp, PriorityBoost);
    return Status;
}

// The event goes nowhere. EventData is freed here, so the caller must not touch it after the call.
NTSTATUS NTAPI WmiFireEvent(PDEVICE_OBJECT, LPCGUID, ULONG, ULONG, PVOID EventData) {
    // No event consumer listens here; the event data is the library's to free.
    if (EventData)
        ExFreePool(EventData);
    return STATUS_SUCCESS;
}

} // extern "C"
