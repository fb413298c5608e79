// The registry-file import of the machine's registry. Input: the file's
// bytes (UTF-16LE after its byte-order mark, else UTF-8 or ASCII).
//
// Oracle: a file with a bad line changes nothing and names a line of the
// file; a good file imported twice leaves what it left once; an ASCII file
// gives the same result, error line and registry in either encoding.
#include "fuzz_target.h"

#include "sim/reg_file.h"
#include "sim/registry_hives.h"

#include <map>
#include <optional>
#include <string>

namespace fuzz {
namespace {

using sim::Hive;
using sim::RegistryHives;

// Everything the hives hold, keys by their path as created, without ids.
using Snapshot = std::map<std::wstring, std::map<std::wstring, sim::RegistryValue>>;

void Walk(const RegistryHives& hives, Hive hive, const std::wstring& path, Snapshot& out, int depth) {
    FUZZ_CHECK(depth < 4096, "a key tree deeper than any file can make");
    const std::wstring shown = std::wstring(RegistryHives::HiveName(hive)) + L"\\" +
                               hives.KeyPath(hive, path).value_or(L"<no path>");
    auto& values = out[shown];
    for (const std::wstring& name : hives.ValueNames(hive, path)) {
        auto value = hives.GetValue(hive, path, name);
        FUZZ_CHECK(value.has_value(), "a listed value cannot be read");
        values[RegistryHives::Fold(name) + L"|" + name] = *value;
    }
    for (const std::wstring& sub : hives.SubKeyNames(hive, path))
        Walk(hives, hive, path.empty() ? sub : path + L"\\" + sub, out, depth + 1);
}

Snapshot Take(const RegistryHives& hives) {
    Snapshot out;
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser, Hive::ClassesRoot})
        Walk(hives, hive, L"", out, 0);
    return out;
}

// What a machine's registry holds before the import.
void Populate(RegistryHives& hives) {
    hives.PutDword(Hive::LocalMachine, L"SOFTWARE\\Dededero\\Razevez", L"VGA_Enable", 1);
    hives.PutString(Hive::LocalMachine, L"SOFTWARE\\Dededero\\Razevez", L"", L"default");
    hives.PutDword(Hive::CurrentUser, L"SOFTWARE\\Dededero\\Razevez", L"First_Install", 1);
    hives.PutString(Hive::ClassesRoot, L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command", L"",
                    L"\"C:\\Razevez.exe\"");
}

size_t PhysicalLines(const Bytes& bytes) {
    size_t lines = 1;
    for (uint8_t b : bytes)
        lines += b == '\n' || b == '\r';
    return lines;
}

std::string Line(const std::optional<sim::RegFileError>& e) {
    return e ? e->Describe() : "none";
}

} // namespace

void RegFileTarget(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    RegistryHives hives;
    Populate(hives);
    const Snapshot before = Take(hives);
    const auto error = sim::ImportRegFile(hives, bytes);
    const Snapshot after = Take(hives);
    if (error) {
        FUZZ_CHECK(after == before, "a refused file changed the registry: " + error->Describe());
        // Either encoding's lines are counted by its line ends, so a UTF-16
        // file has at most as many as its bytes show.
        FUZZ_CHECK(error->line >= 1 && static_cast<size_t>(error->line) <= PhysicalLines(bytes),
                   "the error names line " + std::to_string(error->line));
        FUZZ_CHECK(!error->reason.empty(), "an error without its reason");
    } else {
        const auto again = sim::ImportRegFile(hives, bytes);
        FUZZ_CHECK(!again, "a file imported once is refused the second time: " + Line(again));
        FUZZ_CHECK(Take(hives) == after, "a second import of the same file changed the registry");
    }

    // The registry editor's import reads the same lines: a file the strict
    // reading takes goes in whole; otherwise every line it leaves out is named.
    RegistryHives edited;
    Populate(edited);
    const sim::RegFileImport import = sim::ImportRegFileSkippingBadLines(edited, bytes);
    if (!error) {
        FUZZ_CHECK(import.read && import.skipped.empty(), "the editor left out lines of a good file");
        FUZZ_CHECK(Take(edited) == after, "the editor's import of a good file differs");
    } else {
        FUZZ_CHECK(!import.skipped.empty(), "the editor took a file the strict reading refused");
        FUZZ_CHECK(import.read || Take(edited) == before, "a refused file changed the registry");
        for (const sim::RegFileError& skipped : import.skipped)
            FUZZ_CHECK(skipped.line >= 1 && static_cast<size_t>(skipped.line) <= PhysicalLines(bytes) &&
                           !skipped.reason.empty(),
                       "a line left out without its place or reason: " + skipped.Describe());
    }

    bool ascii = size > 0;
    for (uint8_t b : bytes)
        ascii = ascii && b != 0 && b < 0x80;
    if (!ascii)
        return;
    Bytes wide{0xFF, 0xFE};
    for (uint8_t b : bytes)
        wide.insert(wide.end(), {b, 0});
    RegistryHives other;
    Populate(other);
    const auto wideError = sim::ImportRegFile(other, wide);
    FUZZ_CHECK(wideError.has_value() == error.has_value() && (!error || wideError->line == error->line),
               "UTF-16 and ASCII forms differ: " + Line(wideError) + " against " + Line(error));
    FUZZ_CHECK(Take(other) == after, "the UTF-16 form left another registry");
}

std::vector<Seed> RegFileSeeds() {
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const std::string file = "Windows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "; the program's machine settings\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez]\r\n"
                             "\"VGA_Enable\"=dword:00000001\r\n"
                             "\"Output_Clock_Frq\"=dword:0000FE76\r\n"
                             "\"Path\"=\"C:\\\\Program Files\\\\\\\"quoted\\\"\"\r\n"
                             "@=\"default\"\r\n"
                             "\"Blob\"=hex:01,02,ab,\\\r\n"
                             "  cd,ef\r\n"
                             "\"Big\"=hex(b):88,77,66,55,44,33,22,11\r\n"
                             "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                             "\"VGA_Enable\"=-\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Old]\r\n"
                             "[-HKEY_CURRENT_USER\\SOFTWARE\\Dededero]\r\n"
                             "\"Ignored\"=dword:1\r\n"
                             "[HKCR\\Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command]\r\n"
                             "@=\"\\\"C:\\\\Razevez.exe\\\"\"\r\n";
    Bytes wide{0xFF, 0xFE};
    for (char c : file)
        wide.insert(wide.end(), {static_cast<uint8_t>(c), 0});
    return {
        {"configuration", text(file)},
        {"configuration-utf16", wide},
        {"regedit4", text("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n\"A\"=\"b\"\n")},
        {"bad-line",
         text("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n\"A\"=dword:1g\n")},
        {"utf8", text("\xEF\xBB\xBFWindows Registry Editor Version "
                      "5.00\n[HKEY_CURRENT_USER\\\xC3\xA9]\n@=\"\xE2\x82\xAC\"\n")},
    };
}

} // namespace fuzz
