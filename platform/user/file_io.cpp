// Files on the machine's disk and devices behind their interfaces.
#include <windows.h>
#include <winioctl.h>
#include <ntstatus.h>

#include "platform/kernel/io_manager.h"
#include "process.h"
#include "process_table.h"

#include "sim/machine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<standin::FileObjectId> g_nextFileObject{1};

// One file object on a device stack; the device sees its close when the
// last reference (a handle or a request in flight) goes.
class DeviceFileObject {
public:
    DeviceFileObject(std::shared_ptr<standin::DeviceTarget> device, standin::FileObjectId fileId, bool sync)
        : target(std::move(device)), id(fileId), synchronous(sync) {}
    ~DeviceFileObject() { target->Close(id); }
    std::shared_ptr<standin::DeviceTarget> target;
    standin::FileObjectId id;
    // Opened without FILE_FLAG_OVERLAPPED: the I/O manager lets one request
    // at a time run on it, the others waiting for their turn.
    const bool synchronous;
    std::mutex turn;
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

// A device-control request from the call until it completes, listed for
// the cancel calls and the thread's exit. The output reaches the caller's
// buffer and OVERLAPPED at completion, in whichever thread completes it, as
// the I/O manager's completion does.
class UserRequest final : public standin::IoRequest {
public:
    UserRequest(std::shared_ptr<DeviceFileObject> object, DWORD controlCode, DWORD in, DWORD out,
                LPVOID output, LPOVERLAPPED ov)
        : IoRequest(controlCode, in, out), file(std::move(object)), thread(GetCurrentThreadId()),
          overlapped(ov), outputBuffer(output) {}

    const std::shared_ptr<DeviceFileObject> file;
    const DWORD thread;
    const LPOVERLAPPED overlapped;

private:
    void OnCompleted(standin::NtStatus status, uintptr_t information) override;
    LPVOID outputBuffer;
};

std::mutex g_requestsLock;
std::vector<std::shared_ptr<UserRequest>>& Requests() {
    static auto* requests = new std::vector<std::shared_ptr<UserRequest>>;
    return *requests;
}

void Forget(const UserRequest* request) {
    std::lock_guard lock(g_requestsLock);
    auto& all = Requests();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->get() == request) {
            all.erase(it);
            return;
        }
}

// Bytes of the output the caller gets: Information, within its buffer,
// none for an error.
DWORD BytesReturned(standin::NtStatus status, uintptr_t information, DWORD outLength) {
    return standin::NtError(status) ? 0 : static_cast<DWORD>(std::min<uintptr_t>(information, outLength));
}

void UserRequest::OnCompleted(standin::NtStatus status, uintptr_t information) {
    const DWORD copied = BytesReturned(status, information, outLength);
    if (copied)
        std::memcpy(outputBuffer, systemBuffer.data(), copied);
    if (overlapped) {
        __atomic_store_n(&overlapped->InternalHigh, static_cast<ULONG_PTR>(copied), __ATOMIC_RELAXED);
        __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(static_cast<uint32_t>(status)),
                         __ATOMIC_RELEASE);
    }
    Forget(this);
}

// The listed requests that `match` selects.
template <class Match> std::vector<std::shared_ptr<UserRequest>> Select(Match match) {
    std::lock_guard lock(g_requestsLock);
    std::vector<std::shared_ptr<UserRequest>> selected;
    for (const auto& request : Requests())
        if (match(*request))
            selected.push_back(request);
    return selected;
}

// Cancels each request through its target (IoCancelIrp), outside the list's
// lock: a cancel routine may complete the request on the spot.
void CancelAll(const std::vector<std::shared_ptr<UserRequest>>& requests) {
    for (const auto& request : requests)
        request->Cancel();
}

// A thread that ends cancels the requests it left outstanding, as the
// platform's thread rundown does.
struct ThreadRundown {
    DWORD thread = GetCurrentThreadId();
    ~ThreadRundown() {
        const DWORD self = thread;
        CancelAll(Select([self](const UserRequest& r) { return r.thread == self; }));
    }
};

void WatchThreadExit() {
    thread_local ThreadRundown rundown;
    (void)rundown;
}

std::shared_ptr<DeviceFileObject> DeviceOf(HANDLE handle) {
    if (auto device = standin::CurrentProcess().Handles().LookupAs<DeviceFile>(handle))
        return device->file;
    return nullptr;
}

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

HANDLE OpenDevice(const std::wstring& path, DWORD flags) {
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
    return standin::CurrentProcess().Handles().Insert(std::make_shared<DeviceFile>(
        std::make_shared<DeviceFileObject>(target, id, (flags & FILE_FLAG_OVERLAPPED) == 0)));
}

