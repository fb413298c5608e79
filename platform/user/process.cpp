/*
 * Holds per-process state behind mutexes. HandleTable maps integer handle values to shared
 * HandleObjects, and Process keeps the current directory and resolves names against it. A
 * thread_local pointer selects each thread's process; a thread never assigned one uses a static
 * initial process with id 4, named "System".
 */
#include "process.h"

namespace standin {

void* HandleTable::Insert(std::shared_ptr<HandleObject> object) {
    std::lock_guard lock(mutex_);
    // Values run 4, 8, 12 and so on and are never reused, so zero never names a handle and a
    // closed handle stays invalid.
    uintptr_t value = next_;
    next_ += 4;
    handles_[value] = std::move(object);
    return reinterpret_cast<void*>(value);
}

std::shared_ptr<HandleObject> HandleTable::Lookup(void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    return it == handles_.end() ? nullptr : it->second;
}

std::shared_ptr<HandleObject> HandleTable::Remove(void* handle) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == handles_.end())
        return nullptr;
    auto object = std::move(it->second);
    handles_.erase(it);
    return object;
}

void HandleTable::Clear() {
    // Swapping under the lock and letting `closing` die afterwards runs the objects' destructors
    // without this table's mutex held.
    std::map<uintptr_t, std::shared_ptr<HandleObject>> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(handles_);
    }
}

size_t HandleTable::Count() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

std::map<std::string, int> HandleTable::CountByType() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, int> counts;
    for (const auto& [value, object] : handles_)
        ++counts[object->TypeName()];
    return counts;
}

Process::Process(uint32_t id, std::wstring imageName) : id_(id), image_name_(std::move(imageName)) {}

std::wstring Process::CurrentDirectory() const {
    std::lock_guard lock(mutex_);
    return current_directory_;
}

void Process::SetWorkingDirectory(std::wstring dir) {
    std::lock_guard lock(mutex_);
    // Trims trailing separators but stops at length 3, so "C:\" stays a root while "C:\Temp\\"
    // becomes "C:\Temp".
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
    current_directory_ = std::move(dir);
}

std::wstring Process::ResolvePath(const std::wstring& name) const {
    // A name is absolute when it has a drive colon, or starts with a separator. No "." or ".."
    // folding happens here: "a.txt" under "C:\Data" becomes "C:\Data\a.txt".
    const bool absolute = (name.size() >= 2 && name[1] == L':') || name.rfind(L"\\\\", 0) == 0 ||
                          (!name.empty() && (name[0] == L'\\' || name[0] == L'/'));
    if (absolute)
        return name;
    return CurrentDirectory() + L"\\" + name;
}

namespace {
thread_local Process* t_process = nullptr;
}

Process& InitialProcess() {
    // Built on first use and shared by every thread that no process claimed.
    static Process initial(4, L"System");
    return initial;
}

Process& CurrentProcess() {
    return t_process ? *t_process : InitialProcess();
}

void SetThreadProcess(Process* process) {
    t_process = process;
}

} // namespace standin
