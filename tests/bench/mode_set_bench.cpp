// One full mode set through the configuration entry against the model bus:
// requests per mode set, and the software time each request costs.
#include "device_channel.h"
#include "machine_settings.h"
#include "mode_engine.h"
#include "program_state.h"

#include "sim/machine.h"
#include "sim/model_bus_driver.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FullModeSet(benchmark::State& state) {
    sim::Machine machine;
    auto bus = sim::InstallModelBusDriver(machine);
    bus->recordRequests = false;
    machine.Chip().Log().SetEnabled(false);
    CurrentBusDevice = GetBusDevice();

    PanelTiming = {76000, 0, 0, 1560, 1366, 48, 32, 806, 768, 3, 5, 60};
    Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
    HdmiModeIndex = static_cast<int>(state.range(0));
    InputTiming input{};
    OutputConfig output{};
    ModeOptions options{};
    ModeConfigBlock block{};

    const size_t requestsBefore = bus->RequestCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(ApplyModeSet(input, output, options, block));
    const double modeSets = static_cast<double>(state.iterations());
    const double requests = static_cast<double>(bus->RequestCount() - requestsBefore);
    state.counters["requests_per_mode_set"] = requests / modeSets;
    state.counters["software_time_per_request"] =
        benchmark::Counter(requests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["result"] = ApplyModeSet(input, output, options, block);
    CloseBusDevice();
}
// HDMI/DVI rows 5 (720p), 9 (1080p) and 39 (1024 x 768 DVI).
BENCHMARK(BM_FullModeSet)->Arg(5)->Arg(9)->Arg(39);

} // namespace
