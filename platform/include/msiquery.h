// Stand-in platform: what a custom action asks of its installer session.
#pragma once

#include <msi.h>

// Copies the property's text into the buffer. *pcchValueBuf gives the
// buffer's size in characters and returns the text's length (without the
// terminator); a text that does not fit comes back cut, with ERROR_MORE_DATA.
// A property that is not set reads as empty text.
UINT WINAPI MsiGetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPWSTR szValueBuf, LPDWORD pcchValueBuf);

#ifdef UNICODE
#define MsiGetProperty MsiGetPropertyW
#endif
