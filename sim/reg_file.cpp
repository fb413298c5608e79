/*
 * Turns registry-editor text into a list of key and value operations and applies them to
 * RegistryHives. The bytes are decoded to text: UTF-16LE after its byte-order mark, otherwise
 * UTF-8 with an optional mark. The text is split into logical lines, with backslash continuations
 * joined, and read line by line. ReadOperations tracks the header, the current section's hive and
 * path, and whether that section deletes its key or was left out. Reading finishes before Apply
 * touches the hives, so the strict import changes nothing when any line is bad, while the lenient
 * import applies what it read unless the file was refused.
 */
#include "reg_file.h"

#include <cwctype>

namespace sim {
namespace {

// One change read from the file; hive and path name the key of the section the line sits in, and
// name and value matter only to the value kinds.
struct Operation {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    Hive hive;
    std::wstring path;
    std::wstring name;
    RegistryValue value;
};

// number is the 1-based physical line where the logical line starts, so an error points at the
// line a reader sees even after continuations were joined.
struct LogicalLine {
    int number;
    std::wstring text;  // joined, trimmed
    std::wstring first; // the first physical line, for the report
};

// Strips leading and trailing white space as std::iswspace sees it; an all-blank string gives an
// empty one.
std::wstring Trim(const std::wstring& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::iswspace(s[b]))
        ++b;
    while (e > b && std::iswspace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::vector<LogicalLine> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> physical;
    std::wstring current;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair ends one line, and a lone CR or a lone LF ends one as well.
        if (text[i] == L'\r' || text[i] == L'\n') {
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
            physical.push_back(current);
            current.clear();
        } else {
            current += text[i];
        }
    }
    // A last line without a line end is kept, but a final line end adds no empty line after it.
    if (!current.empty())
        physical.push_back(current);

    std::vector<LogicalLine> lines;
    for (size_t i = 0; i < physical.size(); ++i) {
        LogicalLine line{static_cast<int>(i + 1), Trim(physical[i]), physical[i]};
        // A value line ending in a backslash continues on the next line.
        while (!line.text.empty() && line.text[0] != L'[' && line.text[0] != L';' &&
               line.text.back() == L'\\' && i + 1 < physical.size()) {
            line.text.pop_back();
            line.text += Trim(physical[++i]);
        }
        // The absorbed continuation lines get no entry of their own, and i has moved past them, so
        // the lines after them keep their own numbers.
        lines.push_back(std::move(line));
    }
    return lines;
}

// The value of one hex digit in either case, or -1 for anything else, which callers use to stop a
// run of digits or to refuse it.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Reads a quoted text with \\ and \" escapes starting at s[pos] == '"';
// leaves pos after the closing quote.
bool ReadQuoted(const std::wstring& s, size_t& pos, std::wstring& out, std::string& reason) {
    // Skips the opening quote, which the caller has already checked.
    ++pos;
    out.clear();
    while (pos < s.size()) {
        const wchar_t c = s[pos++];
        if (c == L'"')
            return true;
        if (c == L'\\') {
            // Any other backslash pair, or a backslash at the very end, fails. For example, the
            // text "a\"b" gives a"b and leaves pos at 6.
            if (pos >= s.size() || (s[pos] != L'\\' && s[pos] != L'"')) {
                reason = "unknown escape in a quoted text (only \\\\ and \\\" are allowed)";
                return false;
            }
            out += s[pos++];
        } else {
            out += c;
        }
    }
    // Reaching the end before a closing quote means the text was never closed.
    reason = "quoted text without its closing quote";
    return false;
}

// Parses comma-separated bytes such as "0a, ff" into 0x0A and 0xFF, appending them to bytes;
// blanks around each byte and comma are allowed.
bool ParseHexList(const std::wstring& list, std::vector<uint8_t>& bytes, std::string& reason) {
    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < list.size() && std::iswspace(list[pos]))
            ++pos;
    };
    skipBlanks();
    // A list of only blanks is valid and gives no bytes, as in a bare hex:.
    if (pos == list.size())
        return true;
    for (;;) {
        skipBlanks();
        const size_t start = pos;
        while (pos < list.size() && HexDigit(list[pos]) >= 0)
            ++pos;
        // Three or more digits, or none at all (as after the trailing comma in "01,"), are
        // refused.
        if (pos - start < 1 || pos - start > 2) {
            reason = "a hex list takes bytes of one or two hex digits separated by commas";
            return false;
        }
        int byte = 0;
        for (size_t i = start; i < pos; ++i)
            byte = byte * 16 + HexDigit(list[i]);
        bytes.push_back(static_cast<uint8_t>(byte));
        skipBlanks();
        if (pos == list.size())
            return true;
        if (list[pos] != L',') {
            reason = "a hex list takes bytes of one or two hex digits separated by commas";
            return false;
        }
        ++pos;
    }
}

