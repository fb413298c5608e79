/*
 * Keeps three registry hives in memory, each an ordered map from the case-folded full path of a
 * key to that key's spelling, id and values, with values keyed by folded name. Every hive starts
 * with a root key under the empty path, and each key created takes a fresh id from one counter. A
 * descendant of A\B has a folded path starting with A\B\, so a key's subtree is one contiguous run
 * of the map, which DeleteKey and SubKeyNames walk from lower_bound. Public methods take the
 * mutex; Find and CreateKeyLocked run under a lock their callers hold. String values are kept as
 * UTF-16LE bytes.
 */
#include "registry_hives.h"

namespace sim {

// Writes each character as little-endian UTF-16 units. A code point above U+FFFF becomes a
// surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600, giving the high unit 0xD800 + 0x3D =
// 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
std::vector<uint8_t> Utf16Bytes(const std::wstring& text, bool terminate) {
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t unit) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    };
    for (wchar_t c : text) {
        const uint32_t code = static_cast<uint32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            // Any other value keeps only its low 16 bits.
            put(code & 0xFFFF);
        }
    }
    // terminate appends one zero unit, which is two zero bytes.
    if (terminate)
        put(0);
    return bytes;
}

std::wstring TextOfUtf16(const std::vector<uint8_t>& bytes) {
    std::wstring text;
    // Reads little-endian units until a zero unit or the last whole pair; a final odd byte is
    // ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t unit = bytes[i] | (bytes[i + 1] << 8);
        if (unit == 0)
            break;
        // A high surrogate joins a following low one; a surrogate without its partner passes
        // through as a unit of its own.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        text += static_cast<wchar_t>(unit);
    }
    return text;
}

RegistryHives::RegistryHives() {
    // Each hive's root key sits under the empty path, so a path of "" names it in every lookup.
    for (int h = 0; h < 3; ++h)
        hives_[h][L""] = Key{L"", next_id_++, {}};
}

// Folds only ASCII a to z, so names that differ in the case of other letters stay distinct.
std::wstring RegistryHives::Fold(const std::wstring& name) {
    std::wstring folded = name;
    for (wchar_t& c : folded)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return folded;
}

const wchar_t* RegistryHives::HiveName(Hive hive) {
    switch (hive) {
    case Hive::LocalMachine:
        return L"HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser:
        return L"HKEY_CURRENT_USER";
    case Hive::ClassesRoot:
        return L"HKEY_CLASSES_ROOT";
    }
    return L"";
}

std::optional<std::pair<Hive, std::wstring>> RegistryHives::SplitRootedPath(const std::wstring& rooted) {
    static const struct {
        const wchar_t* name;
        Hive hive;
    } roots[] = {
        {L"HKEY_LOCAL_MACHINE", Hive::LocalMachine}, {L"HKLM", Hive::LocalMachine},
        {L"HKEY_CURRENT_USER", Hive::CurrentUser},   {L"HKCU", Hive::CurrentUser},
        {L"HKEY_CLASSES_ROOT", Hive::ClassesRoot},   {L"HKCR", Hive::ClassesRoot},
    };
    // The root before the first backslash is matched in any case, in long or short form, and the
    // rest is returned as written. For example, hkcu\Software gives CurrentUser and Software, and
    // a bare root gives an empty path.
    const size_t split = rooted.find(L'\\');
    const std::wstring root = Fold(rooted.substr(0, split));
    for (const auto& r : roots)
        if (root == r.name)
            return std::make_pair(r.hive,
                                  split == std::wstring::npos ? std::wstring() : rooted.substr(split + 1));
    return std::nullopt;
}

// Looks the key up by its folded path; the caller holds the mutex.
const RegistryHives::Key* RegistryHives::Find(Hive hive, const std::wstring& path) const {
    const KeyMap& keys = Keys(hive);
    auto it = keys.find(Fold(path));
    return it == keys.end() ? nullptr : &it->second;
}

bool RegistryHives::KeyExists(Hive hive, const std::wstring& path) const {
    std::lock_guard lock(mutex_);
    return Find(hive, path) != nullptr;
}

std::optional<uint64_t> RegistryHives::KeyId(Hive hive, const std::wstring& path) const {
    std::lock_guard lock(mutex_);
    const Key* key = Find(hive, path);
    return key ? std::optional<uint64_t>(key->id) : std::nullopt;
}

std::optional<std::wstring> RegistryHives::KeyPath(Hive hive, const std::wstring& path) const {
    std::lock_guard lock(mutex_);
    const Key* key = Find(hive, path);
    return key ? std::optional<std::wstring>(key->path) : std::nullopt;
}

// Ensures that each prefix ending before a backslash exists, then the full path: for Soft\App it
// adds Soft, then Soft\App. Each key keeps the spelling it was first given. Returns whether the
// full path itself was new.
bool RegistryHives::CreateKeyLocked(Hive hive, const std::wstring& path) {
    KeyMap& keys = Keys(hive);
    bool created = false;
    size_t end = 0;
    while (end != std::wstring::npos) {
        end = path.find(L'\\', end + 1);
        const std::wstring prefix = path.substr(0, end);
        auto [it, inserted] = keys.try_emplace(Fold(prefix));
        if (inserted)
            it->second = Key{prefix, next_id_++, {}};
        created = inserted;
    }
    return created;
}

bool RegistryHives::CreateKey(Hive hive, const std::wstring& path) {
    std::lock_guard lock(mutex_);
    // The empty path is the root, which always exists, so nothing is created for it.
    return path.empty() ? false : CreateKeyLocked(hive, path);
}

