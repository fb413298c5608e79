// The driver-install action: earlier bus nodes removed, the new node created
// in the INF's class, the driver installed for it and its interface checked;
// the failures on each of those ways, and the uninstall entry.
#include "tests/vezidaz/driver_install_fixture.h"

#include "vezidaz.h"

#include "platform/user/process.h"
#include "platform/user/test_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::DriverInstallTest;

const std::wstring BusId = L"{5B2E7C41-93D8-4F06-A1C5-7E34D9B2F810}\\Vizizov";
const std::wstring SystemClassGuid = L"{4D36E97D-E325-11CE-BFC1-08002BE10318}";
const UINT Failed = 0x80004005;

std::wstring Lower(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

template <class Case> struct CaseName {
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const { return info.param.name; }
};

// --- Earlier nodes ----------------------------------------------------------

struct NodeSpec {
    std::vector<std::wstring> hardwareIds;
    std::vector<std::wstring> compatibleIds;
    bool removed; // by the install, before the new node is created
    // The hardware-ID value as the registry holds it, when it is no
    // well-formed multi-string.
    std::optional<sim::RegistryValue> hardwareIdData = std::nullopt;
};

struct EarlierNodesCase {
    const char* name;
    std::vector<NodeSpec> nodes;
};

void PrintTo(const EarlierNodesCase& c, std::ostream* os) {
    *os << c.name;
}

// A list of IDs whose data pass the first 8192-byte read, the bus ID last.
std::vector<std::wstring> LongIdListEndingWithTheBusId() {
    std::vector<std::wstring> ids;
    for (int i = 0; i < 400; ++i)
        ids.push_back(L"ROOT\\FILLER_DEVICE_" + std::to_wstring(1000 + i));
    ids.push_back(BusId);
    return ids;
}

// The registry data of `text`, no terminator added.
sim::RegistryValue IdData(uint32_t type, const std::wstring& text) {
    return {type, sim::Utf16Bytes(text, false)};
}

// The data of a list whose IDs are joined without their final terminators.
std::wstring Unterminated(const std::vector<std::wstring>& ids) {
    std::wstring text;
    for (const auto& id : ids)
        text += (text.empty() ? L"" : std::wstring(1, L'\0')) + id;
    return text;
}

// Two IDs, the bus ID last, exactly filling the first read's buffer, with no
// room for a terminator.
std::wstring ListFillingTheFirstBuffer() {
    const size_t chars = 8192 / sizeof(WCHAR);
    return Unterminated({L"ROOT\\" + std::wstring(chars - BusId.size() - 1 - 5, L'F'), BusId});
}

std::vector<EarlierNodesCase> EarlierNodesCases() {
    return {
        {"TwoEarlierBusNodes", {{{BusId}, {}, true}, {{BusId}, {}, true}}},
        {"CompatibleIdInOtherLetterCase", {{{L"ROOT\\OTHER_BUS"}, {L"PCI\\X", Lower(BusId)}, true}}},
        {"HardwareIdInOtherLetterCase", {{{L"ROOT\\OTHER_BUS", Lower(BusId)}, {}, true}}},
        {"UnrelatedNodeStays", {{{L"ROOT\\OTHER_BUS"}, {BusId + L"2"}, false}, {{BusId}, {}, true}}},
        {"HardwareIdListLargerThanTheFirstBuffer", {{LongIdListEndingWithTheBusId(), {}, true}}},
        // The terminators are the reader's to add, behind the data.
        {"UnterminatedListFillingTheFirstBuffer",
         {{{}, {}, true, IdData(REG_MULTI_SZ, ListFillingTheFirstBuffer())}}},
        {"UnterminatedListLargerThanTheFirstBuffer",
         {{{}, {}, true, IdData(REG_MULTI_SZ, Unterminated(LongIdListEndingWithTheBusId()))}}},
        // A single string is a list of one ID.
        {"HardwareIdAsASingleString", {{{}, {}, true, IdData(REG_SZ, BusId + L'\0')}}},
        {"OtherHardwareIdAsASingleString",
         {{{}, {}, false, IdData(REG_SZ, L"ROOT\\OTHER_BUS" + std::wstring(1, L'\0'))}}},
    };
}

class EarlierNodesTest : public DriverInstallTest, public ::testing::WithParamInterface<EarlierNodesCase> {};

TEST_P(EarlierNodesTest, AreRemovedBeforeTheNewNodeIsInstalled) {
    const EarlierNodesCase& c = GetParam();
    // The nodes themselves: a removed node's number is free for the new one.
    std::vector<standin::kernel::DeviceNode*> earlier;
    for (const auto& node : c.nodes) {
        const std::wstring instance = AddNode(node.hardwareIds, node.compatibleIds);
        if (node.hardwareIdData)
            SetEnumData(instance, L"HardwareID", *node.hardwareIdData);
        earlier.push_back(kernel().Device(instance));
    }

    EXPECT_EQ(Install(), 0u);

    for (size_t i = 0; i < earlier.size(); ++i)
        EXPECT_EQ(earlier[i]->Removed(), c.nodes[i].removed) << "node " << i;
    std::vector<std::wstring> running;
    for (const auto& instance : PresentNodes())
        if (Running(instance))
            running.push_back(instance);
    ASSERT_EQ(running.size(), 1u);
    const std::wstring installed = running[0];
    EXPECT_EQ(EnumValue(installed, L"ClassGUID"), SystemClassGuid);
    // The ID and both its terminators, nothing behind them.
    EXPECT_EQ(EnumData(installed, L"HardwareID"), IdData(REG_MULTI_SZ, BusId + L'\0' + L'\0'));
    EXPECT_TRUE(standin::test::MessageBoxesShown().empty());

    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Present(installed));
    for (size_t i = 0; i < earlier.size(); ++i)
        EXPECT_EQ(earlier[i]->Removed(), c.nodes[i].removed) << "node " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, EarlierNodesTest, ::testing::ValuesIn(EarlierNodesCases()),
                         CaseName<EarlierNodesCase>());

