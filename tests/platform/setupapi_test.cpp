// SetupAPI interface enumeration: present means enabled, the detail record's
// size-query protocol and its size check.
#include <setupapi.h>

#include "platform/kernel/io_manager.h"
#include "platform/user/test_hooks.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Class GUID used both to register interfaces (through ClassId) and to query them with
// SetupDiGetClassDevsW and SetupDiEnumDeviceInterfaces, so both sides must carry the same bytes.
const GUID kClass = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// Copies kClass byte for byte into the registry's class id, so an interface registered with it is
// found by a SetupAPI query for kClass; the copy takes sizeof kClass bytes, 16 for a GUID.
standin::InterfaceClassId ClassId() {
    standin::InterfaceClassId id{};
    std::memcpy(id.data(), &kClass, sizeof kClass);
    return id;
}

// Every control request gets status 0; these tests send none, and the class only gives Register a
// target.
class NullDevice : public standin::DeviceTarget {
public:
    standin::NtStatus DeviceControl(standin::FileObjectId, uint32_t, uint8_t*, uint32_t, uint32_t,
                                    uintptr_t&) override {
        return 0;
    }
};

class SetupApiTest : public ::testing::Test {
protected:
    sim::Machine machine;
    // Returns the symbolic link the registry gives back; tests compare the DevicePath strings from
    // enumeration against these links.
    std::wstring Add(const wchar_t* instance, bool enabled) {
        auto& registry = standin::DeviceInterfaceRegistry::Instance();
        auto link = registry.Register(ClassId(), instance, std::make_shared<NullDevice>());
        registry.SetEnabled(link, enabled);
        return link;
    }
    // Walks the set by increasing index until enumeration fails. For each interface it follows the
    // two-call detail protocol: a call with no buffer must fail with ERROR_INSUFFICIENT_BUFFER and
    // report the size, then a call with a buffer of exactly that size must succeed.
    std::vector<std::wstring> Enumerate(DWORD flags) {
        std::vector<std::wstring> paths;
        HDEVINFO set = SetupDiGetClassDevsW(&kClass, NULL, NULL, flags);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, NULL, &kClass, i, &data); ++i) {
            DWORD required = 0;
            EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, NULL, 0, &required, NULL));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            std::vector<uint8_t> buffer(required);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
            // cbSize is the fixed record size, not the buffer length; the second test shows that
            // the buffer length is refused there.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, NULL, NULL));
            paths.emplace_back(detail->DevicePath);
        }
        // The loop must end because the items ran out, not because of some other error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
        return paths;
    }
};

// With DIGCF_PRESENT only the enabled interfaces come back, in the order Add registered them;
// without it all three do. Both sets were destroyed, so no device-info list stays open.
TEST_F(SetupApiTest, PresentMeansEnabledInRegistrationOrder) {
    auto first = Add(L"ROOT\\SYSTEM\\0000", true);
    Add(L"ROOT\\SYSTEM\\0001", false);
    auto third = Add(L"ROOT\\SYSTEM\\0002", true);
    EXPECT_EQ(Enumerate(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE), (std::vector<std::wstring>{first, third}));
    EXPECT_EQ(Enumerate(DIGCF_DEVICEINTERFACE).size(), 3u);
    EXPECT_EQ(standin::test::OpenDeviceInfoLists(), 0);
}

TEST_F(SetupApiTest, DetailChecksItsSizeFieldAndBufferLength) {
    Add(L"ROOT\\SYSTEM\\0000", true);
    HDEVINFO set = SetupDiGetClassDevsW(&kClass, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, NULL, &kClass, 0, &data));
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, NULL, 0, &required, NULL);
    std::vector<uint8_t> buffer(required);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());

    // Each row gives the record's cbSize, the buffer length passed and the error expected: row one
    // has enough buffer but a wrong cbSize, row two the right cbSize but one byte too few.
    struct Case {
        DWORD cbSize;
        DWORD length;
        DWORD error;
    } cases[] = {
        {static_cast<DWORD>(required), required,
         ERROR_INVALID_USER_BUFFER}, // cbSize is the record's, not the buffer's
        {sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W), required - 1, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        detail->cbSize = c.cbSize;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, c.length, NULL, NULL));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A wrong size in the interface data record is refused too.
    data.cbSize = 3;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, NULL, &kClass, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // A second destroy of the same handle fails because the first one already released it.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
}

// After the injected failure the next call is expected to succeed, so the injection covers only
// one call.
TEST_F(SetupApiTest, ClassDevsFailureIsInjectable) {
    standin::test::FailGetClassDevs(ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(SetupDiGetClassDevsW(&kClass, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HDEVINFO set = SetupDiGetClassDevsW(&kClass, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SetupDiDestroyDeviceInfoList(set);
}

} // namespace
