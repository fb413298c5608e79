/*
 * Checks the wide strsafe functions against the platform's printf conversion rules and their
 * buffer limits. Each table case calls one function through a lambda on a buffer prefilled with
 * '#'. The loop then compares both the returned HRESULT and the text left behind, so a cut result
 * must still end in a terminator within the count. Two further tests cover counts the functions
 * refuse outright and a length check that needs a terminator inside its limit.
 */
#include <windows.h>
#include <strsafe.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One table row: print gets the destination and its size in WCHARs, and result and text are what
// the call must return and leave in the buffer.
struct PrintCase {
    const char* name;
    std::function<HRESULT(LPWSTR, size_t)> print;
    size_t cch;
    HRESULT result;
    const wchar_t* text;
};

TEST(StringSafe, WideFormatsFollowThePlatformsConversionRules) {
    const ULONGLONG big = 12345678901234ULL;
    const DWORD high = 4000000000u;
    const PrintCase cases[] = {
        {"%s is wide", [](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"<%s>", L"wide"); }, 32, S_OK,
         L"<wide>"},
        {"%ls and %ws are wide",
         [](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"%ls/%ws", L"a", L"b"); }, 32, S_OK, L"a/b"},
        {"%S and %hs are narrow",
         [](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"%S/%hs", "narrow", "too"); }, 32, S_OK,
         L"narrow/too"},
        {"%c is wide, %C and %hc narrow",
         [](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"%c%C%hc", L'P', 'Q', 'R'); }, 32, S_OK,
         L"PQR"},
        {"%lu is 32 bits", [=](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"%lu|%lx", high, high); },
         32, S_OK, L"4000000000|ee6b2800"},
        {"%I64u and %llu are 64 bits",
         [=](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"%I64u %llu", big, big); }, 40, S_OK,
         L"12345678901234 12345678901234"},
        {"width, precision and flags",
         [](LPWSTR d, size_t n) {
             // %-4d pads 7 on the right to four places, %04X pads 0xAB with zeros to 00AB, %.2s
             // keeps two characters of xyz and %5s right-aligns r in five.
             return StringCchPrintfW(d, n, L"[%-4d|%04X|%.2s|%5s]", 7, 0xAB, L"xyz", L"r");
         },
         40, S_OK, L"[7   |00AB|xy|    r]"},
        {"percent sign", [](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"100%%"); }, 8, S_OK,
         L"100%"},
        {"exact fit", [](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"%d", 123456789); }, 10, S_OK,
         L"123456789"},
        {"one short is cut", [](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"%d", 123456789); }, 9,
         STRSAFE_E_INSUFFICIENT_BUFFER, L"12345678"},
        {"long text into a small buffer",
         [](LPWSTR d, size_t n) { return StringCchPrintfW(d, n, L"%s", std::wstring(5000, L'z').c_str()); },
         4, STRSAFE_E_INSUFFICIENT_BUFFER, L"zzz"},
        {"byte count",
         [](LPWSTR d, size_t n) { return StringCbPrintfW(d, n * sizeof(WCHAR), L"%s", L"abcdef"); }, 4,
         STRSAFE_E_INSUFFICIENT_BUFFER, L"abc"},
        {"copy fits", [](LPWSTR d, size_t n) { return StringCchCopyW(d, n, L"abc"); }, 4, S_OK, L"abc"},
        {"copy is cut", [](LPWSTR d, size_t n) { return StringCchCopyW(d, n, L"abcd"); }, 4,
         STRSAFE_E_INSUFFICIENT_BUFFER, L"abc"},
        {"cat appends",
         [](LPWSTR d, size_t n) {
             // The copy has to come first: StringCchCatW appends after a terminator already in the
             // buffer, and the prefilled '#' characters hold none within the count.
             StringCchCopyW(d, n, L"ab");
             return StringCchCatW(d, n, L"cd");
         },
         8, S_OK, L"abcd"},
        {"cat is cut",
         [](LPWSTR d, size_t n) {
             StringCchCopyW(d, n, L"ab");
             return StringCchCatW(d, n, L"cdef");
         },
         5, STRSAFE_E_INSUFFICIENT_BUFFER, L"abcd"},
    };
    for (const PrintCase& c : cases) {
        // A fresh buffer of 64 '#' per case, more than every count in the table, so a call that
        // leaves no terminator within its count would compare with the '#' still in place.
        std::wstring buffer(64, L'#');
        EXPECT_EQ(c.print(buffer.data(), c.cch), c.result) << c.name;
        EXPECT_STREQ(buffer.c_str(), c.text) << c.name;
    }
}

TEST(StringSafe, AnEmptyOrOversizedDestinationIsRefusedUntouched) {
    WCHAR buffer[4] = L"old";
    EXPECT_EQ(StringCchPrintfW(buffer, 0, L"x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchCopyW(buffer, 0, L"x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchCopyW(buffer, size_t{STRSAFE_MAX_CCH} + 1, L"x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_STREQ(buffer, L"old");
}

TEST(StringSafe, LengthNeedsATerminatorWithinTheLimit) {
    const WCHAR text[] = {L'a', L'b', L'c', L'\0'};
    size_t length = 99;
    EXPECT_EQ(StringCchLengthW(text, 4, &length), S_OK);
    EXPECT_EQ(length, 3u);
    // With a limit of 3 no terminator lies among the first three characters, so the call fails and
    // sets length to 0, replacing the 3 from the call before.
    EXPECT_EQ(StringCchLengthW(text, 3, &length), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(StringCchLengthW(NULL, 4, &length), STRSAFE_E_INVALID_PARAMETER);
}

} // namespace
