// The registry as the platform's API shows it, on both platforms: what the
// system relies on when it creates, opens, reads, writes and deletes keys.
#include <windows.h>

#include "tests/support/platform_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace test_support;

// Every test works below this key under HKEY_CURRENT_USER. The case-changed spellings in later
// tests, such as "software\\DEDEDERO\\registrytest", must name this same path, so renaming it
// means changing them too.
const std::wstring kRoot = L"SOFTWARE\\Dededero\\RegistryTest";

// The fixture deletes kRoot both when it is built and when it is destroyed. Each test therefore
// starts without keys that an earlier or aborted run left below kRoot.
class RegistryApiTest : public PlatformTest {
protected:
    RegistryApiTest() { DeleteRegistryKey(HKEY_CURRENT_USER, kRoot); }
    ~RegistryApiTest() override { DeleteRegistryKey(HKEY_CURRENT_USER, kRoot); }

    // A failed open is recorded as a non-fatal expectation with the path printed. The test then
    // goes on with whatever handle RegOpenKeyExW left in key.
    static HKEY Open(const std::wstring& path, REGSAM sam = KEY_ALL_ACCESS) {
        HKEY key = NULL;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, sam, &key), ERROR_SUCCESS)
            << testing::PrintToString(path);
        return key;
    }
};

