// Installing a driver from an INF (newdev's UpdateDriverForPlugAndPlayDevicesW
// reached through the loader): the files, the service and the device's keys,
// the real driver started for the node and its interface open; removal of a
// node with a handle open waiting for a restart; refused installations.
#include <windows.h>
#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>
#include <winioctl.h>

#include "common/vizizov_ioctl.h"
#include "platform/kernel/kernel.h"
#include "platform/user/test_hooks.h"
#include "tests/support/driver_backend.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Hardware ID set on each test node and passed to the update. The INF's model line spells it in
// lower case, and the tests still expect the update to find the node, so the match ignores case.
const wchar_t* const kBusId = L"{5B2E7C41-93D8-4F06-A1C5-7E34D9B2F810}\\Vizizov";
// Class GUID used to create the device info list and the node. It is the same value as the INF's
// ClassGuid line and as the Control\Class key whose subkeys the tests check.
const GUID kSystemClass = {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// Prefix of the machine hive paths checked below. Callers append the Services, Enum or
// Control\Class subkey.
const std::wstring kMachine = L"SYSTEM\\CurrentControlSet\\";

// The good package, which RefusedInstallationsSayWhy alters one edit at a time. The 0x00000002
// AddService flag makes the service the node's function driver. DefaultDestDir 12 and %12% put the
// driver in System32\drivers. The 0x00010001 AddReg type writes a REG_DWORD, and doubled quotes
// inside a quoted string become one quote. By INF line: 21 is the model line, 27 the [Bus_Files]
// header, 28 the driver file, 31 TestParameter and 35 AddService.
const char kInf[] = "[Version]\r\n"
                    "Signature = \"$Windows NT$\"\r\n"
                    "Class = System\r\n"
                    "ClassGuid = {4D36E97D-E325-11CE-BFC1-08002BE10318}\r\n"
                    "Provider = %Maker%\r\n"
                    "DriverVer = 06/01/2026,1.2.0.0\r\n"
                    "\r\n"
                    "[DestinationDirs]\r\n"
                    "DefaultDestDir = 12\r\n"
                    "\r\n"
                    "[SourceDisksNames]\r\n"
                    "1 = %Disk%,,,\r\n"
                    "\r\n"
                    "[SourceDisksFiles]\r\n"
                    "Vizizov.sys = 1\r\n"
                    "\r\n"
                    "[Manufacturer]\r\n"
                    "%Maker% = Models, NTamd64\r\n"
                    "\r\n"
                    "[Models.NTamd64]\r\n"
                    "%Bus% = Bus_Install, {5b2e7c41-93d8-4f06-a1c5-7e34d9b2f810}\\vizizov\r\n"
                    "\r\n"
                    "[Bus_Install.NT]\r\n"
                    "CopyFiles = Bus_Files\r\n"
                    "AddReg = Bus_Parameters\r\n"
                    "\r\n"
                    "[Bus_Files]\r\n"
                    "Vizizov.sys\r\n"
                    "\r\n"
                    "[Bus_Parameters]\r\n"
                    "HKR,,TestParameter,0x00010001,0x2A\r\n"
                    "HKR,,TestText,,\"bus \"\"one\"\"\"\r\n"
                    "\r\n"
                    "[Bus_Install.NT.Services]\r\n"
                    "AddService = Vizizov, 0x00000002, Bus_Service\r\n"
                    "\r\n"
                    "[Bus_Service]\r\n"
                    "DisplayName = %Bus%\r\n"
                    "ServiceType = 1\r\n"
                    "StartType = 3\r\n"
                    "ErrorControl = 1\r\n"
                    "ServiceBinary = %12%\\Vizizov.sys\r\n"
                    "\r\n"
                    "[Strings]\r\n"
                    "Maker = \"Dededero\"\r\n"
                    "Disk = \"Install disk\"\r\n"
                    "Bus = \"Control bus\"\r\n";

using UpdateDriverFunction = BOOL(WINAPI*)(HWND, LPCWSTR, LPCWSTR, DWORD, PBOOL);

// Replaces only the first occurrence. If the text is absent, it records a non-fatal failure naming
// it and returns the text unchanged, so a case built on it would silently test the good INF.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Each test gets a fresh sim::Machine and a kernel running on it. kernel_ is declared after
// machine_, so it is constructed after the machine it is given. Tests that simulate a restart
// replace kernel_, and TearDown then works on the replacement.
class DriverUpdateTest : public ::testing::Test {
protected:
    // The driver image is registered before the good package and its driver file are written to
    // C:\Pkg.
    void SetUp() override {
        test_support::RegisterVizizovImage();
        WritePackage(kInf);
    }
    // First checks that the test leaked no device info list and no newdev.dll reference. Then it
    // removes surviving root nodes so Shutdown runs with none, and reports each verifier finding
    // as a failure. Faults are cleared last so none reach the next test.
    void TearDown() override {
        EXPECT_EQ(standin::test::OpenDeviceInfoLists(), 0);
        EXPECT_EQ(standin::test::LibraryReferences(L"newdev.dll"), 0);
        // Device may return null, for example after a restart test left no node, and nodes the
        // test already removed are skipped.
        for (auto* node : {kernel_->Device(L"ROOT\\SYSTEM\\0000"), kernel_->Device(L"ROOT\\SYSTEM\\0001")})
            if (node && !node->Removed())
                node->Remove();
        kernel_->Shutdown();
        for (const auto& finding : kernel_->Findings())
            ADD_FAILURE() << "verifier: " << finding.rule << ": " << finding.detail;
        standin::test::ResetDeviceInstallFaults();
        standin::test::ResetLibraryFaults();
    }

    // Overwrites the INF and either writes or deletes the driver file. Because of this, each case
    // in a loop undoes whatever package the previous case left.
    void WritePackage(const std::string& inf, bool withDriver = true) {
        machine_.Files().WriteText(L"C:\\Pkg\\Vizizov.inf", inf);
        if (withDriver)
            machine_.Files().WriteText(L"C:\\Pkg\\Vizizov.sys", "driver image");
        else
            machine_.Files().Remove(L"C:\\Pkg\\Vizizov.sys");
    }

    // Creates a System-class node with a generated root ID, gives it the hardware ID and registers
    // it. Returns its instance ID, or an empty string if CM_Get_Device_ID_ExW fails, since id
    // starts zeroed.
    std::wstring CreateNode() {
        HDEVINFO set = SetupDiCreateDeviceInfoList(&kSystemClass, NULL);
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        EXPECT_TRUE(
            SetupDiCreateDeviceInfoW(set, L"System", &kSystemClass, NULL, NULL, DICD_GENERATE_ID, &data));
        // SPDRP_HARDWAREID is a multi-string, so the size counts two terminators. kBusId is 46
        // characters, so (46 + 2) * 2 = 96 bytes. The second terminator comes from ids being
        // zero-filled, which leaves 64 - 46 characters of zeros.
        WCHAR ids[64] = {};
        std::wcscpy(ids, kBusId);
        EXPECT_TRUE(
            SetupDiSetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, reinterpret_cast<BYTE*>(ids),
                                              static_cast<DWORD>((std::wcslen(ids) + 2) * sizeof(WCHAR))));
        // Without DIF_REGISTERDEVICE, a node created with DICD_GENERATE_ID would be discarded
        // along with the list below.
        EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &data));
        WCHAR id[MAX_DEVICE_ID_LEN] = {};
        CM_Get_Device_ID_ExW(data.DevInst, id, MAX_DEVICE_ID_LEN, 0, NULL);
        SetupDiDestroyDeviceInfoList(set);
        return id;
    }

    // The driver update as an installer calls it: newdev.dll from the
    // system directory, its function by name. The last error on failure.
    DWORD Update(const wchar_t* infPath, DWORD flags = INSTALLFLAG_FORCE, bool restartExpected = false) {
        HMODULE newdev = LoadLibraryW(L"C:\\Windows\\System32\\newdev.dll");
        EXPECT_NE(newdev, nullptr);
        auto update = reinterpret_cast<UpdateDriverFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(newdev, "UpdateDriverForPlugAndPlayDevicesW")));
        EXPECT_NE(update, nullptr);
        // Starts TRUE, so a call that never writes the flag fails the restart check unless a
        // restart is expected.
        BOOL reboot = TRUE;
        const BOOL ok = update(NULL, kBusId, infPath, flags, &reboot);
        // The error is captured before FreeLibrary, which could overwrite the last error.
        const DWORD error = ok ? 0 : GetLastError();
        EXPECT_EQ(reboot != FALSE, restartExpected);
        // Releasing the reference here keeps TearDown's zero-reference check true.
        FreeLibrary(newdev);
        return error;
    }

    // Returns the path of the first present interface of the driver's interface class, or an empty
    // string if there is none or the path does not fit the fixed 512-byte buffer. cbSize must be
    // the structure's size, not the buffer's.
    std::wstring InterfacePath() {
        HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_VIZIZOV, NULL, NULL,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        std::wstring path;
        if (SetupDiEnumDeviceInterfaces(set, NULL, &GUID_DEVINTERFACE_VIZIZOV, 0, &data)) {
            std::vector<uint8_t> buffer(512);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, 512, NULL, NULL))
                path = detail->DevicePath;
        }
        SetupDiDestroyDeviceInfoList(set);
        return path;
    }

    // Removes the node through the class installer; its install flags after.
    DWORD Remove(const std::wstring& instanceId) {
        // Walks every present device of every class and acts only on the one whose instance ID
        // matches.
        HDEVINFO set =
            SetupDiGetClassDevsExW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT, NULL, NULL, NULL);
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        // Returned when no present node matches. It cannot be mistaken for the 0 or DI_NEEDREBOOT
        // that the tests expect.
        DWORD flags = 0xFFFFFFFF;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
            WCHAR id[MAX_DEVICE_ID_LEN];
            CM_Get_Device_ID_ExW(data.DevInst, id, MAX_DEVICE_ID_LEN, 0, NULL);
            if (instanceId != id)
                continue;
            EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
            SP_DEVINSTALL_PARAMS_W params{};
            params.cbSize = sizeof params;
            EXPECT_TRUE(SetupDiGetDeviceInstallParamsW(set, &data, &params));
            // The whole flag word is returned, so tests comparing it to exactly DI_NEEDREBOOT also
            // require that no other flag is set.
            flags = params.Flags;
        }
        SetupDiDestroyDeviceInfoList(set);
        return flags;
    }

    sim::RegistryHives& Registry() { return machine_.Registry(); }

    sim::Machine machine_;
    std::unique_ptr<standin::kernel::Kernel> kernel_ = std::make_unique<standin::kernel::Kernel>(machine_);
};

