// The stand-in platform's per-process state: the handle table and the
// current directory. The machine's process table grows on this.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace standin {

// Anything a handle can refer to.
class HandleObject {
public:
    virtual ~HandleObject() = default;
    virtual const char* TypeName() const = 0;
};

class HandleTable {
public:
    void* Insert(std::shared_ptr<HandleObject> object);
    std::shared_ptr<HandleObject> Lookup(void* handle) const;
    template <class T> std::shared_ptr<T> LookupAs(void* handle) const {
        return std::dynamic_pointer_cast<T>(Lookup(handle));
    }
    // Removes the entry and hands the object back; null when the handle is not open.
    std::shared_ptr<HandleObject> Remove(void* handle);
    size_t Count() const;
    // Closes every handle (the process ends).
    void Clear();
    // Type names of the open handles, for leak reports.
    std::map<std::string, int> CountByType() const;

private:
    mutable std::mutex mutex_;
    std::map<uintptr_t, std::shared_ptr<HandleObject>> handles_;
    uintptr_t next_ = 4;
};

class Process {
public:
    explicit Process(uint32_t id, std::wstring imageName = L"");
    uint32_t Id() const { return id_; }
    const std::wstring& ImageName() const { return image_name_; }
    HandleTable& Handles() { return handles_; }

    std::wstring CurrentDirectory() const;
    void SetWorkingDirectory(std::wstring dir);
    // Full path of `name` against the current directory (unless already absolute).
    std::wstring ResolvePath(const std::wstring& name) const;

    // Windowing and process-table state; touched only by the thread whose
    // turn it is (see platform/user/windowing.h).
    uint32_t sessionId = 1;
    std::wstring imagePath;   // full path of the image file
    std::wstring commandLine;
    uint32_t mainThreadId = 0;
    bool ended = false;
    uint32_t exitCode = 259; // STILL_ACTIVE until the process ends
    bool comInitialized = false;
    uint32_t commonControlClasses = 0; // ICC_ flags initialised so far
    bool controlContainerEnabled = false;

private:
    uint32_t id_;
    std::wstring image_name_;
    HandleTable handles_;
    mutable std::mutex mutex_;
    std::wstring current_directory_ = L"C:\\Program Files\\Dededero\\Razevez";
};

// The process the calling thread runs in. Threads that no simulated
// process claimed run in the initial process.
Process& CurrentProcess();
Process& InitialProcess();
// Makes the calling thread run in `process` (null: the initial process).
void SetThreadProcess(Process* process);

} // namespace standin
