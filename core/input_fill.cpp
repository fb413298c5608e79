/*
 * Fills the input timing record from the current panel timing, taking the LVDS pixel format and
 * the audio type from the settings variables. The polarities and the audio type are narrowed to a
 * byte.
 */
#include "mode_records.h"

#include "machine_settings.h"
#include "program_state.h"

void FillInputTiming(InputTiming& record) {
    record.hTotal = PanelTiming.hTotal;
    record.hActive = PanelTiming.hActive;
    record.hSyncOffset = PanelTiming.hSyncOffset;
    record.hSyncWidth = PanelTiming.hSyncWidth;
    record.vTotal = PanelTiming.vTotal;
    record.vActive = PanelTiming.vActive;
    record.vSyncOffset = PanelTiming.vSyncOffset;
    record.vSyncWidth = PanelTiming.vSyncWidth;
    record.refreshHz = PanelTiming.refreshHz;
    record.pixelClockKHz = PanelTiming.pixelClockKHz;
    record.lvdsPixelFormat = LVDS_Pixel_Format;
    record.hSyncPolarity = (UCHAR)PanelTiming.hPolarity;
    record.vSyncPolarity = (UCHAR)PanelTiming.vPolarity;
    // The sync option is fixed at 1, and the input mode and extra fields are cleared whatever the
    // panel timing holds.
    record.syncOption = 1;
    record.inputModeBits = 0;
    record.inputModeFlag = 0;
    record.audioType = (UCHAR)Audio_Type;
    record.inputExtraA = 0;
    record.inputExtraB = 0;
    record.inputExtraC = 0;
}