// --- The driver update ------------------------------------------------------

struct UpdateCase {
    const char* name;
    std::optional<std::wstring> data;
    std::function<void()> arrange;
    UINT result;
    size_t newdevLoads;         // loads of newdev.dll, each from the system folder
    size_t functionMissingLogs; // "Faild to load newdev.dll" in the debugger output
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<UpdateCase> UpdateCases() {
    const std::wstring inf = L"D:\\Setup\\Driver\\Vizizov.inf";
    return {
        {"Installed", inf, [] {}, 0, 1, 0},
        {"EmptyDataFailsBothAttemptsAtOnce", L"", [] {}, Failed, 0, 0},
        {"UnsetDataFailsBothAttemptsAtOnce", std::nullopt, [] {}, Failed, 0, 0},
        {"MissingInf", L"D:\\Setup\\Driver\\Missing.inf", [] {}, Failed, 0, 0},
        {"InfPathLongerThanItsBuffer", L"D:\\Setup\\Driver\\" + std::wstring(250, L'x') + L".inf", [] {},
         Failed, 0, 0},
        {"InfNamedRelativeToTheCurrentDirectory", L"Vizizov.inf",
         [] { SetCurrentDirectoryW(L"D:\\Setup\\Driver"); }, 0, 1, 0},
        // A library of the same name beside the installer program is not
        // the system's, and a load by name alone would take it first.
        {"NewdevBesideTheInstallerIsNotTaken", inf,
         [] {
             standin::InitialProcess().imagePath = L"D:\\Setup\\setup.exe";
             sim::Machine::Current().Files().WriteText(L"D:\\Setup\\newdev.dll", "MZ");
         },
         0, 1, 0},
        {"NewdevCannotBeLoaded", inf,
         [] { standin::test::FailLoadLibrary(L"newdev.dll", ERROR_MOD_NOT_FOUND, 2); }, Failed, 2, 0},
        {"NewdevWithoutItsFunction", inf,
         [] { standin::test::HideLibraryExport(L"newdev.dll", "UpdateDriverForPlugAndPlayDevicesW"); },
         Failed, 2, 2},
        {"UpdateRefusedTwice", inf,
         [] {
             standin::test::FailDeviceInstallCall("UpdateDriverForPlugAndPlayDevicesW", ERROR_ACCESS_DENIED,
                                                  2);
         },
         Failed, 2, 0},
        {"UpdateRefusedOnceThenDone", inf,
         [] {
             standin::test::FailDeviceInstallCall("UpdateDriverForPlugAndPlayDevicesW", ERROR_ACCESS_DENIED,
                                                  1);
         },
         0, 2, 0},
    };
}

class DriverUpdateTest : public DriverInstallTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(DriverUpdateTest, InstallsTheDriverForTheNewNodeOrFails) {
    const UpdateCase& c = GetParam();
    c.arrange();
    standin::test::ClearDebugOutput();

