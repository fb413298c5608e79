/*
 * Checks the registry that Win32 registry calls reach inside a MachineTest: what the calls create,
 * set or delete shows up in the sim::RegistryHives that machine().Registry() returns. Tests seed
 * state straight into those hives and inspect it there, byte by byte. Besides the behaviours also
 * checked against the platform's own registry, this covers rejected paths and handles, read-only
 * hives, failures injected through standin::test::FailRegistryCall, and the handle table's leak
 * and bad-close reports. It also covers importing registry editor files, both strictly and with
 * bad lines skipped.
 */
#include <windows.h>

#include "platform/user/registry_hooks.h"
#include "sim/reg_file.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sim::Hive;
using standin::test::RegistryCall;

// Splits v into four bytes, lowest first, the order in which the hive holds a REG_DWORD. For
// example, 70000 is 0x00011170, which gives {0x70, 0x11, 0x01, 0x00}.
std::vector<uint8_t> Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

class RegistryTest : public test_support::MachineTest {
protected:
    // The machine's hive store. Tests use it to seed and inspect keys and values without going
    // through handles.
    sim::RegistryHives& hives() { return machine().Registry(); }

    // Like the API test's helper, but with an explicit root. A failed open is a non-fatal
    // expectation that prints the path, and the test continues.
    HKEY Open(HKEY root, LPCWSTR path, REGSAM sam = KEY_ALL_ACCESS) {
        HKEY key = NULL;
        EXPECT_EQ(RegOpenKeyExW(root, path, 0, sam, &key), ERROR_SUCCESS)
            << testing::PrintToString(std::wstring(path));
        return key;
    }
};

