/*
 * Checks the settings schema table and the loading of machine-wide values from the local-machine
 * key into the program's variables. The schema tests walk SettingsSchema for unique names, hive
 * flags, defaults, variable widths, and the order of the input switch and its twelve input values.
 * The fixture tests write values under the key through the platform registry and call
 * LoadMachineSettings. They then read results through SettingValue, the named variables, the two
 * timing records and the handle MachineSettingsKey. Failed opens are counted from debug output
 * lines, and both keys are deleted before and after each test.
 */
#include <windows.h>

#include "machine_settings.h"
#include "program_state.h"
#include "settings_schema.h"
#include "tests/support/platform_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using namespace test_support;

const std::wstring kKey = L"SOFTWARE\\Dededero\\Razevez";
const wchar_t kOpenError[] = L"Open local machine registry in ERROR";

// Copies the entry's name into a wstring so it can be compared with == and kept in a std::set.
std::wstring Name(const SettingDefinition& s) {
    return s.name;
}

// Each name must enter the set once, and every entry counts toward the machine and user totals by
// its flag bits, so Output_Channel with both bits counts in both. Every variable must start at its
// schema default. The lowercase lookup returning null shows that FindSetting matches letter case.
TEST(SettingsSchema, HoldsEveryValueOnceWithItsHivesAndItsDefaultAsInitialValue) {
    std::set<std::wstring> names;
    int machine = 0, user = 0;
    for (const SettingDefinition& s : SettingsSchema) {
        EXPECT_TRUE(names.insert(Name(s)).second) << testing::PrintToString(Name(s));
        machine += (s.hives & SETTING_MACHINE) ? 1 : 0;
        user += (s.hives & SETTING_USER) ? 1 : 0;
        EXPECT_EQ(SettingValue(&s), s.defaultValue) << testing::PrintToString(Name(s));
    }
    EXPECT_EQ(machine, MACHINE_SETTINGS_COUNT);
    EXPECT_EQ(user, USER_SETTINGS_COUNT);
    EXPECT_EQ(FindSetting(L"First_Install")->hives, UINT(SETTING_USER));
    EXPECT_EQ(FindSetting(L"Output_Channel")->hives, UINT(SETTING_MACHINE | SETTING_USER));
    EXPECT_EQ(FindSetting(L"output_channel"), nullptr);
}

