// Device installation on the stand-in platform: device lists of the tree,
// registry properties and their buffer protocol, root-enumerated nodes
// registered and removed by the class installer, the configuration
// manager's calls, and a driver installed from an INF that plug and play
// then starts: the real driver, whose interface opens.
#include <windows.h>
#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>

#include "platform/kernel/kernel.h"
#include "platform/user/test_hooks.h"
#include "tests/support/driver_backend.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Default hardware ID for CreateNode; tests compare it character for character with what the
// property calls read back.
const wchar_t* const kBusId = L"{5B2E7C41-93D8-4F06-A1C5-7E34D9B2F810}\\Vizizov";
// Class GUID given both to each device info list and to every node created in it; a node whose
// class differs from its list's is refused with ERROR_CLASS_MISMATCH.
const GUID kSystemClass = {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// Prefix of the registry key that holds each node's entry; tests append an instance ID to check
// that the key appears and disappears with the node.
const std::wstring kEnum = L"SYSTEM\\CurrentControlSet\\Enum\\";

// A multi-string as the program passes it: WCHARs, both terminators.
std::vector<uint8_t> MultiSz(const std::vector<std::wstring>& strings) {
    // Each string is copied with its own terminator (size() + 1), then one more zero closes the
    // list: {L"AB"} becomes A, B, 0, 0, which is four WCHARs and eight bytes.
    std::vector<WCHAR> units;
    for (const auto& s : strings)
        units.insert(units.end(), s.c_str(), s.c_str() + s.size() + 1);
    units.push_back(L'\0');
    // Returned as bytes because the property calls take and report sizes in bytes, so tests
    // compare `required` with this vector's size.
    std::vector<uint8_t> bytes(units.size() * sizeof(WCHAR));
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

// The same as the registry keeps it (UTF-16LE).
std::vector<uint8_t> HiveMultiSz(const std::vector<std::wstring>& strings) {
    std::vector<uint8_t> bytes;
    for (const auto& s : strings) {
        const auto one = sim::Utf16Bytes(s);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    // These two zero bytes form the extra zero UTF-16 unit that ends the list.
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Splits a multi-string back into strings. A zero after text ends a string, and a zero with no
// pending text ends the list, so anything after the double zero is ignored. Text that has no
// terminator before the buffer ends is dropped, and a trailing odd byte is never read.
std::vector<std::wstring> Strings(const std::vector<uint8_t>& bytes) {
    std::vector<std::wstring> out;
    std::wstring current;
    for (size_t i = 0; i + sizeof(WCHAR) <= bytes.size(); i += sizeof(WCHAR)) {
        WCHAR c;
        // Copying with memcpy avoids an unaligned WCHAR read from the byte vector.
        std::memcpy(&c, bytes.data() + i, sizeof c);
        if (c) {
            current.push_back(c);
        } else if (current.empty()) {
            break;
        } else {
            out.push_back(current);
            current.clear();
        }
    }
    return out;
}

// Each test gets a fresh machine and kernel, and SetUp registers the driver image that nodes load.
// TearDown requires every device info list to be destroyed, including the ones Present leaves
// open. It then shuts the kernel down, reports each verifier finding as a failure and clears
// injected faults so none carries into the next test.
class DeviceInstallTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::RegisterVizizovImage(); }
    void TearDown() override {
        EXPECT_EQ(standin::test::OpenDeviceInfoLists(), 0);
        kernel_->Shutdown();
        for (const auto& finding : kernel_->Findings())
            ADD_FAILURE() << "verifier: " << finding.rule << ": " << finding.detail;
        // Clears faults set with FailDeviceInstallCall, so a failure injected by one test cannot
        // affect later ones.
        standin::test::ResetDeviceInstallFaults();
        standin::test::ResetLibraryFaults();
    }

    sim::RegistryHives& Registry() { return machine_.Registry(); }

    // A device node already in the tree, with no driver.
    void AddNode(const std::wstring& instanceId, const std::wstring& hardwareId,
                 std::vector<std::wstring> compatibleIds = {}) {
        // Adds the node through the kernel, without SetupDi, so it is present without going
        // through the class installer. An ASSERT failure inside this void helper ends only the
        // helper, not the calling test.
        standin::kernel::DeviceNodeOptions options;
        options.instanceId = instanceId;
        options.hardwareId = hardwareId;
        options.compatibleIds = std::move(compatibleIds);
        ASSERT_NE(kernel_->AddRootDevice(options), nullptr);
    }

    // The present devices of all classes, by instance ID, each with its
    // SP_DEVINFO_DATA; the list stays open in `set`.
    std::vector<std::pair<std::wstring, SP_DEVINFO_DATA>> Present(HDEVINFO& set) {
        // A NULL class with DIGCF_ALLCLASSES lists every class, and DIGCF_PRESENT keeps only nodes
        // in the tree, so nodes that were created but never registered are left out.
        set = SetupDiGetClassDevsExW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT, NULL, NULL, NULL);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        std::vector<std::pair<std::wstring, SP_DEVINFO_DATA>> devices;
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        // The same `data` is reused on each pass and copied into the vector. The loop ends when
        // enumeration fails, and the check after it requires that failure to be
        // ERROR_NO_MORE_ITEMS rather than a real error.
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
            WCHAR id[MAX_DEVICE_ID_LEN];
            EXPECT_EQ(CM_Get_Device_ID_ExW(data.DevInst, id, MAX_DEVICE_ID_LEN, 0, NULL),
                      static_cast<CONFIGRET>(CR_SUCCESS));
            devices.emplace_back(id, data);
        }
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        return devices;
    }
    std::vector<std::wstring> PresentIds() {
        HDEVINFO set;
        std::vector<std::wstring> ids;
        for (const auto& [id, data] : Present(set))
            ids.push_back(id);
        // The list Present opened has to be destroyed here, or TearDown's open-list check fails.
        SetupDiDestroyDeviceInfoList(set);
        return ids;
    }

    // Creates and registers a root-enumerated node as an installer does.
    std::wstring CreateNode(const std::wstring& hardwareId = kBusId) {
        // The order is create, set the hardware ID, then DIF_REGISTERDEVICE; only registration
        // makes the node present. DICD_GENERATE_ID turns "System" into ROOT\SYSTEM\NNNN using the
        // first free number, for example 0001 when 0000 is taken.
        HDEVINFO set = SetupDiCreateDeviceInfoList(&kSystemClass, NULL);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        EXPECT_TRUE(
            SetupDiCreateDeviceInfoW(set, L"System", &kSystemClass, NULL, NULL, DICD_GENERATE_ID, &data));
        // The property takes bytes, so the multi-string is passed with its byte size, both
        // terminators included.
        const auto ids = MultiSz({hardwareId});
        EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, ids.data(),
                                                      static_cast<DWORD>(ids.size())));
        EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &data));
        WCHAR id[MAX_DEVICE_ID_LEN] = {};
        EXPECT_EQ(CM_Get_Device_ID_ExW(data.DevInst, id, MAX_DEVICE_ID_LEN, 0, NULL),
                  static_cast<CONFIGRET>(CR_SUCCESS));
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
        return id;
    }

    // Removes every present node of that ID through the class installer; the
    // install flags each removal left.
    std::vector<DWORD> RemoveNodes(const std::wstring& instanceId) {
        // Removal uses DIF_REMOVE with global scope, and the class install params are set on the
        // same element before the installer is called. Returns one flags value per matching node,
        // or an empty vector if no present node has that ID.
        HDEVINFO set;
        std::vector<DWORD> flags;
        for (auto& [id, data] : Present(set)) {
            if (id != instanceId)
                continue;
            SP_REMOVEDEVICE_PARAMS params{};
            params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
            params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
            params.Scope = DI_REMOVEDEVICE_GLOBAL;
            EXPECT_TRUE(SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params));
            EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
            SP_DEVINSTALL_PARAMS_W install{};
            install.cbSize = sizeof install;
            // The install params are read after the installer runs, so the flags reflect what the
            // removal left; the registration test expects 0.
            EXPECT_TRUE(SetupDiGetDeviceInstallParamsW(set, &data, &install));
            flags.push_back(install.Flags);
        }
        SetupDiDestroyDeviceInfoList(set);
        return flags;
    }

    // machine_ must be declared before kernel_, because members are initialised in declaration
    // order and the kernel is built from the machine.
    sim::Machine machine_;
    std::unique_ptr<standin::kernel::Kernel> kernel_ = std::make_unique<standin::kernel::Kernel>(machine_);
};

