/*
 * Carries a user-mode I/O request from submission to completion, and keeps the process-wide tables
 * that link names and WMI providers resolve through. An IoRequest runs the target's release
 * callback only after it is completed and no holds remain, and each request takes its own mutex.
 * The default DeviceTarget completes a request within Submit and attaches no cancel. The
 * device-interface and WMI registries are function-local singletons guarded by their own mutex;
 * the device-interface registry matches link names without regard to case. The current
 * plug-and-play manager is a bare atomic pointer that the kernel sets and callers read.
 */
#include "io_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwctype>

namespace standin {
namespace {

std::wstring Lower(const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s)
        out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
    return out;
}

// With bytes 00 through 0F this gives {03020100-0504-0706-0809-0a0b0c0d0e0f}: 38 characters plus
// the terminator, within the 40-wide buffer.
std::wstring FormatClass(const InterfaceClassId& c) {
    // {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}, little-endian fields.
    wchar_t text[40];
    std::swprintf(text, 40, L"{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}", c[3],
                  c[2], c[1], c[0], c[5], c[4], c[7], c[6], c[8], c[9], c[10], c[11], c[12], c[13], c[14],
                  c[15]);
    return text;
}

} // namespace

namespace {
// Atomic, so threads can read the pointer without a lock. It does not own the manager.
std::atomic<PlugAndPlayManager*> g_pnpManager{nullptr};
}

IoRequest::IoRequest(uint32_t requestCode, uint32_t in, uint32_t out)
    : code(requestCode), inLength(in), outLength(out), systemBuffer(std::max(in, out)) {}

void IoRequest::Attach(std::function<void()> cancel, std::function<void()> release) {
    std::lock_guard lock(lock_);
    cancel_ = std::move(cancel);
    release_ = std::move(release);
}

void IoRequest::SetTargetState(std::shared_ptr<void> state) {
    std::lock_guard lock(lock_);
    targetState_ = std::move(state);
}

std::shared_ptr<void> IoRequest::TargetState() const {
    std::lock_guard lock(lock_);
    return targetState_;
}

// Runs release at most once: both callbacks are cleared first, so neither runs again and a later
// Cancel returns false. The mutex is dropped around release so the release code can call back into
// this request without deadlocking; the caller's lock is held again on return.
void IoRequest::ReleaseIfDoneLocked(std::unique_lock<std::mutex>& lock) {
    if (!completed_ || holds_ > 0 || !release_)
        return;
    auto release = std::move(release_);
    release_ = nullptr;
    cancel_ = nullptr;
    lock.unlock();
    release();
    lock.lock();
}

void IoRequest::Complete(NtStatus status, uintptr_t information) {
    {
        std::lock_guard lock(lock_);
        // The first caller sets completing_ and each later report returns here, so OnCompleted
        // runs only once.
        if (completing_)
            return;
        completing_ = true;
    }
    // OnCompleted runs outside the lock and before completed_ is set, so Completed() turns true
    // only after it has finished.
    OnCompleted(status, information);
    std::unique_lock lock(lock_);
    status_ = status;
    information_ = information;
    completed_ = true;
    ReleaseIfDoneLocked(lock);
}

bool IoRequest::Cancel() {
    std::unique_lock lock(lock_);
    if (completed_ || !cancel_)
        return false;
    // The target's record stays while the cancel runs: the cancel routine
    // may complete the request, in this thread or another, meanwhile.
    ++holds_;
    // A copy rather than a move: if the request completes meanwhile, ReleaseIfDoneLocked clears
    // cancel_, and the copy keeps the routine alive while it runs.
    auto cancel = cancel_;
    lock.unlock();
    cancel();
    lock.lock();
    --holds_;
    ReleaseIfDoneLocked(lock);
    // True only means the cancel routine ran; the request may still complete with any status.
    return true;
}

void IoRequest::Hold() {
    std::lock_guard lock(lock_);
    ++holds_;
}

// Every Hold needs one Unhold. The last Unhold after completion is what runs release.
void IoRequest::Unhold() {
    std::unique_lock lock(lock_);
    --holds_;
    ReleaseIfDoneLocked(lock);
}

bool IoRequest::Completed() const {
    std::lock_guard lock(lock_);
    return completed_;
}

NtStatus IoRequest::Status() const {
    std::lock_guard lock(lock_);
    return status_;
}

uintptr_t IoRequest::Information() const {
    std::lock_guard lock(lock_);
    return information_;
}