// Every value with the keys it lives in and its default, as the schema
// table lists them (written out here, not taken from the code): a machine
// without a machine key runs on these.
TEST(SettingsSchema, EveryValueHasTheListedHivesAndDefault) {
    // Short names for the hive flags keep each row of the table below on one line.
    const UINT Machine = SETTING_MACHINE, User = SETTING_USER, Both = SETTING_MACHINE | SETTING_USER;
    const struct {
        const wchar_t* name;
        UINT hives;
        ULONG defaultValue;
    } listed[] = {
        {L"Output_Channel", Both, 1},
        {L"LVDS_Enable", Machine, 1},
        {L"VGA_Enable", Machine, 0},
        {L"Auto_Detect_Output", Machine, 0},
        {L"List_All_Modes", Machine, 1},
        {L"CEA", Machine, 0},
        {L"Bypass_EDID", Machine, 0},
        {L"Output_Clock_Frq", Machine, 65142},
        {L"Output_H_Total", Machine, 1344},
        {L"Output_H_Active", Machine, 1024},
        {L"Output_H_Offset", Machine, 24},
        {L"Output_H_SyncW", Machine, 136},
        {L"Output_V_Total", Machine, 806},
        {L"Output_V_Active", Machine, 768},
        {L"Output_V_Offset", Machine, 3},
        {L"Output_V_SyncW", Machine, 6},
        {L"Output_Refresh_Rate", Machine, 60},
        {L"Output_H_Polarity", Machine, 0},
        {L"Output_V_Polarity", Machine, 0},
        {L"Load_Input_From_INI", Machine, 0},
        {L"Input_H_Total", Both, 0},
        {L"Input_H_Active", Both, 0},
        {L"Input_H_Offset", Both, 0},
        {L"Input_H_SyncW", Both, 0},
        {L"Input_V_Total", Both, 0},
        {L"Input_V_Active", Both, 0},
        {L"Input_V_Offset", Both, 0},
        {L"Input_V_SyncW", Both, 0},
        {L"Input_Clock_Frq", Both, 0},
        {L"Input_H_Polarity", Both, 0},
        {L"Input_V_Polarity", Both, 0},
        {L"Input_Refresh_Rate", Both, 0},
        {L"LVDS_Pixel_Format", Machine, 0},
        {L"Audio_Type", Machine, 0},
        {L"LoadFirmwareOrArray", Machine, 1},
        {L"Firmware", Machine, 1},
        {L"Reset", Machine, 0},
        {L"DRI_PD_PLL", Machine, 0},
        {L"REFDLY", Machine, 0},
        {L"FBDLY", Machine, 0},
        {L"TXDRV_IT", Machine, 0},
        {L"EYE_BGTRIM", Machine, 0},
        {L"EYE_DRI_DEMP", Machine, 0},
        {L"EYE_DACG", Machine, 0},
        {L"EYE_DRI_PLL_CP", Machine, 0},
        {L"EYE_DRI_DRAMP", Machine, 0},
        {L"EYE_DRI_PLL_RLF", Machine, 0},
        {L"EYE_RDAC", Machine, 0},
        {L"Format_Index", Both, 256},
        {L"HDMI_Display_Mode_WIDTH", Both, 1280},
        {L"HDMI_Display_Mode_HEIGHT", Both, 720},
        {L"HDMI_Display_Mode_TYPE", Both, 1},
        {L"HDMI_Display_Mode_Frequency", Both, 60},
        {L"DVI_Display_Mode_WIDTH", Both, 1024},
        {L"DVI_Display_Mode_HEIGHT", Both, 768},
        {L"DVI_Display_Mode_TYPE", Both, 1},
        {L"DVI_Display_Mode_Frequency", Both, 60},
        {L"CRT_Display_Mode_WIDTH", Both, 1024},
        {L"CRT_Display_Mode_HEIGHT", Both, 768},
        {L"CRT_Display_Mode_TYPE", Both, 1},
        {L"CRT_Display_Mode_Frequency", Both, 60},
        {L"H_Scan_Mode", Both, 18},
        {L"V_Scan_Mode", Both, 18},
        {L"H_Scan_Mode_CRT", Both, 20},
        {L"V_Scan_Mode_CRT", Both, 20},
        {L"H_Position", Both, 2048},
        {L"V_Position", Both, 2048},
        {L"Dithering_Enable", Both, 0},
        {L"First_Install", User, 1},
    };
    // The table must have exactly SETTINGS_COUNT rows, so a setting added to the schema without a
    // row here fails to compile.
    static_assert(sizeof listed / sizeof listed[0] == SETTINGS_COUNT);
    for (const auto& row : listed) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
        const SettingDefinition* s = FindSetting(row.name);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, row.name) << "letter case";
        EXPECT_EQ(s->hives, row.hives);
        EXPECT_EQ(s->defaultValue, row.defaultValue);
        EXPECT_EQ(SettingValue(s), row.defaultValue) << "the variable starts elsewhere";
    }
}

// The expected width in bits follows from the name alone: 8 only for LVDS_Pixel_Format, 16 for the
// two positions and the twelve display-mode values listed, and 32 for every other entry.
TEST(SettingsSchema, NarrowVariablesAreTheNamedOnes) {
    const std::set<std::wstring> sixteen = {L"H_Position",
                                            L"V_Position",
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
                                            L"CRT_Display_Mode_Frequency"};
    for (const SettingDefinition& s : SettingsSchema) {
        const UINT expected = Name(s) == L"LVDS_Pixel_Format" ? 8 : sixteen.count(Name(s)) ? 16 : 32;
        EXPECT_EQ(s.width, expected) << testing::PrintToString(Name(s));
    }
}

// Rows with a panelField are the input values. Each must begin with Input_ and come after the
// Load_Input_From_INI row, and there must be exactly twelve of them.
TEST(SettingsSchema, TheInputSwitchComesBeforeTheTwelveInputValues) {
    int switchRow = -1, inputs = 0;
    for (int i = 0; i < SETTINGS_COUNT; ++i) {
        const SettingDefinition& s = SettingsSchema[i];
        if (Name(s) == L"Load_Input_From_INI")
            switchRow = i;
        if (s.panelField) {
            ++inputs;
            EXPECT_EQ(Name(s).rfind(L"Input_", 0), 0u);
            EXPECT_GE(switchRow, 0) << "input value before the switch";
        }
    }
    EXPECT_EQ(inputs, 12);
}

