#include "machine_settings.h"

ULONG DRI_PD_PLL = 0;
