// The simulator's low-level demo: boots the simulated notebook with its
// control bus, puts the program's encoder core on it and shows what reaches
// the chip.
#include "de6718_firmware.h"
#include "device_channel.h"
#include "firmware_download.h"
#include "machine_settings.h"
#include "mode_engine.h"
#include "mode_tables.h"
#include "program_state.h"
#include "register_model.h"

#include "sim/machine.h"
#include "sim/model_bus_driver.h"
#include "tools/simulator/simulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints the log from index from on, with time_us turned into milliseconds to three decimals.
void PrintLog(const sim::BusLog& log, size_t from) {
    const auto entries = log.Entries();
    for (size_t i = from; i < entries.size(); ++i)
        std::printf("  %8.3f ms  %s\n", static_cast<double>(entries[i].time_us) / 1000.0,
                    sim::FormatAccess(entries[i]).c_str());
}

void PrintRegisterSummary(sim::De6718& chip) {
    std::printf("\nRegisters that differ from the chip's power-on image:\n");
    const auto& image = sim::De6718::PowerOnImage();
    int differing = 0;
    for (int page = 0; page < 5; ++page)
        for (int reg = 0x07; reg < 0x80; ++reg) {
            const uint8_t now = chip.Peek(static_cast<uint8_t>(page), static_cast<uint8_t>(reg));
            const uint8_t before = image[static_cast<size_t>(page * 128 + reg)];
            if (now != before) {
                std::printf("  page %d reg 0x%02X: 0x%02X -> 0x%02X\n", page, reg, before, now);
                ++differing;
            }
        }
    std::printf("  %d register(s); page %u selected\n", differing, chip.SelectedPage());
}

// The start-up's download of the built-in microcontroller image.
void DownloadBuiltInFirmware(sim::Machine& machine, sim::ModelBusDriver& bus, bool quiet) {
    std::printf("\nBuilt-in firmware downloaded:\n");
    // These marks limit the counts below to what this download did.
    const size_t mark = machine.Chip().Log().Size();
    const size_t requestsBefore = bus.RequestCount();
    const auto requestsRecorded = bus.Requests().size();
    const int result = LoadFirmwareArray();

    const auto entries = machine.Chip().Log().Entries();
    size_t windowBytes = 0;
    for (size_t i = mark; i < entries.size(); ++i) {
        const bool window = entries[i].op == sim::BusOp::Write &&
                            entries[i].page == sim::De6718::kFirmwareWindowPage &&
                            entries[i].reg == sim::De6718::kFirmwareWindowRegister;
        // Writes to the firmware window are only counted. Every other access is printed unless
        // quiet.
        if (window)
            ++windowBytes;
        else if (!quiet)
            std::printf("  %8.3f ms  %s\n", static_cast<double>(entries[i].time_us) / 1000.0,
                        sim::FormatAccess(entries[i]).c_str());
    }
    const auto requests = bus.Requests();
    // Counts block-write requests among the ones recorded after the mark.
    const auto blocks =
        std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(requestsRecorded), requests.end(),
                      [](const auto& r) { return r.code == IOCTL_VIZIZOV_I2C_BLOCK; });
    const auto memory = machine.ChipFirmware().ProgramMemory();
    const size_t loaded = machine.ChipFirmware().BytesLoaded();
    // Matches only when exactly FIRMWARE_ARRAY_SIZE bytes were loaded and program memory starts
    // with the same bytes as FirmwareArray.
    const bool matches = loaded == FIRMWARE_ARRAY_SIZE &&
                         std::equal(FirmwareArray, FirmwareArray + FIRMWARE_ARRAY_SIZE, memory.begin());
    std::printf("  %zu image bytes through the window in %ld block writes, %zu requests in all\n",
                windowBytes, static_cast<long>(blocks), bus.RequestCount() - requestsBefore);
    std::printf("  result %d (%s); program memory holds %zu bytes%s\n", result,
                result == 0 ? "taken" : "not taken", loaded, matches ? ", equal to the image" : "");
}

// The start-up's panel timing: the driver's report of the notebook panel.
void TakePanelTiming() {
    PanelTimingInfo info;
    // When the query fails, PanelTiming keeps whatever it held.
    if (!QueryPanelTiming(CurrentBusDevice, &info))
        return;
    PanelTiming.pixelClockKHz = info.PixelClock;
    PanelTiming.hTotal = info.HTotal;
    PanelTiming.hActive = info.HActive;
    PanelTiming.hSyncOffset = info.HOffset;
    PanelTiming.hSyncWidth = info.HSyncWidth;
    PanelTiming.vTotal = info.VTotal;
    PanelTiming.vActive = info.VActive;
    PanelTiming.vSyncOffset = info.VOffset;
    PanelTiming.vSyncWidth = info.VSyncWidth;
    // Each polarity is 1 when its bit is set in PllControl, and 0 otherwise.
    PanelTiming.hPolarity = (info.PllControl & PANEL_HSYNC_ACTIVE_HIGH) ? 1 : 0;
    PanelTiming.vPolarity = (info.PllControl & PANEL_VSYNC_ACTIVE_HIGH) ? 1 : 0;
    PanelTiming.refreshHz = static_cast<USHORT>(info.FrameRate);
}

