// The control panel program on a machine: the image "Razevez.exe" in the
// process table, started as a process, and its main dialog as the user sees it.
#pragma once

#include "tests/support/machine_fixture.h"

#include "platform/user/process.h"

#include <windows.h>

#include <string>

namespace test_support {

// The program's install path, as the setup and the desktop command start it.
extern const wchar_t RazevezImagePath[];
// The main dialog's window title.
extern const wchar_t PanelTitle[];

// Makes "Razevez.exe" startable by CreateProcessW and StartProcess.
void RegisterRazevezImage();

class PanelTest : public MachineTest {
protected:
    PanelTest();
    // On the real driver with these driver parameters and bus capabilities.
    explicit PanelTest(const DriverParameters& parameters);
    ~PanelTest() override;

    // Starts the program and runs every process until it waits.
    standin::Process* StartPanel(uint32_t sessionId = 1);
    // The main dialog of `process` (any process when null).
    HWND Panel(const standin::Process* process = nullptr) const;
    // Posts a command to the panel, as another process does, and runs.
    void PostCommand(HWND panel, UINT command);
};

} // namespace test_support