RegistryHives::DeleteResult RegistryHives::DeleteKey(Hive hive, const std::wstring& path, bool recursive) {
    std::lock_guard lock(mutex_);
    KeyMap& keys = Keys(hive);
    const std::wstring folded = Fold(path);
    auto it = keys.find(folded);
    // The root, under the empty path, cannot be deleted.
    if (path.empty() || it == keys.end())
        return DeleteResult::NotFound;
    const std::wstring below = folded + L'\\';
    auto first = keys.lower_bound(below);
    const bool hasSubkeys = first != keys.end() && first->first.compare(0, below.size(), below) == 0;
    if (hasSubkeys && !recursive)
        return DeleteResult::HasSubkeys;
    auto last = first;
    while (last != keys.end() && last->first.compare(0, below.size(), below) == 0)
        ++last;
    // Descendants go first, then the key itself; without recursive, a key with subkeys is kept and
    // HasSubkeys is returned.
    keys.erase(first, last);
    keys.erase(folded);
    return DeleteResult::Deleted;
}

std::vector<std::wstring> RegistryHives::SubKeyNames(Hive hive, const std::wstring& path) const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> names;
    const KeyMap& keys = Keys(hive);
    // For the root the prefix is empty, so every key is scanned and only the top-level ones are
    // kept.
    const std::wstring below = path.empty() ? std::wstring() : Fold(path) + L'\\';
    for (auto it = keys.lower_bound(below);
         it != keys.end() && it->first.compare(0, below.size(), below) == 0; ++it) {
        // Names come from the stored spelling, in folded order; only direct children, with no
        // further backslash, are returned.
        const std::wstring rest = it->second.path.substr(below.size());
        if (!rest.empty() && rest.find(L'\\') == std::wstring::npos)
            names.push_back(rest);
    }
    return names;
}

std::optional<RegistryValue> RegistryHives::GetValue(Hive hive, const std::wstring& path,
                                                     const std::wstring& name) const {
    std::lock_guard lock(mutex_);
    const Key* key = Find(hive, path);
    if (!key)
        return std::nullopt;
    auto it = key->values.find(Fold(name));
    // Value names match in any case; a missing key or value gives nullopt.
    return it == key->values.end() ? std::nullopt : std::optional<RegistryValue>(it->second.value);
}

bool RegistryHives::SetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                             RegistryValue value) {
    std::lock_guard lock(mutex_);
    auto it = Keys(hive).find(Fold(path));
    // A missing key makes SetValue fail; it does not create the key.
    if (it == Keys(hive).end())
        return false;
    // operator[] makes a new slot for a new name; the spelling of the first write is kept when
    // later writes use another case.
    Value& slot = it->second.values[Fold(name)];
    if (slot.name.empty())
        slot.name = name;
    slot.value = std::move(value);
    return true;
}

bool RegistryHives::DeleteValue(Hive hive, const std::wstring& path, const std::wstring& name) {
    std::lock_guard lock(mutex_);
    auto it = Keys(hive).find(Fold(path));
    // True only when the key exists and held the value.
    return it != Keys(hive).end() && it->second.values.erase(Fold(name)) == 1;
}

std::vector<std::wstring> RegistryHives::ValueNames(Hive hive, const std::wstring& path) const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> names;
    if (const Key* key = Find(hive, path))
        for (const auto& [folded, value] : key->values)
            names.push_back(value.name);
    return names;
}

void RegistryHives::PutValue(Hive hive, const std::wstring& path, const std::wstring& name,
                             RegistryValue value) {
    // Creates the key and its parents first, so that SetValue finds it.
    CreateKey(hive, path);
    SetValue(hive, path, name, std::move(value));
}

void RegistryHives::PutDword(Hive hive, const std::wstring& path, const std::wstring& name, uint32_t value) {
    // Four bytes, little-endian, the same layout a dword: line gives.
    PutValue(hive, path, name,
             {kRegDword,
              {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
               static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}});
}

void RegistryHives::PutString(Hive hive, const std::wstring& path, const std::wstring& name,
                              const std::wstring& text) {
    PutValue(hive, path, name, {kRegSz, Utf16Bytes(text)});
}

std::optional<uint32_t> RegistryHives::GetDword(Hive hive, const std::wstring& path,
                                                const std::wstring& name) const {
    auto value = GetValue(hive, path, name);
    // Anything but a four-byte REG_DWORD gives nullopt.
    if (!value || value->type != kRegDword || value->data.size() != 4)
        return std::nullopt;
    const auto& d = value->data;
    // For example, the bytes 0A 00 00 00 give 10.
    return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
}

std::optional<std::wstring> RegistryHives::GetString(Hive hive, const std::wstring& path,
                                                     const std::wstring& name) const {
    auto value = GetValue(hive, path, name);
    // Both REG_SZ and REG_EXPAND_SZ read as text, which ends at the first zero unit.
    if (!value || (value->type != kRegSz && value->type != kRegExpandSz))
        return std::nullopt;
    return TextOfUtf16(value->data);
}

void RegistryHives::SetReadOnly(Hive hive, bool readOnly) {
    std::lock_guard lock(mutex_);
    read_only_[static_cast<int>(hive)] = readOnly;
}

bool RegistryHives::IsReadOnly(Hive hive) const {
    std::lock_guard lock(mutex_);
    return read_only_[static_cast<int>(hive)];
}

} // namespace sim