// The composed path must equal kKey, the key the other tests here write to.
TEST(SettingsSchema, TheKeyPathIsComposedForTheProgram) {
    WCHAR path[SETTINGS_KEY_PATH_CCH];
    ASSERT_EQ(ComposeSettingsKeyPath(path, SETTINGS_KEY_PATH_CCH), S_OK);
    EXPECT_STREQ(path, L"SOFTWARE\\Dededero\\Razevez");
}

class MachineSettingsTest : public PlatformTest {
protected:
    // Remembers how many debug lines existed before the test so OpenErrors counts only this test's
    // lines.
    MachineSettingsTest() : debugLinesBefore_(DebugOutput().size()) { Clear(); }
    ~MachineSettingsTest() override { Clear(); }
    static void Clear() {
        DeleteRegistryKey(HKEY_LOCAL_MACHINE, kKey);
        DeleteRegistryKey(HKEY_CURRENT_USER, kKey);
    }
    void Put(const std::wstring& name, uint32_t value) {
        PutRegistryDword(HKEY_LOCAL_MACHINE, kKey, name, value);
    }
    int OpenErrors() const {
        const auto lines = DebugOutput();
        int n = 0;
        for (size_t i = debugLinesBefore_; i < lines.size(); ++i)
            n += lines[i] == kOpenError ? 1 : 0;
        return n;
    }
    // When OpenRegistryKeys gives no list the check is skipped; otherwise no registry key may
    // remain open.
    static void ExpectNoKeyOpen() {
        if (auto open = OpenRegistryKeys()) {
            EXPECT_TRUE(open->empty()) << testing::PrintToString(*open);
        }
    }
    // Fills a record with one repeated byte, so any field the load writes shows up in a
    // byte-for-byte comparison.
    static PanelTimingRecord Sentinel() {
        PanelTimingRecord t;
        std::memset(&t, 0x5A, sizeof t);
        return t;
    }

private:
    size_t debugLinesBefore_;
};

// The value under the user key must not be taken as a machine value. Each load fails to open the
// machine key and logs one more open error, one after the first load and two after the second. The
// handle stays NULL and every variable keeps its default.
TEST_F(MachineSettingsTest, WithoutAMachineKeyEveryVariableKeepsItsDefault) {
    PutRegistryDword(HKEY_CURRENT_USER, kKey, L"VGA_Enable", 1); // the user key is not the machine key
    for (int load = 1; load <= 2; ++load) {
        LoadMachineSettings();
        EXPECT_EQ(OpenErrors(), load);
        EXPECT_EQ(MachineSettingsKey, HKEY(NULL));
    }
    for (const SettingDefinition& s : SettingsSchema)
        EXPECT_EQ(SettingValue(&s), s.defaultValue) << testing::PrintToString(Name(s));
    ExpectNoKeyOpen();
}

// Each stored 32-bit value is cut to its variable's width. H_Position 70000 is 0x11170, and its
// low 16 bits give 4464; V_Position 0x1FFFF gives 0xFFFF. LVDS_Pixel_Format 0x103 keeps its low 8
// bits, 3, and HDMI width 0x10780 gives 0x0780. 32-bit values such as Output_Channel 0xFFFFFFFF
// arrive whole.
TEST_F(MachineSettingsTest, EveryMachineValueLandsInItsVariableAtItsWidth) {
    struct Case {
        const wchar_t* name;
        uint32_t stored;
        DWORD loaded;
    };
    const Case cases[] = {
        {L"Output_Channel", 0xFFFFFFFF, 0xFFFFFFFF},
        {L"VGA_Enable", 1, 1},
        {L"Output_Clock_Frq", 148500, 148500},
        {L"Output_H_Polarity", 7, 7},
        {L"H_Position", 70000, 4464},
        {L"V_Position", 0x0001FFFF, 0xFFFF},
        {L"LVDS_Pixel_Format", 0x103, 3},
        {L"HDMI_Display_Mode_WIDTH", 0x10780, 0x0780},
        {L"CRT_Display_Mode_Frequency", 75, 75},
        {L"Format_Index", 0x12345678, 0x12345678},
        {L"DRI_PD_PLL", 1, 1},
        {L"EYE_RDAC", 9, 9},
        {L"Audio_Type", 2, 2},
    };
    for (const Case& c : cases)
        Put(c.name, c.stored);
    Put(L"First_Install", 0); // a user value: the machine key does not hold it
    LoadMachineSettings();
    EXPECT_EQ(OpenErrors(), 0);
    EXPECT_NE(MachineSettingsKey, HKEY(NULL));
    for (const Case& c : cases)
        EXPECT_EQ(SettingValue(FindSetting(c.name)), c.loaded)
            << testing::PrintToString(std::wstring(c.name));
    EXPECT_EQ(H_Position, 4464);
    EXPECT_EQ(LVDS_Pixel_Format, 3);
    EXPECT_EQ(DRI_PD_PLL, 1u);
    // First_Install is a user-only value, so the 0 written under the machine key is ignored and
    // the default 1 stays.
    EXPECT_EQ(First_Install, 1u);
    EXPECT_EQ(LVDS_Enable, 1u); // missing: kept
}

