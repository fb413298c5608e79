/*
 * Defines every setting's variable and its schema row from one list, then reads, stores and looks
 * up settings through that schema. Each row holds the registry value name, the keys the setting
 * lives in, its default, its width in bits and the variable's address. An input timing row also
 * points at the PanelTiming field it feeds. ReadSettingValue fetches a raw four-byte number,
 * StoreSetting puts it into the variable at the row's width, and SettingValue reads it back.
 */
#include "settings_schema.h"

#include "machine_settings.h"
#include "program_state.h"

#include <strsafe.h>
#include <wchar.h>

// Every setting once: the variable's type, its name (also the registry
// value's name), the keys it lives in and the value it starts at. The
// variables and the schema are both made from this list. An input timing
// value is a member of StoredPanelTiming, starts at 0 and has a working
// PanelTiming field beside it. "Load_Input_From_INI" comes before the input
// timing values: the machine loader reads those only when it is non-zero.
// clang-format off
#define SETTINGS_LIST(SETTING, INPUT_SETTING) \
    /* Outputs and monitor handling */ \
    SETTING(ULONG,  Output_Channel,              M | U,     1) \
    SETTING(ULONG,  LVDS_Enable,                 M,         1) \
    SETTING(ULONG,  VGA_Enable,                  M,         0) \
    SETTING(ULONG,  Auto_Detect_Output,          M,         0) \
    SETTING(ULONG,  List_All_Modes,              M,         1) \
    SETTING(ULONG,  CEA,                         M,         0) \
    SETTING(ULONG,  Bypass_EDID,                 M,         0) \
    /* Output timing used when the monitor's EDID is bypassed */ \
    SETTING(ULONG,  Output_Clock_Frq,            M,     65142) \
    SETTING(ULONG,  Output_H_Total,              M,      1344) \
    SETTING(ULONG,  Output_H_Active,             M,      1024) \
    SETTING(ULONG,  Output_H_Offset,             M,        24) \
    SETTING(ULONG,  Output_H_SyncW,              M,       136) \
    SETTING(ULONG,  Output_V_Total,              M,       806) \
    SETTING(ULONG,  Output_V_Active,             M,       768) \
    SETTING(ULONG,  Output_V_Offset,             M,         3) \
    SETTING(ULONG,  Output_V_SyncW,              M,         6) \
    SETTING(ULONG,  Output_Refresh_Rate,         M,        60) \
    SETTING(ULONG,  Output_H_Polarity,           M,         0) \
    SETTING(ULONG,  Output_V_Polarity,           M,         0) \
    /* Notebook panel (input) timing */ \
    SETTING(ULONG,  Load_Input_From_INI,         M,         0) \
    INPUT_SETTING(Input_H_Total,      hTotal) \
    INPUT_SETTING(Input_H_Active,     hActive) \
    INPUT_SETTING(Input_H_Offset,     hSyncOffset) \
    INPUT_SETTING(Input_H_SyncW,      hSyncWidth) \
    INPUT_SETTING(Input_V_Total,      vTotal) \
    INPUT_SETTING(Input_V_Active,     vActive) \
    INPUT_SETTING(Input_V_Offset,     vSyncOffset) \
    INPUT_SETTING(Input_V_SyncW,      vSyncWidth) \
    INPUT_SETTING(Input_Clock_Frq,    pixelClockKHz) \
    INPUT_SETTING(Input_H_Polarity,   hPolarity) \
    INPUT_SETTING(Input_V_Polarity,   vPolarity) \
    INPUT_SETTING(Input_Refresh_Rate, refreshHz) \
    SETTING(UCHAR,  LVDS_Pixel_Format,           M,         0) \
    SETTING(ULONG,  Audio_Type,                  M,         0) \
    /* Chip start-up and analog tuning */ \
    SETTING(ULONG,  LoadFirmwareOrArray,         M,         1) \
    SETTING(ULONG,  Firmware,                    M,         1) \
    SETTING(ULONG,  Reset,                       M,         0) \
    SETTING(ULONG,  DRI_PD_PLL,                  M,         0) \
    SETTING(ULONG,  REFDLY,                      M,         0) \
    SETTING(ULONG,  FBDLY,                       M,         0) \
    SETTING(ULONG,  TXDRV_IT,                    M,         0) \
    SETTING(ULONG,  EYE_BGTRIM,                  M,         0) \
    SETTING(ULONG,  EYE_DRI_DEMP,                M,         0) \
    SETTING(ULONG,  EYE_DACG,                    M,         0) \
    SETTING(ULONG,  EYE_DRI_PLL_CP,              M,         0) \
    SETTING(ULONG,  EYE_DRI_DRAMP,               M,         0) \
    SETTING(ULONG,  EYE_DRI_PLL_RLF,             M,         0) \
    SETTING(ULONG,  EYE_RDAC,                    M,         0) \
    /* Remembered output modes */ \
    SETTING(ULONG,  Format_Index,                M | U,   256) \
    SETTING(USHORT, HDMI_Display_Mode_WIDTH,     M | U,  1280) \
    SETTING(USHORT, HDMI_Display_Mode_HEIGHT,    M | U,   720) \
    SETTING(USHORT, HDMI_Display_Mode_TYPE,      M | U,     1) \
    SETTING(USHORT, HDMI_Display_Mode_Frequency, M | U,    60) \
    SETTING(USHORT, DVI_Display_Mode_WIDTH,      M | U,  1024) \
    SETTING(USHORT, DVI_Display_Mode_HEIGHT,     M | U,   768) \
    SETTING(USHORT, DVI_Display_Mode_TYPE,       M | U,     1) \
    SETTING(USHORT, DVI_Display_Mode_Frequency,  M | U,    60) \
    SETTING(USHORT, CRT_Display_Mode_WIDTH,      M | U,  1024) \
    SETTING(USHORT, CRT_Display_Mode_HEIGHT,     M | U,   768) \
    SETTING(USHORT, CRT_Display_Mode_TYPE,       M | U,     1) \
    SETTING(USHORT, CRT_Display_Mode_Frequency,  M | U,    60) \
    /* Picture */ \
    SETTING(ULONG,  H_Scan_Mode,                 M | U,    18) \
    SETTING(ULONG,  V_Scan_Mode,                 M | U,    18) \
    SETTING(ULONG,  H_Scan_Mode_CRT,             M | U,    20) \
    SETTING(ULONG,  V_Scan_Mode_CRT,             M | U,    20) \
    SETTING(USHORT, H_Position,                  M | U,  2048) \
    SETTING(USHORT, V_Position,                  M | U,  2048) \
    SETTING(ULONG,  Dithering_Enable,            M | U,     0) \
    /* User state */ \
    SETTING(ULONG,  First_Install,               U,         1)

