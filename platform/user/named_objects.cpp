// Named mutexes and waiting on mutexes, processes and threads.
#include <windows.h>

#include "process_table.h"
#include "test_hooks.h"
#include "windowing.h"

#include <cwctype>
#include <map>

namespace standin {
namespace {

// A free mutex has ownerThread 0. recursion counts how many more releases the owner needs.
struct MutexObject {
    std::wstring name; // namespace path, empty when unnamed
    DWORD ownerThread = 0;
    int recursion = 0;
};

// Each open handle holds a share of the same MutexObject, so all handles to one name see one
// owner.
class MutexHandle final : public HandleObject {
public:
    explicit MutexHandle(std::shared_ptr<MutexObject> m) : mutex(std::move(m)) {}
    const char* TypeName() const override { return "Mutex"; }
    std::shared_ptr<MutexObject> mutex;
};

std::mutex g_namesMutex;
// Entries hold no ownership. Once no handle keeps the object, lock() returns null and the name
// counts as free. Expired entries stay in the map but are treated as missing.
std::map<std::wstring, std::weak_ptr<MutexObject>>& Names() {
    static auto* names = new std::map<std::wstring, std::weak_ptr<MutexObject>>;
    return *names;
}

// "Global\X" lives in the machine's namespace; "Local\X" and plain names
// in the caller's session.
std::wstring NamespacePath(const std::wstring& name, uint32_t session) {
    // Names compare without regard to case. "Local\Foo" and "Foo" in session 1 both become
    // "SESSION\1\FOO", and "global\Foo" becomes "GLOBAL\FOO".
    std::wstring upper = name;
    for (auto& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    if (upper.rfind(L"GLOBAL\\", 0) == 0)
        return upper;
    if (upper.rfind(L"LOCAL\\", 0) == 0)
        upper = upper.substr(6);
    return L"SESSION\\" + std::to_wstring(session) + L"\\" + upper;
}

bool OwnerGone(const MutexObject& m) {
    if (m.ownerThread == 0)
        return false;
    auto* t = user::ThreadById(m.ownerThread);
    // An owner that no longer exists or has ended leaves the mutex abandoned, and waiters treat it
    // as free.
    return !t || t->run == user::ThreadState::Run::Ended;
}

} // namespace

namespace test {

bool NamedMutexExists(const std::wstring& name, uint32_t session) {
    std::lock_guard lock(g_namesMutex);
    auto it = Names().find(NamespacePath(name, session));
    return it != Names().end() && !it->second.expired();
}

} // namespace test
} // namespace standin

using namespace standin;

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    auto& process = CurrentProcess();
    std::shared_ptr<MutexObject> object;
    bool existed = false;
    {
        std::lock_guard lock(g_namesMutex);
        if (lpName && *lpName) {
            const std::wstring path = NamespacePath(lpName, process.sessionId);
            // operator[] adds an empty entry for a new name, and lock() on that entry gives null.
            object = Names()[path].lock();
            existed = object != nullptr;
            if (!object) {
                object = std::make_shared<MutexObject>();
                object->name = path;
                Names()[path] = object;
            }
        } else {
            // Unnamed mutexes are never registered and can be shared only through their handle.
            object = std::make_shared<MutexObject>();
        }
    }
    // Opening an existing mutex never takes ownership, even with bInitialOwner. The caller sees
    // ERROR_ALREADY_EXISTS yet still gets a handle.
    if (!existed && bInitialOwner) {
        object->ownerThread = GetCurrentThreadId();
        object->recursion = 1;
    }
    HANDLE handle = process.Handles().Insert(std::make_shared<MutexHandle>(object));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    auto& process = CurrentProcess();
    std::shared_ptr<MutexObject> object;
    {
        std::lock_guard lock(g_namesMutex);
        auto it = Names().find(NamespacePath(lpName, process.sessionId));
        if (it != Names().end())
            object = it->second.lock();
    }
    if (!object) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return NULL;
    }
    SetLastError(ERROR_SUCCESS);
    return process.Handles().Insert(std::make_shared<MutexHandle>(object));
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto handle = CurrentProcess().Handles().LookupAs<MutexHandle>(hMutex);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto& m = *handle->mutex;
    // Only the owning thread may release, once per acquisition.
    if (m.ownerThread != GetCurrentThreadId() || m.recursion == 0) {
        SetLastError(288); // ERROR_NOT_OWNER
        return FALSE;
    }
    if (--m.recursion == 0)
        m.ownerThread = 0;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto object = CurrentProcess().Handles().Lookup(hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::function<bool()> signalled;
    std::shared_ptr<MutexObject> mutex;
    if (auto m = std::dynamic_pointer_cast<MutexHandle>(object)) {
        mutex = m->mutex;
        const DWORD self = GetCurrentThreadId();
        // The mutex is ready when it is free, when the caller already holds it (which makes waits
        // recursive), or when it is abandoned.
        signalled = [mutex, self] { return mutex->ownerThread == 0 || mutex->ownerThread == self || OwnerGone(*mutex); };
    }
    if (!signalled) {
        signalled = standin::user::WaitPredicateFor(object);
        if (!signalled) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    const uint64_t deadline =
        dwMilliseconds == INFINITE ? user::kNever : user::Now() + uint64_t(dwMilliseconds) * 1000;
    if (!user::WaitUntil(signalled, deadline, true)) {
        // An endless wait that can never be satisfied fails the test as a deadlock instead of
        // returning.
        if (deadline == user::kNever)
            user::FailDeadlock("WaitForSingleObject");
        return WAIT_TIMEOUT;
    }
    if (mutex) {
        const bool abandoned = OwnerGone(*mutex);
        mutex->ownerThread = GetCurrentThreadId();
        // Taking an abandoned mutex starts the count at 1 and reports WAIT_ABANDONED. Otherwise
        // the count grows, so an owner holding it once now holds it twice.
        mutex->recursion = abandoned ? 1 : mutex->recursion + 1;
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }
    return WAIT_OBJECT_0;
}
