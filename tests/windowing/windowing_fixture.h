// A machine, and a window class whose procedure logs what it receives.
#pragma once

#include <windows.h>

#include "platform/user/test_driver.h"

#include "sim/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uint64_t atMicroseconds;
};

class WindowingTest : public ::testing::Test {
protected:
    WindowingTest();
    ~WindowingTest() override;

    // A top-level window of the logging class, made by the calling thread.
    static HWND MakeWindow(const wchar_t* title = L"Logger");
    // Takes and dispatches one message of the calling thread (waiting for it).
    static MSG Pump();
    uint64_t Now() { return machine.Clock().NowMicroseconds(); }

public:
    static std::vector<Received> received;

protected:
    sim::Machine machine;
};
