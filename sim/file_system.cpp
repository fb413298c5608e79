/*
 * Implements the disk as a sorted map whose keys are normalized paths, storing the caller's
 * spelling next to the bytes. Every operation normalizes the path it is given, so lookups match
 * whatever the case and slash direction. FolderExists has no folder entries to consult, so it
 * infers folders from key prefixes.
 */
#include "file_system.h"

#include <cwctype>

namespace sim {

std::wstring FileSystem::Normalize(const std::wstring& path) {
    std::wstring key;
    key.reserve(path.size());
    for (wchar_t c : path)
        key.push_back(c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
    return key;
}

void FileSystem::Write(const std::wstring& path, std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Writing to an existing path replaces both its bytes and its stored spelling.
    files_[Normalize(path)] = {path, std::move(bytes)};
}

void FileSystem::WriteText(const std::wstring& path, const std::string& text) {
    Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<uint8_t>> FileSystem::Read(const std::wstring& path) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(Normalize(path));
    if (it == files_.end())
        return std::nullopt;
    return it->second.second;
}

bool FileSystem::Exists(const std::wstring& path) const {
    std::lock_guard lock(mutex_);
    return files_.count(Normalize(path)) != 0;
}

bool FileSystem::FolderExists(const std::wstring& path) const {
    std::wstring folder = Normalize(path);
    // Trailing backslashes are stripped so that "C:\Dir\" and "C:\Dir" give the same result, and
    // "C:\" reduces to "c:".
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    if (folder.size() == 2 && folder[1] == L':')
        return true;
    if (folder.empty())
        return false;
    // The trailing separator keeps "c:\dir" from matching a file under "c:\dirx". Keys that start
    // with the prefix sort directly at or after lower_bound, so checking one key is enough.
    folder += L'\\';
    std::lock_guard lock(mutex_);
    auto it = files_.lower_bound(folder);
    return it != files_.end() && it->first.compare(0, folder.size(), folder) == 0;
}

bool FileSystem::Remove(const std::wstring& path) {
    std::lock_guard lock(mutex_);
    return files_.erase(Normalize(path)) != 0;
}

std::vector<std::wstring> FileSystem::List() const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> names;
    // Names come back in normalized-key order but with the spelling each file was last written
    // with.
    for (const auto& [key, entry] : files_)
        names.push_back(entry.first);
    return names;
}

} // namespace sim