TEST_F(DeviceInstallTest, ListsThePresentDevicesOfAllClasses) {
    AddNode(L"ROOT\\SYSTEM\\0000", kBusId);
    AddNode(L"ROOT\\OTHER\\0000", L"Other\\Device");
    // Present lists the nodes in the order they were added.
    EXPECT_EQ(PresentIds(), (std::vector<std::wstring>{L"ROOT\\SYSTEM\\0000", L"ROOT\\OTHER\\0000"}));

    HDEVINFO set =
        SetupDiGetClassDevsExW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT, NULL, NULL, NULL);
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    ASSERT_TRUE(SetupDiGetDeviceInfoListDetailW(set, &detail));
    EXPECT_EQ(detail.RemoteMachineHandle, nullptr);
    EXPECT_EQ(detail.RemoteMachineName[0], L'\0');
    // A cbSize of 1 is refused with ERROR_INVALID_USER_BUFFER rather than read as a shorter
    // structure.
    detail.cbSize = 1;
    EXPECT_FALSE(SetupDiGetDeviceInfoListDetailW(set, &detail));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));

    // A remote machine name is refused with ERROR_INVALID_MACHINENAME and no list is opened.
    EXPECT_EQ(
        SetupDiGetClassDevsExW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT, NULL, L"\\\\OTHER", NULL),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MACHINENAME));
    // The injected fault makes this listing fail with the chosen error and return
    // INVALID_HANDLE_VALUE.
    standin::test::FailDeviceInstallCall("SetupDiGetClassDevsExW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(SetupDiGetClassDevsExW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT, NULL, NULL, NULL),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(DeviceInstallTest, IdPropertiesFollowTheBufferProtocol) {
    // The second compatible ID is kBusId in lower case; reading it back unchanged shows that IDs
    // are kept as stored and not case-folded.
    AddNode(L"ROOT\\SYSTEM\\0000", kBusId,
            {L"ROOT\\Compatible", L"{5b2e7c41-93d8-4f06-a1c5-7e34d9b2f810}\\vizizov"});
    struct Case {
        DWORD property;
        DWORD error; // 0: read
        std::vector<std::wstring> strings;
    };
    // FRIENDLYNAME was never set on this node, so reading it reports ERROR_INVALID_DATA, and 0x7F
    // is refused as an unknown property.
    const Case cases[] = {
        {SPDRP_HARDWAREID, 0, {kBusId}},
        {SPDRP_COMPATIBLEIDS, 0, {L"ROOT\\Compatible", L"{5b2e7c41-93d8-4f06-a1c5-7e34d9b2f810}\\vizizov"}},
        {SPDRP_FRIENDLYNAME, ERROR_INVALID_DATA, {}},
        {0x7F, ERROR_INVALID_REG_PROPERTY, {}},
    };
    HDEVINFO set;
    auto devices = Present(set);
    ASSERT_EQ(devices.size(), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        DWORD type = 0, required = 0;
        // The first call passes no buffer, so it must fail. For the error cases it fails with that
        // error; otherwise it reports the type and the required size.
        EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &devices[0].second, c.property, &type, NULL, 0,
                                                       &required));
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        // The size query: the whole multi-string, both terminators included.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
        // For {kBusId}, 46 characters plus its terminator plus the list's terminator make 48
        // WCHARs, which is 96 bytes.
        EXPECT_EQ(required, MultiSz(c.strings).size());
        // One byte short of the required size still fails: the buffer must hold the whole list,
        // final terminator included. Since required - 1 is odd, this also covers a buffer that
        // ends in the middle of a character.
        std::vector<uint8_t> small(required - 1);
        EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &devices[0].second, c.property, &type,
                                                       small.data(), static_cast<DWORD>(small.size()),
                                                       &required));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<uint8_t> buffer(required);
        // A NULL required-size pointer is accepted once the buffer is big enough.
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &devices[0].second, c.property, &type,
                                                      buffer.data(), required, NULL));
        EXPECT_EQ(Strings(buffer), c.strings);
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(DeviceInstallTest, AHardwareIdListLargerThanAFirstBufferReportsItsSize) {
    const std::wstring instance = CreateNode();
    std::vector<std::wstring> many;
    // Each ID is 17 fixed characters plus 1 to 3 digits, which makes 6190 units with terminators.
    // Adding kBusId (47) and the final zero gives 6238 units, or 12476 bytes, so an 8192-byte
    // buffer is too small.
    for (int i = 0; i < 300; ++i)
        many.push_back(L"LONG\\HARDWARE_ID_" + std::to_wstring(i));
    many.push_back(kBusId);
    // Writes the list straight into the node's registry key in the stored byte layout, replacing
    // the ID CreateNode set; the property reads below must see this value.
    Registry().PutValue(sim::Hive::LocalMachine, kEnum + instance, L"HardwareID",
                        {REG_MULTI_SZ, HiveMultiSz(many)});
    HDEVINFO set;
    auto devices = Present(set);
    ASSERT_EQ(devices.size(), 1u);
    std::vector<uint8_t> buffer(8192);
    DWORD type = 0, required = 0;
    // A non-empty buffer that is too small fails with ERROR_INSUFFICIENT_BUFFER but still reports
    // the full size, not the amount that would fit.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &devices[0].second, SPDRP_HARDWAREID, &type,
                                                   buffer.data(), 8192, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, MultiSz(many).size());
    EXPECT_GT(required, 8192u);
    buffer.resize(required);
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &devices[0].second, SPDRP_HARDWAREID, &type,
                                                  buffer.data(), required, &required));
    EXPECT_EQ(Strings(buffer), many);
    SetupDiDestroyDeviceInfoList(set);
    RemoveNodes(instance);
}

