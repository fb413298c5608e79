// The stand-in I/O manager's rules for a buffered device-control request:
// one system buffer, the input copied in, Information bytes copied back
// unless the status is an error, TRUE only for success.
#include <windows.h>
#include <ntstatus.h>

#include "platform/kernel/io_manager.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A device that completes every request as the test tells it.
class ScriptedDevice : public standin::DeviceTarget {
public:
    // The status and Information the next DeviceControl returns; each test sets them before making
    // its call.
    standin::NtStatus status = STATUS_SUCCESS;
    uintptr_t information = 0;
    // Every byte of the system buffer is overwritten with this value, so any 0xA5 the caller sees
    // in its output was copied back.
    uint8_t fill = 0xA5;
    // Lengths and buffer contents from the last DeviceControl; they stay 0 and empty if no request
    // reached the device.
    uint32_t seenIn = 0, seenOut = 0;
    std::vector<uint8_t> seenBuffer;
    int cleanups = 0, closes = 0;
    standin::NtStatus createStatus = STATUS_SUCCESS;

    standin::NtStatus Create(standin::FileObjectId) override { return createStatus; }
    void Cleanup(standin::FileObjectId) override { ++cleanups; }
    void Close(standin::FileObjectId) override { ++closes; }
    standin::NtStatus DeviceControl(standin::FileObjectId, uint32_t, uint8_t* buffer, uint32_t in,
                                    uint32_t out, uintptr_t& info) override {
        seenIn = in;
        seenOut = out;
        // The system buffer has the larger of the two lengths, so 6 in and 8 out give 8 bytes, all
        // recorded and then filled.
        const uint32_t size = in > out ? in : out;
        seenBuffer.assign(buffer, buffer + size);
        std::memset(buffer, fill, size);
        info = information;
        return status;
    }
};

constexpr standin::InterfaceClassId kClass = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class DeviceIoTest : public ::testing::Test {
protected:
    sim::Machine machine;
    // Kept as a shared_ptr because Register takes it that way, and the test goes on reading the
    // fields the device records.
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;

    void SetUp() override {
        auto& registry = standin::DeviceInterfaceRegistry::Instance();
        // Register returns the path CreateFileW opens. The interface must be enabled before the
        // open, or it fails with ERROR_FILE_NOT_FOUND as the disabled-interface test shows.
        path = registry.Register(kClass, L"ROOT\\SYSTEM\\0000", device);
        registry.SetEnabled(path, true);
        handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    }
};

struct CopyCase {
    const char* name;
    standin::NtStatus status;
    uintptr_t information;
    BOOL result;
    DWORD error;       // when result is FALSE
    DWORD copiedBytes; // bytes of the output buffer changed
    // Lets gtest print a failing case by its name.
    friend void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }
};

class DeviceIoCopyTest : public DeviceIoTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(DeviceIoCopyTest, CopiesInformationBytesUnlessError) {
    const CopyCase& c = GetParam();
    device->status = c.status;
    device->information = c.information;
    uint8_t in[6] = {1, 2, 3, 4, 5, 6};
    uint8_t out[8];
    // 0x11 marks bytes the call did not touch, so after the call each output byte is either 0x11
    // or the device's 0xA5.
    std::memset(out, 0x11, sizeof out);
    DWORD returned = 1234;
    // Cleared so that a stale error cannot satisfy the check in a failing case.
    SetLastError(0);
    const BOOL ok = DeviceIoControl(handle, 0x80002014, in, sizeof in, out, sizeof out, &returned, NULL);
    EXPECT_EQ(ok, c.result);
    if (!ok) {
        EXPECT_EQ(GetLastError(), c.error);
    }
    // On success or a warning, the bytes copied back are min(Information, output length); on an
    // error none are. So Information 20 on success copies 8, a buffer overflow with 4 copies 4,
    // and errors copy 0.
    for (DWORD i = 0; i < sizeof out; ++i)
        EXPECT_EQ(out[i], i < c.copiedBytes ? 0xA5 : 0x11) << "byte " << i;
    // The device saw one buffer of the larger length with the input in front.
    EXPECT_EQ(device->seenIn, 6u);
    EXPECT_EQ(device->seenOut, 8u);
    ASSERT_EQ(device->seenBuffer.size(), 8u);
    EXPECT_EQ(std::memcmp(device->seenBuffer.data(), in, sizeof in), 0);
}