// The registry type is ignored and only the size decides. Values of 8, 3 or 2 bytes and a string
// leave their variables at 0. Any 4-byte value is read little-endian: bytes 34 12 00 00 give
// 0x1234, and a big-endian-typed 2 0 0 0 gives 2. A REG_NONE of four zero bytes replaces the
// List_All_Modes default of 1 with 0.
TEST_F(MachineSettingsTest, OnlyValuesOfExactlyFourBytesCount) {
    struct Case {
        const wchar_t* name;
        RegistryData value;
        DWORD loaded;
    };
    const Case cases[] = {
        {L"VGA_Enable", {REG_QWORD, {5, 0, 0, 0, 0, 0, 0, 0}}, 0},
        {L"CEA", {REG_SZ, WideBytes(L"12")}, 0},
        {L"Reset", {REG_BINARY, {1, 0, 0}}, 0},
        {L"REFDLY", {REG_DWORD, {9, 0}}, 0},
        {L"FBDLY", {REG_BINARY, {0x34, 0x12, 0, 0}}, 0x1234},
        {L"TXDRV_IT", {REG_DWORD_BIG_ENDIAN, {2, 0, 0, 0}}, 2},
        {L"List_All_Modes", {REG_NONE, {0, 0, 0, 0}}, 0},
    };
    for (const Case& c : cases)
        PutRegistryValue(HKEY_LOCAL_MACHINE, kKey, c.name, c.value.type, c.value.bytes);
    LoadMachineSettings();
    for (const Case& c : cases)
        EXPECT_EQ(SettingValue(FindSetting(c.name)), c.loaded)
            << testing::PrintToString(std::wstring(c.name));
}

// Ties each input value, through a member pointer, to its full 32-bit field in
// StoredPanelTimingRecord. It also holds an accessor for the matching PanelTimingRecord field and
// the value that field should hold after narrowing.
struct InputCase {
    const wchar_t* name;
    uint32_t stored;
    ULONG StoredPanelTimingRecord::*member;
    DWORD panelValue;
    DWORD (*panelField)(const PanelTimingRecord&);
};

// Input_H_Total 0x10540 is stored whole but reaches the panel record as 0x0540. Input_Refresh_Rate
// 0x2003C reaches it as 60, from its low 0x3C. The other fields, including Input_H_Polarity
// 0x10001 and the clock, keep the whole value in both records.
const InputCase kInputs[] = {
    {L"Input_H_Total", 0x10540, &StoredPanelTimingRecord::Input_H_Total, 0x0540,
     [](const PanelTimingRecord& t) -> DWORD { return t.hTotal; }},
    {L"Input_H_Active", 1280, &StoredPanelTimingRecord::Input_H_Active, 1280,
     [](const PanelTimingRecord& t) -> DWORD { return t.hActive; }},
    {L"Input_H_Offset", 48, &StoredPanelTimingRecord::Input_H_Offset, 48,
     [](const PanelTimingRecord& t) -> DWORD { return t.hSyncOffset; }},
    {L"Input_H_SyncW", 32, &StoredPanelTimingRecord::Input_H_SyncW, 32,
     [](const PanelTimingRecord& t) -> DWORD { return t.hSyncWidth; }},
    {L"Input_V_Total", 816, &StoredPanelTimingRecord::Input_V_Total, 816,
     [](const PanelTimingRecord& t) -> DWORD { return t.vTotal; }},
    {L"Input_V_Active", 800, &StoredPanelTimingRecord::Input_V_Active, 800,
     [](const PanelTimingRecord& t) -> DWORD { return t.vActive; }},
    {L"Input_V_Offset", 3, &StoredPanelTimingRecord::Input_V_Offset, 3,
     [](const PanelTimingRecord& t) -> DWORD { return t.vSyncOffset; }},
    {L"Input_V_SyncW", 6, &StoredPanelTimingRecord::Input_V_SyncW, 6,
     [](const PanelTimingRecord& t) -> DWORD { return t.vSyncWidth; }},
    {L"Input_Clock_Frq", 0x12345678, &StoredPanelTimingRecord::Input_Clock_Frq, 0x12345678,
     [](const PanelTimingRecord& t) -> DWORD { return t.pixelClockKHz; }},
    {L"Input_H_Polarity", 0x10001, &StoredPanelTimingRecord::Input_H_Polarity, 0x10001,
     [](const PanelTimingRecord& t) -> DWORD { return t.hPolarity; }},
    {L"Input_V_Polarity", 1, &StoredPanelTimingRecord::Input_V_Polarity, 1,
     [](const PanelTimingRecord& t) -> DWORD { return t.vPolarity; }},
    {L"Input_Refresh_Rate", 0x2003C, &StoredPanelTimingRecord::Input_Refresh_Rate, 60,
     [](const PanelTimingRecord& t) -> DWORD { return t.refreshHz; }},
};

