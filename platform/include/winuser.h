// Stand-in platform: windows, messages, timers, hot keys and message boxes.
#pragma once

#include <windef.h>

// Display devices and modes.
#include <winuser_display.h>