// STATUS_BUFFER_OVERFLOW is a warning: the call returns FALSE with ERROR_MORE_DATA but still
// copies Information bytes, unlike the error statuses.
INSTANTIATE_TEST_SUITE_P(
    Statuses, DeviceIoCopyTest,
    ::testing::Values(
        CopyCase{"success", STATUS_SUCCESS, 6, TRUE, 0, 6},
        CopyCase{"success_information_beyond_output", STATUS_SUCCESS, 20, TRUE, 0, 8},
        CopyCase{"unsuccessful", STATUS_UNSUCCESSFUL, 6, FALSE, ERROR_GEN_FAILURE, 0},
        CopyCase{"not_implemented", STATUS_NOT_IMPLEMENTED, 6, FALSE, ERROR_INVALID_FUNCTION, 0},
        CopyCase{"invalid_request", STATUS_INVALID_DEVICE_REQUEST, 0, FALSE, ERROR_INVALID_FUNCTION, 0},
        CopyCase{"buffer_overflow_warning", STATUS_BUFFER_OVERFLOW, 4, FALSE, ERROR_MORE_DATA, 4},
        CopyCase{"not_supported", STATUS_NOT_SUPPORTED, 0, FALSE, ERROR_NOT_SUPPORTED, 0},
        CopyCase{"cancelled", STATUS_CANCELLED, 0, FALSE, ERROR_OPERATION_ABORTED, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DeviceIoTest, BytesReturnedIsInformationOnSuccess) {
    device->information = 5;
    uint8_t buffer[6] = {};
    DWORD returned = 0;
    // One buffer serves as both input and output, and returned takes Information (5) rather than
    // the output length (6).
    ASSERT_TRUE(DeviceIoControl(handle, 0x80002014, buffer, 6, buffer, 6, &returned, NULL));
    EXPECT_EQ(returned, 5u);
}

// A length that no system buffer can be allocated for fails the call with
// the pool's error, before the driver sees it; the caller's buffers are
// never copied.
TEST_F(DeviceIoTest, ALengthThePoolCannotGiveFailsBeforeTheDriver) {
    const struct {
        DWORD in, out;
    } cases[] = {{0x7FFFFFFF, 0}, {8, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}, {(16u << 20) + 1, 8}};
    uint8_t buffer[8] = {};
    for (const auto& c : cases) {
        DWORD returned = 1234;
        SetLastError(0);
        EXPECT_FALSE(DeviceIoControl(handle, 0x80002014, buffer, c.in, buffer, c.out, &returned, NULL));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
        // On failure returned is set to 0, overwriting the 1234 sentinel.
        EXPECT_EQ(returned, 0u);
    }
    // No case reached DeviceControl, so the recorded lengths keep their initial zero.
    EXPECT_EQ(device->seenIn, 0u);
    EXPECT_EQ(device->seenOut, 0u);
}

TEST_F(DeviceIoTest, ClosingTheHandleCleansUpAndClosesTheFileObject) {
    // Closing the only handle runs cleanup and close once each.
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(device->cleanups, 1);
    EXPECT_EQ(device->closes, 1);
    // A closed handle is no handle.
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    uint8_t buffer[6] = {};
    EXPECT_FALSE(DeviceIoControl(handle, 0x80002014, buffer, 6, buffer, 6, NULL, NULL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceIoTest, DisabledInterfaceCannotBeOpened) {
    standin::DeviceInterfaceRegistry::Instance().SetEnabled(path, false);
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DeviceIoTest, FailedCreateReportsTranslatedStatus) {
    // The device's create status is translated, so STATUS_DELETE_PENDING reaches the caller as
    // ERROR_ACCESS_DENIED.
    device->createStatus = STATUS_DELETE_PENDING;
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Kernel32Test, SleepAndTickCountRunOnTheVirtualClock) {
    sim::Machine machine;
    // The count starts 16 ticks before the 32-bit wrap, so Sleep(0x20) wraps it to 0x10. The
    // microsecond clock, which SetTickCount did not move, reads 32 × 1000.
    machine.Clock().SetTickCount(0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    Sleep(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u); // wrapped
    EXPECT_EQ(machine.Clock().NowMicroseconds(), 0x20u * 1000);
}

TEST(Kernel32Test, DiskFilesAreReadFromTheCurrentDirectory) {
    sim::Machine machine;
    // The relative name below opens this file only because a new machine's current directory is
    // the folder written here.
    machine.Files().WriteText(L"C:\\Program Files\\Dededero\\Razevez\\data.bin", "abc");
    HANDLE file = CreateFileW(L"data.bin", GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, NULL), 3u);
    char buffer[8] = {};
    DWORD read = 0;
    // Asking for 8 bytes from a 3-byte file succeeds with read set to 3, and the zeroed buffer
    // keeps the text terminated.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, NULL));
    EXPECT_EQ(read, 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(CreateFileW(L"missing.bin", GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
