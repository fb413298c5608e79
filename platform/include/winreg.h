// Stand-in platform: the registry API.
#pragma once

#include <windef.h>
