// Stand-in platform: code page conversion.
#pragma once

#include <windef.h>

#define CP_ACP 0

// The stand-in machine's ANSI code page maps each byte to the code point of
// the same value.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