TEST_F(DriverUpdateTest, InstallsAndStartsTheDriverAndRemovesItAgain) {
    const std::wstring instance = CreateNode();
    // In a fresh machine, the first generated root ID of the System class is expected to be 0000.
    ASSERT_EQ(instance, L"ROOT\\SYSTEM\\0000");
    EXPECT_TRUE(InterfacePath().empty());
    ASSERT_EQ(Update(L"C:\\Pkg\\Vizizov.inf"), 0u);

    auto* node = kernel_->Device(instance);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->DriverLoaded());
    EXPECT_TRUE(node->Started());
    EXPECT_TRUE(machine_.Files().Exists(L"C:\\Windows\\System32\\drivers\\Vizizov.sys"));
    // The installed INF is copied into the system INF folder under the first free oem name.
    EXPECT_TRUE(machine_.Files().Exists(L"C:\\Windows\\inf\\oem0.inf"));
    const std::wstring service = kMachine + L"Services\\Vizizov";
    EXPECT_EQ(Registry().GetString(sim::Hive::LocalMachine, service, L"ImagePath"),
              L"\\SystemRoot\\System32\\drivers\\Vizizov.sys");
    EXPECT_EQ(Registry().GetDword(sim::Hive::LocalMachine, service, L"Start"), 3u);
    EXPECT_EQ(Registry().GetString(sim::Hive::LocalMachine, kMachine + L"Enum\\" + instance, L"Driver"),
              L"{4D36E97D-E325-11CE-BFC1-08002BE10318}\\0000");
    const auto parameter = kernel_->DriverValue(instance, L"TestParameter");
    ASSERT_TRUE(parameter.has_value());
    EXPECT_EQ(parameter->type, static_cast<uint32_t>(REG_DWORD));
    // 0x2A stored as a little-endian DWORD is the bytes 2A 00 00 00.
    EXPECT_EQ(parameter->data, (std::vector<uint8_t>{0x2A, 0, 0, 0}));
    EXPECT_EQ(Registry().GetString(sim::Hive::LocalMachine,
                                   kMachine + L"Control\\Class\\{4D36E97D-E325-11CE-BFC1-08002BE10318}\\0000",
                                   L"TestText"),
              L"bus \"one\"");

    // The driver's interface opens; while a handle is open the removal waits
    // for a restart.
    const std::wstring path = InterfacePath();
    ASSERT_FALSE(path.empty());
    // Share mode 0 opens the device exclusively and holds it open across the removal below.
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // With the handle open, removal completes with only DI_NEEDREBOOT and the driver keeps
    // running.
    EXPECT_EQ(Remove(instance), static_cast<DWORD>(DI_NEEDREBOOT));
    EXPECT_TRUE(node->Started());
    CloseHandle(device);

    // Once the handle is closed, the same removal succeeds with no flags. RunUntilIdle lets the
    // kernel finish tearing the node down before the checks.
    EXPECT_EQ(Remove(instance), 0u);
    kernel_->RunUntilIdle();
    EXPECT_TRUE(node->Removed());
    EXPECT_FALSE(node->DriverLoaded());
    EXPECT_TRUE(InterfacePath().empty());
    EXPECT_FALSE(Registry().KeyExists(sim::Hive::LocalMachine, kMachine + L"Enum\\" + instance));
    EXPECT_FALSE(Registry().KeyExists(
        sim::Hive::LocalMachine, kMachine + L"Control\\Class\\{4D36E97D-E325-11CE-BFC1-08002BE10318}\\0000"));
    EXPECT_TRUE(Registry().KeyExists(sim::Hive::LocalMachine, service)); // services stay installed
}

