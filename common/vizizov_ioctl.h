// The control-bus contract between the control panel and the Vizizov driver:
// the device interface class, the six control codes and their packed records.
//
// Include <windows.h> and <winioctl.h> (user mode) or <wdm.h> (kernel mode)
// before this header.
#pragma once

// {9A41C6D3-2E57-4B80-8F19-C3D5E0A7B264}
static const GUID GUID_DEVINTERFACE_VIZIZOV = {
    0x9A41C6D3, 0x2E57, 0x4B80, {0x8F, 0x19, 0xC3, 0xD5, 0xE0, 0xA7, 0xB2, 0x64}};

// The device type fills the top 16 bits of every control code below: CTL_CODE computes (type <<
// 16) | (access << 14) | (function << 2) | method, so each code here begins with 0x8000.
#define FILE_DEVICE_VIZIZOV 0x8000u

// Worked through: 0x8000 << 16 is 0x80000000, FILE_ANY_ACCESS and METHOD_BUFFERED add 0, and 0x805
// << 2 is 0x2014, giving the 0x80002014 checked at the end. With METHOD_BUFFERED the system copies
// the input record into one buffer and copies the driver's output back from it. That is why the
// channel can pass one record as both input and output.
#define IOCTL_VIZIZOV_BYTE CTL_CODE(FILE_DEVICE_VIZIZOV, 0x805, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_VIZIZOV_BLOCK CTL_CODE(FILE_DEVICE_VIZIZOV, 0x806, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_VIZIZOV_WORD CTL_CODE(FILE_DEVICE_VIZIZOV, 0x807, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_VIZIZOV_I2C_BLOCK CTL_CODE(FILE_DEVICE_VIZIZOV, 0x808, METHOD_BUFFERED, FILE_ANY_ACCESS)
// Function codes 0x820 and 0x821 give 0x2080 and 0x2084 in the low bits, apart from the four bus
// codes 0x805 to 0x808.
#define IOCTL_VIZIZOV_PANEL_TIMING CTL_CODE(FILE_DEVICE_VIZIZOV, 0x820, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_VIZIZOV_BACKLIGHT CTL_CODE(FILE_DEVICE_VIZIZOV, 0x821, METHOD_BUFFERED, FILE_ANY_ACCESS)

// Values for the Operation byte of the bus records. The channel sends READ to fetch a register and
// WRITE to set one or to send a block.
#define VIZIZOV_OP_READ 1
#define VIZIZOV_OP_WRITE 2

// The driver fills Status. The channel tests only the 0x80 bit, so any status with that bit set
// counts as a failed transfer and every other value counts as done.
#define VIZIZOV_STATUS_OK 0x00
#define VIZIZOV_STATUS_FAILED 0x80

// The DE6718's bus address in write form; 0 in a record means the driver's
// configured chip address.
#define CHIP_BUS_ADDRESS 0xEC

// The fixed length of both block records' Data array. The channel cuts a longer block write down
// to this many bytes.
#define VIZIZOV_BLOCK_MAX 32

// Values for BacklightRequest.SubCommand.
#define BACKLIGHT_SAVE_AND_DIM 0x4300
#define BACKLIGHT_RESTORE 0x4301
#define BACKLIGHT_QUERY_LEVEL 0x4302
#define BACKLIGHT_SET_LEVEL 0x4303

#pragma pack(push, 1)

// Each bus record starts with its own size, then Operation, Status and the bus address. Packing at
// 1 keeps every field at the byte offset the checks below pin down: 6 bytes in all here.
typedef struct _BusByteRequest {
    UCHAR Size;
    UCHAR Operation;
    UCHAR Status;
    UCHAR Address;
    UCHAR Register;
    UCHAR Data;
} BusByteRequest;

// Reserved keeps the 16-bit Data at offset 6, which makes the record 8 bytes.
typedef struct _BusWordRequest {
    UCHAR Size;
    UCHAR Operation;
    UCHAR Status;
    UCHAR Address;
    UCHAR Register;
    UCHAR Reserved;
    USHORT Data;
} BusWordRequest;

// Count comes before the data here, at offset 5, while I2cBlockRequest keeps it after the data.
// Both records are 38 bytes long.
typedef struct _BusBlockRequest {
    UCHAR Size;
    UCHAR Operation;
    UCHAR Status;
    UCHAR Address;
    UCHAR Command;
    UCHAR Count;
    UCHAR Data[VIZIZOV_BLOCK_MAX];
} BusBlockRequest;

