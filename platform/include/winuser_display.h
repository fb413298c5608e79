// Stand-in platform: display devices and display settings (part of winuser.h).
#pragma once

#include <windef.h>
