// Stand-in platform: base types of the Windows API (LLP64 widths on every host).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef VOID
#define VOID void
#endif
#define CONST const

#ifndef NULL
#define NULL 0
#endif

typedef char CHAR;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef short SHORT;
typedef unsigned short USHORT;
typedef unsigned short WORD;
typedef int INT;
typedef unsigned int UINT;
// LONG, ULONG and DWORD are int-sized (32 bits), not C long, so format strings treat them as int.
typedef int LONG;
typedef unsigned int ULONG;
typedef unsigned int DWORD;
// BOOL is a four-byte int while BOOLEAN is one byte, so a pointer to one cannot stand for the
// other.
typedef int BOOL;
typedef unsigned char BOOLEAN;
typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;
typedef unsigned long long DWORD64;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
// WCHAR is wchar_t, whose width the compiler sets: two bytes on Windows compilers and four on many
// others. This changes byte counts such as n * sizeof(WCHAR).
typedef wchar_t WCHAR;
typedef LONG HRESULT;

typedef CHAR* LPSTR;
typedef CHAR* PSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef WCHAR* PWCHAR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef UCHAR* PUCHAR;
typedef USHORT* PUSHORT;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef ULONG* PULONG;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef INT* PINT;
typedef INT* LPINT;
typedef UINT* PUINT;
typedef ULONG_PTR* PULONG_PTR;

#ifdef UNICODE
typedef WCHAR TCHAR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
#else
typedef char TCHAR;
typedef LPSTR LPTSTR;
typedef LPCSTR LPCTSTR;
#endif

#define __TEXT_W(quote) L##quote
#ifdef UNICODE
// The extra step through __TEXT_W lets the argument expand first. With #define NAME "app",
// TEXT(NAME) gives L"app", whereas pasting L directly onto NAME would give LNAME.
#define TEXT(quote) __TEXT_W(quote)
#else
#define TEXT(quote) quote
#endif

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;

// Each handle type is a pointer to its own struct, so passing an HMENU where an HWND is expected
// does not compile.
#define DECLARE_HANDLE(name)                                                                                 \
    struct name##__ {                                                                                        \
        int unused;                                                                                          \
    };                                                                                                       \
    typedef struct name##__* name

#define ANYSIZE_ARRAY 1
// Gives an element count only for a true array: WCHAR buf[MAX_PATH] yields 260, but a pointer
// parameter yields sizeof(pointer) / sizeof(element).
#define RTL_NUMBER_OF(A) (sizeof(A) / sizeof((A)[0]))
#define ARRAYSIZE(A) RTL_NUMBER_OF(A)

#include <largeint_types.h>

#include <guiddef.h>

// MAKEWORD(0x34, 0x12) is 0x1234. a becomes the low byte and b the high byte, each first cut to 8
// bits.
#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a)&0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b)&0xff))) << 8))
// MAKELONG(0x5678, 0x1234) is 0x12345678. The result is a signed LONG, so a high word of 0x8000 or
// more makes it negative.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a)&0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b)&0xffff))) << 16))
// LOWORD(0x12345678) is 0x5678 and HIWORD gives 0x1234. HIWORD keeps only bits 16 to 31 once cast
// to WORD.
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w)&0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))

// Access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
// The generic rights occupy the top four bits of an access mask; for example, GENERIC_READ |
// GENERIC_WRITE is 0xC0000000.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
#define MAXIMUM_ALLOWED 0x02000000L

// Sharing flags combine by OR for CreateFileW's dwShareMode: read and write sharing is 0x3, and 0
// shares nothing.
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080

// Passed in HeapAlloc's dwFlags to get zero-filled memory.
#define HEAP_ZERO_MEMORY 0x00000008

// DllMain reasons.
#define DLL_PROCESS_DETACH 0
// DLL_PROCESS_DETACH is 0, so a zero reason means a detach, not an absent value.
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Casting to void marks the parameter as used, which silences unused-parameter warnings and
// generates no code.
#define UNREFERENCED_PARAMETER(P) (void)(P)
