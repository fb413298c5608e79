/*
 * Turns INF bytes into sections of keyed lines and loads them from the simulated machine's disk.
 * Parse decodes the text, then joins continued physical lines, cuts comments, checks section
 * headers and tokenizes the rest into raw sections. A second pass merges sections of the same
 * name, copies [Strings] literally and substitutes %name% tokens everywhere else. LoadForInstall
 * resolves the path, loads the file and, on failure, logs the error. It also stores the error
 * under a lock as the record that LastInfError returns.
 */
#include "inf_file.h"

#include <setupapi.h>

#include "device_registry.h"
#include "path_names.h"
#include "test_hooks.h"

#include "sim/file_system.h"
#include "sim/machine.h"

#include <cstdio>
#include <cwctype>
#include <mutex>

namespace standin::inf {

namespace {

constexpr size_t kMaxSectionName = 255;

// A UTF-16LE mark pairs bytes low-first (FF FE 41 00 gives L"A") and drops an odd trailing byte.
// Without a mark, each byte becomes the code unit of the same value.
std::wstring Decode(const std::vector<uint8_t>& bytes) {
    std::wstring text;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
        return text;
    }
    size_t i = 0;
    const bool utf8 = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    if (!utf8) {
        for (uint8_t b : bytes)
            text.push_back(static_cast<wchar_t>(b));
        return text;
    }
    for (i = 3; i < bytes.size();) {
        const uint8_t b = bytes[i];
        // The lead byte fixes how many continuation bytes follow. E2 82 AC gives 0x2, then
        // (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC. Continuation bytes are not checked,
        // and a sequence cut off at the end keeps only the bits read so far.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t c = extra == 3 ? (b & 0x07u) : extra == 2 ? (b & 0x0Fu) : extra == 1 ? (b & 0x1Fu) : b;
        ++i;
        for (; extra > 0 && i < bytes.size(); --extra, ++i)
            c = (c << 6) | (bytes[i] & 0x3Fu);
        text.push_back(static_cast<wchar_t>(c));
    }
    return text;
}

bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == 0x1A;
}

// Strips the spaces IsSpace recognises from both ends; an all-space string becomes empty.
std::wstring Trim(const std::wstring& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsSpace(s[a]))
        ++a;
    while (b > a && IsSpace(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// A field as written, with its quotes taken off.
struct RawField {
    std::wstring text;
};

struct RawLine {
    // The number of the first physical line, so that errors in a continued line point to where it
    // starts.
    int number;
    bool hasKey = false;
    RawField key;
    std::vector<RawField> fields;
};

Error Fail(uint32_t code, int line, std::wstring message) {
    return Error{code, line, std::move(message)};
}

// Splits one logical line (comment already cut) at "=" and "," outside
// quotes; quotes come off, "" inside quotes is one quote.
std::optional<Error> Tokenize(const std::wstring& text, int number, RawLine& out) {
    out.number = number;
    std::wstring current;
    bool quoted = false;
    std::wstring pendingSpace; // whitespace after text, kept only if more text follows
    // Stays false until a field has non-space text, so spaces before a field are dropped and
    // spaces inside it are kept.
    bool started = false;
    // Ends the current field and resets all per-field state for the next one.
    auto finish = [&]() {
        RawField field{current};
        current.clear();
        pendingSpace.clear();
        started = false;
        return field;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (quoted) {
            if (c == L'"') {
                // Inside quotes, a doubled quote is a literal quote and does not close the string.
                if (i + 1 < text.size() && text[i + 1] == L'"') {
                    current.push_back(L'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current.push_back(c);
            }
            continue;
        }
        // Spaces between earlier text and an opening quote are kept: `a "b"` yields `a b`.
        if (c == L'"') {
            current += pendingSpace;
            pendingSpace.clear();
            quoted = true;
            started = true;
        } else if (c == L'=' && !out.hasKey && out.fields.empty()) {
            out.hasKey = true;
            out.key = finish();
        } else if (c == L',') {
            out.fields.push_back(finish());
        } else if (IsSpace(c)) {
            if (started)
                pendingSpace.push_back(c);
        } else {
            current += pendingSpace;
            pendingSpace.clear();
            current.push_back(c);
            started = true;
        }
    }
    if (quoted)
        return Fail(static_cast<uint32_t>(ERROR_GENERAL_SYNTAX), number, L"a quoted string is not closed");
    // The last field is always pushed, so `a,` ends with an empty second field.
    out.fields.push_back(finish());
    // A line of one empty field is no field at all ("key =" has none either).
    if (out.fields.size() == 1 && out.fields[0].text.empty())
        out.fields.clear();
    return std::nullopt;
}

// Replaces each %name% with the first field of the first case-insensitively matching [Strings]
// line. With `Dev = Widget`, "%Dev% 100%%" becomes "Widget 100%". Replaced text is not scanned
// again.
std::wstring Substitute(const std::wstring& text, const Section* strings) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') {
            out.push_back(text[i]);
            continue;
        }
        const size_t close = text.find(L'%', i + 1);
        // A lone "%" with no closing one is copied through, together with the rest of the text.
        if (close == std::wstring::npos) {
            out.append(text, i, std::wstring::npos);
            break;
        }
        const std::wstring name = text.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out.push_back(L'%'); // "%%"
        } else {
            const Line* found = nullptr;
            if (strings)
                for (const auto& line : strings->lines)
                    if (devices::SameText(line.key, name)) {
                        found = &line;
                        break;
                    }
            // Unknown names (and directory ids such as %12%) stay as written.
            out += found ? (found->fields.empty() ? std::wstring() : found->fields[0])
                         : text.substr(i, close - i + 1);
        }
        // Continues after the closing "%", so it cannot start another token.
        i = close;
    }
    return out;
}

} // namespace

