// The INF reader of the device installer: sections of lines, each line an
// optional key and its comma-separated fields, with quoting, comments, line
// continuation and %string% substitution from [Strings]. A malformed file is
// refused with SetupAPI's error code and the line at fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace standin::inf {

struct Line {
    int number = 0;   // 1-based, of the line's first physical line
    std::wstring key; // empty when the line has no "="
    std::vector<std::wstring> fields;
};

struct Section {
    std::wstring name;
    std::vector<Line> lines;
};

struct Error {
    uint32_t code = 0; // ERROR_EXPECTED_SECTION_NAME, ERROR_BAD_SECTION_NAME_LINE ...
    int line = 0;
    std::wstring message;
};

class InfFile {
public:
    // The file's bytes: UTF-16LE (with its byte-order mark), UTF-8 with its
    // mark, or single-byte text.
    static std::variant<InfFile, Error> Parse(const std::vector<uint8_t>& bytes);
    // Reads the file from the machine's disk; ERROR_FILE_NOT_FOUND (line 0)
    // when it is missing.
    static std::variant<InfFile, Error> Load(const std::wstring& path);

    // Section names compare case-insensitively; sections of one name merge.
    const Section* Find(const std::wstring& name) const;
    // The first field of the first line of `section` whose key is `key`.
    std::optional<std::wstring> Value(const std::wstring& section, const std::wstring& key) const;
    // Every line of `section` whose key is `key`.
    std::vector<const Line*> Lines(const std::wstring& section, const std::wstring& key) const;

private:
    std::vector<Section> sections_;
};

// "path(line): message", as the installation log shows an INF error.
std::wstring Describe(const std::wstring& path, const Error& error);

// Reads an INF for the device installer: a name without a folder is one of
// the system's INFs (C:\Windows\inf). A file it refuses goes to the
// installation log with its line, and is the last INF error a test sees.
std::variant<InfFile, Error> LoadForInstall(const std::wstring& name);
void RecordError(const std::wstring& path, const Error& error);

} // namespace standin::inf
