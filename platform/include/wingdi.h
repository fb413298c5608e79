// Stand-in platform: graphics device interface types.
#pragma once

#include <windef.h>