std::variant<InfFile, Error> InfFile::Parse(const std::vector<uint8_t>& bytes) {
    const std::wstring text = Decode(bytes);
    struct RawSection {
        std::wstring name;
        std::vector<RawLine> lines;
    };
    std::vector<RawSection> raw;
    // Counts physical lines from 1, including blank and comment-only lines.
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // One logical line: physical lines joined where one ends in "\".
        const int first = number + 1;
        std::wstring logical;
        bool more = true;
        while (more && pos <= text.size()) {
            size_t end = text.find(L'\n', pos);
            if (end == std::wstring::npos)
                end = text.size();
            std::wstring physical = text.substr(pos, end - pos);
            // Moves past the newline; at the end of the text, pos goes one beyond its size, which
            // ends both loops.
            pos = end + 1;
            ++number;
            if (!physical.empty() && physical.back() == L'\r')
                physical.pop_back();
            // Cut the comment: a ";" outside quotes.
            bool quoted = false;
            // Quotes switch on and off here so that a ";" inside a quoted string is kept; the
            // final state also decides whether the line may continue.
            for (size_t i = 0; i < physical.size(); ++i) {
                if (physical[i] == L'"')
                    quoted = !quoted;
                else if (physical[i] == L';' && !quoted) {
                    physical.resize(i);
                    break;
                }
            }
            physical = Trim(physical);
            // A trailing "\" joins the next physical line directly: "a,\" followed by "b" gives
            // "a,b". On the last line of the text the backslash stays as text.
            more = !physical.empty() && physical.back() == L'\\' && !quoted && pos < text.size();
            if (more)
                physical.pop_back();
            logical += physical;
        }
        logical = Trim(logical);
        // Blank and comment-only lines produce nothing, but their numbers have already been
        // counted.
        if (logical.empty())
            continue;
        if (logical[0] == L'[') {
            const size_t close = logical.find(L']');
            if (close == std::wstring::npos)
                return Fail(static_cast<uint32_t>(ERROR_BAD_SECTION_NAME_LINE), first,
                            L"a section name is not closed with \"]\"");
            if (!Trim(logical.substr(close + 1)).empty())
                return Fail(static_cast<uint32_t>(ERROR_BAD_SECTION_NAME_LINE), first,
                            L"text follows the section name");
            const std::wstring name = Trim(logical.substr(1, close - 1));
            if (name.empty())
                return Fail(static_cast<uint32_t>(ERROR_BAD_SECTION_NAME_LINE), first,
                            L"the section name is empty");
            if (name.size() > kMaxSectionName)
                return Fail(static_cast<uint32_t>(ERROR_SECTION_NAME_TOO_LONG), first,
                            L"the section name is longer than 255 characters");
            // A repeated section name starts a new raw section here; the sections are merged only
            // when the file is built below.
            raw.push_back({name, {}});
            continue;
        }
        if (raw.empty())
            return Fail(static_cast<uint32_t>(ERROR_EXPECTED_SECTION_NAME), first,
                        L"a line comes before the first section name");
        RawLine line;
        if (auto error = Tokenize(logical, first, line))
            return *error;
        // A line such as "= value" has an "=" with an empty key and is refused.
        if (line.hasKey && line.key.text.empty())
            return Fail(static_cast<uint32_t>(ERROR_GENERAL_SYNTAX), first, L"a line has \"=\" but no key");
        raw.back().lines.push_back(std::move(line));
    }

    InfFile file;
    // Finds a section by case-insensitive name or appends a new one, so the first spelling seen is
    // the one that is kept.
    auto add = [&file](const std::wstring& name) -> Section& {
        for (auto& section : file.sections_)
            if (devices::SameText(section.name, name))
                return section;
        file.sections_.push_back({name, {}});
        return file.sections_.back();
    };
    // [Strings] first, taken literally; then every section with its
    // %string% tokens replaced.
    for (const auto& section : raw)
        if (devices::SameText(section.name, L"Strings"))
            for (const auto& line : section.lines) {
                Line out{line.number, line.key.text, {}};
                for (const auto& field : line.fields)
                    out.fields.push_back(field.text);
                add(section.name).lines.push_back(std::move(out));
            }
    const Section* strings = file.Find(L"Strings");
    // Copies the Strings lines, because the add calls below push into sections_. Those pushes can
    // reallocate the vector and leave `strings` dangling. Strings defined later in the file still
    // apply to lines above them.
    const std::vector<Line> stringLines = strings ? strings->lines : std::vector<Line>{};
    const Section stringsCopy{L"Strings", stringLines};
    for (const auto& section : raw) {
        if (devices::SameText(section.name, L"Strings"))
            continue;
        Section& target = add(section.name);
        for (const auto& line : section.lines) {
            // Keys are substituted as well as fields.
            Line out{line.number, Substitute(line.key.text, &stringsCopy), {}};
            for (const auto& field : line.fields)
                out.fields.push_back(Substitute(field.text, &stringsCopy));
            target.lines.push_back(std::move(out));
        }
    }
    return file;
}

