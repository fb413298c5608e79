/*
 * Holds the start-up values of the shared panel state; PanelTiming, having no initialiser, starts
 * all zero.
 */
#include "program_state.h"

PanelTimingRecord PanelTiming;

int ApplyPending = 0;
int LoadMode = 1;
int HdmiWasOn = 0;
int VgaWasOn = 0;
int ResumeDone = 0;
int InputTimingChanged = 0;
int Rotation = 0;
int HdmiModeIndex = 5; // 1280 x 720 progressive, 60 Hz
int VgaModeIndex = 11; // 1024 x 768, 60 Hz
int FirmwareResult = -1;