// One mode set from end to end: the panel beside the chosen HDMI/DVI row.
void RunModeSet(sim::Machine& machine, sim::ModelBusDriver& bus, int hdmiRow, bool quiet) {
    TakePanelTiming();
    // The mode set reads these globals: the chosen HDMI/DVI row, and both outputs on.
    HdmiModeIndex = hdmiRow;
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    WCHAR label[MODE_LABEL_CCH] = L"";
    FormatModeLabel(HdmiModeTable, hdmiRow, label, MODE_LABEL_CCH);
    std::printf("\nMode set: panel %u x %u (%u x %u, %u kHz) beside HDMI/DVI row %d, \"%ls\":\n",
                PanelTiming.hActive, PanelTiming.vActive, PanelTiming.hTotal, PanelTiming.vTotal,
                PanelTiming.pixelClockKHz, hdmiRow, label);

    const size_t mark = machine.Chip().Log().Size();
    const size_t requestsBefore = bus.RequestCount();
    InputTiming input{};
    OutputConfig output{};
    ModeOptions options{};
    ModeConfigBlock block{};
    // The four blocks go in value-initialized. The bandwidth fallback printed below is read back
    // from options afterwards.
    const int result = ApplyModeSet(input, output, options, block);

    const auto entries = machine.Chip().Log().Entries();
    size_t writes = 0;
    for (size_t i = mark; i < entries.size(); ++i) {
        // Only writes count, and page-select writes are left out, so the count is registers
        // written.
        if (entries[i].op != sim::BusOp::Write || entries[i].reg == sim::De6718::kPageSelect)
            continue;
        ++writes;
        if (!quiet)
            std::printf("  %8.3f ms  %s\n", static_cast<double>(entries[i].time_us) / 1000.0,
                        sim::FormatAccess(entries[i]).c_str());
    }
    std::printf("  result %d, error %ld, bandwidth fallback %u; %zu registers written, %zu requests\n",
                result, static_cast<long>(ChipError), options.bandwidthFallback, writes,
                bus.RequestCount() - requestsBefore);
}

} // namespace

int RunLowLevelDemo(int argc, char** argv) {
    bool quiet = false;
    // Without --hdmi-row the row stays at the current HdmiModeIndex.
    int hdmiRow = HdmiModeIndex;
    // main has already dropped the program name and "--demo", so argv[0] is the first option. A
    // trailing --hdmi-row with no value is ignored. atoi turns a non-number into 0.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (std::strcmp(argv[i], "--hdmi-row") == 0 && i + 1 < argc)
            hdmiRow = std::atoi(argv[++i]);
    }
    if (hdmiRow < 0 || hdmiRow >= HDMI_MODE_COUNT) {
        std::printf("--hdmi-row takes a row of the HDMI/DVI table, 0-%d\n", HDMI_MODE_COUNT - 1);
        return 2;
    }

    sim::Machine machine;
    // The model bus driver goes in before GetBusDevice, which opens its device.
    auto bus = sim::InstallModelBusDriver(machine);
    std::printf("DE6718 simulator: notebook with the encoder at bus address 0x%02X\n",
                sim::De6718::kBusAddress);

    // The global CurrentBusDevice is the handle the later calls use, including QueryPanelTiming.
    CurrentBusDevice = GetBusDevice();
    if (!CurrentBusDevice) {
        std::printf("the control-bus device could not be opened\n");
        return 1;
    }
    std::printf("device open: %ls\n", bus->InterfacePath().c_str());

    const UCHAR id = GetChipRegister(0x00);
    std::printf("chip identifier: 0x%02X\n", id);

    std::printf("\nReset pulses:\n");
    size_t mark = machine.Chip().Log().Size();
    PulseChipResets();
    if (!quiet)
        PrintLog(machine.Chip().Log(), mark);

    std::printf("\nField 81 (page 0, 0x5A-0x5D) set to 0x12345678 and the shadow flushed:\n");
    // Setting the field comes before the mark, so only the flush's accesses are printed.
    SetRegisterField(81, 0x12345678);
    mark = machine.Chip().Log().Size();
    FlushShadowRegisters();
    if (!quiet)
        PrintLog(machine.Chip().Log(), mark);

    std::printf("\nResets released:\n");
    mark = machine.Chip().Log().Size();
    // The firmware reset is released before the chip reset.
    ReleaseFirmwareReset();
    ReleaseChipReset();
    if (!quiet)
        PrintLog(machine.Chip().Log(), mark);

    DownloadBuiltInFirmware(machine, *bus, quiet);

    RunModeSet(machine, *bus, hdmiRow, quiet);

    PrintRegisterSummary(machine.Chip());
    // The virtual clock started with this machine, so its reading is the bus time of the whole
    // run.
    std::printf("\n%zu requests, %.3f ms of bus time\n", bus->RequestCount(),
                static_cast<double>(machine.Clock().NowMicroseconds()) / 1000.0);
    CloseBusDevice();
    return 0;
}