TEST_F(DriverUpdateTest, AnUnforcedUpdateWithTheSameDriverFindsNothingNewer) {
    const std::wstring instance = CreateNode();
    ASSERT_EQ(Update(L"C:\\Pkg\\Vizizov.inf"), 0u);
    // Without INSTALLFLAG_FORCE, a package no newer than the installed one is refused with
    // ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(Update(L"C:\\Pkg\\Vizizov.inf", 0), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // Forcing the same package succeeds and reports no restart, because restartExpected defaults
    // to false.
    EXPECT_EQ(Update(L"C:\\Pkg\\Vizizov.inf", INSTALLFLAG_FORCE), 0u); // the running driver stays
    EXPECT_TRUE(kernel_->Device(instance)->Started());
    EXPECT_EQ(Remove(instance), 0u);
}

// A running device that the update cannot tear down keeps its driver until
// the machine restarts, and the update asks for that restart: while a handle
// holds the device, and after its removal was vetoed, also once the handle
// has gone. The restart completes the removal.
TEST_F(DriverUpdateTest, AHeldOrVetoedDeviceKeepsItsDriverUntilTheRestart) {
    const std::wstring instance = CreateNode();
    ASSERT_EQ(Update(L"C:\\Pkg\\Vizizov.inf"), 0u);
    HANDLE device =
        CreateFileW(InterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // The open handle stops the update from replacing the running driver, so it succeeds but
    // reports that a restart is needed.
    EXPECT_EQ(Update(L"C:\\Pkg\\Vizizov.inf", INSTALLFLAG_FORCE, true), 0u);
    EXPECT_TRUE(kernel_->Device(instance)->Started());

    // The removal is also held back by the handle, which leaves the node marked in ConfigFlags.
    EXPECT_EQ(Remove(instance), static_cast<DWORD>(DI_NEEDREBOOT));
    CloseHandle(device);
    // With the handle gone, the earlier vetoed removal still forces the update to ask for a
    // restart.
    EXPECT_EQ(Update(L"C:\\Pkg\\Vizizov.inf", INSTALLFLAG_FORCE, true), 0u);
    EXPECT_TRUE(kernel_->Device(instance)->Started());
    const std::wstring enumKey = kMachine + L"Enum\\" + instance;
    EXPECT_EQ(Registry().GetDword(sim::Hive::LocalMachine, enumKey, L"ConfigFlags"), 2u); // still marked

    // The restart: the kernel goes, the marked node's keys with it, and the
    // new kernel finds nothing to start.
    kernel_->Device(instance)->Remove();
    kernel_->Shutdown();
    kernel_.reset();
    EXPECT_EQ(standin::test::CompleteDeviceRemovalsAtRestart(), std::vector<std::wstring>{instance});
    EXPECT_FALSE(Registry().KeyExists(sim::Hive::LocalMachine, enumKey));
    kernel_ = std::make_unique<standin::kernel::Kernel>(machine_);
    standin::test::StartRootDevicesAtBoot();
    EXPECT_EQ(kernel_->Device(instance), nullptr);
}

// After a restart the nodes the registry holds come back and those with a
// driver start.
TEST_F(DriverUpdateTest, TheRestartStartsTheInstalledNodes) {
    const std::wstring instance = CreateNode();
    ASSERT_EQ(Update(L"C:\\Pkg\\Vizizov.inf"), 0u);
    kernel_->Device(instance)->Remove();
    kernel_->Shutdown();
    kernel_.reset();
    // No removal was pending, so the restart deletes nothing and the node's keys survive for the
    // new kernel.
    EXPECT_TRUE(standin::test::CompleteDeviceRemovalsAtRestart().empty());
    kernel_ = std::make_unique<standin::kernel::Kernel>(machine_);
    standin::test::StartRootDevicesAtBoot();
    // Lets the boot-time start finish before the node and its interface are checked.
    kernel_->RunUntilIdle();
    ASSERT_NE(kernel_->Device(instance), nullptr);
    EXPECT_TRUE(kernel_->Device(instance)->Started());
    EXPECT_FALSE(InterfacePath().empty());
}

TEST_F(DriverUpdateTest, RefusedInstallationsSayWhy) {
    // Each INF differs from kInf by one edit. A typo in an edit's search text fails inside
    // Replace, not silently.
    const std::string noId = Replace(kInf, "{5b2e7c41-93d8-4f06-a1c5-7e34d9b2f810}\\vizizov", "Other\\Id");
    const std::string noBinary = Replace(kInf, "ServiceBinary = %12%\\Vizizov.sys\r\n", "");
    const std::string noFunctionDriver = Replace(kInf, "Vizizov, 0x00000002", "Vizizov, 0");
    const std::string badSection = Replace(kInf, "[Bus_Files]", "[Bus_Files");
    const std::string badValue = Replace(kInf, "0x00010001,0x2A", "0x00010001,many");
    struct Case {
        const char* what;
        const std::string* inf; // null: the good INF
        bool withDriverFile;
        bool withNode;
        const wchar_t* path;
        DWORD error;
        int line; // of the INF, when the error has one
    };
    const Case cases[] = {
        {"no device carries the ID", nullptr, true, false, L"C:\\Pkg\\Vizizov.inf", ERROR_NO_SUCH_DEVINST, 0},
        {"the INF offers nothing for the ID", &noId, true, true, L"C:\\Pkg\\Vizizov.inf",
         ERROR_NO_DRIVER_SELECTED, 0},
        {"the INF is missing", nullptr, true, true, L"C:\\Pkg\\Missing.inf", ERROR_FILE_NOT_FOUND, 0},
        {"the INF is named by a relative path", nullptr, true, true, L"Pkg\\Vizizov.inf",
         ERROR_INVALID_PARAMETER, 0},
        {"the driver file is missing", nullptr, false, true, L"C:\\Pkg\\Vizizov.inf", ERROR_FILE_NOT_FOUND,
         28},
        {"the service has no binary", &noBinary, true, true, L"C:\\Pkg\\Vizizov.inf",
         ERROR_BAD_SERVICE_INSTALLSECT, 35},
        {"no function driver", &noFunctionDriver, true, true, L"C:\\Pkg\\Vizizov.inf",
         ERROR_NO_ASSOCIATED_SERVICE, 21},
        {"a malformed section name", &badSection, true, true, L"C:\\Pkg\\Vizizov.inf",
         ERROR_BAD_SECTION_NAME_LINE, 27},
        {"a DWORD that is no number", &badValue, true, true, L"C:\\Pkg\\Vizizov.inf", ERROR_INVALID_DATA, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewriting the package resets the driver file too, so the case that deletes it does not
        // affect the cases after it.
        WritePackage(c.inf ? *c.inf : kInf, c.withDriverFile);
        const std::wstring instance = c.withNode ? CreateNode() : L"";
        EXPECT_EQ(Update(c.path), c.error);
        // A line of 0 means the error carries none, and the reader's last error is then not
        // checked.
        if (c.line) {
            const auto error = standin::test::LastInfError();
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->line, c.line);
        }
        if (c.withNode) {
            // A refused installation must leave no driver loaded. The node is removed so it does
            // not reach TearDown.
            EXPECT_FALSE(kernel_->Device(instance)->DriverLoaded());
            EXPECT_EQ(Remove(instance), 0u);
        }
    }
    WritePackage(kInf);
    const std::wstring instance = CreateNode();
    // The injected fault makes the exported function fail with ERROR_ACCESS_DENIED. TearDown
    // clears it with ResetDeviceInstallFaults.
    standin::test::FailDeviceInstallCall("UpdateDriverForPlugAndPlayDevicesW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Update(L"C:\\Pkg\\Vizizov.inf"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Remove(instance), 0u);
}

} // namespace
