// The EDID readers on the chip model, with the display data channel and the
// bus failing as the input says. Input: up to 256 EDID bytes (the monitor's
// EEPROM: 128 bytes, or 256 when the input holds more), then byte 256: bit 0
// the VGA connector, bit 1 a second read attempted from the wait routine,
// bit 2 no monitor, bit 3 a monitor that never answers, bit 4 the tick count
// just before its wrap; byte 257 the engine's latency; byte 258 its done
// value (0: the usual 0x01); then up to six faults of four bytes each.
//
// Oracle: the flags always describe the buffer they stand beside (valid =
// header and both block sums good, and for VGA header-ok = header good); a
// read that succeeds is valid and, when no byte was corrupted on the way,
// holds exactly the monitor's bytes; the VGA reader never fills the
// extension half; a read entered from the wait routine refuses at once and
// touches nothing; the chip is left on page 0.
#include "fuzz_target.h"

#include "tests/support/edid_fixtures.h"

#include "device_channel.h"
#include "edid_reader.h"
#include "sim/machine.h"
#include "sim/model_bus_driver.h"

#include <algorithm>
#include <array>
#include <memory>

namespace fuzz {
namespace {

struct Bench {
    sim::Machine machine;
    std::shared_ptr<sim::ModelBusDriver> bus = sim::InstallModelBusDriver(machine);
    Bench() { CurrentBusDevice = GetBusDevice(); }
};

Bench& TheBench() {
    static Bench* bench = new Bench; // one machine for the process, never torn down
    return *bench;
}

struct ReadCase {
    const EdidConnector* profile;
    ULONG* buffer;
    int* valid;
    int* headerOk;
};

int g_valid, g_headerOk;
const ReadCase* g_case;
bool g_nested;
int g_nestedCalls;

void CheckFlagsMatchBuffer(const ReadCase& c) {
    const bool header = EdidHeaderMatches(c.buffer) != FALSE;
    const bool sums = EdidBlockChecksum(c.buffer) == 0 && EdidBlockChecksum(c.buffer + EDID_BLOCK_BYTES) == 0;
    FUZZ_CHECK(*c.valid == (header && sums ? 1 : 0), "the valid flag does not describe the buffer beside it");
    if (c.headerOk != nullptr)
        FUZZ_CHECK(*c.headerOk == (header ? 1 : 0), "the header flag does not describe the buffer beside it");
}

// The wait routine: now and then a second read, which must refuse at once.
void Wait() {
    if (!g_nested || g_nestedCalls >= 3)
        return;
    ++g_nestedCalls;
    std::array<ULONG, EDID_BUFFER_ENTRIES> before;
    std::copy(g_case->buffer, g_case->buffer + EDID_BUFFER_ENTRIES, before.begin());
    const int valid = *g_case->valid;
    const int headerOk = g_case->headerOk ? *g_case->headerOk : 0;
    const uint64_t blocks = TheBench().machine.Ddc().BlockRequests().size();
    const int result =
        ReadEdidFromChip(g_case->profile, g_case->buffer, g_case->valid, g_case->headerOk, Wait);
    FUZZ_CHECK(result == -1, "a read entered during a read did not refuse");
    FUZZ_CHECK(std::equal(before.begin(), before.end(), g_case->buffer), "a refused read changed the buffer");
    FUZZ_CHECK(*g_case->valid == valid && (!g_case->headerOk || *g_case->headerOk == headerOk),
               "a refused read changed the flags");
    FUZZ_CHECK(TheBench().machine.Ddc().BlockRequests().size() == blocks, "a refused read asked for a block");
}

// A valid EDID base block that no input is likely to be: what an earlier
// read left behind.
void FillStale(ULONG* buffer) {
    std::fill(buffer, buffer + EDID_BUFFER_ENTRIES, 0);
    for (int k = 0; k < 8; ++k)
        buffer[k] = EdidHeader[k];
    buffer[20] = 0x5A;
    buffer[127] = static_cast<ULONG>(static_cast<uint8_t>(-(0xFA + 0x5A)));
}

constexpr uint64_t kLatenciesUs[] = {2000, 50, 150000, 199000, 250000, 600000};

} // namespace

void EdidReaderTarget(const uint8_t* data, size_t size) {
    Bench& bench = TheBench();
    sim::Machine& machine = bench.machine;
    sim::De6718DdcUnit& ddc = machine.Ddc();
    sim::De6718& chip = machine.Chip();

    // A fresh engine: no faults, no monitors, nothing under way.
    chip.ClearFaults();
    ddc.ClearFaults();
    ddc.Detach(sim::Connector::Hdmi);
    ddc.Detach(sim::Connector::Vga);
    for (sim::Connector c : {sim::Connector::Hdmi, sim::Connector::Vga}) {
        ddc.SetBlockLatencyMicroseconds(c, kLatenciesUs[0]);
        ddc.SetDoneValue(c, 0x01);
    }
    chip.PowerOn();
    // The engine keeps its last status until the next command: one with no
    // monitor to answer leaves it at "no answer", as after any failed read.
    chip.WriteByte(DDC_BLOCK_REGISTER, 0);
    chip.WriteByte(DDC_STATUS_REGISTER, DDC_READ_BLOCK);
    machine.Clock().AdvanceMilliseconds(1000);
    uint8_t status = 0;
    chip.ReadByte(DDC_STATUS_REGISTER, status);
    ddc.ClearRecords();
    chip.Log().Clear();
    bench.bus->ClearRequests(); // the records would otherwise grow with every input

    const size_t edidSize = std::min<size_t>(size, EDID_BUFFER_ENTRIES);
    Bytes eeprom(data, data + edidSize);
    eeprom.resize(edidSize > EDID_BLOCK_BYTES ? 2 * EDID_BLOCK_BYTES : EDID_BLOCK_BYTES, 0);
    InputReader in(data + edidSize, size - edidSize);
    const uint8_t flags = in.Byte();
    const bool vga = flags & 1;
    const sim::Connector connector = vga ? sim::Connector::Vga : sim::Connector::Hdmi;
    g_nested = flags & 2;
    g_nestedCalls = 0;
    if (flags & 16)
        machine.Clock().SetTickCount(0xFFFFFFFFu - 700u);
    if (!(flags & 4))
        ddc.Attach(connector, flags & 8 ? sim::Monitor::Silent() : sim::Monitor::WithEdid(eeprom));

    const uint8_t latency = static_cast<uint8_t>(in.Byte() % std::size(kLatenciesUs));
    ddc.SetBlockLatencyMicroseconds(connector, kLatenciesUs[latency]);
    const uint8_t done = in.Byte();
    if (done != 0)
        ddc.SetDoneValue(connector, done);
    // Nothing in the way: a monitor that answers in time with a value the
    // reader takes for done.
    bool clean =
        !(flags & 12) && latency <= 2 && (done == 0 || done == 0x01 || (!vga && (done & 0x41) == 0x01));

    bool bytesAltered = false, writesFail = false;
    for (int f = 0; f < 6 && !in.AtEnd(); ++f) {
        const uint8_t kind = in.Byte(), a = in.Byte(), b = in.Byte(), c = in.Byte();
        clean = false;
        switch (kind % 5) {
        case 0:
            ddc.NeverReady(connector, a % 16, 1 + b % 3, c);
            // An engine that says done without fetching leaves the last
            // block's bytes in the window.
            bytesAltered = bytesAltered || (c & 0x41) == 0x01;
            break;
        case 1:
            ddc.CorruptByte(connector, a, b, 1 + c % 3);
            bytesAltered = bytesAltered || b != 0;
            break;
        case 2:
            ddc.StickBusy(1 + a % 8);
            break;
        case 3:
            chip.InjectFault({sim::BusOp::Read, std::nullopt,
                              b & 1 ? std::optional<uint8_t>(static_cast<uint8_t>(c & 0x7F)) : std::nullopt,
                              1 + a % 4});
            bytesAltered = true;
            break;
        case 4:
            chip.FailWrites(1 + a % 4);
            writesFail = true;
            break;
        }
    }

    const ReadCase readCase = vga ? ReadCase{&VgaEdidConnector, VgaEdidBuffer, &g_valid, &g_headerOk}
                                  : ReadCase{&HdmiEdidConnector, HdmiEdidBuffer, &g_valid, nullptr};
    FillStale(readCase.buffer);
    g_valid = 1;
    g_headerOk = 1;
    g_case = &readCase;
    const int result =
        ReadEdidFromChip(readCase.profile, readCase.buffer, readCase.valid, readCase.headerOk, Wait);
    g_case = nullptr;

    FUZZ_CHECK(result == 0 || result == -1, "the reader returned " + std::to_string(result));
    for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k)
        FUZZ_CHECK(readCase.buffer[k] <= 0xFF, "entry " + std::to_string(k) + " holds more than a byte");
    CheckFlagsMatchBuffer(readCase);
    FUZZ_CHECK(result != 0 || g_valid == 1, "a successful read left the valid flag clear");
    if (vga)
        for (int k = EDID_BLOCK_BYTES; k < EDID_BUFFER_ENTRIES; ++k)
            FUZZ_CHECK(readCase.buffer[k] == 0, "the VGA reader filled the extension half");
    else if ((readCase.buffer[EDID_EXTENSION_COUNT_BYTE] & 0xFF) == 0)
        for (int k = EDID_BLOCK_BYTES; k < EDID_BUFFER_ENTRIES; ++k)
            FUZZ_CHECK(readCase.buffer[k] == 0, "the extension half filled for an EDID without extensions");
    if (flags & 12)
        FUZZ_CHECK(result == -1, "a read succeeded with no monitor answering");
    if (result == 0 && !bytesAltered) {
        const size_t used =
            vga || eeprom[EDID_EXTENSION_COUNT_BYTE] == 0 ? EDID_BLOCK_BYTES : 2 * EDID_BLOCK_BYTES;
        for (size_t k = 0; k < EDID_BUFFER_ENTRIES; ++k)
            FUZZ_CHECK(readCase.buffer[k] == (k < used ? eeprom[k] : 0u),
                       "the buffer differs from the monitor's byte " + std::to_string(k));
    }
    if (clean) {
        // What the reader reads: the base block, and for HDMI/DVI the
        // extension when byte 126 names one (the EEPROM wraps at its size).
        ULONG expected[EDID_BUFFER_ENTRIES] = {};
        const bool extension = !vga && eeprom[EDID_EXTENSION_COUNT_BYTE] != 0;
        for (size_t k = 0; k < (extension ? 2u : 1u) * EDID_BLOCK_BYTES; ++k)
            expected[k] = eeprom[k % eeprom.size()];
        const bool good = EdidHeaderMatches(expected) && EdidBlockChecksum(expected) == 0 &&
                          EdidBlockChecksum(expected + EDID_BLOCK_BYTES) == 0;
        FUZZ_CHECK((result == 0) == good, good ? "a good EDID was not read" : "a bad EDID was read as good");
        for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k)
            FUZZ_CHECK(readCase.buffer[k] == expected[k],
                       "byte " + std::to_string(k) + " reads " + std::to_string(readCase.buffer[k]) +
                           ", the monitor holds " + std::to_string(expected[k]));
    }
    if (!writesFail)
        FUZZ_CHECK(chip.SelectedPage() == 0, "the reader left page " + std::to_string(chip.SelectedPage()));
}

