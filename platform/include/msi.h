// Stand-in platform: the installer's handle type.
#pragma once

#include <windows.h>

typedef unsigned long MSIHANDLE;
