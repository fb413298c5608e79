// Registry files in the registry editor's text format ("Windows Registry
// Editor Version 5.00" or "REGEDIT4"): key sections "[HKEY_...\path]",
// "[-HKEY_...\path]" to delete a key with everything below it, and value
// lines "Name"="text", "Name"=dword:0000000a, "Name"=hex:.., "Name"=hex(N):..,
// "Name"=- to delete, @ for the default value; hex lists may continue on the
// next line after a trailing backslash; lines starting with ';' are comments.
#pragma once

#include "registry_hives.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct RegFileError {
    int line = 0;      // 1-based line where the bad entry starts
    std::wstring text; // that line as written
    std::string reason;
    std::string Describe() const;
};

// Checks the whole file first and applies it only when every line is good:
// a malformed line is reported and changes nothing (strict, for the files
// that seed a test's registry).
std::optional<RegFileError> ImportRegText(RegistryHives& hives, const std::wstring& text);
// The same for a file's bytes: UTF-16LE with its byte-order mark, or UTF-8/ASCII.
std::optional<RegFileError> ImportRegFile(RegistryHives& hives, const std::vector<uint8_t>& bytes);

// The registry editor's import: every line it can read is applied, in order;
// a line it cannot read is left out and noted, and a key section whose key
// cannot be named leaves the values below it out. Only a file that does not
// start with the header line is refused whole.
struct RegFileImport {
    bool read = false;                 // the file was a registry file
    std::vector<RegFileError> skipped; // the lines left out, or why it was refused
};
RegFileImport ImportRegFileSkippingBadLines(RegistryHives& hives, const std::vector<uint8_t>& bytes);

} // namespace sim