// Count sits at offset 37, after all 32 data bytes. The channel's block write fills Register, Data
// and Count.
typedef struct _I2cBlockRequest {
    UCHAR Size;
    UCHAR Operation;
    UCHAR Status;
    UCHAR Address;
    UCHAR Register;
    UCHAR Data[VIZIZOV_BLOCK_MAX];
    UCHAR Count;
} I2cBlockRequest;

// Unlike the bus records, Size is 32 bits wide here. QueryPanelTiming sets it to 52 before sending
// and copies the whole record back on success.
typedef struct _PanelTimingInfo {
    ULONG Size;
    ULONG PixelClock;
    USHORT HTotal;
    USHORT HActive;
    USHORT HOffset;
    USHORT HSyncWidth;
    USHORT VTotal;
    USHORT VActive;
    USHORT VOffset;
    USHORT VSyncWidth;
    ULONG PllControl;
    ULONG PllDivisor;
    ULONG LineRate;
    ULONG FrameRate;
    ULONG PowerOnDelays;
    ULONG PowerOffDelays;
    ULONG PowerCycleDelay;
} PanelTimingInfo;

typedef struct _BacklightRequest {
    USHORT Size;
    USHORT SubCommand;
    ULONG Value;
} BacklightRequest;

#pragma pack(pop)

// PllControl's low byte as the driver reports it.
#define PANEL_HSYNC_ACTIVE_HIGH 0x02
#define PANEL_VSYNC_ACTIVE_HIGH 0x04

#ifdef __cplusplus
// Maps to static_assert in C++ and to _Static_assert in C, with the condition's own text as the
// message, so one set of checks serves both languages.
#define VIZIZOV_LAYOUT_CHECK(cond) static_assert(cond, #cond)
#else
#define VIZIZOV_LAYOUT_CHECK(cond) _Static_assert(cond, #cond)
#endif

// A change to a field's type, its order or the packing fails the build here, instead of silently
// shifting bytes between the panel and the driver.
VIZIZOV_LAYOUT_CHECK(sizeof(BusByteRequest) == 6);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusByteRequest, Operation) == 1);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusByteRequest, Status) == 2);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusByteRequest, Address) == 3);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusByteRequest, Register) == 4);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusByteRequest, Data) == 5);

VIZIZOV_LAYOUT_CHECK(sizeof(BusWordRequest) == 8);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusWordRequest, Register) == 4);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusWordRequest, Reserved) == 5);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusWordRequest, Data) == 6);

VIZIZOV_LAYOUT_CHECK(sizeof(BusBlockRequest) == 38);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusBlockRequest, Command) == 4);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusBlockRequest, Count) == 5);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BusBlockRequest, Data) == 6);

VIZIZOV_LAYOUT_CHECK(sizeof(I2cBlockRequest) == 38);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(I2cBlockRequest, Register) == 4);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(I2cBlockRequest, Data) == 5);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(I2cBlockRequest, Count) == 37);

VIZIZOV_LAYOUT_CHECK(sizeof(PanelTimingInfo) == 52);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, PixelClock) == 4);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, HTotal) == 8);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, HActive) == 10);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, HOffset) == 12);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, HSyncWidth) == 14);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, VTotal) == 16);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, VActive) == 18);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, VOffset) == 20);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, VSyncWidth) == 22);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, PllControl) == 24);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, PllDivisor) == 28);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, LineRate) == 32);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, FrameRate) == 36);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, PowerOnDelays) == 40);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, PowerOffDelays) == 44);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(PanelTimingInfo, PowerCycleDelay) == 48);

VIZIZOV_LAYOUT_CHECK(sizeof(BacklightRequest) == 8);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BacklightRequest, SubCommand) == 2);
VIZIZOV_LAYOUT_CHECK(__builtin_offsetof(BacklightRequest, Value) == 4);

// The control codes are checked as literals too. Changing the device type, a function number, the
// method or the access therefore also fails the build.
VIZIZOV_LAYOUT_CHECK(IOCTL_VIZIZOV_BYTE == 0x80002014);
VIZIZOV_LAYOUT_CHECK(IOCTL_VIZIZOV_BLOCK == 0x80002018);
VIZIZOV_LAYOUT_CHECK(IOCTL_VIZIZOV_WORD == 0x8000201C);
VIZIZOV_LAYOUT_CHECK(IOCTL_VIZIZOV_I2C_BLOCK == 0x80002020);
VIZIZOV_LAYOUT_CHECK(IOCTL_VIZIZOV_PANEL_TIMING == 0x80002080);
VIZIZOV_LAYOUT_CHECK(IOCTL_VIZIZOV_BACKLIGHT == 0x80002084);
