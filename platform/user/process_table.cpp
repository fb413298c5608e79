// Processes, images, CreateProcessW and process-wide odds and ends (module
// handle, current directory, COM and common-controls initialisation).
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "process_table.h"
#include "windowing.h"

#include "sim/machine.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <map>

namespace standin {
namespace {

std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// Splits at the last slash or backslash. FileNameOf, together with Upper, forms the key images are
// registered and found by.
std::wstring FileNameOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A path with no separator is taken to live in the calling process's current directory.
std::wstring FolderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? CurrentProcess().CurrentDirectory() : path.substr(0, slash);
}

// Images are keyed by the upper-cased bare file name, so "C:\X\Foo.exe" and "foo.EXE" find the
// same entry. Process ids start at 0x500 and step by 4.
struct Table {
    std::map<std::wstring, ImageEntry> images; // upper-case file name
    std::vector<Process*> processes;           // never freed
    uint32_t nextId = 0x500;
};

// Allocated once on first use and reached only through this function.
Table& T() {
    static Table* table = new Table;
    return *table;
}

// Holds a raw pointer; processes in the table are never freed, so the pointer stays usable after
// the process ends.
class ProcessHandle final : public HandleObject {
public:
    explicit ProcessHandle(Process* p) : process(p) {}
    const char* TypeName() const override { return "Process"; }
    Process* process;
};

class ThreadHandle final : public HandleObject {
public:
    explicit ThreadHandle(user::ThreadState* t) : thread(t) {}
    const char* TypeName() const override { return "Thread"; }
    user::ThreadState* thread;
};

// The image named by CreateProcessW's arguments: the application name, or
// else the first token of the command line.
std::wstring ImageFromArguments(LPCWSTR app, LPCWSTR cmd) {
    // "\"C:\A B\x.exe\" -v" gives "C:\A B\x.exe", and "x.exe -v" gives "x.exe". An opening quote
    // with no closing quote takes the rest of the line.
    if (app && *app)
        return app;
    if (!cmd)
        return L"";
    std::wstring line = cmd;
    size_t start = line.find_first_not_of(L" \t");
    if (start == std::wstring::npos)
        return L"";
    if (line[start] == L'"') {
        const size_t end = line.find(L'"', start + 1);
        return line.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1);
    }
    const size_t end = line.find_first_of(L" \t", start);
    return line.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

} // namespace

// Registering the same file name again replaces the earlier entry.
void RegisterImage(const std::wstring& fileName, ImageEntry entry) { T().images[Upper(FileNameOf(fileName))] = entry; }

bool IsImageRegistered(const std::wstring& path) { return T().images.count(Upper(FileNameOf(path))) != 0; }

Process* StartProcess(const std::wstring& imagePath, const std::wstring& commandLine,
                      const std::wstring& currentDirectory, uint32_t sessionId) {
    auto& table = T();
    auto it = table.images.find(Upper(FileNameOf(imagePath)));
    if (it == table.images.end())
        return nullptr;
    auto* process = new Process(table.nextId, FileNameOf(imagePath));
    table.nextId += 4;
    process->imagePath = imagePath;
    // With no command line given, the command line becomes the quoted image path, for example
    // "\"C:\App\x.exe\"".
    process->commandLine = commandLine.empty() ? L"\"" + imagePath + L"\"" : commandLine;
    process->sessionId = sessionId;
    process->SetWorkingDirectory(currentDirectory.empty() ? FolderOf(imagePath) : currentDirectory);
    table.processes.push_back(process);
    // The entry is copied into the thread's function, so re-registering the image later does not
    // change a process already started.
    ImageEntry entry = it->second;
    auto& thread = user::NewSimulatedThread(*process, [process, entry] {
        uint32_t code = 0;
        // ExitProcess unwinds to here by throwing ProcessExit, and its code replaces the entry's
        // return value. exitCode is written before the thread ends; ended is set later by
        // OnThreadEnd.
        try {
            code = static_cast<uint32_t>(entry());
        } catch (const ProcessExit& exit) {
            code = exit.code;
        }
        process->exitCode = code;
    });
    process->mainThreadId = thread.id;
    return process;
}

