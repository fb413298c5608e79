// Records and shadow helpers shared by the engine's tests.
#pragma once

#include "device_channel.h"
#include "mode_engine.h"
#include "program_state.h"
#include "register_model.h"

#include <cstring>

namespace engine_test {

// The four records joined as the configuration entry joins them.
struct ModeRecords {
    InputTiming in{};
    OutputConfig out{};
    ModeOptions options{};
    ModeConfigBlock block{};

    ModeRecords() {
        block.input = &in;
        block.output = &out;
        block.options = &options;
    }
    ModeRecords(const ModeRecords&) = delete;
    ModeRecords& operator=(const ModeRecords&) = delete;
};

// The notebook panel of the model bus driver: 1366 x 768, 1560 x 806 at 76000 kHz.
inline void SetNotebookPanel(InputTiming& in, ULONG clockKHz = 76000) {
    in.hTotal = 1560;
    in.hActive = 1366;
    in.hSyncOffset = 48;
    in.hSyncWidth = 32;
    in.vTotal = 806;
    in.vActive = 768;
    in.vSyncOffset = 3;
    in.vSyncWidth = 5;
    in.refreshHz = 60;
    in.pixelClockKHz = clockKHz;
    in.syncOption = 1;
}

// 1280 x 720 progressive at 60 Hz (video code 4).
inline void SetHd720Output(OutputConfig& out, ULONG outputs = OUTPUT_PANEL | OUTPUT_HDMI_DVI) {
    out.outputFlags = outputs;
    out.lvdsLaneMap = 0x43210;
    out.hdmiMode = 1;
    out.vic = 4;
    out.aspect = 2;
    out.hTotal = 1650;
    out.hActive = 1280;
    out.hSyncOffset = 110;
    out.hSyncWidth = 40;
    out.vTotal = 750;
    out.vActive = 720;
    out.vSyncOffset = 5;
    out.vSyncWidth = 5;
    out.refreshHz = 60;
    out.pixelClockKHz = 74250;
}

// A raster whose frame rate in hundredths of a hertz equals its clock in
// kHz: (clock x 10000 / 1000) x 10 / 100.
constexpr USHORT kUnitHTotal = 1000;
constexpr USHORT kUnitVTotal = 100;

inline void SetOptions(ModeOptions& options) {
    options.memoryClockKHz = 166000;
    options.ratioMode = 1;
    options.optionB = 1;
    options.hRatioLimitPct = 130;
}

// As the start-up takes the driver's panel timing; FALSE when the query fails.
inline bool TakePanelTimingFromDriver() {
    PanelTimingInfo info;
    if (!QueryPanelTiming(CurrentBusDevice, &info))
        return false;
    PanelTiming.pixelClockKHz = info.PixelClock;
    PanelTiming.hTotal = info.HTotal;
    PanelTiming.hActive = info.HActive;
    PanelTiming.hSyncOffset = info.HOffset;
    PanelTiming.hSyncWidth = info.HSyncWidth;
    PanelTiming.vTotal = info.VTotal;
    PanelTiming.vActive = info.VActive;
    PanelTiming.vSyncOffset = info.VOffset;
    PanelTiming.vSyncWidth = info.VSyncWidth;
    PanelTiming.hPolarity = (info.PllControl >> 1) & 1;
    PanelTiming.vPolarity = (info.PllControl >> 2) & 1;
    PanelTiming.refreshHz = (USHORT)info.FrameRate;
    return true;
}

inline void ResetShadow() {
    std::memcpy(ShadowRegisters, DefaultRegisterImage, sizeof ShadowRegisters);
    ShadowPage = 0;
}

inline UCHAR Shadow(int page, int reg) {
    return ShadowRegisters[page * REGISTERS_PER_PAGE + reg];
}
inline UCHAR Default(int page, int reg) {
    return DefaultRegisterImage[page * REGISTERS_PER_PAGE + reg];
}

} // namespace engine_test
