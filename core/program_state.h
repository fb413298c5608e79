// Process-wide state of the control panel that the encoder core reads and
// writes as well. Only the program's GUI thread touches it.
#pragma once

#include <windows.h>

// The notebook panel's working timing, the engine's input.
struct PanelTimingRecord {
    ULONG pixelClockKHz;
    ULONG hPolarity; // 1 = horizontal sync active high
    ULONG vPolarity; // 1 = vertical sync active high
    USHORT hTotal;
    USHORT hActive;
    USHORT hSyncOffset;
    USHORT hSyncWidth;
    USHORT vTotal;
    USHORT vActive;
    USHORT vSyncOffset;
    USHORT vSyncWidth;
    USHORT refreshHz;
};

extern PanelTimingRecord PanelTiming;

extern int ApplyPending;       // a change waits to be applied
extern int LoadMode;           // 1: take stored user values, apply without asking
extern int HdmiWasOn;          // the HDMI/DVI output was on before its sink went away
extern int VgaWasOn;           // the VGA output was on before its monitor went away
extern int ResumeDone;         // the re-initialisation after a resume has run
extern int InputTimingChanged; // the panel timing came from the driver and is to be stored
extern int Rotation;           // 0, 1, 2, 3: 0, 90, 180, 270 degrees
extern int HdmiModeIndex;      // current row of the HDMI/DVI mode table
extern int VgaModeIndex;       // current row of the VGA mode table
extern int FirmwareResult;     // last firmware download of the start-up (0 loaded)
