// Stand-in platform: base types of kernel-mode code (LLP64 widths on every
// host). The typedefs repeat those of <winnt.h> exactly, so the two headers
// may meet in one translation unit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef VOID
// Each of these guarded definitions yields to one made earlier by another header, so the headers
// can be included in either order.
#define VOID void
#endif
#define CONST const

#ifndef NULL
#define NULL 0
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define IN
#define OUT
#define OPTIONAL
#define NTAPI
#define NTSYSAPI
#define NTKERNELAPI
#define NTHALAPI
#define FASTCALL
#define DECLSPEC_NOINLINE
#ifndef __cdecl
#define __cdecl
#endif
#ifndef FORCEINLINE
// static inline gives every translation unit its own copy, so a FORCEINLINE function defined in a
// header never clashes at link time.
#define FORCEINLINE static inline
#endif

#ifdef __cplusplus
// In C++ the declarations get C linkage, so their names match the unmangled symbols a C library
// exports.
#define EXTERN_C extern "C"
#define EXTERN_C_START extern "C" {
#define EXTERN_C_END }
#else
#define EXTERN_C extern
#define EXTERN_C_START
#define EXTERN_C_END
#endif

typedef char CHAR;
typedef char CCHAR;
typedef unsigned char UCHAR;
typedef short SHORT;
typedef short CSHORT;
typedef unsigned short USHORT;
typedef int INT;
typedef unsigned int UINT;
// LONG and ULONG are int, not long, so they stay 32 bits on hosts where long is 64 bits, as the
// LLP64 layout needs.
typedef int LONG;
typedef unsigned int ULONG;
// BOOLEAN is a single unsigned byte, unlike LOGICAL below, which is a 32-bit ULONG.
typedef unsigned char BOOLEAN;
typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
// WCHAR is the compiler's wchar_t, so its size follows the host; byte counts in the string
// structures below scale with it.
typedef wchar_t WCHAR;
typedef ULONG LOGICAL;

typedef CHAR* PCHAR;
typedef CHAR* PSTR;
typedef CHAR* PSZ;
typedef const CHAR* PCSTR;
typedef const CHAR* PCSZ;
typedef WCHAR* PWSTR;
typedef WCHAR* PWCHAR;
typedef WCHAR* PWCH;
typedef const WCHAR* PCWSTR;
typedef const WCHAR* PCWCH;

#define UNICODE_NULL ((WCHAR)0)
typedef void* PVOID;
typedef UCHAR* PUCHAR;
typedef USHORT* PUSHORT;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef BOOLEAN* PBOOLEAN;
typedef ULONG_PTR* PULONG_PTR;
typedef LONGLONG* PLONGLONG;
typedef ULONGLONG* PULONGLONG;
typedef SIZE_T* PSIZE_T;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;

#ifndef NTSTATUS_DEFINED
#define NTSTATUS_DEFINED
typedef int NTSTATUS;
#endif
typedef NTSTATUS* PNTSTATUS;

#include <largeint_types.h>
// Physical addresses are 64-bit signed values, reachable whole through QuadPart or as LowPart and
// HighPart.
typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

#include <guiddef.h>

#define ANYSIZE_ARRAY 1
#define UNREFERENCED_PARAMETER(P) (void)(P)

#ifndef FIELD_OFFSET
#define FIELD_OFFSET(type, field) ((LONG)offsetof(type, field))
#endif
// The field's offset as the compiler knows it: a member access through a null
// pointer would be undefined behaviour, which a sanitizer reports.
#define CONTAINING_RECORD(address, type, field) ((type*)((PCHAR)(address) - offsetof(type, field)))
// True for any non-null pointer; the round trip through ULONG_PTR lets the macro take a pointer of
// any type.
#define ARGUMENT_PRESENT(ArgumentPointer) ((CHAR*)((ULONG_PTR)(ArgumentPointer)) != (CHAR*)NULL)

// Links are embedded in the owning structure; CONTAINING_RECORD turns a LIST_ENTRY pointer back
// into a pointer to its owner.
typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

typedef struct _SINGLE_LIST_ENTRY {
    struct _SINGLE_LIST_ENTRY* Next;
} SINGLE_LIST_ENTRY, *PSINGLE_LIST_ENTRY;

// Readers take the end of the text from Length, while MaximumLength gives the capacity of Buffer,
// both in bytes.
typedef struct _UNICODE_STRING {
    USHORT Length;        // bytes, without a terminator
    USHORT MaximumLength; // bytes
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

// Same layout as UNICODE_STRING but with a char buffer, so its byte lengths are also character
// counts.
typedef struct _STRING {
    USHORT Length;
    USHORT MaximumLength;
    PCHAR Buffer;
} STRING, ANSI_STRING, *PSTRING, *PANSI_STRING;

// Only for an array such as a string literal, since sizeof then counts the terminator, which
// Length drops. With two-byte WCHARs, L"abc" has sizeof 8, giving Length 6 and MaximumLength 8. A
// pointer argument would yield the pointer's size instead.
#define RTL_CONSTANT_STRING(s) {sizeof(s) - sizeof((s)[0]), sizeof(s), (PWSTR)(s)}

typedef ULONG ACCESS_MASK;
typedef ACCESS_MASK* PACCESS_MASK;

// Bit flags, combined with | into OBJECT_ATTRIBUTES.Attributes.
#define OBJ_INHERIT 0x00000002L
#define OBJ_PERMANENT 0x00000010L
#define OBJ_EXCLUSIVE 0x00000020L
#define OBJ_CASE_INSENSITIVE 0x00000040L
#define OBJ_OPENIF 0x00000080L
#define OBJ_KERNEL_HANDLE 0x00000200L

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

// Evaluates p several times, so pass an expression without side effects. The do/while(0) makes the
// expansion a single statement after an unbraced if. SecurityQualityOfService is always set to
// NULL.
#define InitializeObjectAttributes(p, n, a, r, s)                                                            \
    do {                                                                                                     \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);                                                             \
        (p)->RootDirectory = r;                                                                              \
        (p)->Attributes = a;                                                                                 \
        (p)->ObjectName = n;                                                                                 \
        (p)->SecurityDescriptor = s;                                                                         \
        (p)->SecurityQualityOfService = NULL;                                                                \
    } while (0)

typedef UCHAR KIRQL, *PKIRQL;
typedef CCHAR KPROCESSOR_MODE;
typedef LONG KPRIORITY;
// A spin lock is a pointer-sized integer, so its width follows the host's pointer size.
typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;
typedef ULONG_PTR KAFFINITY;

// The enumerators take the values 0, 1 and 2 in order, with KernelMode as zero.
typedef enum _MODE { KernelMode, UserMode, MaximumMode } MODE;

typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;

typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;

typedef enum _WAIT_TYPE { WaitAll, WaitAny } WAIT_TYPE;

// Values are given explicitly, and NonPagedPoolNx jumps to 512 instead of following 6.
typedef enum _POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    DontUseThisType = 3,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolCacheAlignedMustS = 6,
    NonPagedPoolNx = 512
} POOL_TYPE;
