// How a completion status reaches a Win32 caller: every status the driver
// and the kernel return, as the platform maps it.
#include <windows.h>
#include <ntstatus.h>

#include "platform/kernel/io_manager.h"

#include <gtest/gtest.h>

namespace {

// One row of the mapping table: the status, the Win32 error NtStatusToWin32Error must return for
// it, and the name the case is printed under.
struct StatusCase {
    const char* name;
    NTSTATUS status;
    DWORD error;
    // Lets googletest print a failing row by its status name instead of as a byte dump of the
    // struct.
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class StatusErrorTest : public ::testing::TestWithParam<StatusCase> {};

// Each row runs as its own test, so a failure names the one status whose mapping differs.
TEST_P(StatusErrorTest, MapsAsThePlatformDoes) {
    EXPECT_EQ(standin::NtStatusToWin32Error(GetParam().status), GetParam().error);
}

// #status turns the first argument into its own spelling, so ROW(STATUS_TIMEOUT, ERROR_TIMEOUT)
// expands to StatusCase{"STATUS_TIMEOUT", STATUS_TIMEOUT, ERROR_TIMEOUT}.
#define ROW(status, error)                                                                                   \
    StatusCase {                                                                                             \
#status, status, error                                                                               \
    }

// Several statuses share one error: both invalid-parameter statuses map to
// ERROR_INVALID_PARAMETER, and the not-connected, not-ready and powered-off device statuses all
// map to ERROR_NOT_READY. Each of them is listed, so changing any single mapping fails its own
// row.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusErrorTest,
    ::testing::Values(
        ROW(STATUS_SUCCESS, ERROR_SUCCESS), ROW(STATUS_TIMEOUT, ERROR_TIMEOUT),
        ROW(STATUS_PENDING, ERROR_IO_PENDING), ROW(STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA),
        ROW(STATUS_DEVICE_BUSY, 170u /* ERROR_BUSY */), ROW(STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE),
        ROW(STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION), ROW(STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE),
        ROW(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER),
        ROW(STATUS_INVALID_PARAMETER_2, ERROR_INVALID_PARAMETER),
        ROW(STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND),
        ROW(STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION),
        ROW(STATUS_MORE_PROCESSING_REQUIRED, ERROR_MORE_DATA), ROW(STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED),
        ROW(STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER),
        ROW(STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND),
        ROW(STATUS_OBJECT_NAME_COLLISION, ERROR_ALREADY_EXISTS),
        ROW(STATUS_DELETE_PENDING, ERROR_ACCESS_DENIED),
        ROW(STATUS_INVALID_IMAGE_FORMAT, ERROR_BAD_EXE_FORMAT),
        ROW(STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES),
        ROW(STATUS_DEVICE_NOT_CONNECTED, ERROR_NOT_READY), ROW(STATUS_DEVICE_NOT_READY, ERROR_NOT_READY),
        ROW(STATUS_DEVICE_POWERED_OFF, ERROR_NOT_READY), ROW(STATUS_IO_TIMEOUT, 121u /* ERROR_SEM_TIMEOUT */),
        ROW(STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED), ROW(STATUS_CANCELLED, ERROR_OPERATION_ABORTED),
        ROW(STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND),
        ROW(STATUS_WMI_GUID_NOT_FOUND, ERROR_WMI_GUID_NOT_FOUND),
        ROW(STATUS_WMI_INSTANCE_NOT_FOUND, ERROR_WMI_INSTANCE_NOT_FOUND),
        ROW(STATUS_WMI_ITEMID_NOT_FOUND, ERROR_WMI_ITEMID_NOT_FOUND),
        ROW(STATUS_WMI_READ_ONLY, ERROR_WMI_READ_ONLY), ROW(STATUS_WMI_SET_FAILURE, ERROR_WMI_SET_FAILURE),
        // A status the platform has no text for.
        StatusCase{"unassigned status", static_cast<NTSTATUS>(0xC0001234u), ERROR_MR_MID_NOT_FOUND}));

} // namespace