// A full path fits in MAX_PATH characters with its terminator, and each of
// its names in 255 characters.
bool NameFitsTheLimits(const std::wstring& path) {
    if (path.size() >= MAX_PATH)
        return false;
    size_t start = 0;
    for (size_t end; (end = path.find(L'\\', start)) != std::wstring::npos; start = end + 1)
        if (end - start > 255)
            return false;
    return path.size() - start <= 255;
}

HANDLE OpenDiskFile(const std::wstring& name, DWORD access, DWORD disposition) {
    auto& files = sim::Machine::Current().Files();
    auto file = std::make_shared<DiskFile>();
    file->path = standin::CurrentProcess().ResolvePath(name);
    if (!NameFitsTheLimits(file->path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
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
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring path = lpFileName;
    if (IsDevicePath(path))
        return OpenDevice(path, dwFlagsAndAttributes);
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
    std::shared_ptr<DeviceFileObject> device = DeviceOf(hDevice);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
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
    if (std::max(nInBufferSize, nOutBufferSize) > kLargestSystemBuffer) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        if (lpBytesReturned)
            *lpBytesReturned = 0;
        return FALSE;
    }
    auto request = std::make_shared<UserRequest>(device, dwIoControlCode, nInBufferSize, nOutBufferSize,
                                                 lpOutBuffer, lpOverlapped);
    if (nInBufferSize)
        std::memcpy(request->systemBuffer.data(), lpInBuffer, nInBufferSize);
    if (lpOverlapped) {
        lpOverlapped->Internal = static_cast<ULONG_PTR>(STATUS_PENDING);
        lpOverlapped->InternalHigh = 0;
    }
    // Only an overlapped handle given an OVERLAPPED returns while the request
    // is still pending. A synchronous handle runs its requests one at a time;
    // an overlapped one without an OVERLAPPED waits, but for its own request
    // only.
    const bool overlapped = lpOverlapped && !device->synchronous;
    std::unique_lock<std::mutex> turn(device->turn, std::defer_lock);
    if (device->synchronous)
        turn.lock();
    {
        std::lock_guard lock(g_requestsLock);
        Requests().push_back(request);
    }
    device->target->Submit(device->id, request, !overlapped);
    WatchThreadExit();
    if (turn.owns_lock())
        turn.unlock();
    if (overlapped && !request->Completed()) {
        if (lpBytesReturned)
            *lpBytesReturned = 0;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    const standin::NtStatus status = request->Status();
    if (lpBytesReturned)
        *lpBytesReturned = BytesReturned(status, request->Information(), nOutBufferSize);
    if (!standin::NtSuccess(status)) {
        SetLastError(standin::NtStatusToWin32Error(status));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                BOOL bWait) {
    std::shared_ptr<DeviceFileObject> device = DeviceOf(hFile);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpOverlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto pending = Select([&](const UserRequest& r) { return r.overlapped == lpOverlapped; });
    if (!pending.empty()) {
        if (!bWait && !pending.front()->Completed()) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        // The target records the request as it sends it: until then there is
        // nothing to wait on yet.
        while (bWait && !pending.front()->Completed()) {
            device->target->Wait(pending.front());
            if (!pending.front()->Completed())
                std::this_thread::yield();
        }
    }
    const auto status =
        static_cast<standin::NtStatus>(__atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE));
    if (status == STATUS_PENDING) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (lpNumberOfBytesTransferred)
        *lpNumberOfBytesTransferred =
            static_cast<DWORD>(__atomic_load_n(&lpOverlapped->InternalHigh, __ATOMIC_RELAXED));
    if (!standin::NtSuccess(status)) {
        SetLastError(standin::NtStatusToWin32Error(status));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CancelIo(HANDLE hFile) {
    std::shared_ptr<DeviceFileObject> device = DeviceOf(hFile);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const DWORD self = GetCurrentThreadId();
    CancelAll(Select([&](const UserRequest& r) { return r.file == device && r.thread == self; }));
    return TRUE;
}

BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
    std::shared_ptr<DeviceFileObject> device = DeviceOf(hFile);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto found = Select([&](const UserRequest& r) {
        return r.file == device && (!lpOverlapped || r.overlapped == lpOverlapped);
    });
    if (found.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    CancelAll(found);
    return TRUE;
}

BOOL WINAPI CancelSynchronousIo(HANDLE hThread) {
    const DWORD thread = standin::ThreadIdOfHandle(hThread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto found =
        Select([&](const UserRequest& r) { return r.thread == thread && r.file->synchronous; });
    if (found.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    CancelAll(found);
    return TRUE;
}
