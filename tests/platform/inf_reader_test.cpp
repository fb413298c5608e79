// The device installer's INF reader and SetupDiGetINFClassW: sections,
// fields, quoting, comments, continuation and strings, and malformed files
// refused with the line at fault.
#include <windows.h>
#include <setupapi.h>

#include "platform/user/inf_file.h"
#include "platform/user/test_hooks.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

// Copies the characters as bytes with no byte order mark, so the reader sees single-byte text.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(InfReader, ReadsSectionsFieldsAndStrings) {
    const std::string text = "; a driver package\r\n"
                             "[Version]\r\n"
                             "Signature = \"$Windows NT$\" ; the style\r\n"
                             "Provider = %Maker%\r\n"
                             "[Models]\r\n"
                             "%Bus% = Install, ID\\One, \\\r\n"
                             "        ID\\Two\r\n"
                             "[Values]\r\n"
                             "HKR,,Text,,\"say \"\"hi\"\"; and, more\"\r\n"
                             "HKR,,Percent,,\"100%%\"\r\n"
                             "[models]\r\n"
                             "Other = Install2, ID\\Three\r\n"
                             "[Strings]\r\n"
                             "Maker = \"Dededero\"\r\n"
                             "Bus = \"Control bus\"\r\n";
    auto parsed = standin::inf::InfFile::Parse(Bytes(text));
    ASSERT_TRUE(std::holds_alternative<standin::inf::InfFile>(parsed));
    const auto& inf = std::get<standin::inf::InfFile>(parsed);
    // Section and key lookups ignore case.
    EXPECT_EQ(inf.Value(L"version", L"signature"), L"$Windows NT$");
    // %Maker% is replaced from [Strings] even though [Strings] comes later in the file.
    EXPECT_EQ(inf.Value(L"Version", L"Provider"), L"Dededero");
    const auto* models = inf.Find(L"MODELS");
    ASSERT_NE(models, nullptr);
    // [Models] and [models] are one section, and their lines are kept in file order.
    ASSERT_EQ(models->lines.size(), 2u); // the two sections of one name merged
    EXPECT_EQ(models->lines[0].key, L"Control bus");
    // A trailing backslash joins the next physical line to this one. The joined line keeps the
    // number of its first physical line, 6, and the line after it in the file is number 12.
    EXPECT_EQ(models->lines[0].fields, (std::vector<std::wstring>{L"Install", L"ID\\One", L"ID\\Two"}));
    EXPECT_EQ(models->lines[0].number, 6);
    EXPECT_EQ(models->lines[1].number, 12);
    const auto* values = inf.Find(L"Values");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->lines[0].fields,
              (std::vector<std::wstring>{L"HKR", L"", L"Text", L"", L"say \"hi\"; and, more"}));
    EXPECT_EQ(values->lines[1].fields.back(), L"100%");
}

TEST(InfReader, ReadsUtf16Files) {
    const std::wstring text = L"[Version]\r\nClass=System\r\n";
    // FF FE marks UTF-16 little-endian, so each character is written low byte first.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (wchar_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    auto parsed = standin::inf::InfFile::Parse(bytes);
    ASSERT_TRUE(std::holds_alternative<standin::inf::InfFile>(parsed));
    EXPECT_EQ(std::get<standin::inf::InfFile>(parsed).Value(L"Version", L"Class"), L"System");
}

