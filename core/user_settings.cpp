#include "user_settings.h"

#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"
#include "settings_schema.h"

HKEY UserSettingsKey = NULL;

namespace {

// How a stored value and its variable meet.
enum UserValueRule {
    RULE_UNSET_IF_ZERO,  // load: 0 means unset (write), else take; save: write
    RULE_UNSET_IF_THREE, // load: 3 means unset (write), else take; save: write
    RULE_FORMAT_INDEX,   // load: 256 writes the variable, else take; save: by the links
    RULE_INPUT_TIMING,   // both modes: 0 or a fresh driver timing writes, else take
    RULE_FIRST_INSTALL,  // load: 1 when stored 1, else 0; save: write
};

struct UserValue {
    LPCWSTR name;
    UserValueRule rule;
};

// The user key's 34 values, in the order they are handled; the schema gives
// each its variable (and an input timing value its PanelTiming field).
// clang-format off
const UserValue UserValues[] = {
    {L"Output_Channel",              RULE_UNSET_IF_ZERO},
    {L"HDMI_Display_Mode_WIDTH",     RULE_UNSET_IF_ZERO},
    {L"HDMI_Display_Mode_HEIGHT",    RULE_UNSET_IF_ZERO},
    {L"HDMI_Display_Mode_TYPE",      RULE_UNSET_IF_THREE},
    {L"HDMI_Display_Mode_Frequency", RULE_UNSET_IF_ZERO},
    {L"DVI_Display_Mode_WIDTH",      RULE_UNSET_IF_ZERO},
    {L"DVI_Display_Mode_HEIGHT",     RULE_UNSET_IF_ZERO},
    {L"DVI_Display_Mode_TYPE",       RULE_UNSET_IF_THREE},
    {L"DVI_Display_Mode_Frequency",  RULE_UNSET_IF_ZERO},
    {L"CRT_Display_Mode_WIDTH",      RULE_UNSET_IF_ZERO},
    {L"CRT_Display_Mode_HEIGHT",     RULE_UNSET_IF_ZERO},
    {L"CRT_Display_Mode_TYPE",       RULE_UNSET_IF_THREE},
    {L"CRT_Display_Mode_Frequency",  RULE_UNSET_IF_ZERO},
    {L"H_Scan_Mode",                 RULE_UNSET_IF_ZERO},
    {L"V_Scan_Mode",                 RULE_UNSET_IF_ZERO},
    {L"H_Scan_Mode_CRT",             RULE_UNSET_IF_ZERO},
    {L"V_Scan_Mode_CRT",             RULE_UNSET_IF_ZERO},
    {L"Format_Index",                RULE_FORMAT_INDEX},
    {L"Input_H_Active",              RULE_INPUT_TIMING},
    {L"Input_H_Offset",              RULE_INPUT_TIMING},
    {L"Input_H_SyncW",               RULE_INPUT_TIMING},
    {L"Input_H_Total",               RULE_INPUT_TIMING},
    {L"Input_H_Polarity",            RULE_INPUT_TIMING},
    {L"Input_Refresh_Rate",          RULE_INPUT_TIMING},
    {L"Input_V_Active",              RULE_INPUT_TIMING},
    {L"Input_V_Offset",              RULE_INPUT_TIMING},
    {L"Input_V_Polarity",            RULE_INPUT_TIMING},
    {L"Input_V_SyncW",               RULE_INPUT_TIMING},
    {L"Input_V_Total",               RULE_INPUT_TIMING},
    {L"Input_Clock_Frq",             RULE_INPUT_TIMING},
    {L"H_Position",                  RULE_UNSET_IF_ZERO},
    {L"V_Position",                  RULE_UNSET_IF_ZERO},
    {L"Dithering_Enable",            RULE_UNSET_IF_THREE},
    {L"First_Install",               RULE_FIRST_INSTALL},
};
// clang-format on
static_assert(sizeof(UserValues) / sizeof(UserValues[0]) == USER_SETTINGS_COUNT,
              "the user key holds 34 values");

const ULONG FormatIndexUnset = 256;

void WriteUserValue(const WCHAR* name, ULONG value) {
    DWORD data = value;
    RegSetValueExW(UserSettingsKey, name, 0, REG_DWORD, (const BYTE*)&data, sizeof(data));
}

// The format code of a table's current row. An index that names no row of
// its table gives none, as it gives no output timing to the engine.
BOOL CurrentRowCode(const ModeRow* table, int index, ULONG* code) {
    const ModeRow* row = ModeRowAt(table, index);
    if (row == NULL) {
        return FALSE;
    }
    *code = row->code;
    return TRUE;
}

// What a fresh key gets: the variable, except that the format index is the
// current HDMI/DVI row's code when there is a current row.
ULONG InitialValue(const UserValue& value, const SettingDefinition* setting) {
    ULONG code = 0;
    if (value.rule == RULE_FORMAT_INDEX && CurrentRowCode(HdmiModeTable, HdmiModeIndex, &code)) {
        return code;
    }
    return SettingValue(setting);
}

// The format code that a save stores, by which output the toggles drive;
// FALSE when the stored one stays.
BOOL SavedFormatCode(const UserSettingsLinks& links, ULONG* code) {
    if (links.hdmiToggleOn && links.hdmiConnected == 1) {
        return CurrentRowCode(HdmiModeTable, HdmiModeIndex, code);
    }
    if (links.hdmiToggleOn && links.hdmiConnected == 0 && links.vgaConnected == 1) {
        return CurrentRowCode(VgaModeTable, VgaModeIndex, code);
    }
    if (links.hdmiConnected == 1 && links.vgaConnected == 1 && !links.hdmiToggleOn && links.vgaToggleOn) {
        return CurrentRowCode(VgaModeTable, VgaModeIndex, code);
    }
    return FALSE;
}

void SyncStoredValue(const UserValue& value, const SettingDefinition* setting, ULONG stored, BOOL loading,
                     const UserSettingsLinks& links) {
    switch (value.rule) {
    case RULE_UNSET_IF_ZERO:
    case RULE_UNSET_IF_THREE: {
        ULONG unset = value.rule == RULE_UNSET_IF_ZERO ? 0 : 3;
        if (loading && stored != unset) {
            StoreSetting(setting, stored);
        } else {
            WriteUserValue(value.name, SettingValue(setting));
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
            WriteUserValue(value.name, SettingValue(setting));
        } else {
            StoreSetting(setting, stored); // the StoredPanelTiming member and its PanelTiming field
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

void SyncUserSettingsWithLinks(const UserSettingsLinks& links) {
    WCHAR path[SETTINGS_KEY_PATH_CCH];
    if (FAILED(ComposeSettingsKeyPath(path, SETTINGS_KEY_PATH_CCH))) {
        return;
    }
    if (UserSettingsKey != NULL) {
        RegCloseKey(UserSettingsKey);
        UserSettingsKey = NULL;
    }
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &UserSettingsKey) != ERROR_SUCCESS) {
        UserSettingsKey = NULL;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                            &UserSettingsKey, NULL) != ERROR_SUCCESS) {
            UserSettingsKey = NULL;
            return;
        }
        for (const UserValue& value : UserValues) {
            const SettingDefinition* setting = FindSetting(value.name);
            if (setting != NULL) {
                WriteUserValue(value.name, InitialValue(value, setting));
            }
        }
        return;
    }

    const BOOL loading = LoadMode == 1;
    for (const UserValue& value : UserValues) {
        const SettingDefinition* setting = FindSetting(value.name);
        if (setting == NULL) {
            continue;
        }
        DWORD stored = 0;
        switch (ReadSettingValue(UserSettingsKey, value.name, &stored)) {
        case SETTING_READ:
            SyncStoredValue(value, setting, stored, loading, links);
            break;
        case SETTING_MISSING:
            // Removed from an existing key: put it back as a new key has it.
            WriteUserValue(value.name, InitialValue(value, setting));
            break;
        case SETTING_UNREADABLE: // neither taken nor overwritten
            break;
        }
    }
}
