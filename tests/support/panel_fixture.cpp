/*
 * Runs the control panel program on a MachineTest machine. Both constructors register the program
 * image so that StartProcess can find it. The destructor ends every process before the base
 * destructor shuts the driver down. StartPanel and PostCommand run until idle, so their effects
 * are visible when they return.
 */
#include "panel_fixture.h"

#include "platform/framework/test_driver.h"
#include "platform/user/process_table.h"
#include "platform/user/test_driver.h"

namespace test_support {

const wchar_t RazevezImagePath[] = L"C:\\Program Files\\Dededero\\De6718 Control Center\\Razevez.exe";
const wchar_t PanelTitle[] = L"HDMI / DVI / VGA Control";

void RegisterRazevezImage() {
    standin::framework::RegisterApplicationImage(L"Razevez.exe");
}

PanelTest::PanelTest() {
    RegisterRazevezImage();
}

PanelTest::PanelTest(const DriverParameters& parameters) : MachineTest(parameters) {
    RegisterRazevezImage();
}

PanelTest::~PanelTest() {
    standin::test::EndAllProcesses();
}

standin::Process* PanelTest::StartPanel(uint32_t sessionId) {
    standin::Process* process = standin::StartProcess(RazevezImagePath, L"", L"", sessionId);
    standin::test::RunUntilIdle();
    return process;
}

HWND PanelTest::Panel(const standin::Process* process) const {
    // "#32770" is the standard dialog window class, and id 0 accepts a dialog of any process.
    return standin::test::FindTopLevel(L"#32770", PanelTitle, process ? process->Id() : 0);
}

void PanelTest::PostCommand(HWND panel, UINT command) {
    PostMessageW(panel, WM_COMMAND, command, 0);
    standin::test::RunUntilIdle();
}

} // namespace test_support
