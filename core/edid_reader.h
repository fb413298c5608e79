// Reading a monitor's EDID through the DE6718's display data channel
// engine: 16 bytes at a time into a window of 16 registers on page 1.
#pragma once

#include <windows.h>

#define EDID_BUFFER_ENTRIES 256
#define EDID_BLOCK_BYTES 128
#define EDID_WINDOW_BYTES 16
#define EDID_WINDOWS_PER_BLOCK (EDID_BLOCK_BYTES / EDID_WINDOW_BYTES)
#define EDID_READ_ATTEMPTS 5
#define EDID_EXTENSION_COUNT_BYTE 126

#define VGA_EDID_WAIT_MS 200
#define HDMI_EDID_WAIT_MS 500

// DDC engine registers (page 0).
#define DDC_STATUS_REGISTER 0x4F
#define DDC_BLOCK_REGISTER 0x50
#define DDC_READ_BLOCK 0x41
#define DDC_BUSY 0x40
#define DDC_VGA_BLOCK 0x80

// Entry k holds EDID byte k in its low byte; a failed register read stores 0xFF.
extern ULONG VgaEdidBuffer[EDID_BUFFER_ENTRIES];
extern ULONG HdmiEdidBuffer[EDID_BUFFER_ENTRIES];
// The read window (page 1) in EDID byte order.
extern const UCHAR EdidRegs[EDID_WINDOW_BYTES];
extern const UCHAR EdidHeader[8];

// Which connector a read is for and how its engine answers.
struct EdidConnector {
    UCHAR blockSelectBase; // 0x80 for VGA, 0 for HDMI/DVI
    DWORD blockWaitMs;
    BOOL exactReady;     // ready is exactly 0x01 (VGA), else bit 0 set and bit 6 clear
    BOOL readsExtension; // also the first extension block when byte 126 says so
};

extern const EdidConnector VgaEdidConnector;
extern const EdidConnector HdmiEdidConnector;

typedef void (*EdidWaitRoutine)(void);

// Up to five attempts to read a valid EDID into `buffer`. Each attempt reads
// into a buffer of its own. An attempt that reads every block publishes its
// bytes to `buffer` and its outcome to `*valid` (header and checksums good)
// and `*headerOk` (may be NULL); an attempt abandoned (engine busy at its
// start, a block that never became ready) publishes nothing. `wait` runs
// between polls. Returns 0 when an attempt was valid, -1 otherwise, and -1
// at once when another read is under way.
int ReadEdidFromChip(const EdidConnector* connector, ULONG* buffer, int* valid, int* headerOk,
                     EdidWaitRoutine wait);

// Sum of the low bytes of one 128-byte block, modulo 256.
UCHAR EdidBlockChecksum(const ULONG* block);
BOOL EdidHeaderMatches(const ULONG* buffer);

// The number of extension blocks that the base block announces.
UCHAR EdidExtensionCount(const ULONG* edid);
// A sink whose EDID announces no extension block is a DVI sink: it takes no
// CEA video format.
BOOL EdidNamesDviSink(const ULONG* edid);
