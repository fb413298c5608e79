#include "user_settings.h"

#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"

HKEY UserSettingsKey = NULL;

const WCHAR InstalledProgramPath[] = INSTALLED_PROGRAM_PATH;

namespace {

const WCHAR UserSettingsPath[] = L"SOFTWARE\\Dededero\\" SETTINGS_PROGRAM_NAME;
const WCHAR ShellCommandLine[] = L"\"" INSTALLED_PROGRAM_PATH L"\"";

static_assert(sizeof(UserSettingsPath) / sizeof(WCHAR) <= USER_SETTINGS_PATH_CHARS, "settings key path too long");
static_assert(sizeof(SHELL_COMMAND_KEY_PATH) / sizeof(WCHAR) <= SHELL_COMMAND_PATH_CHARS, "command key path too long");

// How a stored value and its variable meet.
enum UserValueRule {
    RULE_UNSET_IF_ZERO,  // load: 0 means unset (write), else take; save: write
    RULE_UNSET_IF_THREE, // load: 3 means unset (write), else take; save: write
    RULE_FORMAT_INDEX,   // load: 256 writes the variable, else take; save: by the links
    RULE_INPUT_TIMING,   // both modes: 0 or a fresh driver timing writes, else take
    RULE_FIRST_INSTALL,  // load: 1 when stored 1, else 0; save: write
};

// A settings variable of 32 or 16 bits.
struct SettingVariable {
    ULONG* wide;
    USHORT* narrow;

