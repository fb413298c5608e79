// Stand-in platform: globally unique identifiers.
#pragma once

#include <string.h>

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
    unsigned int Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
} GUID;
#endif

typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
#ifdef __cplusplus
#define REFGUID const GUID&
#else
#define REFGUID const GUID*
#endif

#ifdef __cplusplus
// Compares all sizeof(GUID) bytes with memcmp, so two GUIDs are equal only when every field
// matches; in C++ REFGUID is a reference, so &a is the caller's own GUID.
inline int IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
#endif
