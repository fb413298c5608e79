// The settings schema: every registry value of the machine key and the user
// key, where it lives, its default, the width of its variable and the
// variable itself. The loaders and savers walk this one table.
#pragma once

#include <windows.h>

// Both keys: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, this sub-key path.
#define SETTINGS_KEY_FORMAT L"SOFTWARE\\Dededero\\%s"
#define SETTINGS_PROGRAM_NAME L"Razevez"
#define SETTINGS_KEY_PATH_CCH 260

// Where a value lives.
#define SETTING_MACHINE 0x1 // read from the machine key
#define SETTING_USER 0x2    // kept in the user key

#define SETTINGS_COUNT 69
#define MACHINE_SETTINGS_COUNT 68
#define USER_SETTINGS_COUNT 34

struct SettingDefinition {
    LPCWSTR name; // the registry value name, also the variable's name
    UINT hives;   // SETTING_MACHINE, SETTING_USER or both
    DWORD defaultValue;
    UINT width;     // bits of the variable: 32, 16 or 8
    void* variable; // for an input timing value: its StoredPanelTiming member
    // Input timing values only: the working PanelTiming field that takes the
    // value as well, and its width; otherwise NULL and 0.
    void* panelField;
    UINT panelWidth;
};

extern const SettingDefinition SettingsSchema[SETTINGS_COUNT];

// The registry key path of the settings, in a buffer of SETTINGS_KEY_PATH_CCH.
HRESULT ComposeSettingsKeyPath(LPWSTR path, size_t cchPath);

// What reading a setting from a key found.
enum SettingReadResult {
    SETTING_READ,       // exactly 4 bytes of data, whatever the registry type
    SETTING_MISSING,    // no value of that name
    SETTING_UNREADABLE, // data of another size, or a read that failed
};

// Reads a setting as the schema defines it: the value must have exactly
// 4 bytes of data, whatever its registry type, and is taken as a
// little-endian 32-bit number; anything else leaves *value alone.
SettingReadResult ReadSettingValue(HKEY key, LPCWSTR name, DWORD* value);

// Stores a number into the setting's variable at its width (the low 16 or
// 8 bits for the narrow ones) and, for an input timing value, into its
// PanelTiming field at that field's width.
void StoreSetting(const SettingDefinition* setting, DWORD value);

// The variable's current value, zero-extended to 32 bits.
DWORD SettingValue(const SettingDefinition* setting);

// The schema row of a value name (exact text), or NULL.
const SettingDefinition* FindSetting(LPCWSTR name);
