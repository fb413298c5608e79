// The machine's registry: the hives HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER
// and HKEY_CLASSES_ROOT as trees of keys holding typed values. Key and value
// names compare case-insensitively and keep the case they were created with.
// Values keep their type and bytes; strings are held as the registry holds
// them, UTF-16LE with their terminator.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Hive { LocalMachine, CurrentUser, ClassesRoot };

// Value types, numbered as the registry numbers them.
enum RegType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegDwordBigEndian = 5,
    kRegLink = 6,
    kRegMultiSz = 7,
    kRegQword = 11,
};

struct RegistryValue {
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
    bool operator==(const RegistryValue&) const = default;
};

// A text as the registry stores a string value: UTF-16LE, terminator included.
std::vector<uint8_t> Utf16Bytes(const std::wstring& text, bool terminate = true);
// The text of UTF-16LE bytes, up to the first terminator.
std::wstring TextOfUtf16(const std::vector<uint8_t>& bytes);

class RegistryHives {
public:
    RegistryHives();

    // Paths are relative to the hive's root ("" is the root), components
    // separated by single backslashes.
    bool KeyExists(Hive hive, const std::wstring& path) const;
    // Every key ever created gets a new id: a key deleted and created again
    // is another key.
    std::optional<uint64_t> KeyId(Hive hive, const std::wstring& path) const;
    // The key's path with the case its keys were created with.
    std::optional<std::wstring> KeyPath(Hive hive, const std::wstring& path) const;
    // Creates the key and every missing key above it; true when the key
    // itself is new.
    bool CreateKey(Hive hive, const std::wstring& path);
    enum class DeleteResult { Deleted, NotFound, HasSubkeys };
    // Deletes a key; with `recursive` also its subkeys, otherwise a key that
    // has subkeys stays. The root cannot be deleted.
    DeleteResult DeleteKey(Hive hive, const std::wstring& path, bool recursive);
    std::vector<std::wstring> SubKeyNames(Hive hive, const std::wstring& path) const;

    // Value names: "" is the key's default value.
    std::optional<RegistryValue> GetValue(Hive hive, const std::wstring& path,
                                          const std::wstring& name) const;
    // False when the key does not exist.
    bool SetValue(Hive hive, const std::wstring& path, const std::wstring& name, RegistryValue value);
    bool DeleteValue(Hive hive, const std::wstring& path, const std::wstring& name);
    std::vector<std::wstring> ValueNames(Hive hive, const std::wstring& path) const;

    // Seeding and inspection; the Put functions create the key as needed.
    void PutDword(Hive hive, const std::wstring& path, const std::wstring& name, uint32_t value);
    void PutString(Hive hive, const std::wstring& path, const std::wstring& name, const std::wstring& text);
    void PutValue(Hive hive, const std::wstring& path, const std::wstring& name, RegistryValue value);
    // The value as a number when it is a REG_DWORD of 4 bytes.
    std::optional<uint32_t> GetDword(Hive hive, const std::wstring& path, const std::wstring& name) const;
    // The text when the value is a REG_SZ or REG_EXPAND_SZ.
    std::optional<std::wstring> GetString(Hive hive, const std::wstring& path,
                                          const std::wstring& name) const;

    // A hive whose keys only an administrator may change: keys cannot be
    // created, written or deleted through the platform, nor opened for writing.
    void SetReadOnly(Hive hive, bool readOnly);
    bool IsReadOnly(Hive hive) const;

    // "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT".
    static const wchar_t* HiveName(Hive hive);
    // Splits "HKEY_LOCAL_MACHINE\SOFTWARE\..." (or HKLM, HKCU, HKCR) into
    // the hive and the path below it.
    static std::optional<std::pair<Hive, std::wstring>> SplitRootedPath(const std::wstring& rooted);
    // The case-folded form under which names compare.
    static std::wstring Fold(const std::wstring& name);

private:
    struct Value {
        std::wstring name;
        RegistryValue value;
    };
    struct Key {
        std::wstring path;
        uint64_t id = 0;
        std::map<std::wstring, Value> values; // by folded name
    };
    using KeyMap = std::map<std::wstring, Key>; // by folded path

    KeyMap& Keys(Hive hive) { return hives_[static_cast<int>(hive)]; }
    const KeyMap& Keys(Hive hive) const { return hives_[static_cast<int>(hive)]; }
    const Key* Find(Hive hive, const std::wstring& path) const;
    bool CreateKeyLocked(Hive hive, const std::wstring& path);

    mutable std::mutex mutex_;
    KeyMap hives_[3];
    bool read_only_[3] = {false, false, false};
    uint64_t next_id_ = 1;
};

} // namespace sim
