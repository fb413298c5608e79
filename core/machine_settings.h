// The settings variables: one process-wide variable per registry value of
// the machine key (HKEY_LOCAL_MACHINE) and the user key (HKEY_CURRENT_USER),
// both "SOFTWARE\Dededero\Razevez", named like the value and starting at
// the value's default.
#pragma once

#include <windows.h>

// The settings copy of the notebook panel timing ("Input_" values).
struct StoredPanelTimingRecord {
    ULONG Input_H_Total;
    ULONG Input_H_Active;
    ULONG Input_H_Offset;
    ULONG Input_H_SyncW;
    ULONG Input_V_Total;
    ULONG Input_V_Active;
    ULONG Input_V_Offset;
    ULONG Input_V_SyncW;
    ULONG Input_Clock_Frq;
    ULONG Input_H_Polarity;
    ULONG Input_V_Polarity;
    ULONG Input_Refresh_Rate;
};

extern StoredPanelTimingRecord StoredPanelTiming;

extern ULONG Output_Channel;
extern ULONG LVDS_Enable;
extern ULONG VGA_Enable;
extern ULONG Auto_Detect_Output;
extern ULONG List_All_Modes;
extern ULONG CEA;
extern ULONG Bypass_EDID;
extern ULONG Output_Clock_Frq;
extern ULONG Output_H_Total;
extern ULONG Output_H_Active;
extern ULONG Output_H_Offset;
extern ULONG Output_H_SyncW;
extern ULONG Output_V_Total;
extern ULONG Output_V_Active;
extern ULONG Output_V_Offset;
extern ULONG Output_V_SyncW;
extern ULONG Output_Refresh_Rate;
extern ULONG Output_H_Polarity;
extern ULONG Output_V_Polarity;
extern ULONG Load_Input_From_INI;
extern UCHAR LVDS_Pixel_Format;
extern ULONG Audio_Type;
extern ULONG LoadFirmwareOrArray;
extern ULONG Firmware;
extern ULONG Reset;
extern ULONG DRI_PD_PLL;
extern ULONG REFDLY;
extern ULONG FBDLY;
extern ULONG TXDRV_IT;
extern ULONG EYE_BGTRIM;
extern ULONG EYE_DRI_DEMP;
extern ULONG EYE_DACG;
extern ULONG EYE_DRI_PLL_CP;
extern ULONG EYE_DRI_DRAMP;
extern ULONG EYE_DRI_PLL_RLF;
extern ULONG EYE_RDAC;
extern ULONG Format_Index;
extern USHORT HDMI_Display_Mode_WIDTH;
extern USHORT HDMI_Display_Mode_HEIGHT;
extern USHORT HDMI_Display_Mode_TYPE;
extern USHORT HDMI_Display_Mode_Frequency;
extern USHORT DVI_Display_Mode_WIDTH;
extern USHORT DVI_Display_Mode_HEIGHT;
extern USHORT DVI_Display_Mode_TYPE;
extern USHORT DVI_Display_Mode_Frequency;
extern USHORT CRT_Display_Mode_WIDTH;
extern USHORT CRT_Display_Mode_HEIGHT;
extern USHORT CRT_Display_Mode_TYPE;
extern USHORT CRT_Display_Mode_Frequency;
extern ULONG H_Scan_Mode;
extern ULONG V_Scan_Mode;
extern ULONG H_Scan_Mode_CRT;
extern ULONG V_Scan_Mode_CRT;
// The VGA picture position on each axis: 12 bits, 2048 the centre.
extern USHORT H_Position;
extern USHORT V_Position;
#define VGA_POSITION_MAX 4095
#define VGA_POSITION_CENTRE 2048
extern ULONG Dithering_Enable;
extern ULONG First_Install;

// The open machine key, NULL until a load has opened it; the exit command closes it.
extern HKEY MachineSettingsKey;

// Loads the machine key into the settings variables. A missing key or value
// leaves the variables as they are.
void LoadMachineSettings(void);
