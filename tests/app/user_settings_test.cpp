// The user key's creation, load and save, and the desktop command.
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"
#include "shell_command.h"
#include "user_settings.h"

#include "tests/support/platform_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace test_support;

// Every value of the user key, in the order the settings handle them.
const std::vector<std::wstring> UserValueNames = {L"Output_Channel",
                                                  L"HDMI_Display_Mode_WIDTH",
                                                  L"HDMI_Display_Mode_HEIGHT",
                                                  L"HDMI_Display_Mode_TYPE",
                                                  L"HDMI_Display_Mode_Frequency",
                                                  L"DVI_Display_Mode_WIDTH",
                                                  L"DVI_Display_Mode_HEIGHT",
                                                  L"DVI_Display_Mode_TYPE",
                                                  L"DVI_Display_Mode_Frequency",
                                                  L"CRT_Display_Mode_WIDTH",
                                                  L"CRT_Display_Mode_HEIGHT",
                                                  L"CRT_Display_Mode_TYPE",
                                                  L"CRT_Display_Mode_Frequency",
                                                  L"H_Scan_Mode",
                                                  L"V_Scan_Mode",
                                                  L"H_Scan_Mode_CRT",
                                                  L"V_Scan_Mode_CRT",
                                                  L"Format_Index",
                                                  L"Input_H_Active",
                                                  L"Input_H_Offset",
                                                  L"Input_H_SyncW",
                                                  L"Input_H_Total",
                                                  L"Input_H_Polarity",
                                                  L"Input_Refresh_Rate",
                                                  L"Input_V_Active",
                                                  L"Input_V_Offset",
                                                  L"Input_V_Polarity",
                                                  L"Input_V_SyncW",
                                                  L"Input_V_Total",
                                                  L"Input_Clock_Frq",
                                                  L"H_Position",
                                                  L"V_Position",
                                                  L"Dithering_Enable",
                                                  L"First_Install"};

const UserSettingsLinks NoLinks = {0, 0, FALSE, FALSE};

const wchar_t UserKeyPath[] = L"SOFTWARE\\Dededero\\Razevez";
const wchar_t VerbKeyPath[] = L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control";
const wchar_t CommandKeyPath[] = L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command";

// Every scenario starts without the program's keys and ends with no key
// handle left open but the user key, which the program keeps open on
// purpose until its exit command.
class RegistryTest : public PlatformTest {
protected:
    RegistryTest() { Clear(); }
    ~RegistryTest() override { Clear(); }
    void TearDown() override {
        if (UserSettingsKey != NULL) {
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(UserSettingsKey));
            UserSettingsKey = NULL;
        }
        if (auto open = OpenRegistryKeys()) {
            EXPECT_TRUE(open->empty()) << testing::PrintToString(*open);
        }
    }

    static void Clear() {
        DeleteRegistryKey(HKEY_CURRENT_USER, UserKeyPath);
        DeleteRegistryKey(HKEY_CLASSES_ROOT, VerbKeyPath);
    }
};

class UserSettingsTest : public RegistryTest {
protected:
    // An existing user key holding every value with `value`.
    void StoreAll(DWORD value) {
        for (const std::wstring& name : UserValueNames) {
            Store(name.c_str(), value);
        }
    }

    static void Store(const wchar_t* name, DWORD value) {
        PutRegistryDword(HKEY_CURRENT_USER, UserKeyPath, name, value);
    }

    static void StoreBytes(const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
        PutRegistryValue(HKEY_CURRENT_USER, UserKeyPath, name, type, data);
    }

    static void Remove(const wchar_t* name) {
        ASSERT_TRUE(DeleteRegistryValue(HKEY_CURRENT_USER, UserKeyPath, name));
    }

    // The stored REG_DWORD, if there is one.
    static std::optional<DWORD> Stored(const wchar_t* name) {
        return GetRegistryDword(HKEY_CURRENT_USER, UserKeyPath, name);
    }