// With the switch at 1, every input value is copied whole into StoredPanelTiming and, narrowed
// where the field is narrower, into PanelTiming, overwriting the sentinel.
TEST_F(MachineSettingsTest, WithTheInputSwitchOnTheInputValuesFillBothTimingRecords) {
    Put(L"Load_Input_From_INI", 1);
    for (const InputCase& c : kInputs)
        Put(c.name, c.stored);
    PanelTiming = Sentinel();
    LoadMachineSettings();
    for (const InputCase& c : kInputs) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(StoredPanelTiming.*c.member, c.stored);
        EXPECT_EQ(c.panelField(PanelTiming), c.panelValue);
    }
}

// With the switch at 0, the stored input values are ignored. PanelTiming keeps every sentinel byte
// and each StoredPanelTiming input member stays 0.
TEST_F(MachineSettingsTest, WithTheInputSwitchOffNeitherTimingRecordChanges) {
    Put(L"Load_Input_From_INI", 0);
    for (const InputCase& c : kInputs)
        Put(c.name, c.stored);
    PanelTiming = Sentinel();
    LoadMachineSettings();
    const PanelTimingRecord sentinel = Sentinel();
    EXPECT_EQ(std::memcmp(&PanelTiming, &sentinel, sizeof sentinel), 0);
    for (const InputCase& c : kInputs)
        EXPECT_EQ(StoredPanelTiming.*c.member, 0u);
}

// Deleting the switch's value leaves the variable at the 1 from the first load. The second load
// therefore still copies Input_H_Active, now 1366, into both records.
TEST_F(MachineSettingsTest, TheInputSwitchKeptFromAnEarlierLoadStillCounts) {
    Put(L"Load_Input_From_INI", 1);
    Put(L"Input_H_Active", 1024);
    LoadMachineSettings();
    EXPECT_EQ(StoredPanelTiming.Input_H_Active, 1024u);

    ASSERT_TRUE(DeleteRegistryValue(HKEY_LOCAL_MACHINE, kKey, L"Load_Input_From_INI"));
    Put(L"Input_H_Active", 1366);
    LoadMachineSettings();
    EXPECT_EQ(Load_Input_From_INI, 1u);
    EXPECT_EQ(StoredPanelTiming.Input_H_Active, 1366u);
    EXPECT_EQ(PanelTiming.hActive, 1366);
}

// A second load must close the first handle before storing the new one, so afterwards the machine
// key is the only key open.
TEST_F(MachineSettingsTest, EachLoadReplacesTheKeyHandleWithoutLeakingIt) {
    Put(L"VGA_Enable", 1);
    LoadMachineSettings();
    LoadMachineSettings();
    // The platform may hand out the closed key's handle value again: only
    // the count of open keys tells a replaced handle from a leaked one.
    EXPECT_NE(MachineSettingsKey, HKEY(NULL));
    if (auto open = OpenRegistryKeys()) {
        EXPECT_EQ(*open, std::vector<std::wstring>{L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez"});
    }

    // The key went away: the last values stay and no handle is left open.
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, kKey);
    // A load from the deleted key logs one open error and sets the handle to NULL, yet VGA_Enable
    // keeps the 1 from the earlier load.
    LoadMachineSettings();
    EXPECT_EQ(MachineSettingsKey, HKEY(NULL));
    EXPECT_EQ(VGA_Enable, 1u);
    EXPECT_EQ(OpenErrors(), 1);
    ExpectNoKeyOpen();
}

} // namespace