std::vector<Seed> EdidReaderSeeds() {
    std::vector<Seed> seeds;
    for (Seed& edid : EdidSeeds()) {
        Bytes bytes = edid.bytes;
        bytes.resize(EDID_BUFFER_ENTRIES, 0);
        Bytes vga = bytes;
        vga.push_back(1);
        seeds.push_back({edid.name + "-hdmi", bytes});
        seeds.push_back({edid.name + "-vga", vga});
    }
    // A few faults on a healthy monitor.
    const Bytes healthy = test_support::LoadEdidFixture("hdmi_tv_cea3").bytes;
    const Bytes faults[] = {
        {0x02, 0, 0, 0x00, 5, 3, 1, 0},    // block 5 never ready once, nested read
        {0x00, 0, 0, 0x01, 20, 0x10, 0},   // byte 20 corrupted once
        {0x00, 0, 0, 0x02, 2, 0, 0},       // busy on two reads
        {0x10, 1, 0x03, 0x03, 1, 1, 0x4F}, // near the tick wrap, a failed status read
        {0x01, 4, 0, 0x04, 1, 0, 0},       // VGA too slow, a failed write
    };
    for (size_t i = 0; i < std::size(faults); ++i) {
        Bytes bytes = healthy;
        bytes.resize(EDID_BUFFER_ENTRIES, 0);
        bytes.insert(bytes.end(), faults[i].begin(), faults[i].end());
        seeds.push_back({"faults-" + std::to_string(i), bytes});
    }
    return seeds;
}

} // namespace fuzz
