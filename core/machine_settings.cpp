#include "machine_settings.h"

#include "settings_schema.h"

StoredPanelTimingRecord StoredPanelTiming;

// The settings variables are defined with their defaults in the settings
// schema, from its one list.

HKEY MachineSettingsKey = NULL;

void LoadMachineSettings(void) {
    WCHAR path[SETTINGS_KEY_PATH_CCH];
    if (FAILED(ComposeSettingsKeyPath(path, SETTINGS_KEY_PATH_CCH)))
        return;

    if (MachineSettingsKey != NULL) {
        RegCloseKey(MachineSettingsKey);
        MachineSettingsKey = NULL;
    }
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &MachineSettingsKey) != ERROR_SUCCESS) {
        MachineSettingsKey = NULL;
        OutputDebugStringW(L"Open local machine registry in ERROR");
        return;
    }

    for (const SettingDefinition& setting : SettingsSchema) {
        if (!(setting.hives & SETTING_MACHINE))
            continue;
        // The panel timing comes from the machine key only when it says so;
        // the switch itself is loaded before the timing values.
        if (setting.panelField != NULL && Load_Input_From_INI == 0)
            continue;
        DWORD value = 0;
        if (ReadSettingValue(MachineSettingsKey, setting.name, &value) == SETTING_READ)
            StoreSetting(&setting, value);
    }
}
