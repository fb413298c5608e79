// Software cost of one register access through the program's channel, the
// stand-in I/O manager and the model bus driver, beside its modelled bus
// time on the 100 kHz control bus.
#include "device_channel.h"
#include "register_model.h"

#include "sim/machine.h"
#include "sim/model_bus_driver.h"

#include <benchmark/benchmark.h>

namespace {

struct Bench {
    sim::Machine machine;
    std::shared_ptr<sim::ModelBusDriver> bus = sim::InstallModelBusDriver(machine);
    Bench() {
        bus->recordRequests = false;
        machine.Chip().Log().SetEnabled(false);
        CurrentBusDevice = GetBusDevice();
    }
    ~Bench() { CloseBusDevice(); }
};

void BM_RegisterWrite(benchmark::State& state) {
    Bench bench;
    const uint64_t start = bench.machine.Clock().NowMicroseconds();
    UCHAR value = 0;
    for (auto _ : state)
        WriteChipRegister(CurrentBusDevice, 0x40, value++, NULL);
    state.counters["bus_us_per_request"] =
        static_cast<double>(bench.machine.Clock().NowMicroseconds() - start) /
        static_cast<double>(state.iterations());
}
BENCHMARK(BM_RegisterWrite);

void BM_ResetAndFlush(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        PulseChipResets();
        FlushShadowRegisters();
    }
    state.counters["requests_per_run"] =
        static_cast<double>(bench.bus->RequestCount()) / static_cast<double>(state.iterations());
    bench.bus->ClearRequests();
}
BENCHMARK(BM_ResetAndFlush);

} // namespace