void DeviceTarget::Submit(FileObjectId file, const std::shared_ptr<IoRequest>& request, bool) {
    uintptr_t information = 0;
    // The wait flag is ignored: the request is served and completed before Submit returns, with no
    // cancel attached.
    const NtStatus status = DeviceControl(file, request->code, request->systemBuffer.data(),
                                          request->inLength, request->outLength, information);
    request->Complete(status, information);
}

// Nothing to wait for, since the default Submit has already completed the request.
void DeviceTarget::Wait(const std::shared_ptr<IoRequest>&) {}

PlugAndPlayManager* PlugAndPlayManager::Current() {
    return g_pnpManager.load();
}

void PlugAndPlayManager::SetCurrent(PlugAndPlayManager* manager) {
    g_pnpManager.store(manager);
}

DeviceInterfaceRegistry& DeviceInterfaceRegistry::Instance() {
    static DeviceInterfaceRegistry registry;
    return registry;
}

std::wstring DeviceInterfaceRegistry::Register(const InterfaceClassId& cls,
                                               const std::wstring& deviceInstance,
                                               std::shared_ptr<DeviceTarget> target) {
    // Builds "\\?\" plus the instance with each backslash turned into '#', then '#' and the class.
    // "ROOT\SYSTEM\0000" gives "\\?\ROOT#SYSTEM#0000#{...}".
    std::wstring link = L"\\\\?\\";
    for (wchar_t c : deviceInstance)
        link.push_back(c == L'\\' ? L'#' : c);
    link += L"#" + FormatClass(cls);
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (Lower(e.link) == Lower(link)) {
            e.target = std::move(target);
            return e.link;
        }
    // New interfaces start disabled, so Present and Resolve skip them until SetEnabled.
    entries_.push_back({cls, link, std::move(target), false});
    return link;
}

bool DeviceInterfaceRegistry::SetEnabled(const std::wstring& linkName, bool enabled) {
    std::lock_guard lock(mutex_);
    // Only the first matching link is changed; false means no interface has that name.
    for (auto& e : entries_)
        if (Lower(e.link) == Lower(linkName)) {
            e.enabled = enabled;
            return true;
        }
    return false;
}

bool DeviceInterfaceRegistry::Remove(const std::wstring& linkName) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (Lower(it->link) == Lower(linkName)) {
            entries_.erase(it);
            return true;
        }
    return false;
}

std::vector<std::wstring> DeviceInterfaceRegistry::Present(const InterfaceClassId& cls) const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> links;
    for (const auto& e : entries_)
        if (e.cls == cls && e.enabled)
            links.push_back(e.link);
    return links;
}

// Unlike Present, disabled interfaces are included too.
std::vector<std::wstring> DeviceInterfaceRegistry::All(const InterfaceClassId& cls) const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> links;
    for (const auto& e : entries_)
        if (e.cls == cls)
            links.push_back(e.link);
    return links;
}

std::shared_ptr<DeviceTarget> DeviceInterfaceRegistry::Resolve(const std::wstring& path) const {
    std::wstring wanted = Lower(path);
    // "\\.\" and "\\?\" name the same namespace.
    if (wanted.rfind(L"\\\\.\\", 0) == 0)
        wanted[2] = L'?';
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.enabled && Lower(e.link) == wanted)
            return e.target;
    return nullptr;
}

WmiRegistry& WmiRegistry::Instance() {
    static WmiRegistry registry;
    return registry;
}

void WmiRegistry::Register(uintptr_t providerKey, std::vector<WmiBlock> blocks) {
    std::lock_guard lock(mutex_);
    // A provider that registers again replaces its blocks in place, keeping its position in
    // registration order.
    for (auto& e : entries_)
        if (e.key == providerKey) {
            e.blocks = std::move(blocks);
            return;
        }
    entries_.push_back({providerKey, std::move(blocks)});
}

bool WmiRegistry::Deregister(uintptr_t providerKey) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->key == providerKey) {
            entries_.erase(it);
            return true;
        }
    return false;
}

bool WmiRegistry::Registered(uintptr_t providerKey) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.key == providerKey)
            return true;
    return false;
}

void WmiRegistry::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// Blocks are returned as copies, in provider registration order.
std::vector<WmiBlock> WmiRegistry::Blocks(const WmiGuid& guid) const {
    std::lock_guard lock(mutex_);
    std::vector<WmiBlock> blocks;
    for (const auto& e : entries_)
        for (const auto& b : e.blocks)
            if (b.guid == guid)
                blocks.push_back(b);
    return blocks;
}