// Shorthand for the hive masks used inside the list; both are undefined again once the schema is
// built.
#define M SETTING_MACHINE
#define U SETTING_USER

// Each SETTING becomes a global with its default. Input settings make no variable here, because
// they are members of StoredPanelTiming.
#define DEFINE_VARIABLE(type, name, hives, defaultValue) type name = defaultValue;
#define NO_VARIABLE(name, field)
SETTINGS_LIST(DEFINE_VARIABLE, NO_VARIABLE)

#define SETTING_WIDE2(text) L##text
#define SETTING_WIDE(text) SETTING_WIDE2(text)
#define SCHEMA_ROW(type, name, hives, defaultValue) \
    {SETTING_WIDE(#name), hives, defaultValue, sizeof(type) * 8, &name, NULL, 0},
#define INPUT_SCHEMA_ROW(name, field) \
    {SETTING_WIDE(#name), M | U, 0, sizeof(StoredPanelTiming.name) * 8, &StoredPanelTiming.name, \
     &PanelTiming.field, sizeof(PanelTiming.field) * 8},
const SettingDefinition SettingsSchema[SETTINGS_COUNT] = {SETTINGS_LIST(SCHEMA_ROW, INPUT_SCHEMA_ROW)};
// clang-format on

#undef M
#undef U

HRESULT ComposeSettingsKeyPath(LPWSTR path, size_t cchPath) {
    // Returns StringCchPrintfW's result, which is a failure when the path did not fit in cchPath
    // characters.
    return StringCchPrintfW(path, cchPath, SETTINGS_KEY_FORMAT, SETTINGS_PROGRAM_NAME);
}

SettingReadResult ReadSettingValue(HKEY key, LPCWSTR name, DWORD* value) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for the size, so nothing is copied when the value is absent or has
    // another size.
    const LONG status = RegQueryValueExW(key, name, NULL, &type, NULL, &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return SETTING_MISSING;
    // Only the size decides: any value of exactly four bytes is read, whatever its registry type.
    if (status != ERROR_SUCCESS || size != 4)
        return SETTING_UNREADABLE;
    BYTE data[4] = {0, 0, 0, 0};
    // size is reset to the buffer's capacity before the second query, which checks the size again.
    size = sizeof(data);
    if (RegQueryValueExW(key, name, NULL, &type, data, &size) != ERROR_SUCCESS || size != 4)
        return SETTING_UNREADABLE;
    *value = (DWORD)data[0] | ((DWORD)data[1] << 8) | ((DWORD)data[2] << 16) | ((DWORD)data[3] << 24);
    return SETTING_READ;
}

// Widths other than 8 and 16 are stored as ULONG. Narrower stores keep the low bits, so 0x1234 at
// width 8 becomes 0x34.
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
    // Input settings also update the working PanelTiming field at that field's own width, so one
    // value may be cut to two different widths.
    if (setting->panelField)
        StoreAtWidth(setting->panelField, setting->panelWidth, value);
}

// Reads only the variable, never the PanelTiming field, so an input setting gives its stored
// value.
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
    // A linear, case-sensitive search that returns the first row with that name; an unknown name
    // gives NULL.
    for (const SettingDefinition& setting : SettingsSchema)
        if (wcscmp(setting.name, name) == 0)
            return &setting;
    return NULL;
}