    ULONG Get() const { return wide != NULL ? *wide : *narrow; }
    void Set(ULONG value) const
    {
        if (wide != NULL) {
            *wide = value;
        } else {
            *narrow = (USHORT)(value & 0xFFFF);
        }
    }
};

constexpr SettingVariable Wide(ULONG* v) { return SettingVariable{v, NULL}; }
constexpr SettingVariable Narrow(USHORT* v) { return SettingVariable{NULL, v}; }
constexpr SettingVariable None() { return SettingVariable{NULL, NULL}; }

struct UserValue {
    const WCHAR* name;
    UserValueRule rule;
    SettingVariable variable;   // for the input timing: the StoredPanelTiming member
    SettingVariable panelField; // the input timing's PanelTiming field
};

// The user key's 34 values, in the order they are handled.
const UserValue UserValues[] = {
    {L"Output_Channel", RULE_UNSET_IF_ZERO, Wide(&Output_Channel), None()},
    {L"HDMI_Display_Mode_WIDTH", RULE_UNSET_IF_ZERO, Narrow(&HDMI_Display_Mode_WIDTH), None()},
    {L"HDMI_Display_Mode_HEIGHT", RULE_UNSET_IF_ZERO, Narrow(&HDMI_Display_Mode_HEIGHT), None()},
    {L"HDMI_Display_Mode_TYPE", RULE_UNSET_IF_THREE, Narrow(&HDMI_Display_Mode_TYPE), None()},
    {L"HDMI_Display_Mode_Frequency", RULE_UNSET_IF_ZERO, Narrow(&HDMI_Display_Mode_Frequency), None()},
    {L"DVI_Display_Mode_WIDTH", RULE_UNSET_IF_ZERO, Narrow(&DVI_Display_Mode_WIDTH), None()},
    {L"DVI_Display_Mode_HEIGHT", RULE_UNSET_IF_ZERO, Narrow(&DVI_Display_Mode_HEIGHT), None()},
    {L"DVI_Display_Mode_TYPE", RULE_UNSET_IF_THREE, Narrow(&DVI_Display_Mode_TYPE), None()},
    {L"DVI_Display_Mode_Frequency", RULE_UNSET_IF_ZERO, Narrow(&DVI_Display_Mode_Frequency), None()},
    {L"CRT_Display_Mode_WIDTH", RULE_UNSET_IF_ZERO, Narrow(&CRT_Display_Mode_WIDTH), None()},
    {L"CRT_Display_Mode_HEIGHT", RULE_UNSET_IF_ZERO, Narrow(&CRT_Display_Mode_HEIGHT), None()},
    {L"CRT_Display_Mode_TYPE", RULE_UNSET_IF_THREE, Narrow(&CRT_Display_Mode_TYPE), None()},
    {L"CRT_Display_Mode_Frequency", RULE_UNSET_IF_ZERO, Narrow(&CRT_Display_Mode_Frequency), None()},
    {L"H_Scan_Mode", RULE_UNSET_IF_ZERO, Wide(&H_Scan_Mode), None()},
    {L"V_Scan_Mode", RULE_UNSET_IF_ZERO, Wide(&V_Scan_Mode), None()},
    {L"H_Scan_Mode_CRT", RULE_UNSET_IF_ZERO, Wide(&H_Scan_Mode_CRT), None()},
    {L"V_Scan_Mode_CRT", RULE_UNSET_IF_ZERO, Wide(&V_Scan_Mode_CRT), None()},
    {L"Format_Index", RULE_FORMAT_INDEX, Wide(&Format_Index), None()},
    {L"Input_H_Active", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_H_Active), Narrow(&PanelTiming.hActive)},
    {L"Input_H_Offset", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_H_Offset), Narrow(&PanelTiming.hSyncOffset)},
    {L"Input_H_SyncW", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_H_SyncW), Narrow(&PanelTiming.hSyncWidth)},
    {L"Input_H_Total", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_H_Total), Narrow(&PanelTiming.hTotal)},
    {L"Input_H_Polarity", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_H_Polarity), Wide(&PanelTiming.hPolarity)},
    {L"Input_Refresh_Rate", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_Refresh_Rate), Narrow(&PanelTiming.refreshHz)},
    {L"Input_V_Active", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_V_Active), Narrow(&PanelTiming.vActive)},
    {L"Input_V_Offset", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_V_Offset), Narrow(&PanelTiming.vSyncOffset)},
    {L"Input_V_Polarity", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_V_Polarity), Wide(&PanelTiming.vPolarity)},
    {L"Input_V_SyncW", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_V_SyncW), Narrow(&PanelTiming.vSyncWidth)},
    {L"Input_V_Total", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_V_Total), Narrow(&PanelTiming.vTotal)},
    {L"Input_Clock_Frq", RULE_INPUT_TIMING, Wide(&StoredPanelTiming.Input_Clock_Frq), Wide(&PanelTiming.pixelClockKHz)},
    {L"H_Position", RULE_UNSET_IF_ZERO, Narrow(&H_Position), None()},
    {L"V_Position", RULE_UNSET_IF_ZERO, Narrow(&V_Position), None()},
    {L"Dithering_Enable", RULE_UNSET_IF_THREE, Wide(&Dithering_Enable), None()},
    {L"First_Install", RULE_FIRST_INSTALL, Wide(&First_Install), None()},
};
static_assert(sizeof(UserValues) / sizeof(UserValues[0]) == 34, "the user key holds 34 values");

const ULONG FormatIndexUnset = 256;

void WriteUserValue(const WCHAR* name, ULONG value)
{
    DWORD data = value;
    RegSetValueExW(UserSettingsKey, name, 0, REG_DWORD, (const BYTE*)&data, sizeof(data));
}

// What a fresh key gets: the variable, except that the format index is the
// current HDMI/DVI row's code.
ULONG InitialValue(const UserValue& value)
{
    if (value.rule == RULE_FORMAT_INDEX) {
        return HdmiModeTable[HdmiModeIndex].code;
    }
    return value.variable.Get();
}

enum StoredState { STORED_VALUE, STORED_MISSING, STORED_UNREADABLE };

// Reads one stored value: its size first, then its 4 bytes. A value of any
// other size cannot be read; its data stay untouched.
StoredState ReadStoredValue(const WCHAR* name, ULONG* stored)
{
    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExW(UserSettingsKey, name, NULL, &type, NULL, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        return STORED_MISSING;
    }
    if (status != ERROR_SUCCESS || size != sizeof(DWORD)) {
        return STORED_UNREADABLE;
    }
    DWORD data = 0;
    size = sizeof(data);
    status = RegQueryValueExW(UserSettingsKey, name, NULL, NULL, (BYTE*)&data, &size);
    if (status != ERROR_SUCCESS || size != sizeof(DWORD)) {
        return STORED_UNREADABLE;
    }
    *stored = data;
    return STORED_VALUE;
}

