// Stand-in platform: the 64-bit integer unions shared by the user-mode and
// the kernel-mode headers, so both may meet in one translation unit.
#pragma once

typedef union _LARGE_INTEGER {
    struct {
        unsigned int LowPart;
        int HighPart;
    };
    struct {
        unsigned int LowPart;
        int HighPart;
    } u;
    long long QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        unsigned int LowPart;
        unsigned int HighPart;
    };
    struct {
        unsigned int LowPart;
        unsigned int HighPart;
    } u;
    unsigned long long QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