// Reads the text after '='. A lone "-" sets deletion, a quoted text becomes REG_SZ, and dword: and
// hex: prefixes are recognised in any case.
bool ParseData(const std::wstring& data, bool& deletion, RegistryValue& value, std::string& reason) {
    deletion = false;
    if (data == L"-") {
        deletion = true;
        return true;
    }
    if (!data.empty() && data[0] == L'"') {
        size_t pos = 0;
        std::wstring text;
        if (!ReadQuoted(data, pos, text, reason))
            return false;
        if (pos != data.size()) {
            reason = "text after the closing quote of a string value";
            return false;
        }
        // Stored as the UTF-16LE bytes that Utf16Bytes makes.
        value = {kRegSz, Utf16Bytes(text)};
        return true;
    }
    const std::wstring folded = RegistryHives::Fold(data);
    if (folded.rfind(L"DWORD:", 0) == 0) {
        // The prefix test used the folded copy, but the digits are taken from the original text
        // after the six characters of "dword:".
        const std::wstring digits = Trim(data.substr(6));
        if (digits.empty() || digits.size() > 8) {
            reason = "a dword takes one to eight hex digits";
            return false;
        }
        uint32_t number = 0;
        for (wchar_t c : digits) {
            if (HexDigit(c) < 0) {
                reason = "a dword takes one to eight hex digits";
                return false;
            }
            number = number * 16 + static_cast<uint32_t>(HexDigit(c));
        }
        // Stored little-endian: dword:0000000a gives 10, kept as the bytes 0A 00 00 00.
        value = {kRegDword,
                 {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                  static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)}};
        return true;
    }
    // Also matches any text that merely starts with hex; the ':' check below refuses it unless it
    // is hex: or hex(N):.
    if (folded.rfind(L"HEX", 0) == 0) {
        size_t pos = 3;
        uint32_t type = kRegBinary;
        // hex(N) gives the type N in hex, so hex(7): sets type 7; a plain hex: keeps kRegBinary.
        if (pos < data.size() && data[pos] == L'(') {
            const size_t close = data.find(L')', pos);
            const std::wstring digits =
                close == std::wstring::npos ? L"" : data.substr(pos + 1, close - pos - 1);
            if (digits.empty() || digits.size() > 8) {
                reason = "hex(N) takes the value type as one to eight hex digits";
                return false;
            }
            type = 0;
            for (wchar_t c : digits) {
                if (HexDigit(c) < 0) {
                    reason = "hex(N) takes the value type as one to eight hex digits";
                    return false;
                }
                type = type * 16 + static_cast<uint32_t>(HexDigit(c));
            }
            pos = close + 1;
        }
        if (pos >= data.size() || data[pos] != L':') {
            reason = "hex data needs a ':' before its bytes";
            return false;
        }
        value.type = type;
        value.data.clear();
        return ParseHexList(data.substr(pos + 1), value.data, reason);
    }
    reason = "unknown value data (expected \"text\", dword:, hex:, hex(N): or -)";
    return false;
}

bool ParseKeyPath(const std::wstring& inner, Hive& hive, std::wstring& path, std::string& reason) {
    auto split = RegistryHives::SplitRootedPath(inner);
    // SplitRootedPath also accepts the short root names, but the HKEY_ test refuses them here, so
    // a section must spell its root in full.
    if (!split || RegistryHives::Fold(inner).rfind(L"HKEY_", 0) != 0) {
        reason = "unknown root key (expected HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT)";
        return false;
    }
    hive = split->first;
    path = split->second;
    // Trailing backslashes are dropped, so an empty path after this names the root key itself; a
    // doubled backslash left inside means an empty key name.
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    if (path.find(L"\\\\") != std::wstring::npos) {
        reason = "empty key name in the path";
        return false;
    }
    return true;
}