    EXPECT_EQ(Install(c.data), c.result);

    // The node is created in every case; only a driver makes it run.
    const auto nodes = PresentNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(Running(nodes[0]), c.result == 0);
    const auto loads = standin::test::LibraryLoads();
    EXPECT_EQ(loads, std::vector<std::wstring>(c.newdevLoads, L"C:\\Windows\\System32\\newdev.dll"));
    size_t missing = 0;
    for (const auto& line : standin::test::DebugOutput())
        missing += line == L"Faild to load newdev.dll\r\n";
    EXPECT_EQ(missing, c.functionMissingLogs);
    // A failed update asks nothing: the installer reports the failure.
    EXPECT_TRUE(standin::test::MessageBoxesShown().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, DriverUpdateTest, ::testing::ValuesIn(UpdateCases()), CaseName<UpdateCase>());

// --- Node creation ----------------------------------------------------------

struct CreationCase {
    const char* name;
    std::string failingCall;
};

void PrintTo(const CreationCase& c, std::ostream* os) {
    *os << c.name;
}

class NodeCreationTest : public DriverInstallTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(NodeCreationTest, AFailureEndsTheActionBeforeAnyDriverUpdate) {
    standin::test::FailDeviceInstallCall(GetParam().failingCall, ERROR_ACCESS_DENIED);

    EXPECT_EQ(Install(), Failed);

