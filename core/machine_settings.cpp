#include "machine_settings.h"

#include "settings_schema.h"

StoredPanelTimingRecord StoredPanelTiming;

ULONG Output_Channel = 1;
ULONG LVDS_Enable = 1;
ULONG VGA_Enable = 0;
ULONG Auto_Detect_Output = 0;
ULONG List_All_Modes = 1;
ULONG CEA = 0;
ULONG Bypass_EDID = 0;
ULONG Output_Clock_Frq = 65142;
ULONG Output_H_Total = 1344;
ULONG Output_H_Active = 1024;
ULONG Output_H_Offset = 24;
ULONG Output_H_SyncW = 136;
ULONG Output_V_Total = 806;
ULONG Output_V_Active = 768;
ULONG Output_V_Offset = 3;
ULONG Output_V_SyncW = 6;
ULONG Output_Refresh_Rate = 60;
ULONG Output_H_Polarity = 0;
ULONG Output_V_Polarity = 0;
ULONG Load_Input_From_INI = 0;
UCHAR LVDS_Pixel_Format = 0;
ULONG Audio_Type = 0;
ULONG LoadFirmwareOrArray = 1;
ULONG Firmware = 1;
ULONG Reset = 0;
ULONG DRI_PD_PLL = 0;
ULONG REFDLY = 0;
ULONG FBDLY = 0;
ULONG TXDRV_IT = 0;
ULONG EYE_BGTRIM = 0;
ULONG EYE_DRI_DEMP = 0;
ULONG EYE_DACG = 0;
ULONG EYE_DRI_PLL_CP = 0;
ULONG EYE_DRI_DRAMP = 0;
ULONG EYE_DRI_PLL_RLF = 0;
ULONG EYE_RDAC = 0;
ULONG Format_Index = 256;
USHORT HDMI_Display_Mode_WIDTH = 1280;
USHORT HDMI_Display_Mode_HEIGHT = 720;
USHORT HDMI_Display_Mode_TYPE = 1;
USHORT HDMI_Display_Mode_Frequency = 60;
USHORT DVI_Display_Mode_WIDTH = 1024;
USHORT DVI_Display_Mode_HEIGHT = 768;
USHORT DVI_Display_Mode_TYPE = 1;
USHORT DVI_Display_Mode_Frequency = 60;
USHORT CRT_Display_Mode_WIDTH = 1024;
USHORT CRT_Display_Mode_HEIGHT = 768;
USHORT CRT_Display_Mode_TYPE = 1;
USHORT CRT_Display_Mode_Frequency = 60;
ULONG H_Scan_Mode = 18;
ULONG V_Scan_Mode = 18;
ULONG H_Scan_Mode_CRT = 20;
ULONG V_Scan_Mode_CRT = 20;
USHORT H_Position = 2048;
USHORT V_Position = 2048;
ULONG Dithering_Enable = 0;
ULONG First_Install = 1;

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
        if (ReadSettingValue(MachineSettingsKey, setting.name, &value))
            StoreSetting(&setting, value);
    }
}