TEST(InfReader, RefusesMalformedFilesWithTheLineAtFault) {
    struct Case {
        std::string text;
        DWORD error;
        int line;
    };
    const Case cases[] = {
        {"Signature=x\n[Version]\n", ERROR_EXPECTED_SECTION_NAME, 1},
        {"[Version]\n; a comment\n[Models\nx=y\n", ERROR_BAD_SECTION_NAME_LINE, 3},
        {"[Version] Class=System\n", ERROR_BAD_SECTION_NAME_LINE, 1},
        {"[ ]\n", ERROR_BAD_SECTION_NAME_LINE, 1},
        {"[" + std::string(256, 'S') + "]\n", ERROR_SECTION_NAME_TOO_LONG, 1},
        {"[A]\nkey = \"not closed\n", ERROR_GENERAL_SYNTAX, 2},
        {"[A]\n = value\n", ERROR_GENERAL_SYNTAX, 2},
        {"[A]\nkey = one, \\\n two\n[B\n", ERROR_BAD_SECTION_NAME_LINE, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = standin::inf::InfFile::Parse(Bytes(c.text));
        ASSERT_TRUE(std::holds_alternative<standin::inf::Error>(parsed));
        const auto& error = std::get<standin::inf::Error>(parsed);
        EXPECT_EQ(error.code, c.error);
        EXPECT_EQ(error.line, c.line);
        // Every refusal must also carry a message, not just a code and a line.
        EXPECT_FALSE(error.message.empty());
    }
}

TEST(InfClass, ReadsTheClassOfAnInf) {
    sim::Machine machine;
    const GUID system = {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    struct Case {
        const char* text; // null: no file
        DWORD error;
        const wchar_t* name;
        GUID guid;
        int line; // of an error the reader found
    };
    // Class and ClassGuid are each enough. ClassGuid alone gives the class name, and the
    // lower-case GUID still matches. An unknown Class name gives a zero GUID. Neither line gives
    // ERROR_NO_ASSOCIATED_CLASS, a truncated GUID gives ERROR_INVALID_CLASS, and a missing
    // Signature gives ERROR_WRONG_INF_STYLE.
    const Case cases[] = {
        {"[Version]\nSignature=\"$Windows "
         "NT$\"\nClass=System\nClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}\n",
         0, L"System", system, 0},
        {"[Version]\nSignature=\"$Windows NT$\"\nClassGuid={4D36E97D-E325-11CE-BFC1-08002BE10318}\n", 0,
         L"System", system, 0},
        {"[Version]\nSignature=\"$Windows NT$\"\nClass=Unheard\n", 0, L"Unheard", GUID{}, 0},
        {"[Version]\nSignature=\"$Windows NT$\"\nProvider=Nobody\n",
         ERROR_NO_ASSOCIATED_CLASS,
         nullptr,
         {},
         0},
        {"[Version]\nSignature=\"$Windows NT$\"\nClassGuid={4D36E97D}\n",
         ERROR_INVALID_CLASS,
         nullptr,
         {},
         0},
        {"[Version]\nClass=System\n", ERROR_WRONG_INF_STYLE, nullptr, {}, 0},
        {"[Version]\nSignature=\"$Windows NT$\"\n[Class\n", ERROR_BAD_SECTION_NAME_LINE, nullptr, {}, 3},
        {nullptr, ERROR_FILE_NOT_FOUND, nullptr, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        // Each case starts from no file, so the last case tests a missing INF.
        machine.Files().Remove(L"C:\\Pkg\\Bus.inf");
        if (c.text)
            machine.Files().WriteText(L"C:\\Pkg\\Bus.inf", c.text);
        // Prefilled with a nonzero Data1, so the case expecting a zero GUID proves the call wrote
        // it.
        GUID guid = {0xFFFFFFFF, 0, 0, {}};
        WCHAR name[MAX_CLASS_NAME_LEN] = {};
        DWORD required = 0;
        const BOOL ok = SetupDiGetINFClassW(L"C:\\Pkg\\Bus.inf", &guid, name, MAX_CLASS_NAME_LEN, &required);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), c.error);
            if (c.line) {
                const auto error = standin::test::LastInfError();
                ASSERT_TRUE(error.has_value());
                EXPECT_EQ(error->line, c.line);
                EXPECT_EQ(error->path, L"C:\\Pkg\\Bus.inf");
            }
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_STREQ(name, c.name);
        // The required size counts the terminator. For "System" that is 6 + 1 = 7.
        EXPECT_EQ(required, std::wcslen(c.name) + 1);
        EXPECT_TRUE(IsEqualGUID(guid, c.guid));
    }
}

TEST(InfClass, ATooSmallBufferGetsTheSizeNeeded) {
    sim::Machine machine;
    machine.Files().WriteText(L"C:\\Pkg\\Bus.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=System\n");
    GUID guid{};
    WCHAR name[6];
    DWORD required = 0;
    // A buffer of 6 characters fails, but the call still reports the 7 that "System" and its
    // terminator need.
    EXPECT_FALSE(SetupDiGetINFClassW(L"C:\\Pkg\\Bus.inf", &guid, name, 6, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, 7u);
    // A null INF path is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SetupDiGetINFClassW(NULL, &guid, name, 6, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
