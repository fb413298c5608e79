// LoadLibraryW, GetProcAddress and FreeLibrary over the machine's system
// libraries: a table of the libraries found in the system directory and the
// functions they export. Nothing else can be loaded: a file of the same name
// elsewhere is no image this machine can run.
#include <windows.h>
#include <newdev.h>

#include "path_names.h"
#include "process.h"
#include "test_hooks.h"

#include "sim/file_system.h"
#include "sim/machine.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Export {
    const char* name;
    FARPROC address;
};

// `references` is LoadLibraryW calls minus FreeLibrary calls. The library's own address serves as
// its handle.
struct Library {
    const wchar_t* fileName;
    std::vector<Export> exports;
    int references = 0;
};

// An export as the loader hands it out; the caller casts it back to its own type.
template <class F> FARPROC Address(F* function) {
    // Goes through a plain function-pointer type, so any exported function converts to FARPROC.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct Loader {
    std::mutex mutex;
    // Nothing here adds to this table after construction, so the Library addresses handed out as
    // handles stay valid.
    std::vector<Library> libraries{
        {L"newdev.dll",
         {{"UpdateDriverForPlugAndPlayDevicesW", Address(&UpdateDriverForPlugAndPlayDevicesW)}}},
    };
    std::map<std::wstring, std::pair<uint32_t, int>> loadFaults; // upper-case file name: error, count
    // Pairs of library file name and export name that GetProcAddress reports as missing.
    std::vector<std::pair<std::wstring, std::string>> hiddenExports;
    // Every resolved path LoadLibraryW was asked for, including loads that fail.
    std::vector<std::wstring> loads;
};

Loader& L() {
    static Loader* loader = new Loader;
    return *loader;
}

// Makes loadFaults keys ignore case.
std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// Matches the file name alone; folders play no part.
Library* FindLibrary(const std::wstring& fileName) {
    for (auto& library : L().libraries)
        if (standin::SameName(library.fileName, fileName))
            return &library;
    return nullptr;
}

// A library whose count has dropped to zero counts as unknown, so a handle used after its last
// FreeLibrary fails.
Library* FromHandle(HMODULE module) {
    for (auto& library : L().libraries)
        if (reinterpret_cast<HMODULE>(&library) == module)
            return library.references > 0 ? &library : nullptr;
    return nullptr;
}

bool HasExtension(const std::wstring& fileName) {
    return fileName.find(L'.') != std::wstring::npos;
}

// Where the loader would take `name` from: a full path as given, a bare name
// by the safe search order (the image's folder, the system directory, the
// Windows directory, the current directory).
std::wstring Locate(const std::wstring& name, const sim::FileSystem& files) {
    // Example: "newdev" becomes "newdev.dll", and "newdev." loses its trailing dot to become
    // "newdev".
    std::wstring fileName = name;
    // Any name containing a separator is treated as a path and made full when that succeeds.
    if (fileName.find_first_of(L"\\/") != std::wstring::npos)
        return standin::FullPathName(fileName).value_or(fileName);
    if (!HasExtension(fileName))
        fileName += L".dll";
    else if (fileName.back() == L'.')
        fileName.pop_back();
    const standin::Process& process = standin::CurrentProcess();
    // With no image path, the system directory stands in for the image's folder.
    const std::wstring imageFolder = process.imagePath.empty() ? std::wstring(standin::kSystemDirectory)
                                                               : standin::ParentFolder(process.imagePath);
    for (const std::wstring& folder : {imageFolder, std::wstring(standin::kSystemDirectory),
                                       std::wstring(L"C:\\Windows"), process.CurrentDirectory()}) {
        const std::wstring candidate = folder + L"\\" + fileName;
        if (files.Exists(candidate))
            return candidate;
        // A library in the table counts as present in the system directory even when no file is
        // there.
        if (standin::SameName(folder, standin::kSystemDirectory) && FindLibrary(fileName))
            return candidate;
    }
    // When nothing is found, a system-directory path is still returned, and LoadLibraryW then
    // reports it as not found.
    return standin::kSystemDirectory + std::wstring(L"\\") + fileName;
}

} // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    const sim::FileSystem& files = sim::Machine::Current().Files();
    const std::wstring path = Locate(lpLibFileName, files);
    const std::wstring folder = standin::ParentFolder(path);
    const std::wstring fileName = standin::LastComponent(path);
    std::lock_guard lock(L().mutex);
    // Recorded before the fault check, so failed loads appear in LibraryLoads too.
    L().loads.push_back(path);
    // Faults are keyed by file name only, so they apply whichever folder the name resolves to.
    auto fault = L().loadFaults.find(Upper(fileName));
    if (fault != L().loadFaults.end() && fault->second.second > 0) {
        --fault->second.second;
        SetLastError(fault->second.first);
        return NULL;
    }
    // Only table libraries in the system directory load. Any other existing file gives
    // ERROR_BAD_EXE_FORMAT; a missing one gives ERROR_MOD_NOT_FOUND.
    Library* library = standin::SameName(folder, standin::kSystemDirectory) ? FindLibrary(fileName) : nullptr;
    if (!library) {
        SetLastError(files.Exists(path) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    ++library->references;
    // Every load of the same library returns the same handle.
    return reinterpret_cast<HMODULE>(library);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    std::lock_guard lock(L().mutex);
    Library* library = FromHandle(hModule);
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    // Exports are found by name only; an ordinal finds nothing here.
    if (reinterpret_cast<uintptr_t>(lpProcName) <= 0xFFFF) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    const std::string name = lpProcName;
    // Hidden entries are checked first, so a test can hide an export that really exists.
    for (const auto& [hiddenLibrary, function] : L().hiddenExports)
        if (standin::SameName(hiddenLibrary, library->fileName) && function == name) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return NULL;
        }
    for (const Export& entry : library->exports)
        if (name == entry.name)
            return entry.address;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    std::lock_guard lock(L().mutex);
    Library* library = FromHandle(hLibModule);
    if (!library) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // FromHandle rejects a library at zero, so the count never goes below zero.
    --library->references;
    return TRUE;
}

namespace standin::test {

// Replaces any earlier fault for the name; each failing LoadLibraryW takes one from the count.
void FailLoadLibrary(const std::wstring& fileName, uint32_t error, int count) {
    std::lock_guard lock(L().mutex);
    L().loadFaults[Upper(fileName)] = {error, count};
}

void HideLibraryExport(const std::wstring& fileName, const std::string& function) {
    std::lock_guard lock(L().mutex);
    L().hiddenExports.emplace_back(fileName, function);
}

// Looked up by name, whatever the handles; an unknown library gives 0.
int LibraryReferences(const std::wstring& fileName) {
    std::lock_guard lock(L().mutex);
    Library* library = FindLibrary(fileName);
    return library ? library->references : 0;
}

std::vector<std::wstring> LibraryLoads() {
    std::lock_guard lock(L().mutex);
    return L().loads;
}

// Reference counts are left as they are.
void ResetLibraryFaults() {
    std::lock_guard lock(L().mutex);
    L().loadFaults.clear();
    L().hiddenExports.clear();
    L().loads.clear();
}

} // namespace standin::test
