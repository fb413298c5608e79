// File names as the platform resolves them: full paths against the calling
// process's current directory, and the system's own folders.
#pragma once

#include <optional>
#include <string>

namespace standin {

inline constexpr const wchar_t* kSystemDirectory = L"C:\\Windows\\System32";

// The full path of `name`: relative names resolve against the current
// directory, "\\x" against its drive, "." and ".." components fold, either
// slash separates. Null for an empty name.
std::optional<std::wstring> FullPathName(const std::wstring& name);

// The last component of a path, and everything before its separator.
std::wstring LastComponent(const std::wstring& path);
std::wstring ParentFolder(const std::wstring& path);

// Case-insensitive comparison as the platform compares names.
bool SameName(const std::wstring& a, const std::wstring& b);

} // namespace standin
