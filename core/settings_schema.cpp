#include "settings_schema.h"

#include "machine_settings.h"
#include "program_state.h"

#include <strsafe.h>
#include <wchar.h>

namespace {

// The width column, checked against the variable's type at compile time.
template <UINT Bits, UINT Width> constexpr UINT CheckedWidth() {
    static_assert(Bits == Width, "a setting's width must match its variable");
    return Width;
}

} // namespace

#define SETTING_WIDE2(text) L##text
#define SETTING_WIDE(text) SETTING_WIDE2(text)
#define SETTING(name, hives, defaultValue, width)                                                            \
    { SETTING_WIDE(#name), hives, defaultValue, CheckedWidth<sizeof(name) * 8, width>(), &name, NULL, 0 }
#define INPUT_SETTING(name, field, fieldWidth)                                                               \
    {                                                                                                        \
        SETTING_WIDE(#name), M | U, 0, CheckedWidth<sizeof(StoredPanelTiming.name) * 8, 32>(),               \
            &StoredPanelTiming.name, &PanelTiming.field,                                                     \
            CheckedWidth<sizeof(PanelTiming.field) * 8, fieldWidth>()                                        \
    }

#define M SETTING_MACHINE
#define U SETTING_USER

// "Load_Input_From_INI" comes before the input timing values: the machine
// loader reads those only when it is non-zero.
// clang-format off
const SettingDefinition SettingsSchema[SETTINGS_COUNT] = {
    // Outputs and monitor handling
    SETTING(Output_Channel,              M | U,     1, 32),
    SETTING(LVDS_Enable,                 M,         1, 32),
    SETTING(VGA_Enable,                  M,         0, 32),
    SETTING(Auto_Detect_Output,          M,         0, 32),
    SETTING(List_All_Modes,              M,         1, 32),
    SETTING(CEA,                         M,         0, 32),
    SETTING(Bypass_EDID,                 M,         0, 32),
    // Output timing used when the monitor's EDID is bypassed
    SETTING(Output_Clock_Frq,            M,     65142, 32),
    SETTING(Output_H_Total,              M,      1344, 32),
    SETTING(Output_H_Active,             M,      1024, 32),
    SETTING(Output_H_Offset,             M,        24, 32),
    SETTING(Output_H_SyncW,              M,       136, 32),
    SETTING(Output_V_Total,              M,       806, 32),
    SETTING(Output_V_Active,             M,       768, 32),
    SETTING(Output_V_Offset,             M,         3, 32),
    SETTING(Output_V_SyncW,              M,         6, 32),
    SETTING(Output_Refresh_Rate,         M,        60, 32),
    SETTING(Output_H_Polarity,           M,         0, 32),
    SETTING(Output_V_Polarity,           M,         0, 32),
    // Notebook panel (input) timing
    SETTING(Load_Input_From_INI,         M,         0, 32),
    INPUT_SETTING(Input_H_Total,      hTotal,        16),
    INPUT_SETTING(Input_H_Active,     hActive,       16),
    INPUT_SETTING(Input_H_Offset,     hSyncOffset,   16),
    INPUT_SETTING(Input_H_SyncW,      hSyncWidth,    16),
    INPUT_SETTING(Input_V_Total,      vTotal,        16),
    INPUT_SETTING(Input_V_Active,     vActive,       16),
    INPUT_SETTING(Input_V_Offset,     vSyncOffset,   16),
    INPUT_SETTING(Input_V_SyncW,      vSyncWidth,    16),
    INPUT_SETTING(Input_Clock_Frq,    pixelClockKHz, 32),
    INPUT_SETTING(Input_H_Polarity,   hPolarity,     32),
    INPUT_SETTING(Input_V_Polarity,   vPolarity,     32),
    INPUT_SETTING(Input_Refresh_Rate, refreshHz,     16),
    SETTING(LVDS_Pixel_Format,           M,         0,  8),
    SETTING(Audio_Type,                  M,         0, 32),
    // Chip start-up and analog tuning
    SETTING(LoadFirmwareOrArray,         M,         1, 32),
    SETTING(Firmware,                    M,         1, 32),
    SETTING(Reset,                       M,         0, 32),
    SETTING(DRI_PD_PLL,                  M,         0, 32),
    SETTING(REFDLY,                      M,         0, 32),
    SETTING(FBDLY,                       M,         0, 32),
    SETTING(TXDRV_IT,                    M,         0, 32),
    SETTING(EYE_BGTRIM,                  M,         0, 32),
    SETTING(EYE_DRI_DEMP,                M,         0, 32),
    SETTING(EYE_DACG,                    M,         0, 32),
    SETTING(EYE_DRI_PLL_CP,              M,         0, 32),
    SETTING(EYE_DRI_DRAMP,               M,         0, 32),
    SETTING(EYE_DRI_PLL_RLF,             M,         0, 32),
    SETTING(EYE_RDAC,                    M,         0, 32),
    // Remembered output modes
    SETTING(Format_Index,                M | U,   256, 32),
    SETTING(HDMI_Display_Mode_WIDTH,     M | U,  1280, 16),
    SETTING(HDMI_Display_Mode_HEIGHT,    M | U,   720, 16),
    SETTING(HDMI_Display_Mode_TYPE,      M | U,     1, 16),
    SETTING(HDMI_Display_Mode_Frequency, M | U,    60, 16),
    SETTING(DVI_Display_Mode_WIDTH,      M | U,  1024, 16),
    SETTING(DVI_Display_Mode_HEIGHT,     M | U,   768, 16),
    SETTING(DVI_Display_Mode_TYPE,       M | U,     1, 16),
    SETTING(DVI_Display_Mode_Frequency,  M | U,    60, 16),
    SETTING(CRT_Display_Mode_WIDTH,      M | U,  1024, 16),
    SETTING(CRT_Display_Mode_HEIGHT,     M | U,   768, 16),
    SETTING(CRT_Display_Mode_TYPE,       M | U,     1, 16),
    SETTING(CRT_Display_Mode_Frequency,  M | U,    60, 16),
    // Picture
    SETTING(H_Scan_Mode,                 M | U,    18, 32),
    SETTING(V_Scan_Mode,                 M | U,    18, 32),
    SETTING(H_Scan_Mode_CRT,             M | U,    20, 32),
    SETTING(V_Scan_Mode_CRT,             M | U,    20, 32),
    SETTING(H_Position,                  M | U,  2048, 16),
    SETTING(V_Position,                  M | U,  2048, 16),
    SETTING(Dithering_Enable,            M | U,     0, 32),
    // User state
    SETTING(First_Install,               U,         1, 32),
};
// clang-format on

#undef M
#undef U

HRESULT ComposeSettingsKeyPath(LPWSTR path, size_t cchPath) {
    return StringCchPrintfW(path, cchPath, SETTINGS_KEY_FORMAT, SETTINGS_PROGRAM_NAME);
}

BOOL ReadSettingValue(HKEY key, LPCWSTR name, DWORD* value) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, NULL, &type, NULL, &size) != ERROR_SUCCESS || size != 4)
        return FALSE;
    BYTE data[4] = {0, 0, 0, 0};
    size = sizeof(data);
    if (RegQueryValueExW(key, name, NULL, &type, data, &size) != ERROR_SUCCESS || size != 4)
        return FALSE;
    *value = (DWORD)data[0] | ((DWORD)data[1] << 8) | ((DWORD)data[2] << 16) | ((DWORD)data[3] << 24);
    return TRUE;
}

static void StoreAtWidth(void* variable, UINT width, DWORD value) {
    switch (width) {
    case 8:
        *static_cast<UCHAR*>(variable) = static_cast<UCHAR>(value);
        break;
    case 16:
        *static_cast<USHORT*>(variable) = static_cast<USHORT>(value);
        break;
    default:
        *static_cast<ULONG*>(variable) = value;
        break;
    }
}

void StoreSetting(const SettingDefinition* setting, DWORD value) {
    StoreAtWidth(setting->variable, setting->width, value);
    if (setting->panelField)
        StoreAtWidth(setting->panelField, setting->panelWidth, value);
}

DWORD SettingValue(const SettingDefinition* setting) {
    switch (setting->width) {
    case 8:
        return *static_cast<const UCHAR*>(setting->variable);
    case 16:
        return *static_cast<const USHORT*>(setting->variable);
    default:
        return *static_cast<const ULONG*>(setting->variable);
    }
}

const SettingDefinition* FindSetting(LPCWSTR name) {
    if (!name)
        return NULL;
    for (const SettingDefinition& setting : SettingsSchema)
        if (wcscmp(setting.name, name) == 0)
            return &setting;
    return NULL;
}
