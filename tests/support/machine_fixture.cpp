#include "machine_fixture.h"

#include "device_channel.h"

#include <ostream>

namespace test_support {

MachineTest::MachineTest() : machine_(std::make_unique<sim::Machine>()) {
    bus_ = sim::InstallModelBusDriver(*machine_);
}

MachineTest::~MachineTest() = default;

void MachineTest::OpenDevice() {
    CurrentBusDevice = GetBusDevice();
    ASSERT_NE(CurrentBusDevice, nullptr);
}

std::vector<std::string> MachineTest::ChipLog(bool writesOnly) const {
    std::vector<std::string> lines;
    for (const auto& a : machine_->Chip().Log().Entries())
        if (!writesOnly || a.op == sim::BusOp::Write)
            lines.push_back(sim::FormatAccess(a));
    return lines;
}

std::vector<Access> Accesses(const sim::BusLog& log) {
    std::vector<Access> out;
    for (const auto& a : log.Entries())
        out.push_back({a.op == sim::BusOp::Read ? 'R' : 'W', a.page, a.reg, a.value});
    return out;
}

void PrintTo(const Access& a, std::ostream* os) {
    char text[48];
    std::snprintf(text, sizeof text, "{%c page %d reg 0x%02X = 0x%02X}", a.op, a.page, a.reg, a.value);
    *os << text;
}

} // namespace test_support
