// Stand-in platform: the kernel-mode interface of drivers that are not
// bus-neutral; everything the system's drivers use lives in <wdm.h>.
#pragma once

#include <wdm.h>
