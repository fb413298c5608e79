// The register-map import, file to chip. Input: byte 0 picks the file's
// name (bit 0: a single-page ".rem" file, else an all-page ".txt" file),
// the rest is the file.
//
// Oracle: the writes that reach the chip are, in order, exactly those that
// the file's valid lines or records say, worked out here from the formats
// alone: an all-page line holds a marker, one or two hex digits ended by a
// non-digit, a second marker from there on and one or two hex digits ended
// by a character of the line (a register beyond the page's 128 is no
// register); a single-page file has its header line and eight binary digits
// at byte 78 + 26 i for register i, each other record named in a message.
#include "fuzz_target.h"

#include "device_channel.h"
#include "register_map_file.h"
#include "platform/user/test_hooks.h"
#include "sim/machine.h"
#include "sim/model_bus_driver.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {
namespace {

struct Bench {
    sim::Machine machine;
    std::shared_ptr<sim::ModelBusDriver> bus = sim::InstallModelBusDriver(machine);
    Bench() { CurrentBusDevice = GetBusDevice(); }
};

Bench& TheBench() {
    static Bench* bench = new Bench;
    return *bench;
}

using Writes = std::vector<std::pair<int, int>>; // register, value

bool IsHex(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(uint8_t c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
bool IsMarker(uint8_t c) {
    return c == 'x' || c == 'X';
}

// The file as text mode reads it: CR LF is one line end, 0x1A ends the file.
std::vector<Bytes> TextLines(const Bytes& file) {
    std::vector<Bytes> lines;
    Bytes line;
    bool any = false;
    for (size_t i = 0; i < file.size() && file[i] != 0x1A; ++i) {
        any = true;
        if (file[i] == '\n' || (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) {
            if (file[i] == '\r')
                ++i;
            lines.push_back(line);
            line.clear();
            any = false;
            continue;
        }
        line.push_back(file[i]);
    }
    if (any)
        lines.push_back(line);
    return lines;
}

// One or two hex digits from `from`, ended by another character of the line.
bool Number(const Bytes& line, size_t from, size_t& end, int& value) {
    end = from;
    while (end < line.size() && IsHex(line[end]))
        ++end;
    if (end == line.size() || end == from || end - from > 2)
        return false;
    value = 0;
    for (size_t k = from; k < end; ++k)
        value = value * 16 + HexValue(line[k]);
    return true;
}

Writes ExpectedAllPage(const Bytes& file) {
    Writes writes;
    for (const Bytes& line : TextLines(file)) {
        size_t a = 0;
        while (a < line.size() && !IsMarker(line[a]))
            ++a;
        size_t b = 0, d = 0;
        int reg = 0, value = 0;
        if (a == line.size() || !Number(line, a + 1, b, reg))
            continue;
        size_t c = b;
        while (c < line.size() && !IsMarker(line[c]))
            ++c;
        if (c == line.size() || !Number(line, c + 1, d, value))
            continue;
        if (reg < 0x80)
            writes.emplace_back(reg, value);
    }
    return writes;
}

bool HeaderMatches(const Bytes& file) {
    const std::vector<Bytes> lines = TextLines(file);
    const std::string header = "- REGISTER MAP -";
    return !lines.empty() && lines[0] == Bytes(header.begin(), header.end());
}

Writes ExpectedSinglePage(const Bytes& file, std::vector<int>& badRecords) {
    Writes writes;
    for (int reg = 0; reg < 128; ++reg) {
        const size_t at = 78 + 26 * static_cast<size_t>(reg);
        int value = 0;
        bool good = at + 8 <= file.size();
        for (size_t k = 0; good && k < 8; ++k) {
            good = file[at + k] == '0' || file[at + k] == '1';
            value = value * 2 + (file[at + k] - '0');
        }
        if (good)
            writes.emplace_back(reg, value);
        else
            badRecords.push_back(reg);
    }
    return writes;
}

std::string Describe(const Writes& w) {
    std::string out;
    char text[16];
    for (size_t i = 0; i < w.size() && i < 12; ++i) {
        std::snprintf(text, sizeof text, " %02X=%02X", w[i].first, w[i].second);
        out += text;
    }
    return out + (w.size() > 12 ? " ..." : "");
}

} // namespace

void RegisterMapTarget(const uint8_t* data, size_t size) {
    Bench& bench = TheBench();
    sim::Machine& machine = bench.machine;
    if (size == 0)
        return;
    const bool singlePage = data[0] & 1;
    const Bytes file(data + 1, data + size);
    const std::wstring path = singlePage ? L"C:\\maps\\fuzz.rem" : L"C:\\maps\\fuzz.txt";
    machine.Files().Write(path, file);
    machine.Chip().PowerOn();
    machine.Chip().Log().Clear();
    bench.bus->ClearRequests(); // the records would otherwise grow with every input
    standin::test::ClearMessageBoxes();

    int result = 0;
    {
        CMyStdioFile stdioFile;
        result = ImportRegisterMap(stdioFile, path.c_str());
    }

    Writes chipWrites;
    for (const sim::ChipAccess& a : machine.Chip().Log().Entries())
        if (a.op == sim::BusOp::Write)
            chipWrites.emplace_back(a.reg, a.value);
    const auto boxes = standin::test::MessageBoxesShown();

    Writes expected;
    if (!singlePage) {
        expected = ExpectedAllPage(file);
        FUZZ_CHECK(result == 1, "an all-page file was not imported");
        FUZZ_CHECK(boxes.empty(), "an all-page import showed a message");
    } else if (!HeaderMatches(file)) {
        FUZZ_CHECK(result == 0, "a single-page file without its header was imported");
        FUZZ_CHECK(boxes.empty(), "a refused single-page file showed a record message");
    } else {
        std::vector<int> bad;
        expected = ExpectedSinglePage(file, bad);
        FUZZ_CHECK(result == 1, "a single-page file with its header was not imported");
        FUZZ_CHECK(boxes.size() == bad.size(), "record messages: " + std::to_string(boxes.size()) +
                                                   ", bad records: " + std::to_string(bad.size()));
        for (size_t i = 0; i < bad.size(); ++i) {
            wchar_t name[16];
            std::swprintf(name, 16, bad[i] < 16 ? L" 0%Xh " : L" %Xh ", bad[i]);
            FUZZ_CHECK(boxes[i].text.find(name) != std::wstring::npos,
                       "a record message names another register");
        }
    }
    FUZZ_CHECK(chipWrites == expected,
               "the chip got" + Describe(chipWrites) + " where the file says" + Describe(expected));
}

std::vector<Seed> RegisterMapSeeds() {
    auto text = [](uint8_t kind, const std::string& body) {
        Bytes bytes{kind};
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    };
    std::string single = "- REGISTER MAP -\r\n";
    single.resize(78, ' ');
    for (int reg = 0; reg < 128; ++reg) {
        std::string record;
        for (int k = 7; k >= 0; --k)
            record += ((reg * 37 + 5) >> k) & 1 ? '1' : '0';
        record += reg == 3 ? "  page select" : "  register";
        record.resize(24, ' ');
        single += record + "\r\n";
    }
    std::string shortSingle = single.substr(0, 78 + 26 * 5 + 4);
    std::string blankDigit = single;
    blankDigit[78 + 26 * 2 + 7] = ' ';
    return {
        {"all-page",
         text(0,
              "; panel\r\nx52,x2F,\r\nIndex x03 x1F;\nx03x1F;\r\nreg x123 x1 .\nx7Fx80\nxFFx01 \nx5 xA\n")},
        {"all-page-lf", text(0, "X10:XAB\nx0g,x1,\n\x1Ax11x22,\n")},
        {"single-page", text(1, single)},
        {"single-page-short", text(1, shortSingle)},
        {"single-page-blank-digit", text(1, blankDigit)},
        {"single-page-no-header", text(1, "- REGISTER MAP\r\n" + single.substr(18))},
    };
}

} // namespace fuzz