// One create call must make both missing levels, A and B, below kRoot. A second call then opens
// the same key, and only the disposition output tells the two outcomes apart.
TEST_F(RegistryApiTest, CreateMakesTheMissingKeysAndReportsWhetherItCreated) {
    HKEY key = NULL;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kRoot + L"\\A\\B").c_str(), 0, NULL,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, kRoot + L"\\A"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Every component here differs in case from kRoot + "\\A\\B". Getting REG_OPENED_EXISTING_KEY
    // shows that path lookup ignores case.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"software\\DEDEDERO\\registrytest\\a\\b", 0, NULL,
                              REG_OPTION_NON_VOLATILE, KEY_READ, NULL, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, OpenFindsKeysWithoutRegardToCaseAndFailsCleanlyOtherwise) {
    PutRegistryDword(HKEY_CURRENT_USER, kRoot + L"\\Razevez", L"V", 1);
    struct Case {
        std::wstring path;
        LSTATUS status;
    };
    // A single trailing backslash is accepted and opens the same key as the path without it.
    const Case cases[] = {
        {kRoot + L"\\Razevez", ERROR_SUCCESS},
        {L"software\\dededero\\REGISTRYTEST\\razevez", ERROR_SUCCESS},
        {kRoot + L"\\Razevez\\", ERROR_SUCCESS},
        {kRoot + L"\\Other", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // key starts as a non-null value. This lets the test see that a failed open writes NULL
        // into it instead of leaving it untouched.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, c.path.c_str(), 0, KEY_READ, &key), c.status)
            << testing::PrintToString(c.path);
        EXPECT_EQ(key == NULL, c.status != ERROR_SUCCESS) << testing::PrintToString(c.path);
        // Only a successful open handed back a handle, so only then is there one to close.
        if (c.status == ERROR_SUCCESS)
            RegCloseKey(key);
    }
}

TEST_F(RegistryApiTest, QueryProbesTheSizeThenReadsAndReportsAShortBuffer) {
    PutRegistryDword(HKEY_CURRENT_USER, kRoot, L"Output_Channel", 0x01020304);
    PutRegistryString(HKEY_CURRENT_USER, kRoot, L"", L"default");
    HKEY key = Open(kRoot, KEY_READ);

    DWORD type = 0, size = 0;
    // With a null data buffer the call only reports the type and the byte size the value needs: 4
    // for a DWORD. The name passed also differs in case from the stored "Output_Channel".
    ASSERT_EQ(RegQueryValueExW(key, L"OUTPUT_channel", NULL, &type, NULL, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(size, 4u);

    BYTE small[3] = {0xEE, 0xEE, 0xEE};
    size = sizeof small;
    // The 3-byte buffer is one byte short. The call fails with ERROR_MORE_DATA but still writes
    // the needed size, 4, so a caller learns how much to allocate.
    EXPECT_EQ(RegQueryValueExW(key, L"Output_Channel", NULL, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);

    DWORD value = 0;
    size = sizeof value;
    ASSERT_EQ(RegQueryValueExW(key, L"Output_Channel", NULL, NULL, reinterpret_cast<LPBYTE>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 0x01020304u);

    // Both a NULL name and an empty name address the key's default value, which was stored above
    // under the empty name.
    for (LPCWSTR defaultName : {static_cast<LPCWSTR>(NULL), L""}) {
        WCHAR text[16] = {};
        size = sizeof text;
        ASSERT_EQ(RegQueryValueExW(key, defaultName, NULL, &type, reinterpret_cast<LPBYTE>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, DWORD(REG_SZ));
        // "default" has 7 characters plus its terminating null, so the reported size is 8 WCHARs.
        // The size counts that null.
        EXPECT_EQ(size, 8 * sizeof(WCHAR));
        EXPECT_STREQ(text, L"default");
    }
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", NULL, &type, NULL, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Each value is written and then read back into a 64-byte buffer prefilled with 0xEE; type, size
// and bytes must match what was written. text is 4 characters plus a null, so 5 WCHARs, and multi
// ends in two nulls that close the list.
TEST_F(RegistryApiTest, ValuesKeepTheirTypeAndBytes) {
    const WCHAR text[] = L"C:\\x";
    const WCHAR multi[] = {L'a', L'\0', L'b', L'c', L'\0', L'\0'};
    const BYTE binary[] = {0x00, 0xFF, 0x10};
    const ULONGLONG qword = 0x1122334455667788ULL;
    const DWORD dword = 70000;
    struct Case {
        LPCWSTR name;
        DWORD type;
        const void* data;
        DWORD size;
    };
    const Case cases[] = {
        {L"Dword", REG_DWORD, &dword, sizeof dword},   {L"Text", REG_SZ, text, sizeof text},
        {L"Multi", REG_MULTI_SZ, multi, sizeof multi}, {L"Binary", REG_BINARY, binary, sizeof binary},
        {L"Qword", REG_QWORD, &qword, sizeof qword},   {L"Empty", REG_BINARY, NULL, 0},
    };
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRoot.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size),
                  ERROR_SUCCESS);
        std::vector<BYTE> back(64, 0xEE);
        DWORD type = 0, size = static_cast<DWORD>(back.size());
        ASSERT_EQ(RegQueryValueExW(key, c.name, NULL, &type, back.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.size);
        // For the "Empty" case c.data is null, so memcmp compares zero bytes against "" instead of
        // being handed a null pointer.
        EXPECT_EQ(std::memcmp(back.data(), c.data ? c.data : "", c.size), 0);
    }
    RegCloseKey(key);
}

// A KEY_READ handle may neither set nor delete a value, and a KEY_SET_VALUE handle may not query
// one. The stored value stays 1 until the writer handle sets 2.
TEST_F(RegistryApiTest, AccessRightsOfTheHandleAreEnforced) {
    PutRegistryDword(HKEY_CURRENT_USER, kRoot, L"V", 1);
    HKEY reader = Open(kRoot, KEY_READ);
    HKEY writer = Open(kRoot, KEY_SET_VALUE);
    const DWORD two = 2;
    DWORD size = 4;
    EXPECT_EQ(RegSetValueExW(reader, L"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(reader, L"V"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExW(writer, L"V", NULL, NULL, NULL, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetRegistryDword(HKEY_CURRENT_USER, kRoot, L"V"), 1u);
    EXPECT_EQ(RegSetValueExW(writer, L"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(GetRegistryDword(HKEY_CURRENT_USER, kRoot, L"V"), 2u);
    RegCloseKey(reader);
    RegCloseKey(writer);
}

TEST_F(RegistryApiTest, DeletingKeysAndValues) {
    PutRegistryDword(HKEY_CURRENT_USER, kRoot + L"\\A\\B", L"V", 1);
    HKEY a = Open(kRoot + L"\\A");
    HKEY b = Open(kRoot + L"\\A\\B");
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, (kRoot + L"\\A").c_str()),
              ERROR_ACCESS_DENIED); // has a subkey
    // Value names ignore case, so "v" deletes the value stored as "V". The second delete then
    // finds nothing.
    EXPECT_EQ(RegDeleteValueW(b, L"v"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(b, L"v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(a, L"B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(a, L"B"), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    // b still refers to the key deleted just above. Querying through it gives ERROR_KEY_DELETED,
    // not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegQueryValueExW(b, L"V", NULL, NULL, NULL, &size), ERROR_KEY_DELETED);
    RegCloseKey(a);
    RegCloseKey(b);
}

// RegDeleteTreeW with a NULL subkey empties A, removing its subkeys and its value W, but keeps A
// itself. With a subkey path it removes A entirely, and a second such call reports
// ERROR_FILE_NOT_FOUND.
TEST_F(RegistryApiTest, DeleteTreeTakesTheKeyOrOnlyWhatLiesBelowIt) {
    PutRegistryDword(HKEY_CURRENT_USER, kRoot + L"\\A\\B\\C", L"V", 1);
    PutRegistryDword(HKEY_CURRENT_USER, kRoot + L"\\A", L"W", 2);
    HKEY a = Open(kRoot + L"\\A");
    EXPECT_EQ(RegDeleteTreeW(a, NULL), ERROR_SUCCESS);
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, kRoot + L"\\A"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, kRoot + L"\\A\\B"));
    EXPECT_FALSE(GetRegistryDword(HKEY_CURRENT_USER, kRoot + L"\\A", L"W").has_value());
    RegCloseKey(a);

    PutRegistryDword(HKEY_CURRENT_USER, kRoot + L"\\A\\B", L"V", 1);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, (kRoot + L"\\A").c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, kRoot + L"\\A"));
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, (kRoot + L"\\A").c_str()), ERROR_FILE_NOT_FOUND);
}

} // namespace
