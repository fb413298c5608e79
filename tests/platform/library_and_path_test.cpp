// The loader's system libraries, full path names and file attributes.
#include <windows.h>
#include <newdev.h>

#include "platform/user/test_hooks.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets its own machine, and TearDown clears injected library faults.
class LibraryTest : public ::testing::Test {
protected:
    void TearDown() override { standin::test::ResetLibraryFaults(); }
    sim::Machine machine_;
};

TEST_F(LibraryTest, SystemLibrariesLoadByNameOrFullPath) {
    HMODULE byName = LoadLibraryW(L"newdev.dll");
    // A bare name without the extension and the full System32 path both resolve to the same
    // module. Each load adds one reference, giving 3.
    HMODULE bare = LoadLibraryW(L"NEWDEV");
    HMODULE byPath = LoadLibraryW(L"C:\\Windows\\System32\\newdev.dll");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(bare, byName);
    EXPECT_EQ(byPath, byName);
    EXPECT_EQ(standin::test::LibraryReferences(L"newdev.dll"), 3);
    // The first recorded load is the resolved System32 path, not the name the caller gave.
    EXPECT_EQ(standin::test::LibraryLoads().front(), L"C:\\Windows\\System32\\newdev.dll");
    EXPECT_EQ(GetProcAddress(byName, "UpdateDriverForPlugAndPlayDevicesW"),
              reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&UpdateDriverForPlugAndPlayDevicesW)));
    // Only the W export exists, so the A name fails with ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(byName, "UpdateDriverForPlugAndPlayDevicesA"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    for (HMODULE module : {byName, bare, byPath})
        EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(standin::test::LibraryReferences(L"newdev.dll"), 0);
    // After three releases the references reach 0. A fourth FreeLibrary fails and the stale handle
    // no longer resolves exports.
    EXPECT_FALSE(FreeLibrary(byName));
    EXPECT_EQ(GetProcAddress(byName, "UpdateDriverForPlugAndPlayDevicesW"), nullptr);
}

TEST_F(LibraryTest, WhatIsNotASystemLibraryDoesNotLoad) {
    // A file named like the library outside the system directory is refused as a bad image, not
    // loaded.
    machine_.Files().WriteText(L"C:\\Pkg\\newdev.dll", "a planted file");
    struct Case {
        const wchar_t* name;
        DWORD error;
    };
    const Case cases[] = {
        {L"C:\\Pkg\\newdev.dll", ERROR_BAD_EXE_FORMAT},
        {L"C:\\Windows\\newdev.dll", ERROR_MOD_NOT_FOUND},
        {L"nothere.dll", ERROR_MOD_NOT_FOUND},
        {L"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(LoadLibraryW(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A load fault makes LoadLibraryW fail with the injected error. A hidden export lets the
    // library load but GetProcAddress fail.
    standin::test::FailLoadLibrary(L"newdev.dll", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(LoadLibraryW(L"newdev.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    standin::test::HideLibraryExport(L"newdev.dll", "UpdateDriverForPlugAndPlayDevicesW");
    HMODULE newdev = LoadLibraryW(L"newdev.dll");
    ASSERT_NE(newdev, nullptr);
    EXPECT_EQ(GetProcAddress(newdev, "UpdateDriverForPlugAndPlayDevicesW"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(newdev);
}

TEST_F(LibraryTest, FullPathNamesResolveAgainstTheCurrentDirectory) {
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\")) << "the root always exists";
    machine_.Files().WriteText(L"C:\\Work\\Setup\\keep.txt", "x");
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Work\\Setup"));
    struct Case {
        const wchar_t* name;
        const wchar_t* full;
        const wchar_t* filePart; // null: none
    };
    // "C:Pkg" uses drive C's current directory, but "D:Pkg" resolves to the root of D. Forward and
    // doubled slashes are normalized and the drive letter is upper-cased. ".." stops at the drive
    // root and does not climb above a UNC share. A name ending in a separator has no file part.
    const Case cases[] = {
        {L"Vizizov.inf", L"C:\\Work\\Setup\\Vizizov.inf", L"Vizizov.inf"},
        {L"0", L"C:\\Work\\Setup\\0", L"0"},
        {L"..\\Pkg\\.\\Vizizov.inf", L"C:\\Work\\Pkg\\Vizizov.inf", L"Vizizov.inf"},
        {L"\\Pkg\\Vizizov.inf", L"C:\\Pkg\\Vizizov.inf", L"Vizizov.inf"},
        {L"c:/Pkg//Vizizov.inf", L"C:\\Pkg\\Vizizov.inf", L"Vizizov.inf"},
        {L"C:Pkg", L"C:\\Work\\Setup\\Pkg", L"Pkg"},
        {L"D:Pkg", L"D:\\Pkg", L"Pkg"},
        {L"C:\\Pkg\\", L"C:\\Pkg\\", nullptr},
        {L"..\\..\\..", L"C:\\", nullptr},
        {L"\\\\server\\share\\a\\..\\b.inf", L"\\\\server\\share\\b.inf", L"b.inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        WCHAR full[MAX_PATH];
        // Preset to a non-null value, so the null check proves the call cleared it.
        LPWSTR filePart = reinterpret_cast<LPWSTR>(1);
        const DWORD length = GetFullPathNameW(c.name, MAX_PATH, full, &filePart);
        EXPECT_EQ(length, std::wcslen(c.full));
        EXPECT_STREQ(full, c.full);
        if (c.filePart) {
            EXPECT_STREQ(filePart, c.filePart);
        } else {
            EXPECT_EQ(filePart, nullptr);
        }
    }
    WCHAR small[8] = L"keep";
    // When the buffer is too small, the call returns the size needed including the terminator, 25
    // + 1 = 26, and leaves the buffer untouched.
    EXPECT_EQ(GetFullPathNameW(L"Vizizov.inf", 8, small, NULL),
              std::wcslen(L"C:\\Work\\Setup\\Vizizov.inf") + 1);
    EXPECT_STREQ(small, L"keep");
    // An empty name fails with ERROR_INVALID_NAME.
    EXPECT_EQ(GetFullPathNameW(L"", MAX_PATH, small, NULL), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(LibraryTest, FileAttributesTellFilesFromFolders) {
    machine_.Files().WriteText(L"C:\\Pkg\\Vizizov.inf", "[Version]\n");
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Pkg"));
    struct Case {
        const wchar_t* name;
        DWORD attributes;
        DWORD error;
    };
    // A file reports FILE_ATTRIBUTE_ARCHIVE and a folder FILE_ATTRIBUTE_DIRECTORY. A missing file
    // in an existing folder gives ERROR_FILE_NOT_FOUND, but a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    const Case cases[] = {
        {L"C:\\Pkg\\Vizizov.inf", FILE_ATTRIBUTE_ARCHIVE, 0},
        {L"Vizizov.inf", FILE_ATTRIBUTE_ARCHIVE, 0},
        {L"C:\\Pkg", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"C:\\Pkg\\Missing.inf", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {L"C:\\Nowhere\\Missing.inf", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(GetFileAttributesW(c.name), c.attributes);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    WCHAR system[MAX_PATH];
    // On success the length excludes the terminator, 19. A buffer of 4 instead gets back the 20
    // needed with it.
    EXPECT_EQ(GetSystemDirectoryW(system, MAX_PATH), std::wcslen(L"C:\\Windows\\System32"));
    EXPECT_STREQ(system, L"C:\\Windows\\System32");
    EXPECT_EQ(GetSystemDirectoryW(system, 4), std::wcslen(L"C:\\Windows\\System32") + 1);
}

} // namespace
