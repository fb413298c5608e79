// The six control codes, and any other, through the I/O manager to the real
// driver on a machine of either controller family. Input: up to twelve
// requests, each a selector byte (bits 0-2: the six codes, then a random
// code and a random function of the device type; bit 3 a record whose size
// and address fields are right), a length byte (low nibble the input
// length, high nibble the output length: 0, one short of the record, the
// record, longer, or the next byte), then the record's bytes.
//
// Oracle: every request returns with a result that fits its buffer and
// leaves what lies past the returned bytes alone; after every input the
// verifier is clean and the driver and kernel are back at rest: no request
// alive or held, the outstanding count, the driver's pool and the open files
// as they were.
#include "fuzz_target.h"

#include "driver_probe_rest.h"

#include <windows.h>
#include <winioctl.h>

#include "device_channel.h"
#include "vizizov_ioctl.h"
#include "sim/machine.h"

#include <algorithm>
#include <memory>
#include <string>

namespace fuzz {
namespace {

struct Bench {
    sim::Machine machine;
    std::unique_ptr<test_support::DriverBackend> driver;
    HANDLE device = INVALID_HANDLE_VALUE;
    DriverRest atRest{};

    explicit Bench(sim::SmbusFamily family) : machine(family) {
        driver = std::make_unique<test_support::DriverBackend>(machine);
        if (!driver->Installed() || driver->StartStatus() != 0)
            throw FuzzFailure("the driver did not start");
        device = OpenBusDevice();
        if (device == INVALID_HANDLE_VALUE)
            throw FuzzFailure("the device did not open");
        // The start's own work (wake arming, idle registration) settles
        // before the rest is taken that every input must return to.
        driver->Kernel().RunUntilIdle();
        atRest = RestOf(*driver);
    }
};

Bench* g_bench;

Bench& TheBench(sim::SmbusFamily family) {
    if (g_bench == nullptr)
        g_bench = new Bench(family); // one machine for the process
    if (g_bench->machine.Family() != family)
        throw FuzzFailure("one controller family per process");
    return *g_bench;
}

struct Code {
    DWORD code;
    DWORD recordSize;
    int sizeField; // bytes of the record's leading size field (0: none)
    int addressOffset;
};
const Code kCodes[] = {
    {IOCTL_VIZIZOV_BYTE, sizeof(BusByteRequest), 1, 3},
    {IOCTL_VIZIZOV_BLOCK, sizeof(BusBlockRequest), 1, 3},
    {IOCTL_VIZIZOV_WORD, sizeof(BusWordRequest), 1, 3},
    {IOCTL_VIZIZOV_I2C_BLOCK, sizeof(I2cBlockRequest), 1, 3},
    {IOCTL_VIZIZOV_PANEL_TIMING, sizeof(PanelTimingInfo), 4, -1},
    {IOCTL_VIZIZOV_BACKLIGHT, sizeof(BacklightRequest), 2, -1},
};

DWORD Length(int mode, DWORD record, InputReader& in) {
    switch (mode % 5) {
    case 0:
        return 0;
    case 1:
        return record - 1;
    case 2:
        return record;
    case 3:
        return record + 1 + in.Byte() % 64;
    default:
        return in.Byte();
    }
}

std::string Hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

void SendOne(HANDLE device, InputReader& in) {
    const uint8_t selector = in.Byte();
    const uint8_t lengths = in.Byte();
    Code c = kCodes[0];
    if ((selector & 7) < 6) {
        c = kCodes[selector & 7];
    } else if ((selector & 7) == 6) {
        c = {in.Dword(), 64, 0, -1};
    } else {
        c = {CTL_CODE(FILE_DEVICE_VIZIZOV, 0x800u + in.Byte(), METHOD_BUFFERED, FILE_ANY_ACCESS), 64, 0, -1};
    }
    const DWORD inLength = Length(lengths & 0x0F, c.recordSize, in);
    const DWORD outLength = Length(lengths >> 4, c.recordSize, in);
    Bytes buffer(std::max<DWORD>({inLength, outLength, 1}));
    for (uint8_t& b : buffer)
        b = in.Byte();
    if ((selector & 8) && buffer.size() >= c.recordSize) {
        for (int k = 0; k < c.sizeField; ++k)
            buffer[static_cast<size_t>(k)] = static_cast<uint8_t>(c.recordSize >> (8 * k));
        if (c.addressOffset >= 0)
            buffer[static_cast<size_t>(c.addressOffset)] = selector & 0x10 ? CHIP_BUS_ADDRESS : 0;
    }
    const Bytes sent = buffer;
    const bool noBuffers = inLength == 0 && outLength == 0 && (selector & 0x20);
    DWORD returned = 0xDEADBEEF;
    SetLastError(0);
    const BOOL ok = DeviceIoControl(device, c.code, noBuffers ? NULL : buffer.data(), inLength,
                                    noBuffers ? NULL : buffer.data(), outLength, &returned, NULL);
    const DWORD error = GetLastError();
    const std::string what =
        "code " + Hex(c.code) + " in " + std::to_string(inLength) + " out " + std::to_string(outLength);
    if (ok) {
        FUZZ_CHECK(returned <= outLength, what + ": more bytes returned than the output buffer holds");
    } else {
        // The count returned by a failed call means nothing.
        FUZZ_CHECK(error != 0, what + ": failed without an error");
    }
    const size_t untouchedFrom = ok ? returned : 0;
    FUZZ_CHECK(std::equal(buffer.begin() + static_cast<long>(std::min<size_t>(untouchedFrom, buffer.size())),
                          buffer.end(),
                          sent.begin() + static_cast<long>(std::min<size_t>(untouchedFrom, sent.size()))),
               what + ": the buffer changed past the returned bytes");
}

void DriverIoctlTarget(sim::SmbusFamily family, const uint8_t* data, size_t size) {
    Bench& bench = TheBench(family);
    bench.machine.Chip().PowerOn();
    // The logs would otherwise grow with every input.
    bench.driver->Kernel().ClearDebugOutput();
    bench.machine.Chip().Log().Clear();
    if (family == sim::SmbusFamily::Ich)
        bench.machine.SmbusHost().ClearTransactions();
    else
        bench.machine.SchSmbusHost().ClearTransactions();
    InputReader in(data, size);
    for (int request = 0; request < 12 && !in.AtEnd(); ++request)
        SendOne(bench.device, in);
    bench.driver->Kernel().RunUntilIdle();
    for (const auto& finding : bench.driver->Kernel().Findings())
        FUZZ_CHECK(false, "verifier: " + finding.rule + ": " + finding.detail);
    const DriverRest rest = RestOf(*bench.driver);
    FUZZ_CHECK(rest.liveRequests == bench.atRest.liveRequests, "a request is still alive");
    FUZZ_CHECK(rest.held == 0, "a request is held");
    FUZZ_CHECK(rest.outstanding == bench.atRest.outstanding,
               "outstanding count " + std::to_string(rest.outstanding) + ", at rest " +
                   std::to_string(bench.atRest.outstanding));
    FUZZ_CHECK(rest.driverPool == bench.atRest.driverPool, "the driver's pool grew or shrank");
    FUZZ_CHECK(rest.openFiles == bench.atRest.openFiles, "open files changed");
}

} // namespace

void DriverIoctlIchTarget(const uint8_t* data, size_t size) {
    DriverIoctlTarget(sim::SmbusFamily::Ich, data, size);
}

void DriverIoctlSchTarget(const uint8_t* data, size_t size) {
    DriverIoctlTarget(sim::SmbusFamily::Sch, data, size);
}

// Closes the device and unloads the driver: the verifier's last word.
void FinishDriverIoctl() {
    if (g_bench == nullptr)
        return;
    CloseBusDevice();
    const auto findings = g_bench->driver->Shutdown();
    for (const auto& finding : findings)
        FUZZ_CHECK(false, "verifier at unload: " + finding);
}

std::vector<Seed> DriverIoctlSeeds() {
    std::vector<Seed> seeds;
    // Each code with exact lengths and a well-formed record: a read, a write.
    for (uint8_t code = 0; code < 6; ++code) {
        for (uint8_t operation : {uint8_t{VIZIZOV_OP_READ}, uint8_t{VIZIZOV_OP_WRITE}}) {
            Bytes b{static_cast<uint8_t>(code | 8), 0x22, 0, operation, 0, 0, 0x10, 0x04, 1, 2, 3, 4};
            if (code == 5)
                b = {static_cast<uint8_t>(code | 8),
                     0x22,
                     0,
                     0,
                     static_cast<uint8_t>(operation == 1 ? 2 : 3),
                     0x43,
                     50,
                     0,
                     0,
                     0};
            seeds.push_back({"code" + std::to_string(code) + "-op" + std::to_string(operation), b});
        }
    }
    // Lengths 0, short and long, an unknown code, no buffers at all.
    seeds.push_back({"lengths", {0x08, 0x00, 0x08, 0x11, 0x08, 0x33, 7,    9,    0x09, 0x31, 0,    0x06, 0x22,
                                 0x01, 0x05, 0x80, 0x22, 0x06, 0x22, 0x00, 0x00, 0x80, 0x00, 0x28, 0x00}});
    return seeds;
}

} // namespace fuzz