std::vector<WmiBlock> WmiRegistry::All() const {
    std::lock_guard lock(mutex_);
    std::vector<WmiBlock> blocks;
    for (const auto& e : entries_)
        blocks.insert(blocks.end(), e.blocks.begin(), e.blocks.end());
    return blocks;
}

uint32_t NtStatusToWin32Error(NtStatus status) {
    struct Row {
        uint32_t status;
        uint32_t error;
    };
    // Every status the driver and the kernel complete requests with or
    // return to a caller, as the platform maps it.
    static const Row kTable[] = {
        {0x00000000, 0},    // STATUS_SUCCESS
        {0x00000102, 1460}, // STATUS_TIMEOUT -> ERROR_TIMEOUT
        {0x00000103, 997},  // STATUS_PENDING -> ERROR_IO_PENDING
        {0x80000005, 234},  // STATUS_BUFFER_OVERFLOW -> ERROR_MORE_DATA
        {0x80000011, 170},  // STATUS_DEVICE_BUSY -> ERROR_BUSY
        {0xC0000001, 31},   // STATUS_UNSUCCESSFUL -> ERROR_GEN_FAILURE
        {0xC0000002, 1},    // STATUS_NOT_IMPLEMENTED -> ERROR_INVALID_FUNCTION
        {0xC0000008, 6},    // STATUS_INVALID_HANDLE
        {0xC000000D, 87},   // STATUS_INVALID_PARAMETER
        {0xC000000E, 2},    // STATUS_NO_SUCH_DEVICE -> ERROR_FILE_NOT_FOUND
        {0xC0000010, 1},    // STATUS_INVALID_DEVICE_REQUEST -> ERROR_INVALID_FUNCTION
        {0xC0000016, 234},  // STATUS_MORE_PROCESSING_REQUIRED -> ERROR_MORE_DATA
        {0xC0000022, 5},    // STATUS_ACCESS_DENIED
        {0xC0000023, 122},  // STATUS_BUFFER_TOO_SMALL -> ERROR_INSUFFICIENT_BUFFER
        {0xC0000034, 2},    // STATUS_OBJECT_NAME_NOT_FOUND -> ERROR_FILE_NOT_FOUND
        {0xC0000035, 183},  // STATUS_OBJECT_NAME_COLLISION -> ERROR_ALREADY_EXISTS
        {0xC0000056, 5},    // STATUS_DELETE_PENDING -> ERROR_ACCESS_DENIED
        {0xC000007B, 193},  // STATUS_INVALID_IMAGE_FORMAT -> ERROR_BAD_EXE_FORMAT
        {0xC000009A, 1450}, // STATUS_INSUFFICIENT_RESOURCES -> ERROR_NO_SYSTEM_RESOURCES
        {0xC000009D, 21},   // STATUS_DEVICE_NOT_CONNECTED -> ERROR_NOT_READY
        {0xC00000A3, 21},   // STATUS_DEVICE_NOT_READY -> ERROR_NOT_READY
        {0xC00000B5, 121},  // STATUS_IO_TIMEOUT -> ERROR_SEM_TIMEOUT
        {0xC00000BB, 50},   // STATUS_NOT_SUPPORTED
        {0xC00000F0, 87},   // STATUS_INVALID_PARAMETER_2 -> ERROR_INVALID_PARAMETER
        {0xC0000120, 995},  // STATUS_CANCELLED -> ERROR_OPERATION_ABORTED
        {0xC0000184, 22},   // STATUS_INVALID_DEVICE_STATE -> ERROR_BAD_COMMAND
        {0xC00002B8, 21},   // STATUS_DEVICE_POWERED_OFF -> ERROR_NOT_READY
        {0xC0000295, 4200}, // STATUS_WMI_GUID_NOT_FOUND
        {0xC0000296, 4201}, // STATUS_WMI_INSTANCE_NOT_FOUND
        {0xC0000297, 4202}, // STATUS_WMI_ITEMID_NOT_FOUND
        {0xC00002C6, 4213}, // STATUS_WMI_READ_ONLY
        {0xC00002C7, 4214}, // STATUS_WMI_SET_FAILURE
    };
    // The status is cast so that negative NtStatus values compare against the unsigned table
    // entries.
    for (const auto& row : kTable)
        if (row.status == static_cast<uint32_t>(status))
            return row.error;
    return 317; // ERROR_MR_MID_NOT_FOUND, as the platform answers for a status it has no text for
}

} // namespace standin