// One character of UTF-8 from bytes[i], moving i past it. A malformed
// sequence (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, a value past U+10FFFF) gives U+FFFD and moves past its
// first byte only, so that no byte can turn into another character, such as
// a line end or a quote.
wchar_t DecodeUtf8(const std::vector<uint8_t>& bytes, size_t& i) {
    constexpr wchar_t kReplacement = 0xFFFD;
    const uint8_t lead = bytes[i++];
    if (lead < 0x80)
        return static_cast<wchar_t>(lead);
    // The lead byte fixes how many continuation bytes follow; C0, C1 and F5 to FF, which can only
    // start overlong or out-of-range forms, give the replacement at once.
    const int extra = lead >= 0xF0 && lead <= 0xF4   ? 3
                      : lead >= 0xE0 && lead <= 0xEF ? 2
                      : lead >= 0xC2 && lead <= 0xDF ? 1
                                                     : 0;
    if (extra == 0 || i + static_cast<size_t>(extra) > bytes.size())
        return kReplacement;
    // Keeps the payload bits of the lead byte. For C3 A9: 0xC3 & 0x1F = 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9, which is é.
    uint32_t code = lead & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        const uint8_t next = bytes[i + static_cast<size_t>(k)];
        if ((next & 0xC0) != 0x80)
            return kReplacement;
        code = (code << 6) | (next & 0x3Fu);
    }
    // The smallest code each length may carry; anything below it is an overlong form.
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return kReplacement;
    // Only a sequence that passed every check moves i past its continuation bytes.
    i += static_cast<size_t>(extra);
    return static_cast<wchar_t>(code);
}

} // namespace

std::string RegFileError::Describe() const {
    std::string narrow;
    for (wchar_t c : text)
        narrow += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return "line " + std::to_string(line) + ": " + reason + ": " + narrow;
}

