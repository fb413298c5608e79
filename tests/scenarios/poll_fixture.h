// The program running with its two-second poll, driven one tick at a time,
// and what a tick leaves behind: the link state, the output bits, the
// controls, the chip's paths and whether the configuration was re-applied.
#pragma once

#include "tests/scenarios/scenario_fixture.h"

#include <windows.h>

#include <cstdint>
#include <initializer_list>

class CRazevezDlg;

namespace test_support {

// The control groups the poll shows, hides, enables and disables.
extern const std::initializer_list<int> HdmiControls;
extern const std::initializer_list<int> VgaControls;
extern const std::initializer_list<int> ScalingControls;

class PollTest : public ScenarioTest {
protected:
    // The started program's main dialog object.
    CRazevezDlg& Dialog() const;

    // Lets the clock run to the next poll tick and that tick finish, waits
    // and re-apply included; the tick after it is not reached.
    void NextTick();

    // Empties the chip's access log and the display data channel's records.
    void ClearRecords();
    // A mode set ran since the records were cleared: the chip reset was
    // released (page 4 register 0x52 written with 0x2F).
    bool ModeSetRan() const;
    // Writes to a register since the records were cleared.
    int WritesTo(int page, int reg) const;
    int WritesOf(int page, int reg, int value) const;

    // The output paths as their power sequences leave them: the HDMI/DVI
    // transmitter is down when page 0 register 0x09 has bit 0 set, the VGA
    // DAC when page 0 register 0x08 has bits 3:1 set.
    bool HdmiPathUp() const;
    bool VgaPathUp() const;

    // Every control of a group shown (or hidden), enabled (or disabled);
    // -1 asks nothing.
    void ExpectGroup(const char* what, std::initializer_list<int> ids, int shown, int enabled) const;
};

} // namespace test_support
