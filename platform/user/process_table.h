// The machine's processes: images that can be started by name, the
// processes running them and their exit codes.
#pragma once

#include "process.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace standin {

// What an image runs on its process's thread; the result is the exit code.
using ImageEntry = std::function<int()>;

// Makes `fileName` ("Razevez.exe", "regedit.exe") startable by CreateProcessW
// with any path that ends in that file name (compared case-insensitively).
void RegisterImage(const std::wstring& fileName, ImageEntry entry);
bool IsImageRegistered(const std::wstring& path);

// Starts a registered image as a new process on a thread of its own, as
// CreateProcessW does; null when no image of that name is registered. The
// thread first runs when the scheduler gives it its turn. An empty current
// directory means the image's own folder.
Process* StartProcess(const std::wstring& imagePath, const std::wstring& commandLine = L"",
                      const std::wstring& currentDirectory = L"", uint32_t sessionId = 1);

// Every process started so far, in the order of starting.
std::vector<Process*> Processes();
Process* FindProcess(uint32_t id);

// The thread a thread handle of the calling process names; 0 for any other
// handle.
uint32_t ThreadIdOfHandle(void* handle);

// Thrown by ExitProcess to unwind the calling thread; a process's thread
// ends with it and the process takes `code` as its exit code.
struct ProcessExit {
    uint32_t code;
};

} // namespace standin
