// Stand-in platform: code page conversion.
#pragma once

#include <windef.h>

#define CP_ACP 0
#define CP_THREAD_ACP 3

// The stand-in machine's ANSI code page (the threads' too) maps each byte to
// the code point of the same value; other characters become the default
// character, '?' unless one is given.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);
