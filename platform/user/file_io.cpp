// Files on the machine's disk and devices behind their interfaces.
#include <windows.h>
#include <winioctl.h>
#include <ntstatus.h>

#include "platform/kernel/io_manager.h"
#include "process.h"

#include "sim/machine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic<standin::FileObjectId> g_nextFileObject{1};

// One file object on a device stack; the device sees its close when the
// last reference (a handle or a request in flight) goes.
class DeviceFileObject {
public:
    DeviceFileObject(std::shared_ptr<standin::DeviceTarget> device, standin::FileObjectId fileId)
        : target(std::move(device)), id(fileId) {}
    ~DeviceFileObject() { target->Close(id); }
    std::shared_ptr<standin::DeviceTarget> target;
    standin::FileObjectId id;
};

// The handle on a device file object; closing it sends the cleanup, which
// cancels what the handle left queued, while requests in flight keep the
// file object itself alive.
class DeviceFile final : public standin::HandleObject {
public:
    explicit DeviceFile(std::shared_ptr<DeviceFileObject> object) : file(std::move(object)) {}
    ~DeviceFile() override { file->target->Cleanup(file->id); }
    const char* TypeName() const override { return "Device"; }
    std::shared_ptr<DeviceFileObject> file;
};

// An open disk file. Writes reach the disk when the handle closes.
class DiskFile final : public standin::HandleObject {
public:
    ~DiskFile() override {
        if (dirty)
            sim::Machine::Current().Files().Write(path, bytes);
    }
    const char* TypeName() const override { return "File"; }
    std::wstring path;
    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool canRead = false;
    bool canWrite = false;
    bool dirty = false;
};

bool IsDevicePath(const std::wstring& p) {
    return p.rfind(L"\\\\?\\", 0) == 0 || p.rfind(L"\\\\.\\", 0) == 0;
}

// A full disk path "X:\\..." holds none of the characters that no file
// name may hold.
bool IsValidDiskPath(const std::wstring& path) {
    if (path.size() < 3 || path[1] != L':')
        return false;
    return path.find_first_of(L"<>:\"|?*", 2) == std::wstring::npos;
}

HANDLE OpenDevice(const std::wstring& path) {
    auto target = standin::DeviceInterfaceRegistry::Instance().Resolve(path);
    if (!target) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const standin::FileObjectId id = g_nextFileObject++;
    const standin::NtStatus status = target->Create(id);
    if (!standin::NtSuccess(status)) {
        SetLastError(standin::NtStatusToWin32Error(status));
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return standin::CurrentProcess().Handles().Insert(
        std::make_shared<DeviceFile>(std::make_shared<DeviceFileObject>(target, id)));
}

HANDLE OpenDiskFile(const std::wstring& name, DWORD access, DWORD disposition) {
    auto& files = sim::Machine::Current().Files();
    auto file = std::make_shared<DiskFile>();
    file->path = standin::CurrentProcess().ResolvePath(name);
    file->canRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    file->canWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    auto existing = files.Read(file->path);
    switch (disposition) {
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        if (!existing) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (disposition == OPEN_EXISTING)
            file->bytes = std::move(*existing);
        else
            file->dirty = true;
        break;
    case CREATE_NEW:
        if (existing) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        file->dirty = true;
        break;
    case CREATE_ALWAYS:
        file->dirty = true;
        break;
    case OPEN_ALWAYS:
        if (existing)
            file->bytes = std::move(*existing);
        else
            file->dirty = true;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (file->dirty)
        files.Write(file->path, file->bytes);
    SetLastError(existing && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return standin::CurrentProcess().Handles().Insert(file);
}

} // namespace

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD, HANDLE) {
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring path = lpFileName;
    if (IsDevicePath(path))
        return OpenDevice(path);
    return OpenDiskFile(path, dwDesiredAccess, dwCreationDisposition);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    auto object = standin::CurrentProcess().Handles().Remove(hObject);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED) {
    auto file = standin::CurrentProcess().Handles().LookupAs<DiskFile>(hFile);
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!file->canRead) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const size_t available = file->bytes.size() - std::min(file->position, file->bytes.size());
    const size_t n = std::min<size_t>(available, nNumberOfBytesToRead);
    if (n)
        std::memcpy(lpBuffer, file->bytes.data() + file->position, n);
    file->position += n;
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED) {
    auto file = standin::CurrentProcess().Handles().LookupAs<DiskFile>(hFile);
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!file->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto* src = static_cast<const uint8_t*>(lpBuffer);
    if (file->bytes.size() < file->position + nNumberOfBytesToWrite)
        file->bytes.resize(file->position + nNumberOfBytesToWrite);
    std::copy(src, src + nNumberOfBytesToWrite,
              file->bytes.begin() + static_cast<std::ptrdiff_t>(file->position));
    file->position += nNumberOfBytesToWrite;
    file->dirty = true;
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
    return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    if (!lpExistingFileName || !*lpExistingFileName || !lpNewFileName || !*lpNewFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    auto& files = sim::Machine::Current().Files();
    const auto& process = standin::CurrentProcess();
    const std::wstring from = process.ResolvePath(lpExistingFileName);
    const std::wstring to = process.ResolvePath(lpNewFileName);
    if (!IsValidDiskPath(from) || !IsValidDiskPath(to)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    auto bytes = files.Read(from);
    if (!bytes) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (bFailIfExists && files.Exists(to)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    files.Write(to, std::move(*bytes));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto file = standin::CurrentProcess().Handles().LookupAs<DiskFile>(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh)
        *lpFileSizeHigh = 0;
    return static_cast<DWORD>(file->bytes.size());
}

namespace {
// The largest buffered system buffer the simulated non-paged pool hands out
// to one request.
constexpr DWORD kLargestSystemBuffer = 16u << 20;
} // namespace

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped) {
    std::shared_ptr<DeviceFileObject> device;
    if (auto handle = standin::CurrentProcess().Handles().LookupAs<DeviceFile>(hDevice))
        device = handle->file;
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped) {
        // Handles are opened for synchronous I/O only in this system.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((dwIoControlCode & 3) != METHOD_BUFFERED) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if ((nInBufferSize && !lpInBuffer) || (nOutBufferSize && !lpOutBuffer)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // One system buffer of the larger length, the input copied in. The I/O
    // manager takes it from non-paged pool charged to the caller: a length
    // the pool cannot give fails the call before the driver sees it.
    const DWORD systemLength = std::max(nInBufferSize, nOutBufferSize);
    if (systemLength > kLargestSystemBuffer) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        if (lpBytesReturned)
            *lpBytesReturned = 0;
        return FALSE;
    }
    std::vector<uint8_t> system(systemLength);
    if (nInBufferSize)
        std::memcpy(system.data(), lpInBuffer, nInBufferSize);
    uintptr_t information = 0;
    const standin::NtStatus status = device->target->DeviceControl(
        device->id, dwIoControlCode, system.data(), nInBufferSize, nOutBufferSize, information);
    const size_t copied = std::min<size_t>(information, nOutBufferSize);
    if (!standin::NtError(status) && copied)
        std::memcpy(lpOutBuffer, system.data(), copied);
    if (lpBytesReturned)
        *lpBytesReturned = standin::NtError(status) ? 0 : static_cast<DWORD>(copied);
    if (!standin::NtSuccess(status)) {
        SetLastError(standin::NtStatusToWin32Error(status));
        return FALSE;
    }
    return TRUE;
}
