/*
 * Registry and file helpers for platform tests. A scoped Key opens or creates a key and closes it,
 * the put helpers report failures through gtest, and the get helpers return nullopt for a missing
 * key, a missing value or a wrong type.
 */
#include "platform_test.h"

#include <cstring>

namespace test_support {

namespace {

// An open key that closes itself.
class Key {
public:
    // With create set, missing keys are made, and otherwise opening fails. On failure key_ stays
    // null and the status is kept for the caller.
    Key(HKEY root, const std::wstring& path, bool create, REGSAM access) {
        status_ = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access, nullptr, &key_, nullptr)
                         : RegOpenKeyExW(root, path.c_str(), 0, access, &key_);
        if (status_ != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key() {
        if (key_)
            RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }
    LSTATUS status() const { return status_; }

private:
    HKEY key_ = nullptr;
    LSTATUS status_;
};

} // namespace

void PutRegistryValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type,
                      const std::vector<BYTE>& bytes) {
    Key key(root, path, true, KEY_SET_VALUE);
    ASSERT_EQ(key.status(), ERROR_SUCCESS) << "creating " << testing::PrintToString(path);
    // An empty byte vector is passed as null data with size 0.
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, bytes.empty() ? nullptr : bytes.data(),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS)
        << "setting " << testing::PrintToString(name);
}

void PutRegistryDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD value) {
    // The DWORD is stored in host byte order, as REG_DWORD data is on little-endian machines.
    std::vector<BYTE> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    PutRegistryValue(root, path, name, REG_DWORD, bytes);
}

void PutRegistryString(HKEY root, const std::wstring& path, const std::wstring& name,
                       const std::wstring& text) {
    PutRegistryValue(root, path, name, REG_SZ, WideBytes(text));
}

bool DeleteRegistryValue(HKEY root, const std::wstring& path, const std::wstring& name) {
    Key key(root, path, false, KEY_SET_VALUE);
    // Returns false both when the key is missing and when the value cannot be deleted.
    return key.get() && RegDeleteValueW(key.get(), name.c_str()) == ERROR_SUCCESS;
}

void DeleteRegistryKey(HKEY root, const std::wstring& path) {
    // A key that is already absent counts as deleted.
    const LSTATUS status = RegDeleteTreeW(root, path.c_str());
    EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        << "deleting " << testing::PrintToString(path) << ": " << status;
}

bool RegistryKeyExists(HKEY root, const std::wstring& path) {
    return Key(root, path, false, KEY_QUERY_VALUE).get() != nullptr;
}

std::optional<RegistryData> GetRegistryValue(HKEY root, const std::wstring& path, const std::wstring& name) {
    Key key(root, path, false, KEY_QUERY_VALUE);
    if (!key.get())
        return std::nullopt;
    DWORD type = 0, size = 0;
    // The first query asks only for type and size, and the second fills a buffer of that size.
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    RegistryData data{type, std::vector<BYTE>(size)};
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The second query can report fewer bytes than the first, so the buffer is trimmed to what was
    // read.
    data.bytes.resize(size);
    return data;
}

std::optional<DWORD> GetRegistryDword(HKEY root, const std::wstring& path, const std::wstring& name) {
    auto data = GetRegistryValue(root, path, name);
    // Only a REG_DWORD of exactly four bytes is accepted.
    if (!data || data->type != REG_DWORD || data->bytes.size() != sizeof(DWORD))
        return std::nullopt;
    DWORD value;
    std::memcpy(&value, data->bytes.data(), sizeof value);
    return value;
}

std::optional<std::wstring> GetRegistryString(HKEY root, const std::wstring& path, const std::wstring& name) {
    auto data = GetRegistryValue(root, path, name);
    if (!data || data->type != REG_SZ)
        return std::nullopt;
    // A trailing odd byte is dropped. The text is then cut at the first null, so "ab" stored with
    // its terminator comes back as "ab".
    std::wstring text(data->bytes.size() / sizeof(WCHAR), L'\0');
    std::memcpy(text.data(), data->bytes.data(), text.size() * sizeof(WCHAR));
    return text.substr(0, text.find(L'\0'));
}

// CREATE_ALWAYS replaces an existing file. Failures are recorded without stopping the test, and
// path_ is kept either way.
TestFile::TestFile(const std::wstring& path, const std::vector<BYTE>& bytes) : path_(path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "creating " << testing::PrintToString(path) << ": " << GetLastError();
        return;
    }
    DWORD written = 0;
    // Empty data skips WriteFile, and written stays 0, which matches the size.
    EXPECT_TRUE(bytes.empty() ||
                WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(file);
}

std::vector<BYTE> WideBytes(const std::wstring& text) {
    // The terminator is included, so "ab" gives 6 bytes.
    std::vector<BYTE> bytes((text.size() + 1) * sizeof(WCHAR));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}

} // namespace test_support
