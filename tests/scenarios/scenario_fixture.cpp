/*
 * Gives the scenario tests their set-up and shared helpers: each constructor seeds the machine
 * settings key with VGA_Enable and Auto_Detect_Output set to 1 before any program starts, and the
 * seed, read, attach and detach helpers go straight to the simulated machine's registry and DDC
 * unit. Start launches the panel and keeps the process and its window in process_ and panel_,
 * which Item, PickModeAndApply and ExitAndExpectClean read, so Start has to come before them.
 * ExitAndExpectClean ends the program by its exit command, then checks that no registry key or bus
 * file is left open.
 */
#include "scenario_fixture.h"

#include "platform/user/registry_hooks.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test_support {

const wchar_t SettingsKeyPath[] = L"SOFTWARE\\Dededero\\Razevez";

namespace {

// Packs the number as four bytes copied in host byte order, the same way StoredUserValue copies
// them back, so a seeded value reads back unchanged.
sim::RegistryValue Dword(uint32_t value) {
    sim::RegistryValue v;
    v.type = sim::kRegDword;
    v.data.resize(4);
    std::memcpy(v.data.data(), &value, 4);
    return v;
}

} // namespace

ScenarioTest::ScenarioTest() {
    SeedMachineValue(L"VGA_Enable", 1);
    SeedMachineValue(L"Auto_Detect_Output", 1);
}

ScenarioTest::ScenarioTest(const DriverParameters& parameters) : PanelTest(parameters) {
    SeedMachineValue(L"VGA_Enable", 1);
    SeedMachineValue(L"Auto_Detect_Output", 1);
}

void ScenarioTest::SeedMachineValue(const std::wstring& name, uint32_t value) {
    machine().Registry().PutValue(sim::Hive::LocalMachine, SettingsKeyPath, name, Dword(value));
}

void ScenarioTest::SeedUserValue(const std::wstring& name, uint32_t value) {
    machine().Registry().PutValue(sim::Hive::CurrentUser, SettingsKeyPath, name, Dword(value));
}

int64_t ScenarioTest::StoredUserValue(const std::wstring& name) const {
    auto value = machine_->Registry().GetValue(sim::Hive::CurrentUser, SettingsKeyPath, name);
    // Anything but a four-byte DWORD counts as missing; the int64_t result keeps -1 apart from
    // every stored value, so 0xFFFFFFFF comes back as 4294967295.
    if (!value || value->type != sim::kRegDword || value->data.size() != 4)
        return -1;
    uint32_t v = 0;
    std::memcpy(&v, value->data.data(), 4);
    return v;
}

void ScenarioTest::AttachHdmi(const std::vector<uint8_t>& edid) {
    machine().Ddc().Attach(sim::Connector::Hdmi, MonitorFor(edid));
}

void ScenarioTest::AttachVga(const std::vector<uint8_t>& edid) {
    machine().Ddc().Attach(sim::Connector::Vga, MonitorFor(edid));
}

void ScenarioTest::DetachHdmi() {
    machine().Ddc().Detach(sim::Connector::Hdmi);
}

void ScenarioTest::DetachVga() {
    machine().Ddc().Detach(sim::Connector::Vga);
}

standin::Process* ScenarioTest::Start() {
    process_ = StartPanel();
    panel_ = Panel(process_);
    return process_;
}

void ScenarioTest::Run(uint32_t milliseconds) {
    standin::test::RunFor(milliseconds);
    // A tick that came due at the end finishes its waits.
    standin::test::RunUntilIdle();
}

HWND ScenarioTest::Item(int id) const {
    return standin::test::Control(panel_, id);
}

void ScenarioTest::PickModeAndApply(int listId, const std::wstring& text) {
    ASSERT_TRUE(standin::test::PickComboText(Item(listId), text));
    ASSERT_TRUE(standin::test::Click(panel_, 1026 /* IDC_APPLY */));
}

std::pair<int, int> ScenarioTest::ChipOutputSize() const {
    // Output active width: page 0 register 0x1F bits 2:0 over register 0x20;
    // active lines: register 0x25 bits 2:0 over register 0x26.
    const sim::De6718& chip = machine_->Chip();
    // Each size is eleven bits: for example, 0x1F holding 0x05 and 0x20 holding 0x00 give (5 << 8)
    // | 0 = 1280 pixels, and 0x25 holding 0x04 and 0x26 holding 0x00 give 1024 lines.
    return {((chip.Peek(0, 0x1F) & 0x07) << 8) | chip.Peek(0, 0x20),
            ((chip.Peek(0, 0x25) & 0x07) << 8) | chip.Peek(0, 0x26)};
}

void ScenarioTest::ExitAndExpectClean(standin::Process* process) {
    PostCommand(Panel(process), 32776 /* ID_EXIT_PANEL */);
    EXPECT_TRUE(process->ended);
    ExpectNothingLeftOpen();
}

void ScenarioTest::ExpectNothingLeftOpen() const {
    EXPECT_TRUE(standin::test::OpenRegistryKeys().empty());
    EXPECT_EQ(standin::test::RegistryBadCloses(), 0);
    EXPECT_EQ(bus_->OpenFiles(), 0);
}

} // namespace test_support