std::vector<Process*> Processes() { return T().processes; }

// Searches started processes first, then the initial process; returns null for any other id.
Process* FindProcess(uint32_t id) {
    for (auto* p : T().processes)
        if (p->Id() == id)
            return p;
    if (InitialProcess().Id() == id)
        return &InitialProcess();
    return nullptr;
}

namespace user {

// Gives a waiter a test that turns true once the process or thread has ended. Handles of any other
// type get null.
std::function<bool()> WaitPredicateFor(const std::shared_ptr<HandleObject>& object) {
    if (auto p = std::dynamic_pointer_cast<ProcessHandle>(object)) {
        Process* process = p->process;
        return [process] { return process->ended; };
    }
    if (auto t = std::dynamic_pointer_cast<ThreadHandle>(object)) {
        ThreadState* thread = t->thread;
        return [thread] { return thread->run == ThreadState::Run::Ended; };
    }
    return nullptr;
}

// Windows and timers of the thread go first. Marking each pending sent message done keeps the
// senders from waiting forever, and queued posts are dropped. Only the main thread of a
// non-initial process ends its process and closes every handle that process holds.
void OnThreadEnd(ThreadState& thread) {
    DestroyWindowsOfThread(thread);
    KillTimersOfThread(thread);
    for (auto& sent : thread.sent)
        sent->done = true;
    thread.sent.clear();
    thread.posted.clear();
    Process* process = thread.process;
    if (process && process != &InitialProcess() && process->mainThreadId == thread.id) {
        process->ended = true;
        process->Handles().Clear();
    }
}

} // namespace user
} // namespace standin

using standin::CurrentProcess;

