// One register write through the whole stack: the program's channel, the
// stand-in I/O manager, the Vizizov driver on the stand-in kernel, the ICH
// controller model and the DE6718 model. Reports the software time per
// request beside the modelled bus time at 100 kHz.
#include "device_channel.h"

#include "tests/support/driver_backend.h"
#include "sim/machine.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RegisterWriteThroughTheDriver(benchmark::State& state) {
    sim::Machine machine;
    machine.Chip().Log().SetEnabled(false);
    test_support::DriverBackend driver(machine);
    if (driver.StartStatus() != 0) {
        state.SkipWithError("the device did not start");
        return;
    }
    CurrentBusDevice = GetBusDevice();
    machine.SmbusHost().ClearTransactions();
    const uint64_t start = machine.Clock().NowMicroseconds();
    UCHAR value = 0;
    for (auto _ : state) {
        WriteChipRegister(CurrentBusDevice, 0x10, value++, NULL);
        if ((value & 0x3F) == 0)
            machine.SmbusHost().ClearTransactions(); // keep the model's record small
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["bus_us_per_write_at_100kHz"] = static_cast<double>(sim::SmbusTransactionMicroseconds(3));
    state.counters["virtual_us_per_request"] =
        static_cast<double>(machine.Clock().NowMicroseconds() - start) / iterations;
    CloseBusDevice();
    driver.Shutdown();
}
BENCHMARK(BM_RegisterWriteThroughTheDriver)->Unit(benchmark::kMicrosecond);

} // namespace