namespace {

// Reads the file into operations. Strictly, the first bad line ends the
// reading with its error; otherwise every bad line is noted and left out, as
// the registry editor does: a value line it cannot read is skipped, a key
// section whose key cannot be named leaves its values with no key to go to,
// and a section line without its closing bracket is skipped like any other.
// A file without the header line is refused in either case.
struct ReadFile {
    std::vector<Operation> operations;
    std::vector<RegFileError> errors;
    // Set when nothing may be applied: on any bad line when reading strictly, and in either mode
    // when the header is missing.
    bool refused = false;
};

ReadFile ReadOperations(const std::wstring& text, bool strict) {
    ReadFile read;
    const std::vector<LogicalLine> lines = SplitLines(text);
    std::vector<Operation>& operations = read.operations;
    bool headerSeen = false;
    // inKey says value lines have a key to go to; keyDeleted says the section deletes its key;
    // sectionLeftOut says the last section was bad, which picks the reason given for the values
    // under it.
    bool inKey = false;
    bool keyDeleted = false;
    bool sectionLeftOut = false;
    // Read only after a good section has set them, since inKey gates every use.
    Hive hive = Hive::LocalMachine;
    std::wstring path;

    for (const LogicalLine& line : lines) {
        std::string reason;
        // Notes the bad line; true when the reading ends with it.
        auto fail = [&]() {
            read.errors.push_back(RegFileError{line.number, line.first, reason});
            // Before the header, every bad line refuses the file, even when not reading strictly.
            read.refused = strict || !headerSeen;
            return read.refused;
        };
        const std::wstring& s = line.text;
        // Blank lines and comments are skipped everywhere, including before the header.
        if (s.empty() || s[0] == L';')
            continue;
        if (!headerSeen) {
            // The header must match exactly, in its case, after trimming.
            if (s != L"Windows Registry Editor Version 5.00" && s != L"REGEDIT4") {
                reason =
                    "not a registry file (the first line must be \"Windows Registry Editor Version 5.00\")";
                fail();
                return read;
            }
            headerSeen = true;
            continue;
        }
        if (s[0] == L'[') {
            if (s.back() != L']') {
                reason = "key section without its closing ']'";
                if (fail())
                    return read;
                continue;
            }
            std::wstring inner = s.substr(1, s.size() - 2);
            // A leading '-' turns the section into a deletion of the key and everything below it.
            const bool deletion = !inner.empty() && inner[0] == L'-';
            if (deletion)
                inner.erase(0, 1);
            // On a bad section, hive and path may already hold parts of it; setting inKey false
            // keeps any value line from using them. An empty reason means the path was good but
            // named a root key under '-'.
            if (!ParseKeyPath(inner, hive, path, reason) || (deletion && path.empty())) {
                if (reason.empty())
                    reason = "a root key cannot be deleted";
                if (fail())
                    return read;
                inKey = false; // the section's values have no key to go to
                sectionLeftOut = true;
                keyDeleted = false;
                continue;
            }
            keyDeleted = deletion;
            sectionLeftOut = false;
            // Each good section is an operation of its own, so a section with no value lines still
            // creates its key.
            operations.push_back(
                {keyDeleted ? Operation::DeleteKey : Operation::CreateKey, hive, path, L"", {}});
            inKey = true;
            continue;
        }
        std::wstring name;
        size_t pos = 0;
        // @ names the default value, which is stored under an empty name.
        if (s[0] == L'@') {
            pos = 1;
        } else if (s[0] == L'"') {
            if (!ReadQuoted(s, pos, name, reason)) {
                if (fail())
                    return read;
                continue;
            }
        } else {
            reason = "expected a key section, a value line or a comment";
            if (fail())
                return read;
            continue;
        }
        // Blanks may stand between the name and '='.
        while (pos < s.size() && std::iswspace(s[pos]))
            ++pos;
        if (pos >= s.size() || s[pos] != L'=') {
            reason = "value name without '='";
            if (fail())
                return read;
            continue;
        }
        bool deletion = false;
        RegistryValue value;
        // The data is parsed before the key check, so a malformed value line outside any key
        // reports its data error.
        if (!ParseData(Trim(s.substr(pos + 1)), deletion, value, reason)) {
            if (fail())
                return read;
            continue;
        }
        if (!inKey) {
            reason = sectionLeftOut ? "value line below a key section that was left out"
                                    : "value line before any key section";
            if (fail())
                return read;
            continue;
        }
        if (keyDeleted)
            continue; // values under a deleted key are ignored
        operations.push_back(
            {deletion ? Operation::DeleteValue : Operation::SetValue, hive, path, name, std::move(value)});
    }
    // A file of only blank lines and comments, or no lines at all, never showed a header and is
    // refused as empty.
    if (!headerSeen) {
        read.errors.push_back(RegFileError{1, L"", "empty registry file"});
        read.refused = true;
    }
    return read;
}

// Applies operations in file order, so a later line overrides an earlier one and a deletion
// followed by the same section recreates the key. The values are moved out, so a list can be
// applied only once.
void Apply(RegistryHives& hives, std::vector<Operation>& operations) {
    for (Operation& op : operations) {
        switch (op.kind) {
        case Operation::CreateKey:
            // A section naming only a root key adds nothing, since each root exists from the
            // start.
            if (!op.path.empty())
                hives.CreateKey(op.hive, op.path);
            break;
        case Operation::DeleteKey:
            // Deletes the whole subtree; a key that is not there is simply not found.
            hives.DeleteKey(op.hive, op.path, true);
            break;
        case Operation::SetValue:
            hives.SetValue(op.hive, op.path, op.name, std::move(op.value));
            break;
        case Operation::DeleteValue:
            hives.DeleteValue(op.hive, op.path, op.name);
            break;
        }
    }
}

std::wstring DecodeRegFile(const std::vector<uint8_t>& bytes) {
    std::wstring text;
    // FF FE at the start marks UTF-16LE, and the mark is dropped before decoding; TextOfUtf16
    // stops at the first zero unit.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = TextOfUtf16(std::vector<uint8_t>(bytes.begin() + 2, bytes.end()));
    } else {
        // Otherwise the bytes are read as UTF-8, which covers ASCII, skipping an EF BB BF mark.
        size_t i = (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
        while (i < bytes.size())
            text += DecodeUtf8(bytes, i);
    }
    return text;
}

} // namespace

std::optional<RegFileError> ImportRegText(RegistryHives& hives, const std::wstring& text) {
    // In strict reading, errors holds at most the first bad line, and the hives change only when
    // it is empty.
    ReadFile read = ReadOperations(text, true);
    if (!read.errors.empty())
        return read.errors.front();
    Apply(hives, read.operations);
    return std::nullopt;
}

std::optional<RegFileError> ImportRegFile(RegistryHives& hives, const std::vector<uint8_t>& bytes) {
    return ImportRegText(hives, DecodeRegFile(bytes));
}

RegFileImport ImportRegFileSkippingBadLines(RegistryHives& hives, const std::vector<uint8_t>& bytes) {
    ReadFile read = ReadOperations(DecodeRegFile(bytes), false);
    // The file is refused only when the header is missing or wrong; then nothing is applied and
    // skipped holds the reason.
    if (!read.refused)
        Apply(hives, read.operations);
    return {!read.refused, std::move(read.errors)};
}

} // namespace sim
