// Stand-in dialog framework: automation and control containers.
#pragma once

#include <afxwin.h>