    EXPECT_TRUE(PresentNodes().empty());
    EXPECT_TRUE(standin::test::LibraryLoads().empty());
    EXPECT_TRUE(standin::test::MessageBoxesShown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NodeCreationTest,
    ::testing::Values(CreationCase{"ListNotCreated", "SetupDiCreateDeviceInfoList"},
                      CreationCase{"ElementNotCreated", "SetupDiCreateDeviceInfoW"},
                      CreationCase{"HardwareIdNotSet", "SetupDiSetDeviceRegistryPropertyW"},
                      CreationCase{"NotRegistered", "SetupDiCallClassInstaller(DIF_REGISTERDEVICE)"}),
    CaseName<CreationCase>());

TEST_F(DriverInstallTest, AnInfWhoseClassCannotBeReadGivesANodeOfTheSystemClass) {
    standin::test::FailDeviceInstallCall("SetupDiGetINFClassW", ERROR_GEN_FAILURE);

    EXPECT_EQ(Install(), 0u);

    const std::wstring node = BusInstance(0, L"SYSTEMCLASS");
    EXPECT_TRUE(Running(node));
    EXPECT_EQ(EnumValue(node, L"ClassGUID"), SystemClassGuid);
}

// --- The interface check ----------------------------------------------------

struct AnswerCase {
    const char* name;
    int answer;
    UINT result;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class InterfaceCheckTest : public DriverInstallTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(InterfaceCheckTest, WithoutTheChipTheUserIsAskedWhetherToGoOn) {
    // No chip answers on the bus: the driver is installed but its device does
    // not start, so its interface never appears.
    machine().Smbus().Detach(0xEC);
    standin::test::AnswerNextMessageBox(GetParam().answer);

    EXPECT_EQ(Install(), GetParam().result);

    const auto boxes = standin::test::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, static_cast<HWND>(NULL));
    EXPECT_EQ(boxes[0].text,
              L"The Dededero ZE671Z LVDS-HDMI device is not found, or the ZE671z control bus is not "
              L"available on the system. \r\nDo you want to continue?");
    EXPECT_EQ(boxes[0].caption, L"ZODERE Installation Warning");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL));
    // The node and its driver stay either way: the installer decides.
    EXPECT_EQ(PresentNodes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, InterfaceCheckTest,
                         ::testing::Values(AnswerCase{"Yes", IDYES, 0},
                                           AnswerCase{"No", IDNO, ERROR_INSTALL_FAILURE}),
                         CaseName<AnswerCase>());

// --- Time -------------------------------------------------------------------

// The install takes the same virtual time wherever the tick count stands,
// right before its wrap included: it never sleeps until the wrap.
TEST_F(DriverInstallTest, TheTickCountNearItsWrapChangesNothing) {
    const DWORD starts[] = {1000000, 0xFFFFFFFFu - 59999, 0xFFFFFFFFu - 499, 0xFFFFFFFFu};
    std::vector<DWORD> durations;
    for (DWORD start : starts) {
        machine().Clock().SetTickCount(start);
        EXPECT_EQ(Install(), 0u) << start;
        durations.push_back(GetTickCount() - start);
        EXPECT_EQ(Uninstall(), 0u);
        EXPECT_TRUE(PresentNodes().empty());
    }
    // The same to the millisecond: the tick count is read in whole milliseconds.
    for (size_t i = 1; i < durations.size(); ++i)
        EXPECT_NEAR(durations[i], durations[0], 1) << "start " << starts[i];
    EXPECT_LT(durations[0], 60000u);
}

struct WaitCase {
    const char* name;
    DWORD start;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class NodeWaitTest : public DriverInstallTest, public ::testing::WithParamInterface<WaitCase> {};

// When the device list cannot be built, the action looks again for at most
// a minute and then goes on; the minute is the same across the wrap.
TEST_P(NodeWaitTest, WaitsAtMostAMinuteForTheDeviceList) {
    standin::test::FailDeviceInstallCall("SetupDiGetClassDevsExW", ERROR_NOT_ENOUGH_MEMORY, 100000);
    machine().Clock().SetTickCount(GetParam().start);

    EXPECT_EQ(Install(), 0u);

    const DWORD elapsed = GetTickCount() - GetParam().start;
    EXPECT_GE(elapsed, 60000u);
    EXPECT_LT(elapsed, 62000u);
    EXPECT_EQ(PresentNodes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, NodeWaitTest,
                         ::testing::Values(WaitCase{"FarFromTheWrap", 1000000},
                                           WaitCase{"ThirtySecondsBeforeTheWrap", 0xFFFFFFFFu - 29999}),
                         CaseName<WaitCase>());

// --- Uninstall --------------------------------------------------------------

// A device list whose detail cannot be read is given up, and destroyed (the
// fixture counts the lists left open).
TEST_F(DriverInstallTest, AWalkWhoseListCannotBeReadRemovesNothing) {
    const std::wstring bus = AddNode({BusId});
    standin::test::FailDeviceInstallCall("SetupDiGetDeviceInfoListDetailW", ERROR_NOT_ENOUGH_MEMORY);

    EXPECT_EQ(Uninstall(), 0u);

    EXPECT_TRUE(Present(bus));
    EXPECT_EQ(standin::test::OpenDeviceInfoLists(), 0);
}

TEST_F(DriverInstallTest, UninstallWithNothingInstalledChangesNothing) {
    const std::wstring other = AddNode({L"ROOT\\OTHER_BUS"});
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_EQ(PresentNodes(), std::vector<std::wstring>{other});
}

} // namespace
