// The machine's disk: a flat store of files by full path. Paths compare
// case-insensitively with either slash, as the platform's do.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class FileSystem {
public:
    void Write(const std::wstring& path, std::vector<uint8_t> bytes);
    void WriteText(const std::wstring& path, const std::string& text);
    std::optional<std::vector<uint8_t>> Read(const std::wstring& path) const;
    bool Exists(const std::wstring& path) const;
    // A folder exists while a file lies in it or below it; a drive's root
    // ("C:\\") always does.
    bool FolderExists(const std::wstring& path) const;
    bool Remove(const std::wstring& path);
    std::vector<std::wstring> List() const;

    static std::wstring Normalize(const std::wstring& path);

private:
    mutable std::mutex mutex_;
    std::map<std::wstring, std::pair<std::wstring, std::vector<uint8_t>>> files_; // key: normalized
};

} // namespace sim
