// Narrow to wide conversion in the machine's ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePagesTest, ConvertsWithTheTerminatorAndReportsTheSize) {
    // With a length of -1 the terminator is converted and counted too, so the 12 characters of the
    // name give 13; an output size of 0 only asks for that count.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "RODE6718.bin", -1, NULL, 0), 13);

    WCHAR wide[16];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "RODE6718.bin", -1, wide, 16), 13);
    EXPECT_EQ(std::wstring(wide), L"RODE6718.bin");

    // Bytes above 0x7F keep their value as code points.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE4\xFF", 2, wide, 16), 2);
    EXPECT_EQ(wide[0], L'\u00E4');
    EXPECT_EQ(wide[1], L'\u00FF');
}

TEST(CodePagesTest, RefusesABufferTooSmallAndBadArguments) {
    WCHAR wide[4];
    // Thirteen units cannot fit in four, so nothing partial is copied: the call returns 0 and sets
    // the insufficient-buffer error.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "RODE6718.bin", -1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, NULL, -1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A source length of zero is refused as a bad parameter, not treated as an empty string.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "x", 0, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