// The format code that a save stores, by which output the toggles drive;
// FALSE when the stored one stays.
BOOL SavedFormatCode(const UserSettingsLinks& links, ULONG* code)
{
    if (links.hdmiToggleOn && links.hdmiConnected == 1) {
        *code = HdmiModeTable[HdmiModeIndex].code;
        return TRUE;
    }
    if (links.hdmiToggleOn && links.hdmiConnected == 0 && links.vgaConnected == 1) {
        *code = VgaModeTable[VgaModeIndex].code;
        return TRUE;
    }
    if (links.hdmiConnected == 1 && links.vgaConnected == 1 && !links.hdmiToggleOn && links.vgaToggleOn) {
        *code = VgaModeTable[VgaModeIndex].code;
        return TRUE;
    }
    return FALSE;
}

void SyncStoredValue(const UserValue& value, ULONG stored, BOOL loading, const UserSettingsLinks& links)
{
    switch (value.rule) {
    case RULE_UNSET_IF_ZERO:
    case RULE_UNSET_IF_THREE: {
        ULONG unset = value.rule == RULE_UNSET_IF_ZERO ? 0 : 3;
        if (loading && stored != unset) {
            value.variable.Set(stored);
        } else {
            WriteUserValue(value.name, value.variable.Get());
        }
        break;
    }
    case RULE_FORMAT_INDEX:
        if (loading) {
            if (stored == FormatIndexUnset) {
                WriteUserValue(value.name, Format_Index);
            } else {
                Format_Index = stored;
            }
        } else {
            ULONG code = 0;
            if (SavedFormatCode(links, &code)) {
                WriteUserValue(value.name, code);
            }
        }
        break;
    case RULE_INPUT_TIMING:
        if (stored == 0 || InputTimingChanged == 1) {
            WriteUserValue(value.name, value.variable.Get());
        } else {
            value.variable.Set(stored);
            value.panelField.Set(stored);
        }
        break;
    case RULE_FIRST_INSTALL:
        if (loading) {
            First_Install = stored == 1 ? 1 : 0;
        } else {
            WriteUserValue(value.name, First_Install);
        }
        break;
    }
}

} // namespace

void SyncUserSettingsWithLinks(const UserSettingsLinks& links)
{
    if (UserSettingsKey != NULL) {
        RegCloseKey(UserSettingsKey);
        UserSettingsKey = NULL;
    }
    if (RegOpenKeyExW(HKEY_CURRENT_USER, UserSettingsPath, 0, KEY_ALL_ACCESS, &UserSettingsKey) != ERROR_SUCCESS) {
        UserSettingsKey = NULL;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, UserSettingsPath, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                            &UserSettingsKey, NULL) != ERROR_SUCCESS) {
            UserSettingsKey = NULL;
            return;
        }
        for (const UserValue& value : UserValues) {
            WriteUserValue(value.name, InitialValue(value));
        }
        return;
    }

    const BOOL loading = LoadMode == 1;
    for (const UserValue& value : UserValues) {
        ULONG stored = 0;
        switch (ReadStoredValue(value.name, &stored)) {
        case STORED_VALUE:
            SyncStoredValue(value, stored, loading, links);
            break;
        case STORED_MISSING:
            // Removed from an existing key: put it back as a new key has it.
            WriteUserValue(value.name, InitialValue(value));
            break;
        case STORED_UNREADABLE:
            break;
        }
    }
}

void RegisterShellCommand(void)
{
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, SHELL_COMMAND_KEY_PATH, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        key = NULL;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, SHELL_COMMAND_KEY_PATH, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            NULL, &key, NULL) != ERROR_SUCCESS) {
            key = NULL;
            return;
        }
    }
    // The size counts the quotes and the terminator.
    RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE*)ShellCommandLine, sizeof(ShellCommandLine));
    RegCloseKey(key);
    key = NULL;
}
