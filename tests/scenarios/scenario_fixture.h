// The whole control panel run as a process on the simulated machine, the
// machine key seeded as the installer seeds it.
#pragma once

#include "tests/support/edid_fixtures.h"
#include "tests/support/panel_fixture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

extern const wchar_t SettingsKeyPath[];

class ScenarioTest : public PanelTest {
protected:
    ScenarioTest();
    // On the real driver with these driver parameters and bus capabilities.
    explicit ScenarioTest(const DriverParameters& parameters);

    // A DWORD value of the machine key, or of the user key.
    void SeedMachineValue(const std::wstring& name, uint32_t value);
    void SeedUserValue(const std::wstring& name, uint32_t value);
    // The DWORD stored in the user key; -1 when missing.
    int64_t StoredUserValue(const std::wstring& name) const;

    void AttachHdmi(const std::vector<uint8_t>& edid);
    void AttachVga(const std::vector<uint8_t>& edid);
    void DetachHdmi();
    void DetachVga();

    // Starts the program and keeps it running the given virtual time.
    standin::Process* Start();
    void Run(uint32_t milliseconds);
    HWND Item(int id) const;

    // Picks `text` in a mode list and presses OK.
    void PickModeAndApply(int listId, const std::wstring& text);

    // The output the chip was last programmed for: active width and lines.
    std::pair<int, int> ChipOutputSize() const;
    int ChipOutputLines() const { return ChipOutputSize().second; }

    // Ends the program by its exit command and checks that it let go of
    // every registry key and of the device.
    void ExitAndExpectClean(standin::Process* process);
    void ExpectNothingLeftOpen() const;

    standin::Process* process_ = nullptr;
    HWND panel_ = NULL;
};

} // namespace test_support
