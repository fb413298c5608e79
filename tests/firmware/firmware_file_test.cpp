// The firmware file read from the disk through the platform's file API:
// which files are taken whole and which are refused.
#include "firmware_download.h"

#include "tests/support/platform_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::TestFile;

std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>((i * 7 + i / 256 + 3) & 0xFF);
    return bytes;
}

class FirmwareFileReadTest : public test_support::PlatformTest {
protected:
    // What a read of the file takes, or nothing when it is refused.
    static std::optional<std::vector<BYTE>> Read(const char* name) {
        std::vector<BYTE> buffer(FIRMWARE_FILE_MAX, 0xEE);
        DWORD size = 0xDEAD;
        if (!ReadFirmwareFile(name, buffer.data(), &size))
            return std::nullopt;
        EXPECT_LE(size, DWORD{FIRMWARE_FILE_MAX});
        buffer.resize(size);
        return buffer;
    }
};

TEST_F(FirmwareFileReadTest, FilesUpToTheLimitAreTakenWhole) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{FIRMWARE_FILE_MAX}}) {
        SCOPED_TRACE(size);
        TestFile file(L"RODE6718.bin", Pattern(size));
        EXPECT_EQ(Read(FIRMWARE_FILE_NAME), Pattern(size));
    }
}

TEST_F(FirmwareFileReadTest, AFileAboveTheLimitIsRefused) {
    TestFile file(L"RODE6718.bin", Pattern(FIRMWARE_FILE_MAX + 1));
    EXPECT_EQ(Read(FIRMWARE_FILE_NAME), std::nullopt);
}

TEST_F(FirmwareFileReadTest, MissingOrUnusableNamesAreRefused) {
    // A name that does not fit the program's path is refused, not cut to
    // the file of the cut name, which the platform could not make anyway.
    const std::string tooLong(MAX_PATH, 'a');
    EXPECT_EQ(CreateFileW(std::wstring(MAX_PATH - 1, L'a').c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read("NOTHERE.bin"), std::nullopt);
    EXPECT_EQ(Read(nullptr), std::nullopt);
    EXPECT_EQ(Read(tooLong.c_str()), std::nullopt);
}

} // namespace