TEST_F(RegistryTest, CreateMakesTheMissingKeysAndReportsWhetherItCreated) {
    HKEY key = NULL;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Dededero\\Razevez", 0, NULL,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    // Creating the three-level path also made the missing middle key "SOFTWARE\\Dededero". The new
    // keys went only into the CurrentUser hive.
    EXPECT_TRUE(hives().KeyExists(Hive::CurrentUser, L"SOFTWARE\\Dededero"));
    EXPECT_TRUE(hives().KeyExists(Hive::CurrentUser, L"SOFTWARE\\Dededero\\Razevez"));
    EXPECT_FALSE(hives().KeyExists(Hive::LocalMachine, L"SOFTWARE\\Dededero"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"software\\DEDEDERO\\razevez", 0, NULL,
                              REG_OPTION_NON_VOLATILE, KEY_READ, NULL, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    // The create with different case must not add a second key: SOFTWARE still has a single
    // subkey, under its first spelling "Dededero".
    EXPECT_EQ(hives().SubKeyNames(Hive::CurrentUser, L"SOFTWARE"), std::vector<std::wstring>{L"Dededero"});
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // After the last close, the handle table lists no open keys.
    EXPECT_TRUE(standin::test::OpenRegistryKeys().empty());
}

// Beyond the lookups that ignore case, this checks malformed paths and a handle the table never
// issued.
TEST_F(RegistryTest, OpenFindsKeysWithoutRegardToCaseAndFailsCleanlyOtherwise) {
    hives().CreateKey(Hive::LocalMachine, L"SOFTWARE\\Dededero\\Razevez");
    struct Case {
        LPCWSTR path;
        LSTATUS status;
    };
    const Case cases[] = {
        {L"SOFTWARE\\Dededero\\Razevez", ERROR_SUCCESS},
        {L"software\\dededero\\RAZEVEZ", ERROR_SUCCESS},
        {L"SOFTWARE\\Dededero\\Razevez\\", ERROR_SUCCESS},
        {L"SOFTWARE\\Dededero\\Other", ERROR_FILE_NOT_FOUND},
        {L"SOFTWARE\\\\Dededero", ERROR_BAD_PATHNAME},
        {L"\\SOFTWARE", ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases) {
        // key starts non-null, so a failed open must be seen writing NULL into it.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ, &key), c.status)
            << testing::PrintToString(std::wstring(c.path));
        EXPECT_EQ(key == NULL, c.status != ERROR_SUCCESS);
        // This closes whenever key is non-null, not by the expected status.
        if (key)
            RegCloseKey(key);
    }
    // A value that is neither a predefined root nor a handle from the table must be refused with
    // ERROR_INVALID_HANDLE.
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7777));
    HKEY key = NULL;
    EXPECT_EQ(RegOpenKeyExW(bogus, L"x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

// Same checks as the API test, but the value is seeded directly into the LocalMachine hive.
TEST_F(RegistryTest, QueryProbesTheSizeThenReadsAndReportsAShortBuffer) {
    hives().PutDword(Hive::LocalMachine, L"SOFTWARE\\T", L"Output_Channel", 0x01020304);
    hives().PutString(Hive::LocalMachine, L"SOFTWARE\\T", L"", L"default");
    HKEY key = Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\T", KEY_READ);

    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"OUTPUT_channel", NULL, &type, NULL, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(size, 4u);

    BYTE small[3] = {0xEE, 0xEE, 0xEE};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, L"Output_Channel", NULL, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);

    DWORD value = 0;
    size = sizeof value;
    ASSERT_EQ(RegQueryValueExW(key, L"Output_Channel", NULL, NULL, reinterpret_cast<LPBYTE>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 0x01020304u);

    for (LPCWSTR defaultName : {static_cast<LPCWSTR>(NULL), L""}) {
        WCHAR text[16] = {};
        size = sizeof text;
        ASSERT_EQ(RegQueryValueExW(key, defaultName, NULL, &type, reinterpret_cast<LPBYTE>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, DWORD(REG_SZ));
        EXPECT_EQ(size, 8 * sizeof(WCHAR));
        EXPECT_STREQ(text, L"default");
    }
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", NULL, &type, NULL, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
    const WCHAR text[] = L"C:\\x";
    const WCHAR multi[] = {L'a', L'\0', L'b', L'c', L'\0', L'\0'};
    // hiveBytes shows that string types are held as UTF-16LE. U+1F600 becomes the pair D83D DE00:
    // 0x1F600 - 0x10000 = 0xF600, the high unit is 0xD800 + (0xF600 >> 10) = 0xD83D, and the low
    // unit is 0xDC00 + (0xF600 & 0x3FF) = 0xDE00.
    const WCHAR beyondBmp[] = {static_cast<WCHAR>(0x1F600),
                               L'\0'}; // one unit here, a surrogate pair in the hive
    const BYTE binary[] = {0x00, 0xFF, 0x10};
    const ULONGLONG qword = 0x1122334455667788ULL;
    const DWORD dword = 70000;
    struct Case {
        LPCWSTR name;
        DWORD type;
        const void* data;
        DWORD size;
        std::vector<uint8_t> hiveBytes; // as the registry holds it
    };
    const Case cases[] = {
        {L"Dword", REG_DWORD, &dword, sizeof dword, Le32(70000)},
        {L"Text", REG_SZ, text, sizeof text, {'C', 0, ':', 0, '\\', 0, 'x', 0, 0, 0}},
        {L"Multi", REG_MULTI_SZ, multi, sizeof multi, {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
        {L"Wide", REG_SZ, beyondBmp, sizeof beyondBmp, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {L"Binary", REG_BINARY, binary, sizeof binary, {0x00, 0xFF, 0x10}},
        {L"Qword", REG_QWORD, &qword, sizeof qword, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {L"Empty", REG_BINARY, NULL, 0, {}},
    };
    HKEY key = NULL;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\T", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
        ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size),
                  ERROR_SUCCESS);
        // This reads the stored form straight from the hive, which need not equal the caller's
        // WCHAR bytes. The read back through the handle below must still return exactly c.size
        // bytes equal to c.data, so strings are converted on the way in and on the way out.
        auto stored = hives().GetValue(Hive::CurrentUser, L"SOFTWARE\\T", c.name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, c.type);
        EXPECT_EQ(stored->data, c.hiveBytes);

        std::vector<BYTE> back(64, 0xEE);
        DWORD type = 0, size = static_cast<DWORD>(back.size());
        ASSERT_EQ(RegQueryValueExW(key, c.name, NULL, &type, back.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.size);
        EXPECT_EQ(std::memcmp(back.data(), c.data ? c.data : "", c.size), 0);
    }
    // A non-zero size with NULL data is rejected with ERROR_NOACCESS. In contrast, the "Empty"
    // case with size 0 succeeds.
    EXPECT_EQ(RegSetValueExW(key, L"Bad", 0, REG_BINARY, NULL, 4), ERROR_NOACCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced) {
    hives().PutDword(Hive::LocalMachine, L"SOFTWARE\\T", L"V", 1);
    HKEY reader = Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\T", KEY_READ);
    HKEY writer = Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\T", KEY_SET_VALUE);
    const DWORD two = 2;
    DWORD size = 4;
    EXPECT_EQ(RegSetValueExW(reader, L"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(reader, L"V"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExW(writer, L"V", NULL, NULL, NULL, &size), ERROR_ACCESS_DENIED);
    HKEY sub = NULL;
    // Creating a subkey also needs write rights on the parent handle. The refused create must
    // leave no "Sub" key behind.
    EXPECT_EQ(RegCreateKeyExW(reader, L"Sub", 0, NULL, 0, KEY_READ, NULL, &sub, NULL), ERROR_ACCESS_DENIED);
    EXPECT_EQ(hives().GetDword(Hive::LocalMachine, L"SOFTWARE\\T", L"V"), 1u);
    EXPECT_FALSE(hives().KeyExists(Hive::LocalMachine, L"SOFTWARE\\T\\Sub"));
    EXPECT_EQ(RegSetValueExW(writer, L"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(hives().GetDword(Hive::LocalMachine, L"SOFTWARE\\T", L"V"), 2u);
    RegCloseKey(reader);
    RegCloseKey(writer);
}

// Every call in the cases array runs while the array is built, in order, with ClassesRoot
// read-only. Each one asks for write access or writes, and each must fail with
// ERROR_ACCESS_DENIED. That includes opening an existing key through create and a create that asks
// only for KEY_READ.
TEST_F(RegistryTest, AReadOnlyHiveRefusesEveryWriteAccess) {
    hives().CreateKey(Hive::ClassesRoot, L"Directory\\Background\\Shell");
    hives().SetReadOnly(Hive::ClassesRoot, true);
    const LPCWSTR command = L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command";
    HKEY key = NULL;
    DWORD disposition = 0;
    struct Case {
        const char* what;
        LSTATUS status;
    };
    const DWORD one = 1;
    const Case cases[] = {
        {"open for all access", RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Directory", 0, KEY_ALL_ACCESS, &key)},
        {"open for writing", RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Directory", 0, KEY_WRITE, &key)},
        {"create new",
         RegCreateKeyExW(HKEY_CLASSES_ROOT, command, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, &disposition)},
        {"create new for reading",
         RegCreateKeyExW(HKEY_CLASSES_ROOT, command, 0, NULL, 0, KEY_READ, NULL, &key, &disposition)},
        {"open existing through create", RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Directory", 0, NULL, 0,
                                                         KEY_ALL_ACCESS, NULL, &key, &disposition)},
        {"write at the root",
         RegSetValueExW(HKEY_CLASSES_ROOT, L"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4)},
        {"delete", RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Directory\\Background\\Shell")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, ERROR_ACCESS_DENIED) << c.what;
    }
    // None of the refused calls handed out a handle: key is still NULL after all of them.
    EXPECT_EQ(key, HKEY(NULL));
    EXPECT_FALSE(hives().KeyExists(Hive::ClassesRoot, L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control"));
    EXPECT_TRUE(hives().KeyExists(Hive::ClassesRoot, L"Directory\\Background\\Shell"));

    // Read access still works while the hive is read-only.
    HKEY reader = Open(HKEY_CLASSES_ROOT, L"Directory\\Background", KEY_READ);
    RegCloseKey(reader);
    // Once the flag is cleared, the same create succeeds, so the refusals above came from the flag
    // alone.
    hives().SetReadOnly(Hive::ClassesRoot, false);
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, command, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, &disposition),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, InjectedFailuresHitTheNamedKeyAndValueOnly) {
    hives().PutDword(Hive::LocalMachine, L"SOFTWARE\\Dededero\\Razevez", L"A", 1);
    hives().PutDword(Hive::LocalMachine, L"SOFTWARE\\Dededero\\Razevez", L"B", 2);
    // The shown calls match the target path without regard to case, in both the long root name and
    // "HKLM". The count sets how many matching calls fail: here two opens fail and the third
    // succeeds.
    standin::test::FailRegistryCall(RegistryCall::OpenKey, L"HKEY_LOCAL_MACHINE\\software\\Dededero\\Razevez",
                                    ERROR_CANTOPEN, 2);
    HKEY key = NULL;
    // The parent key, and the same path under HKEY_CURRENT_USER, are not hit by the injected
    // failure.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Dededero", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Dededero\\Razevez", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Dededero\\Razevez", 0, KEY_READ, &key),
              ERROR_CANTOPEN);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Dededero\\Razevez", 0, KEY_READ, &key),
              ERROR_CANTOPEN);
    key = Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Dededero\\Razevez", KEY_READ);

    // The extra argument narrows the failure to value "b", which also matches "B". The query of
    // "A" neither fails nor uses up the single failure.
    standin::test::FailRegistryCall(RegistryCall::QueryValue, L"HKLM\\SOFTWARE\\Dededero\\Razevez",
                                    ERROR_CANTREAD, 1, L"b");
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"A", NULL, NULL, NULL, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, L"B", NULL, NULL, NULL, &size), ERROR_CANTREAD);
    EXPECT_EQ(RegQueryValueExW(key, L"B", NULL, NULL, NULL, &size), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, TheHandleTableReportsLeaksAndBadCloses) {
    hives().CreateKey(Hive::LocalMachine, L"SOFTWARE\\A");
    HKEY first = Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\A", KEY_READ);
    // Opening the same key twice gives two distinct handles. The table lists both under the key's
    // stored spelling, not the "software\\a" passed in.
    HKEY second = Open(HKEY_LOCAL_MACHINE, L"software\\a", KEY_READ);
    EXPECT_NE(first, second);
    EXPECT_EQ(
        standin::test::OpenRegistryKeys(),
        (std::vector<std::wstring>{L"HKEY_LOCAL_MACHINE\\SOFTWARE\\A", L"HKEY_LOCAL_MACHINE\\SOFTWARE\\A"}));
    EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
    // A second close of first and a close of NULL each return ERROR_INVALID_HANDLE and are
    // counted, making 2. Closing the predefined root succeeds and is not counted.
    EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(NULL), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(standin::test::RegistryBadCloses(), 2);
    EXPECT_EQ(standin::test::OpenRegistryKeys(),
              std::vector<std::wstring>{L"HKEY_LOCAL_MACHINE\\SOFTWARE\\A"});
    EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
    EXPECT_TRUE(standin::test::OpenRegistryKeys().empty());
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
    hives().PutDword(Hive::CurrentUser, L"SOFTWARE\\A\\B", L"V", 1);
    HKEY a = Open(HKEY_CURRENT_USER, L"SOFTWARE\\A");
    HKEY b = Open(HKEY_CURRENT_USER, L"SOFTWARE\\A\\B");
    // Deleting a key that still has subkeys is refused.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\A"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(RegDeleteValueW(b, L"v"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(b, L"v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(a, L"B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(a, L"B"), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(b, L"V", NULL, NULL, NULL, &size), ERROR_KEY_DELETED);
    // A handle stays tied to the key it opened. Creating a new key at the same path does not
    // revive b, which still reports ERROR_KEY_DELETED.
    hives().CreateKey(Hive::CurrentUser, L"SOFTWARE\\A\\B"); // another key of the same name
    EXPECT_EQ(RegQueryValueExW(b, L"V", NULL, NULL, NULL, &size), ERROR_KEY_DELETED);
    RegCloseKey(a);
    RegCloseKey(b);
}

TEST_F(RegistryTest, ARegistryFileSeedsEveryValueForm) {
    // The file mixes the value forms. dword:0000FE76 is 65142. The "Blob" line continues after a
    // trailing backslash onto an indented line, giving 5 bytes. hex(b) is a QWORD and hex(7) a
    // multi-string. "=-" deletes a value, and a "[-...]" section deletes a key with its whole
    // subtree. Within quotes, a doubled backslash is one backslash and a backslash before a quote
    // is a quote.
    const std::wstring file =
        L"Windows Registry Editor Version 5.00\r\n"
        L"\r\n"
        L"; the program's machine settings\r\n"
        L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez]\r\n"
        L"\"VGA_Enable\"=dword:00000001\r\n"
        L"\"Output_Clock_Frq\"=dword:0000FE76\r\n"
        L"\"Path\"=\"C:\\\\Program Files\\\\\\\"quoted\\\"\"\r\n"
        L"@=\"default\"\r\n"
        L"\"Blob\"=hex:01,02,ab,\\\r\n"
        L"  cd,ef\r\n"
        L"\"Big\"=hex(b):88,77,66,55,44,33,22,11\r\n"
        L"\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
        L"\"Gone\"=-\r\n"
        L"\r\n"
        L"[HKEY_CURRENT_USER\\SOFTWARE\\Old]\r\n"
        L"[-HKEY_CURRENT_USER\\SOFTWARE\\Old]\r\n"
        L"\"Ignored\"=dword:1\r\n"
        L"[HKEY_CLASSES_ROOT\\Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command]\r\n"
        L"@=\"\\\"C:\\\\Razevez.exe\\\"\"\r\n";
    const std::wstring key = L"SOFTWARE\\Dededero\\Razevez";
    // Seeded so that the import can be seen deleting them: "Gone" through "=-", and "Old\\Deep"
    // through the deleted section above it.
    hives().PutDword(Hive::LocalMachine, key, L"Gone", 5);
    hives().PutDword(Hive::CurrentUser, L"SOFTWARE\\Old\\Deep", L"X", 1);

    // ImportRegText returns std::nullopt on success and an error object otherwise.
    ASSERT_EQ(sim::ImportRegText(hives(), file), std::nullopt);
    // Value names ignore case here too: "vga_enable" finds "VGA_Enable".
    EXPECT_EQ(hives().GetDword(Hive::LocalMachine, key, L"vga_enable"), 1u);
    EXPECT_EQ(hives().GetDword(Hive::LocalMachine, key, L"Output_Clock_Frq"), 65142u);
    EXPECT_EQ(hives().GetString(Hive::LocalMachine, key, L"Path"), L"C:\\Program Files\\\"quoted\"");
    EXPECT_EQ(hives().GetString(Hive::LocalMachine, key, L""), L"default");
    EXPECT_EQ(hives().GetValue(Hive::LocalMachine, key, L"Blob"),
              (sim::RegistryValue{sim::kRegBinary, {0x01, 0x02, 0xAB, 0xCD, 0xEF}}));
    EXPECT_EQ(hives().GetValue(Hive::LocalMachine, key, L"Big"),
              (sim::RegistryValue{sim::kRegQword, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}}));
    EXPECT_EQ(hives().GetValue(Hive::LocalMachine, key, L"List"),
              (sim::RegistryValue{sim::kRegMultiSz, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}}));
    EXPECT_FALSE(hives().GetValue(Hive::LocalMachine, key, L"Gone"));
    // The "Ignored" line after the deleted section must not bring "Old" back. Only SOFTWARE above
    // it remains.
    EXPECT_FALSE(hives().KeyExists(Hive::CurrentUser, L"SOFTWARE\\Old"));
    EXPECT_FALSE(hives().KeyExists(Hive::CurrentUser, L"SOFTWARE\\Old\\Deep"));
    EXPECT_TRUE(hives().KeyExists(Hive::CurrentUser, L"SOFTWARE"));
    EXPECT_EQ(hives().GetString(Hive::ClassesRoot,
                                L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command", L""),
              L"\"C:\\Razevez.exe\"");

    // The same file as the registry editor writes it: UTF-16LE with its mark.
    sim::RegistryHives fresh;
    // ImportRegFile takes raw bytes. The same function reads the UTF-8 files in the next test, and
    // here it gets the FF FE mark followed by the file in UTF-16.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (uint8_t b : sim::Utf16Bytes(file, false))
        bytes.push_back(b);
    ASSERT_EQ(sim::ImportRegFile(fresh, bytes), std::nullopt);
    EXPECT_EQ(fresh.GetDword(Hive::LocalMachine, key, L"Output_Clock_Frq"), 65142u);
}

// Bytes that are no UTF-8 read as U+FFFD, each malformed sequence for its
// first byte only: none turns into a character of its stray bits (a line
// end, a quote) that would change what the file says.
TEST_F(RegistryTest, MalformedUtf8InARegistryFileReadsAsReplacementCharacters) {
    struct Case {
        std::string bytes; // inside the quotes of a string value
        std::wstring text;
    } cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC", L"caf\u00E9 \u20AC"}, // well formed
        {"\xCDW", L"\uFFFDW"},                             // 0x0D from a lead without its continuation
        {"\xC0\x8A", L"\uFFFD\uFFFD"},                     // overlong '\n'
        {"\xC0\xA2", L"\uFFFD\uFFFD"},                     // overlong '"'
        {"\xE0\x80\xA2", L"\uFFFD\uFFFD\uFFFD"},           // overlong '"' in three bytes
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\x80z\xE2\x82", L"\uFFFDz\uFFFD\uFFFD"},         // stray continuation, cut short
    };
    // Each case wraps its bytes in a one-value file with LF line ends and imports it into fresh
    // hives. The import must succeed and the value must equal text exactly, so no malformed byte
    // ends the string or the line early.
    for (const Case& c : cases) {
        const std::string file =
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\SOFTWARE\\T]\n\"A\"=\"" + c.bytes +
            "\"\n";
        sim::RegistryHives fresh;
        ASSERT_EQ(sim::ImportRegFile(fresh, std::vector<uint8_t>(file.begin(), file.end())), std::nullopt)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(fresh.GetString(Hive::CurrentUser, L"SOFTWARE\\T", L"A"), c.text)
            << testing::PrintToString(c.bytes);
    }
}

TEST_F(RegistryTest, AMalformedRegistryFileIsReportedAndChangesNothing) {
    struct Case {
        std::wstring body; // after the header line
        int line;
        const char* reasonPart;
    };
    const std::wstring header = L"Windows Registry Editor Version 5.00\n";
    const std::wstring section = L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n\"New\"=dword:1\n";
    const Case cases[] = {
        {section + L"\"A\"=dword:123456789\n", 4, "dword"},
        {section + L"\"A\"=dword:12g4\n", 4, "dword"},
        {section + L"\"A\"=hex:1,2x\n", 4, "hex list"},
        {section + L"\"A\"=hex(b)01\n", 4, "':'"},
        {section + L"\"A\"=\"unterminated\n", 4, "closing quote"},
        {section + L"\"A\"=\"bad \\n escape\"\n", 4, "escape"},
        {section + L"\"A\"=\"x\" trailing\n", 4, "after the closing quote"},
        {section + L"\"A\"=word:1\n", 4, "unknown value data"},
        {section + L"\"A\" dword:1\n", 4, "'='"},
        {section + L"A=dword:1\n", 4, "expected a key section"},
        {section + L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\U\n", 4, "']'"},
        {section + L"[HKEY_NOWHERE\\X]\n", 4, "root key"},
        {section + L"[-HKEY_LOCAL_MACHINE]\n", 4, "root key cannot be deleted"},
        {L"\"A\"=dword:1\n", 2, "before any key section"},
    };
    for (const Case& c : cases) {
        sim::RegistryHives hives;
        hives.PutDword(Hive::LocalMachine, L"SOFTWARE\\T", L"Kept", 7);
        auto error = sim::ImportRegText(hives, header + c.body);
        ASSERT_TRUE(error) << testing::PrintToString(c.body);
        EXPECT_EQ(error->line, c.line) << error->Describe();
        EXPECT_NE(error->Describe().find(c.reasonPart), std::string::npos) << error->Describe();
        EXPECT_EQ(hives.GetDword(Hive::LocalMachine, L"SOFTWARE\\T", L"Kept"), 7u);
        EXPECT_FALSE(hives.GetValue(Hive::LocalMachine, L"SOFTWARE\\T", L"New")) << error->Describe();
    }
    sim::RegistryHives hives;
    auto error = sim::ImportRegText(hives, L"REGEDIT5\n[HKEY_LOCAL_MACHINE\\X]\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 1);
    EXPECT_FALSE(hives.KeyExists(Hive::LocalMachine, L"X"));
}

// The registry editor reads a file line by line: a line it cannot read is
// left out and every other line still goes in, before and after it; a key
// section it cannot open leaves the values below it out, up to the next
// section. Only a file without the header line is refused whole.
TEST_F(RegistryTest, TheEditorsImportSkipsTheLinesItCannotRead) {
    struct Case {
        std::string badLine;
        bool afterWritten; // the value after the bad line still goes into the section's key
    };
    const Case cases[] = {
        {"\"A\"=dword:123456789", true},
        {"\"A\"=dword:12g4", true},
        {"\"A\"=hex:1,2x", true},
        {"\"A\"=hex(b)01", true},
        {"\"A\"=\"unterminated", true},
        {"\"A\"=\"x\" trailing", true},
        {"\"A\"=word:1", true},
        {"\"A\" dword:1", true},
        {"A=dword:1", true},
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\V", true}, // an unreadable line: the section goes on
        {"[HKEY_NOWHERE\\X]", false},               // no key to write to
        {"[-HKEY_LOCAL_MACHINE]", false},
    };
    for (const Case& c : cases) {
        const std::string file = "Windows Registry Editor Version 5.00\r\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n"
                                 "\"Before\"=dword:1\r\n" +
                                 c.badLine +
                                 "\r\n"
                                 "\"After\"=dword:2\r\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\U]\r\n"
                                 "\"Later\"=dword:3\r\n";
        sim::RegistryHives hives;
        hives.PutDword(Hive::LocalMachine, L"SOFTWARE\\T", L"Kept", 7);
        // import.read tells whether the header was accepted. import.skipped holds each left-out
        // line with its number.
        const auto import = sim::ImportRegFileSkippingBadLines(hives, {file.begin(), file.end()});
        const std::string& name = c.badLine;
        EXPECT_TRUE(import.read) << name;
        // The section left out takes its value lines with it.
        ASSERT_EQ(import.skipped.size(), c.afterWritten ? 1u : 2u) << name;
        EXPECT_EQ(import.skipped[0].line, 4) << name;
        EXPECT_EQ(hives.GetDword(Hive::LocalMachine, L"SOFTWARE\\T", L"Kept"), 7u) << name;
        EXPECT_EQ(hives.GetDword(Hive::LocalMachine, L"SOFTWARE\\T", L"Before"), 1u) << name;
        EXPECT_FALSE(hives.GetValue(Hive::LocalMachine, L"SOFTWARE\\T", L"A")) << name;
        EXPECT_EQ(hives.GetValue(Hive::LocalMachine, L"SOFTWARE\\T", L"After").has_value(), c.afterWritten)
            << name;
        EXPECT_EQ(hives.GetDword(Hive::LocalMachine, L"SOFTWARE\\U", L"Later"), 3u) << name;
        EXPECT_TRUE(hives.KeyExists(Hive::LocalMachine, L"SOFTWARE")) << name;
    }

    // A wrong header and an empty input are both refused whole: read is false, there is one
    // skipped entry, and nothing is written.
    for (const char* refused : {"REGEDIT5\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=dword:1\r\n", ""}) {
        const std::string file = refused;
        sim::RegistryHives hives;
        const auto import = sim::ImportRegFileSkippingBadLines(hives, {file.begin(), file.end()});
        EXPECT_FALSE(import.read) << refused;
        ASSERT_EQ(import.skipped.size(), 1u) << refused;
        EXPECT_FALSE(hives.KeyExists(Hive::LocalMachine, L"X")) << refused;
    }
}

} // namespace
