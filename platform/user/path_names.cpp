// GetFullPathNameW, GetFileAttributesW and GetSystemDirectoryW over the
// machine's disk.
#include <windows.h>

#include "path_names.h"
#include "process.h"

#include "sim/file_system.h"
#include "sim/machine.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace standin {

namespace {

// Both slash and backslash count as separators everywhere in FullPathName, so "C:/a/b" and
// "C:\a\b" resolve the same way.
bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

} // namespace

// Splits the name into a root prefix ("C:" or "\\server\share") and a rest, then rebuilds the rest
// from its folded components. For example, with current directory "C:\Work", "..\a\.\b" becomes
// prefix "C:" and rest "\Work\..\a\.\b", then parts [a, b], then "C:\a\b".
std::optional<std::wstring> FullPathName(const std::wstring& name) {
    if (name.empty())
        return std::nullopt;
    // Paths in the platform's own namespace stay as they are.
    if (name.rfind(L"\\\\?\\", 0) == 0 || name.rfind(L"\\\\.\\", 0) == 0)
        return name;
    const std::wstring current = CurrentProcess().CurrentDirectory();
    std::wstring prefix; // "C:" or "\\server\share"
    std::wstring rest;
    // With "\\srv\share\x" the prefix is "\\srv\share" and the rest is "\x". With "\\srv\share"
    // there is no separator after the share, so the prefix is the whole name and the rest is
    // empty, which gives "\\srv\share\".
    if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        // A UNC name: server and share form the root.
        const size_t afterServer = name.find_first_of(L"\\/", 2);
        const size_t afterShare = afterServer == std::wstring::npos
                                      ? std::wstring::npos
                                      : name.find_first_of(L"\\/", afterServer + 1);
        prefix = name.substr(0, afterShare);
        std::replace(prefix.begin(), prefix.end(), L'/', L'\\');
        rest = afterShare == std::wstring::npos ? std::wstring() : name.substr(afterShare);
    } else if (name.size() >= 2 && name[1] == L':') {
        prefix = name.substr(0, 2);
        // Upper-casing the drive letter lets "c:x" match a current directory on "C:" and makes the
        // result always show an upper-case letter.
        prefix[0] = static_cast<wchar_t>(std::towupper(prefix[0]));
        rest = name.substr(2);
        // "C:name" is relative to the current directory when it is on that drive.
        if (rest.empty() || !IsSeparator(rest[0])) {
            // With current directory "C:\Work", "c:x" gives rest "\Work\x" and then "C:\Work\x".
            // "D:x" names another drive, so it goes to that drive's root: "D:\x".
            if (current.size() >= 2 && static_cast<wchar_t>(std::towupper(current[0])) == prefix[0] &&
                current[1] == L':')
                rest = current.substr(2) + L"\\" + rest;
            else
                rest = L"\\" + rest;
        }
    } else if (IsSeparator(name[0])) {
        // A rooted name with no drive takes the first two characters of the current directory as
        // its root. With "C:\Work", "\x" gives "C:\x".
        prefix = current.substr(0, 2);
        rest = name;
    } else {
        prefix = current.substr(0, 2);
        rest = current.substr(2) + L"\\" + name;
    }

    std::vector<std::wstring> parts;
    size_t start = 0;
    // Using <= visits one last, possibly empty, component after a trailing separator. ".." at the
    // top is dropped, so "\..\a" folds to [a] and never climbs above the prefix.
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        std::wstring part = rest.substr(start, end - start);
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::wstring full = prefix;
    for (const auto& part : parts)
        full += L"\\" + part;
    // A name that ends in a separator keeps it (a folder), as does a bare root.
    if (parts.empty() || IsSeparator(name.back()))
        full += L"\\";
    return full;
}

// Splits at the last separator of either kind. "C:\a\b" gives "b" here and "C:\a" from
// ParentFolder. "C:\a\" gives an empty component, and a name with no separator gives itself and an
// empty parent.
std::wstring LastComponent(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ParentFolder(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Lengths must match first; then characters compare one by one after towupper.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

} // namespace standin

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
    if (lpFilePart)
        *lpFilePart = NULL;
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto full = standin::FullPathName(lpFileName);
    if (!full) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    // Too small a buffer: the size needed, terminator included, and nothing written.
    if (!lpBuffer || nBufferLength < full->size() + 1)
        return static_cast<DWORD>(full->size() + 1);
    // On success the return is the length without the terminator, so it is always smaller than
    // nBufferLength. The too-small case returns the size needed, which is at least nBufferLength +
    // 1.
    std::copy(full->begin(), full->end(), lpBuffer);
    lpBuffer[full->size()] = L'\0';
    // The file part points into the caller's buffer just after the last backslash ("C:\a\b.txt"
    // gives "b.txt"). It stays null for a folder or a root ending in a backslash.
    if (lpFilePart && full->back() != L'\\')
        *lpFilePart = lpBuffer + full->find_last_of(L'\\') + 1;
    return static_cast<DWORD>(full->size());
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    const auto full = lpFileName ? standin::FullPathName(lpFileName) : std::nullopt;
    if (!full) {
        SetLastError(lpFileName ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    const sim::FileSystem& files = sim::Machine::Current().Files();
    std::wstring path = *full;
    // Drops a trailing backslash from folders ("C:\Work\" becomes "C:\Work") but keeps it on a
    // root such as "C:\", whose length is 3.
    if (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    // Files are checked before folders and reported only as archive. Folders are reported only as
    // directory, with no other attribute bits.
    if (files.Exists(path))
        return FILE_ATTRIBUTE_ARCHIVE;
    if (files.FolderExists(path))
        return FILE_ATTRIBUTE_DIRECTORY;
    // A missing name inside an existing folder gives ERROR_FILE_NOT_FOUND; a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    SetLastError(files.FolderExists(standin::ParentFolder(path)) ? ERROR_FILE_NOT_FOUND
                                                                 : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
}

// Uses the same size protocol as GetFullPathNameW: the needed size including the terminator, or
// the copied length without it.
UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    const std::wstring system = standin::kSystemDirectory;
    if (!lpBuffer || uSize < system.size() + 1)
        return static_cast<UINT>(system.size() + 1);
    std::copy(system.begin(), system.end(), lpBuffer);
    lpBuffer[system.size()] = L'\0';
    return static_cast<UINT>(system.size());
}
