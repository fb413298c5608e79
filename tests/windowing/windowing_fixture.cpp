/*
 * Backs the windowing fixture. Each test starts with an empty log and registers the Logger class,
 * whose procedure records timer, hotkey, command and WM_USER-and-above messages with the virtual
 * time before default handling. Pump takes one message and dispatches it, and the destructor ends
 * every process.
 */
#include "windowing_fixture.h"

std::vector<Received> WindowingTest::received;

namespace {

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER || message == WM_HOTKEY || message == WM_COMMAND || message >= WM_USER)
        WindowingTest::received.push_back(
            {hwnd, message, wParam, lParam, sim::Machine::Current().Clock().NowMicroseconds()});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

WindowingTest::WindowingTest() {
    // received is static, so it is shared by every test and has to be emptied here.
    received.clear();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = L"Logger";
    RegisterClassExW(&wc);
}

WindowingTest::~WindowingTest() { standin::test::EndAllProcesses(); }

HWND WindowingTest::MakeWindow(const wchar_t* title) {
    return CreateWindowExW(0, L"Logger", title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
}

MSG WindowingTest::Pump() {
    MSG msg = {};
    GetMessageW(&msg, NULL, 0, 0);
    DispatchMessageW(&msg);
    return msg;
}