TEST_F(DeviceInstallTest, GeneratedIdsAreRootEnumeratedAndUnregisteredOnesLeaveNothing) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&kSystemClass, NULL);
    SP_DEVINFO_DATA first{}, second{};
    first.cbSize = second.cbSize = sizeof(SP_DEVINFO_DATA);
    // Both nodes are created in the same list, so generation numbers them 0000 and then 0001, and
    // the name is uppercased under ROOT.
    ASSERT_TRUE(
        SetupDiCreateDeviceInfoW(set, L"SystemClass", &kSystemClass, NULL, NULL, DICD_GENERATE_ID, &first));
    ASSERT_TRUE(
        SetupDiCreateDeviceInfoW(set, L"SystemClass", &kSystemClass, NULL, NULL, DICD_GENERATE_ID, &second));
    WCHAR id[MAX_DEVICE_ID_LEN];
    ASSERT_EQ(CM_Get_Device_ID_ExW(second.DevInst, id, MAX_DEVICE_ID_LEN, 0, NULL),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_STREQ(id, L"ROOT\\SYSTEMCLASS\\0001");
    EXPECT_TRUE(IsEqualGUID(second.ClassGuid, kSystemClass));
    // Creating a node already writes its registry key, yet the node is not present until it is
    // registered.
    EXPECT_TRUE(Registry().KeyExists(sim::Hive::LocalMachine, kEnum + L"ROOT\\SYSTEMCLASS\\0000"));
    EXPECT_TRUE(PresentIds().empty()); // created, not registered

    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    struct Refused {
        const wchar_t* name;
        const GUID* cls;
        DWORD flags;
        DWORD error;
    };
    // With DICD_GENERATE_ID the name must be non-empty and contain no backslash. With flags 0 the
    // name is a whole instance ID, so one that already exists clashes and NOT_AN_INSTANCE is
    // refused. 0x80 is refused as a flag.
    const Refused refused[] = {
        {L"System", &other, DICD_GENERATE_ID, ERROR_CLASS_MISMATCH},
        {L"Sys\\tem", &kSystemClass, DICD_GENERATE_ID, ERROR_INVALID_DEVINST_NAME},
        {L"", &kSystemClass, DICD_GENERATE_ID, ERROR_INVALID_DEVINST_NAME},
        {L"System", &kSystemClass, 0x80, ERROR_INVALID_FLAGS},
        {L"ROOT\\SYSTEMCLASS\\0000", &kSystemClass, 0, ERROR_DEVINST_ALREADY_EXISTS},
        {L"NOT_AN_INSTANCE", &kSystemClass, 0, ERROR_INVALID_DEVINST_NAME},
    };
    for (const auto& r : refused) {
        // PrintToString gives each wide name a readable trace, including the empty one.
        SCOPED_TRACE(::testing::PrintToString(std::wstring(r.name)));
        EXPECT_FALSE(SetupDiCreateDeviceInfoW(set, r.name, r.cls, NULL, NULL, r.flags, &data));
        EXPECT_EQ(GetLastError(), r.error);
    }

    // Destroying the list deletes the keys of the nodes it created but never registered.
    ASSERT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(Registry().KeyExists(sim::Hive::LocalMachine, kEnum + L"ROOT\\SYSTEMCLASS\\0000"));
    EXPECT_FALSE(Registry().KeyExists(sim::Hive::LocalMachine, kEnum + L"ROOT\\SYSTEMCLASS\\0001"));
}

