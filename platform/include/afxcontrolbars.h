// Stand-in dialog framework: the feature pack.
#pragma once

#include <afxwinappex.h>
#include <afxdialogex.h>