    static void Load(const UserSettingsLinks& links = NoLinks) {
        LoadMode = 1;
        SyncUserSettingsWithLinks(links);
    }

    static void Save(const UserSettingsLinks& links = NoLinks) {
        LoadMode = 0;
        SyncUserSettingsWithLinks(links);
    }
};

TEST_F(UserSettingsTest, FirstCallCreatesTheKeyWithEveryCurrentValue) {
    StoredPanelTiming.Input_H_Total = 1344;
    StoredPanelTiming.Input_Clock_Frq = 65000;
    Output_Channel = 3;
    Format_Index = 256;

    Load();

    ASSERT_NE(UserSettingsKey, (HKEY)NULL);
    for (const std::wstring& name : UserValueNames) {
        EXPECT_TRUE(Stored(name.c_str()).has_value()) << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(Stored(L"Output_Channel"), 3u);
    // The code of row 5 (1280 x 720P @ 60 Hz), not the variable.
    EXPECT_EQ(Stored(L"Format_Index"), 4u);
    EXPECT_EQ(Stored(L"First_Install"), 1u);
    EXPECT_EQ(Stored(L"Input_H_Total"), 1344u);
    EXPECT_EQ(Stored(L"Input_Clock_Frq"), 65000u);
    EXPECT_EQ(Stored(L"H_Position"), 2048u);
    EXPECT_EQ(Stored(L"HDMI_Display_Mode_TYPE"), 1u);
    // A creation takes nothing, whatever the mode.
    EXPECT_EQ(Format_Index, 256u);
}

TEST_F(UserSettingsTest, CreationAlsoWritesInSaveMode) {
    HdmiModeIndex = 9; // 1920 x 1080P @ 60 Hz, code 16
    Save();
    EXPECT_EQ(Stored(L"Format_Index"), 16u);
    EXPECT_EQ(Stored(L"V_Scan_Mode_CRT"), 20u);
}

// One stored value and what a load makes of it.
struct LoadCase {
    const wchar_t* name;
    DWORD stored;
    ULONG expectedVariable; // the variable after the load
    DWORD expectedStored;   // the stored value after the load
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << std::string(c.name, c.name + wcslen(c.name)) << "=" << c.stored;
}

ULONG VariableOf(const std::wstring& name) {
    if (name == L"Output_Channel")
        return Output_Channel;
    if (name == L"HDMI_Display_Mode_TYPE")
        return HDMI_Display_Mode_TYPE;
    if (name == L"CRT_Display_Mode_WIDTH")
        return CRT_Display_Mode_WIDTH;
    if (name == L"Dithering_Enable")
        return Dithering_Enable;
    if (name == L"Format_Index")
        return Format_Index;
    if (name == L"First_Install")
        return First_Install;
    if (name == L"H_Position")
        return H_Position;
    if (name == L"V_Scan_Mode")
        return V_Scan_Mode;
    ADD_FAILURE() << "no variable for this case";
    return 0;
}

class UserSettingsLoadTest : public UserSettingsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(UserSettingsLoadTest, TakesOrWritesBack) {
    const LoadCase& c = GetParam();
    Output_Channel = 5;
    HDMI_Display_Mode_TYPE = 1;
    CRT_Display_Mode_WIDTH = 1024;
    Dithering_Enable = 1;
    Format_Index = 31;
    First_Install = 1;
    H_Position = 2048;
    V_Scan_Mode = 18;
    StoreAll(7);
    Store(c.name, c.stored);

    Load();

    EXPECT_EQ(VariableOf(c.name), c.expectedVariable);
    EXPECT_EQ(Stored(c.name), c.expectedStored);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UserSettingsLoadTest,
    ::testing::Values(
        // 0 means unset: the current value goes back.
        LoadCase{L"Output_Channel", 0, 5, 5}, LoadCase{L"Output_Channel", 6, 6, 6},
        LoadCase{L"CRT_Display_Mode_WIDTH", 0, 1024, 1024}, LoadCase{L"V_Scan_Mode", 12, 12, 12},
        // 16-bit variables keep the low 16 bits of a non-zero value.
        LoadCase{L"H_Position", 65536, 0, 65536}, LoadCase{L"H_Position", 0x10800, 0x800, 0x10800},
        // For the scan types and dithering 3 means unset; 0 is a value.
        LoadCase{L"HDMI_Display_Mode_TYPE", 0, 0, 0}, LoadCase{L"HDMI_Display_Mode_TYPE", 3, 1, 1},
        LoadCase{L"Dithering_Enable", 0, 0, 0}, LoadCase{L"Dithering_Enable", 3, 1, 1},
        // 256 means unset: the variable goes back; anything else is taken.
        LoadCase{L"Format_Index", 256, 31, 31}, LoadCase{L"Format_Index", 100, 100, 100},
        LoadCase{L"Format_Index", 0, 0, 0},
        // Only a stored 1 means a first install.
        LoadCase{L"First_Install", 1, 1, 1}, LoadCase{L"First_Install", 2, 0, 2},
        LoadCase{L"First_Install", 0, 0, 0}));

TEST_F(UserSettingsTest, SaveWritesTheCurrentValues) {
    StoreAll(7);
    Output_Channel = 3;
    HDMI_Display_Mode_TYPE = 0;
    H_Position = 4000;
    First_Install = 0;
    Dithering_Enable = 3;

    Save();

    EXPECT_EQ(Stored(L"Output_Channel"), 3u);
    EXPECT_EQ(Stored(L"HDMI_Display_Mode_TYPE"), 0u);
    EXPECT_EQ(Stored(L"H_Position"), 4000u);
    EXPECT_EQ(Stored(L"First_Install"), 0u);
    EXPECT_EQ(Stored(L"Dithering_Enable"), 3u);
    EXPECT_EQ(Output_Channel, 3u);
}

// The format code a save stores, by the toggles and the attached sinks.
struct FormatCase {
    UserSettingsLinks links;
    std::optional<DWORD> expected; // nullopt: left as stored
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << "H" << c.links.hdmiConnected << "V" << c.links.vgaConnected << "_toggles" << c.links.hdmiToggleOn
        << c.links.vgaToggleOn;
}

class UserSettingsFormatTest : public UserSettingsTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(UserSettingsFormatTest, FollowsTheConnectionRule) {
    const FormatCase& c = GetParam();
    StoreAll(7);
    HdmiModeIndex = 9; // code 16
    VgaModeIndex = 11; // code 100
    Format_Index = 55;

    Save(c.links);

    EXPECT_EQ(Stored(L"Format_Index"), c.expected.value_or(7));
    EXPECT_EQ(Format_Index, 55u);
}

INSTANTIATE_TEST_SUITE_P(ConnectionRule, UserSettingsFormatTest,
                         ::testing::Values(
                             // HDMI/DVI toggle on with a sink: the HDMI row.
                             FormatCase{{1, 0, TRUE, FALSE}, 16u}, FormatCase{{1, 1, TRUE, TRUE}, 16u},
                             // Only a VGA monitor: the HDMI toggle serves VGA.
                             FormatCase{{0, 1, TRUE, FALSE}, 100u},
                             // Both attached, VGA chosen on its own toggle.
                             FormatCase{{1, 1, FALSE, TRUE}, 100u},
                             // Nothing driven: left as stored.
                             FormatCase{{0, 0, FALSE, FALSE}, std::nullopt},
                             FormatCase{{0, 0, TRUE, TRUE}, std::nullopt},
                             FormatCase{{1, 0, FALSE, TRUE}, std::nullopt},
                             FormatCase{{0, 1, FALSE, TRUE}, std::nullopt}));

// A mode index that names no row of its table gives no format code: a new
// key takes the variable, a save leaves the stored code, and no table is read
// outside its rows.
TEST_F(UserSettingsTest, ModeIndexOutsideItsTableGivesNoFormatCode) {
    const struct {
        int hdmiIndex, vgaIndex;
        UserSettingsLinks links;
    } cases[] = {
        {HDMI_MODE_COUNT, 11, {1, 0, TRUE, FALSE}},
        {-1, 11, {1, 1, TRUE, TRUE}},
        {9, VGA_MODE_COUNT, {0, 1, TRUE, FALSE}},
        {9, -1, {1, 1, FALSE, TRUE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "HDMI row " << c.hdmiIndex << ", VGA row " << c.vgaIndex);
        if (UserSettingsKey != NULL) {
            RegCloseKey(UserSettingsKey);
            UserSettingsKey = NULL;
        }
        DeleteRegistryKey(HKEY_CURRENT_USER, UserKeyPath);
        HdmiModeIndex = c.hdmiIndex;
        VgaModeIndex = c.vgaIndex;
        Format_Index = 55;
        Save(c.links);
        const DWORD created = c.hdmiIndex == 9 ? 16u : 55u;
        EXPECT_EQ(Stored(L"Format_Index"), created);
        Store(L"Format_Index", 7);
        Save(c.links);
        EXPECT_EQ(Stored(L"Format_Index"), 7u);
    }
}

TEST_F(UserSettingsTest, InputTimingIsWrittenWhenUnsetOrFreshFromTheDriver) {
    for (int loadMode : {1, 0}) {
        SCOPED_TRACE(loadMode);
        StoreAll(7);
        Store(L"Input_H_Total", 0);
        StoredPanelTiming = {};
        StoredPanelTiming.Input_H_Total = 1344;
        StoredPanelTiming.Input_V_Total = 806;
        PanelTiming = {};
        InputTimingChanged = 0;
        LoadMode = loadMode;

        SyncUserSettingsWithLinks(NoLinks);

        // A stored 0 is replaced; the others are taken into both records.
        EXPECT_EQ(Stored(L"Input_H_Total"), 1344u);
        EXPECT_EQ(StoredPanelTiming.Input_V_Total, 7u);
        EXPECT_EQ(PanelTiming.vTotal, 7);
        EXPECT_EQ(PanelTiming.hTotal, 0);

        // A timing just taken from the driver is stored whole.
        InputTimingChanged = 1;
        StoredPanelTiming.Input_V_Total = 806;
        StoredPanelTiming.Input_Clock_Frq = 65000;
        SyncUserSettingsWithLinks(NoLinks);
        EXPECT_EQ(Stored(L"Input_V_Total"), 806u);
        EXPECT_EQ(Stored(L"Input_Clock_Frq"), 65000u);
        InputTimingChanged = 0;
    }
}

TEST_F(UserSettingsTest, StoredInputTimingReachesThePanelTimingAtItsWidth) {
    StoreAll(7);
    Store(L"Input_H_Active", 0x10500);     // 16-bit field: low bits
    Store(L"Input_Clock_Frq", 0x12345678); // 32-bit field
    Store(L"Input_V_Polarity", 1);
    PanelTiming = {};
    InputTimingChanged = 0;

    Load();

    EXPECT_EQ(StoredPanelTiming.Input_H_Active, 0x10500u);
    EXPECT_EQ(PanelTiming.hActive, 0x0500);
    EXPECT_EQ(PanelTiming.pixelClockKHz, 0x12345678u);
    EXPECT_EQ(PanelTiming.vPolarity, 1u);
    EXPECT_EQ(PanelTiming.refreshHz, 7);
}

TEST_F(UserSettingsTest, MissingValueOfAnExistingKeyIsWrittenInBothModes) {
    for (int loadMode : {1, 0}) {
        SCOPED_TRACE(loadMode);
        StoreAll(7);
        Remove(L"V_Position");
        Remove(L"Format_Index");
        V_Position = 1234;
        HdmiModeIndex = 5;
        LoadMode = loadMode;

        SyncUserSettingsWithLinks(NoLinks);

        EXPECT_EQ(Stored(L"V_Position"), 1234u);
        EXPECT_EQ(Stored(L"Format_Index"), 4u); // as a new key gets it
        EXPECT_EQ(V_Position, 1234);
    }
}

TEST_F(UserSettingsTest, ValueOfTheWrongSizeIsNeitherTakenNorWritten) {
    StoreAll(7);
    StoreBytes(L"Output_Channel", REG_BINARY, {6, 0});
    StoreBytes(L"H_Scan_Mode", REG_QWORD, {9, 0, 0, 0, 0, 0, 0, 0});
    StoreBytes(L"V_Scan_Mode", REG_BINARY, {5, 0, 0, 0}); // 4 bytes: the type is not examined
    Output_Channel = 3;
    H_Scan_Mode = 18;

    for (int loadMode : {1, 0}) {
        LoadMode = loadMode;
        SyncUserSettingsWithLinks(NoLinks);
        EXPECT_EQ(Output_Channel, 3u);
        EXPECT_EQ(H_Scan_Mode, 18u);
        EXPECT_FALSE(Stored(L"Output_Channel").has_value());
        EXPECT_FALSE(Stored(L"H_Scan_Mode").has_value());
    }
    EXPECT_EQ(V_Scan_Mode, 5u);
}

TEST_F(UserSettingsTest, EachCallReplacesTheOneOpenKey) {
    Load();
    HKEY first = UserSettingsKey;
    ASSERT_NE(first, (HKEY)NULL);
    Save();
    ASSERT_NE(UserSettingsKey, (HKEY)NULL);
    // The earlier handle was closed: it no longer reads.
    DWORD size = 0;
    if (first != UserSettingsKey) {
        EXPECT_NE(ERROR_SUCCESS, RegQueryValueExW(first, L"Output_Channel", NULL, NULL, NULL, &size));
    }
    // The open key serves the apply command's revert.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(UserSettingsKey, L"Output_Channel", NULL, NULL, NULL, &size));
    EXPECT_EQ(size, 4u);
}

class ShellCommandTest : public RegistryTest {};

TEST_F(ShellCommandTest, WritesTheQuotedInstallPathWithItsTerminator) {
    RegisterShellCommand();

    const std::wstring expected = L"\"C:\\Program Files\\Dededero\\De6718 Control Center\\Razevez.exe\"";
    EXPECT_EQ(GetRegistryString(HKEY_CLASSES_ROOT, CommandKeyPath, L""), expected);
    // Every character, quotes and terminator included, nothing cut and
    // nothing beyond.
    EXPECT_EQ(GetRegistryValue(HKEY_CLASSES_ROOT, CommandKeyPath, L""),
              (RegistryData{REG_SZ, WideBytes(expected)}));

    // The program's own view of the size: characters times sizeof(WCHAR).
    HKEY key = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, CommandKeyPath, 0, KEY_READ, &key));
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, NULL, NULL, &type, NULL, &size));
    EXPECT_EQ(size, (expected.size() + 1) * sizeof(WCHAR));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    // The verb key carries no text of its own.
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, VerbKeyPath));
    EXPECT_FALSE(GetRegistryValue(HKEY_CLASSES_ROOT, VerbKeyPath, L"").has_value());
}

TEST_F(ShellCommandTest, ReplacesWhatAnEarlierStartLeft) {
    PutRegistryString(HKEY_CLASSES_ROOT, CommandKeyPath, L"", L"\"D:\\old\\Razevez.exe\"");
    RegisterShellCommand();
    EXPECT_EQ(GetRegistryString(HKEY_CLASSES_ROOT, CommandKeyPath, L""),
              L"\"C:\\Program Files\\Dededero\\De6718 Control Center\\Razevez.exe\"");
}

} // namespace