TEST_F(DeviceInstallTest, RegisteredNodesJoinTheTreeAndRemovedOnesLeaveIt) {
    AddNode(L"ROOT\\SYSTEM\\0000", L"Other\\Device");
    const std::wstring instance = CreateNode();
    // AddNode already took 0000, so generation picks 0001.
    EXPECT_EQ(instance, L"ROOT\\SYSTEM\\0001");
    EXPECT_EQ(PresentIds(), (std::vector<std::wstring>{L"ROOT\\SYSTEM\\0000", L"ROOT\\SYSTEM\\0001"}));
    EXPECT_EQ(kernel_->Device(instance)->HardwareId(), kBusId);

    DEVINST node = 0;
    EXPECT_EQ(
        CM_Locate_DevNode_ExW(&node, const_cast<WCHAR*>(instance.c_str()), CM_LOCATE_DEVNODE_NORMAL, NULL),
        static_cast<CONFIGRET>(CR_SUCCESS));
    // Exactly one node matched, and its removal left no install flags set.
    EXPECT_EQ(RemoveNodes(instance), std::vector<DWORD>{0});
    EXPECT_EQ(PresentIds(), std::vector<std::wstring>{L"ROOT\\SYSTEM\\0000"});
    // The kernel keeps the device object, marked as removed, after it leaves the tree, so Device()
    // still returns it.
    EXPECT_TRUE(kernel_->Device(instance)->Removed());
    EXPECT_FALSE(Registry().KeyExists(sim::Hive::LocalMachine, kEnum + instance));
    EXPECT_EQ(
        CM_Locate_DevNode_ExW(&node, const_cast<WCHAR*>(instance.c_str()), CM_LOCATE_DEVNODE_NORMAL, NULL),
        static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
    // The number is free again.
    EXPECT_EQ(CreateNode(), L"ROOT\\SYSTEM\\0001");
}

TEST_F(DeviceInstallTest, ClassInstallParametersAreChecked) {
    const std::wstring instance = CreateNode();
    HDEVINFO set;
    auto devices = Present(set);
    ASSERT_EQ(devices.size(), 1u);
    SP_REMOVEDEVICE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    // 7 is not a valid removal scope; it is rejected when the params are set, before any installer
    // call.
    params.Scope = 7;
    EXPECT_FALSE(
        SetupDiSetClassInstallParamsW(set, &devices[0].second, &params.ClassInstallHeader, sizeof params));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    params.Scope = DI_REMOVEDEVICE_GLOBAL;
    // A size one byte short of SP_REMOVEDEVICE_PARAMS is a parameter error, while the header
    // cbSize of 0 below is a user-buffer error.
    EXPECT_FALSE(SetupDiSetClassInstallParamsW(set, &devices[0].second, &params.ClassInstallHeader,
                                               sizeof params - 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    params.ClassInstallHeader.cbSize = 0;
    EXPECT_FALSE(
        SetupDiSetClassInstallParamsW(set, &devices[0].second, &params.ClassInstallHeader, sizeof params));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    // Clearing Reserved is enough for the list to reject the copy, because a matching DevInst and
    // class alone do not identify one of its elements.
    SP_DEVINFO_DATA stranger = devices[0].second;
    stranger.Reserved = 0;
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &stranger));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The injected denial fails the removal, and the node is still present afterwards.
    standin::test::FailDeviceInstallCall("SetupDiCallClassInstaller(DIF_REMOVE)", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &devices[0].second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(PresentIds(), std::vector<std::wstring>{instance});
    RemoveNodes(instance);
}

TEST_F(DeviceInstallTest, DeviceIdsCopyAsMuchAsFits) {
    const std::wstring instance = CreateNode(); // ROOT\SYSTEM\0000: 16 characters
    DEVINST node = 0;
    ASSERT_EQ(CM_Locate_DevNode_ExW(&node, const_cast<WCHAR*>(instance.c_str()), 0, NULL),
              static_cast<CONFIGRET>(CR_SUCCESS));
    struct Case {
        ULONG length;
        CONFIGRET result;
        const wchar_t* text; // what the buffer holds, up to its first zero or its end
    };
    // Length 4 copies the first four characters, leaves the rest '#' and reports CR_BUFFER_SMALL;
    // only at 17 is there room for the terminator.
    const Case cases[] = {
        {4, CR_BUFFER_SMALL, L"ROOT"},
        {16, CR_SUCCESS, L"ROOT\\SYSTEM\\0000"}, // no room for the terminator: none written
        {17, CR_SUCCESS, L"ROOT\\SYSTEM\\0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // One slot past the given length is prefilled with '#', so the check can see whether a
        // terminator was written right after the copied text.
        std::vector<WCHAR> buffer(c.length + 1, L'#');
        EXPECT_EQ(CM_Get_Device_ID_ExW(node, buffer.data(), c.length, 0, NULL), c.result);
        EXPECT_EQ(std::wstring(buffer.data(), std::wcslen(c.text)), c.text);
        // A zero follows the text only when the length exceeds it; at 4 and at 16 the '#'
        // survives.
        EXPECT_EQ(buffer[std::wcslen(c.text)], c.length > std::wcslen(c.text) ? L'\0' : L'#');
    }
    EXPECT_EQ(CM_Get_Device_ID_ExW(node, NULL, 10, 0, NULL), static_cast<CONFIGRET>(CR_INVALID_POINTER));
    WCHAR id[8];
    // 0xBAD was never handed out for a node, so it is rejected as an invalid devnode.
    EXPECT_EQ(CM_Get_Device_ID_ExW(0xBAD, id, 8, 0, NULL), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
    DEVINST root = 0;
    // A NULL instance ID locates the root of the tree, which can then be reenumerated; 0x100 is
    // refused as a flag for that call.
    EXPECT_EQ(CM_Locate_DevNode_ExW(&root, NULL, CM_LOCATE_DEVNODE_NORMAL, NULL),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(CM_Reenumerate_DevNode_Ex(root, 0, NULL), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(CM_Reenumerate_DevNode_Ex(root, 0x100, NULL), static_cast<CONFIGRET>(CR_INVALID_FLAG));
    RemoveNodes(instance);
}

} // namespace