std::variant<InfFile, Error> InfFile::Load(const std::wstring& path) {
    const auto bytes = sim::Machine::Current().Files().Read(path);
    if (!bytes)
        return Fail(ERROR_FILE_NOT_FOUND, 0, L"the file does not exist");
    return Parse(*bytes);
}

const Section* InfFile::Find(const std::wstring& name) const {
    for (const auto& section : sections_)
        if (devices::SameText(section.name, name))
            return &section;
    return nullptr;
}

// Returns an empty string for a matching line with no fields (as in "key ="), and nullopt when no
// line matches.
std::optional<std::wstring> InfFile::Value(const std::wstring& section, const std::wstring& key) const {
    const auto lines = Lines(section, key);
    if (lines.empty())
        return std::nullopt;
    return lines.front()->fields.empty() ? std::wstring() : lines.front()->fields.front();
}

// The pointers refer to lines inside this file's sections and must not outlive it.
std::vector<const Line*> InfFile::Lines(const std::wstring& section, const std::wstring& key) const {
    std::vector<const Line*> lines;
    if (const Section* found = Find(section))
        for (const auto& line : found->lines)
            if (devices::SameText(line.key, key))
                lines.push_back(&line);
    return lines;
}

namespace {
// Guards g_lastError, which RecordError writes and LastInfError reads from any thread.
std::mutex g_lastErrorLock;
std::optional<standin::test::InfErrorRecord> g_lastError;
} // namespace

// Logs the error first, then replaces any earlier record with this one.
void RecordError(const std::wstring& path, const Error& error) {
    devices::Log(Describe(path, error));
    std::lock_guard lock(g_lastErrorLock);
    g_lastError = standin::test::InfErrorRecord{path, error.code, error.line, error.message};
}

std::variant<InfFile, Error> LoadForInstall(const std::wstring& name) {
    // A name with no slash or backslash is looked up in the system INF folder: "net.inf" becomes
    // C:\Windows\inf\net.inf. Any other name is made a full path, or used as given when
    // FullPathName returns nothing.
    const std::wstring path = name.find_first_of(L"\\/") == std::wstring::npos
                                  ? L"C:\\Windows\\inf\\" + name
                                  : FullPathName(name).value_or(name);
    auto result = InfFile::Load(path);
    // Only a failure is recorded, so a successful load leaves the previous error record in place.
    if (auto* error = std::get_if<Error>(&result))
        RecordError(path, *error);
    return result;
}

std::wstring Describe(const std::wstring& path, const Error& error) {
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08X", error.code);
    return path + L"(" + std::to_wstring(error.line) + L"): error " + code + L": " + error.message;
}

} // namespace standin::inf

namespace standin::test {

std::optional<InfErrorRecord> LastInfError() {
    // Returns a copy taken under the lock, so the caller never reads the record while RecordError
    // is replacing it.
    std::lock_guard lock(inf::g_lastErrorLock);
    return inf::g_lastError;
}

} // namespace standin::test
