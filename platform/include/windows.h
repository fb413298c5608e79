// Stand-in platform: the umbrella header of the Windows API.
#pragma once

#include <winnt.h>
#include <windef.h>
#include <winerror.h>
#include <winbase.h>
#include <winnls.h>
#include <wingdi.h>
#include <winuser.h>
#include <winreg.h>