// The image must be registered and must also exist on disk at its path resolved against the
// caller's current directory. Because registration is checked first, StartProcess finds the image.
// Both new handles go into the calling process's table, and the child inherits the caller's
// session id.
BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR lpCurrentDirectory,
                           LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
    if (!lpStartupInfo || !lpProcessInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring image = standin::ImageFromArguments(lpApplicationName, lpCommandLine);
    if (image.empty() || !standin::IsImageRegistered(image)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The image file itself must be on the disk.
    if (!sim::Machine::Current().Files().Exists(CurrentProcess().ResolvePath(image))) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::wstring directory =
        lpCurrentDirectory ? std::wstring(lpCurrentDirectory) : CurrentProcess().CurrentDirectory();
    auto* process = standin::StartProcess(image, lpCommandLine ? lpCommandLine : L"", directory,
                                          CurrentProcess().sessionId);
    auto* thread = standin::user::ThreadById(process->mainThreadId);
    auto& handles = CurrentProcess().Handles();
    lpProcessInformation->hProcess = handles.Insert(std::make_shared<standin::ProcessHandle>(process));
    lpProcessInformation->hThread = handles.Insert(std::make_shared<standin::ThreadHandle>(thread));
    lpProcessInformation->dwProcessId = process->Id();
    lpProcessInformation->dwThreadId = process->mainThreadId;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto handle = CurrentProcess().Handles().LookupAs<standin::ProcessHandle>(hProcess);
    if (!handle || !lpExitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = handle->process->ended ? handle->process->exitCode : STILL_ACTIVE;
    return TRUE;
}

// The throw is caught by the thread function StartProcess built, which records uExitCode as the
// exit code.
VOID WINAPI ExitProcess(UINT uExitCode) { throw standin::ProcessExit{uExitCode}; }

DWORD WINAPI GetCurrentProcessId(void) { return CurrentProcess().Id(); }

DWORD WINAPI GetCurrentThreadId(void) { return standin::user::CurrentThread().id; }

HANDLE WINAPI OpenThread(DWORD, BOOL, DWORD dwThreadId) {
    auto* thread = standin::user::ThreadById(dwThreadId);
    // A thread that has already ended cannot be opened.
    if (!thread || thread->run == standin::user::ThreadState::Run::Ended) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    SetLastError(ERROR_SUCCESS);
    return CurrentProcess().Handles().Insert(std::make_shared<standin::ThreadHandle>(thread));
}

uint32_t standin::ThreadIdOfHandle(void* handle) {
    // Handles of any other type, and unknown values, give 0.
    auto thread = CurrentProcess().Handles().LookupAs<ThreadHandle>(handle);
    return thread ? thread->thread->id : 0;
}

namespace {
// Every process's image is mapped at the usual base.
const HMODULE kImageBase = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x00400000));
} // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName)
        return kImageBase;
    // Compares only the file-name parts, case-insensitively. "Foo" also matches "FOO.EXE" because
    // ".EXE" is tried as a suffix.
    const std::wstring own = standin::Upper(standin::FileNameOf(CurrentProcess().imagePath));
    std::wstring asked = standin::Upper(standin::FileNameOf(lpModuleName));
    if (asked == own || asked + L".EXE" == own)
        return kImageBase;
    SetLastError(126); // ERROR_MOD_NOT_FOUND
    return NULL;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    if ((hModule && hModule != kImageBase) || !lpFilename || nSize == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring path = CurrentProcess().imagePath;
    // A process with no image path, such as the initial one, reports a name under the system
    // folder, for example "C:\Windows\System32\System".
    if (path.empty())
        path = L"C:\\Windows\\System32\\" + CurrentProcess().ImageName();
    // Truncates to nSize - 1 characters plus a terminator and returns nSize. With nSize 5 and a
    // longer path, 4 characters are copied.
    if (path.size() + 1 > nSize) {
        std::copy_n(path.begin(), nSize - 1, lpFilename);
        lpFilename[nSize - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    const std::wstring dir = CurrentProcess().CurrentDirectory();
    if (!lpBuffer || nBufferLength < dir.size() + 1)
        return static_cast<DWORD>(dir.size() + 1);
    std::copy(dir.begin(), dir.end(), lpBuffer);
    lpBuffer[dir.size()] = L'\0';
    return static_cast<DWORD>(dir.size());
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
    if (!lpPathName || !*lpPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The name is resolved but not folded; SetWorkingDirectory then trims trailing separators.
    const std::wstring path = CurrentProcess().ResolvePath(lpPathName);
    if (!sim::Machine::Current().Files().FolderExists(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    CurrentProcess().SetWorkingDirectory(path);
    return TRUE;
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    static const wchar_t windows[] = L"C:\\Windows";
    const UINT length = static_cast<UINT>(std::size(windows) - 1);
    if (!lpBuffer || uSize < length + 1)
        return length + 1;
    // Copies the terminator too, which is why length + 1 characters are copied.
    std::copy_n(windows, length + 1, lpBuffer);
    return length;
}

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0)
        return -1;
    // The 64-bit product cannot overflow for int inputs.
    const long long product = static_cast<long long>(nNumber) * nNumerator;
    const long long half = (nDenominator > 0 ? nDenominator : -nDenominator) / 2;
    // Adds half the divisor with the product's sign, so division rounds half away from zero.
    // MulDiv(5,3,2) gives 15+1=16, then 8; MulDiv(-5,3,2) gives -8; MulDiv(5,3,-2) gives 16/-2 =
    // -8.
    const long long rounded = (product >= 0) == (nDenominator > 0) ? (product + (product >= 0 ? half : -half))
                                                                     : (product + (product >= 0 ? half : -half));
    const long long result = rounded / nDenominator;
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    return static_cast<int>(result);
}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) {
    auto& process = CurrentProcess();
    // A second call in the same process returns S_FALSE and changes nothing. CoUninitialize clears
    // the flag however many calls were made.
    if (process.comInitialized)
        return S_FALSE;
    process.comInitialized = true;
    return S_OK;
}

void WINAPI CoUninitialize(void) { CurrentProcess().comInitialized = false; }

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    // Flags accumulate across calls; nothing clears them.
    CurrentProcess().commonControlClasses |= picce->dwICC;
    return TRUE;
}
