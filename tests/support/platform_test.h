// Tests that run on both platforms, the stand-in and the real one: they
// arrange their state through the platform's own API, so one source serves
// both. On the stand-in the fixture gives each test a fresh simulated
// machine (its registry and disk); on the real platform the process runs as
// it is, and a test clears what it uses before and after.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class PlatformTest : public ::testing::Test {
protected:
    PlatformTest();
    ~PlatformTest() override;

private:
    struct Machine;
    std::unique_ptr<Machine> machine_;
};

// The registry through its API. Writers create the key as needed and fail
// the test on an error.
struct RegistryData {
    DWORD type;
    std::vector<BYTE> bytes;
    bool operator==(const RegistryData&) const = default;
};
void PutRegistryValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type,
                      const std::vector<BYTE>& bytes);
void PutRegistryDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD value);
void PutRegistryString(HKEY root, const std::wstring& path, const std::wstring& name,
                       const std::wstring& text);
// False when there was no such value.
bool DeleteRegistryValue(HKEY root, const std::wstring& path, const std::wstring& name);
// The key and everything below it; nothing when it does not exist.
void DeleteRegistryKey(HKEY root, const std::wstring& path);
bool RegistryKeyExists(HKEY root, const std::wstring& path);
std::optional<RegistryData> GetRegistryValue(HKEY root, const std::wstring& path, const std::wstring& name);
// The number when the value is a REG_DWORD of four bytes.
std::optional<DWORD> GetRegistryDword(HKEY root, const std::wstring& path, const std::wstring& name);
// The text of a REG_SZ, up to its terminator.
std::optional<std::wstring> GetRegistryString(HKEY root, const std::wstring& path, const std::wstring& name);
// The bytes of the text as the program's WCHARs, with the terminator.
std::vector<BYTE> WideBytes(const std::wstring& text);

// A file of these bytes, made through the platform's API; it goes when the
// test ends (on the stand-in with the machine, on the real platform deleted).
class TestFile {
public:
    TestFile(const std::wstring& path, const std::vector<BYTE>& bytes);
    ~TestFile();
    TestFile(const TestFile&) = delete;
    TestFile& operator=(const TestFile&) = delete;

private:
    std::wstring path_;
};

// Text passed to OutputDebugStringW since the process began, one entry per call.
std::vector<std::wstring> DebugOutput();
// The registry keys the process holds open, where the platform can tell
// (the stand-in); nothing on the real platform.
std::optional<std::vector<std::wstring>> OpenRegistryKeys();

} // namespace test_support
