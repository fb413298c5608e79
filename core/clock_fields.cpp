/*
 * Computes the chip's clock register fields for one mode and stores them with SetRegisterField by
 * field number. ChooseInputReference first switches the chip's reference bits to either the input
 * pixel clock or the 27000 kHz crystal. Power-of-two input and memory dividers are then searched
 * so that their scaled clocks fall into fixed windows, and the memory and audio ratios are derived
 * from them. The output PLL takes a fixed row when the output clock is listed, else a divider L
 * found by the same kind of window search. A failed search stores its error in ChipError and
 * returns 0; success sets field 159 and returns 1.
 */
#include "mode_engine.h"

#include "device_channel.h"
#include "machine_settings.h"
#include "mode_geometry.h"
#include "register_model.h"

#define CRYSTAL_KHZ 27000
#define CRYSTAL_INPUT_DIVIDER 8
#define CRYSTAL_CLOCK_SCALED 110592000u // 27000 x 4096
#define CRYSTAL_AUDIO_CLOCK 1728000u    // 27000 x 64
#define CRYSTAL_FULL_HD_RATIO 115       // field 73 for the 148500 kHz output
#define FULL_HD_CLOCK_KHZ 148500

#define REFERENCE_WINDOW_LOW 2300
#define REFERENCE_WINDOW_HIGH 4600
#define MEMORY_WINDOW_LOW 2300
#define MEMORY_WINDOW_HIGH 2600

#define CLOCK_STATUS_REGISTER 0x51    // page 4
#define INPUT_REFERENCE_REGISTER 0x14 // page 1, bit 6
#define PLL_REFERENCE_REGISTER 0x54   // page 4, bit 6
#define REFERENCE_BIT 0x40

#define CLOCK_40_MHZ 40000
#define HDMI_CLOCK_MIN_KHZ 25000
#define HDMI_CLOCK_MAX_KHZ 165000
#define HDMI_CLOCK_MID_KHZ 80000

// Output clocks with a fixed PLL setting.
struct FixedClock {
    ULONG outClk;
    UCHAR l, m, n, u;
};

// clang-format off
static const FixedClock kFixedClocks[] = {
    // outClk  L  M   N   U
    {54000,  4, 8,  6,  6},
    {72000,  3, 8,  6,  6},
    {74250,  4, 11, 6,  6},
    {108000, 2, 8,  6,  6},
    {148500, 2, 11, 6,  6},
    {162000, 1, 11, 11, 6},
};
// clang-format on

static const UCHAR kDividerCodes[] = {0, 4, 1, 8, 2, 5, 3, 12}; // dividers 1..8
// EncodeRatioCode maps ratio r to entry r - 1. For example, ratio 6 gives code 17 and ratio 11
// gives code 2.
static const UCHAR kRatioCodes[] = {0, 4, 8, 12, 16, 17, 18, 19, 1, 20, 2, 21, 3, 22, 24, 23}; // ratios 1..16

// Maps a divider from 1 to 8 to its code. Out of range, it returns FALSE and leaves code
// untouched. Divider 4 gives code 8, which SetClockFields splits into field 75 = 0 and field 77 =
// 1.
BOOL EncodeDividerCode(UCHAR divider, UCHAR& code) {
    if (divider < 1 || divider > sizeof kDividerCodes)
        return FALSE;
    code = kDividerCodes[divider - 1];
    return TRUE;
}

BOOL EncodeRatioCode(UCHAR ratio, UCHAR& code) {
    if (ratio < 1 || ratio > sizeof kRatioCodes)
        return FALSE;
    code = kRatioCodes[ratio - 1];
    return TRUE;
}

// Records the error in the shared ChipError and returns 0, so a caller can fail with a single
// return statement.
static int Fail(LONG code) {
    ChipError = code;
    return 0;
}

// Both bounds are inclusive.
static BOOL InWindow(ULONGLONG value, ULONG low, ULONG high) {
    return value >= low && value <= high;
}

// Read-modify-write of one register. The page is selected first so that the read and the write
// reach the same page.
static void ChangeChipBit(UCHAR page, UCHAR reg, UCHAR bit, BOOL set) {
    SelectRegisterPage(page);
    const UCHAR r = GetChipRegister(reg);
    WriteChipRegister(CurrentBusDevice, reg, set ? (UCHAR)(r | bit) : (UCHAR)(r & ~bit), NULL);
}

// The clock reference: the input pixel clock when "Reset" is 1, else the
// crystal. The chip's reference bits change at once, the shadow follows.
static BOOL ChooseInputReference(void) {
    // The chip's clock status is read before the reference changes. Its
    // nibble decides nothing: every "Reset" other than 1 takes the crystal.
    SelectRegisterPage(4);
    GetChipRegister(CLOCK_STATUS_REGISTER);
    const BOOL inputReference = Reset == 1;
    ChangeChipBit(1, INPUT_REFERENCE_REGISTER, REFERENCE_BIT, inputReference);
    // The page 4 PLL bit is set whatever the choice; only the page 1 bit follows it. Fields 87 and
    // 88 then mirror the two bits in the shadow.
    ChangeChipBit(4, PLL_REFERENCE_REGISTER, REFERENCE_BIT, TRUE);
    SetRegisterField(87, 1);
    SetRegisterField(88, inputReference ? 1 : 0);
    return inputReference;
}

// The input divider 2..64 that brings the input clock into the window; 0 when none.
static ULONG FindInputDivider(ULONG inClk) {
    // Tries f = 1, 2, 4, ... 64 and takes the first one whose quotient lies in 2300..4600. For
    // inClk 25175, /1, /2 and /4 are too high, and 25175 / 8 = 3146 fits, so 8 is returned. An
    // input clock that already fits undivided gives 0, the same as no divider.
    for (ULONG f = 1; f <= 64; f <<= 1)
        if (InWindow(inClk / f, REFERENCE_WINDOW_LOW, REFERENCE_WINDOW_HIGH))
            return f == 1 ? 0 : f;
    return 0;
}

// Floor of log2: 8 gives 3, while 1 and 0 give 0.
static ULONG Log2(ULONG power) {
    ULONG n = 0;
    while (power > 1) {
        power >>= 1;
        ++n;
    }
    return n;
}

static const FixedClock* FindFixedClock(ULONG outClk) {
    for (const FixedClock& row : kFixedClocks)
        if (row.outClk == outClk)
            return &row;
    return NULL;
}

// The reference switch happens before any check can fail. A failed return therefore still leaves
// the chip on the new reference, with the fields set so far already written.
int SetClockFields(ModeConfigBlock& block) {
    const ULONG inClk = block.input->pixelClockKHz;
    const ULONG outClk = block.output->pixelClockKHz;
    const ULONG memClk = block.options->memoryClockKHz;
    const BOOL inputReference = ChooseInputReference();
    const ULONGLONG reference = inputReference ? inClk : CRYSTAL_KHZ;

    SetRegisterField(70, 2);
    SetRegisterField(71, 3);

    // On the crystal the divider is fixed at 8: 27000 / 8 = 3375, which lies inside the window.
    const ULONG f = inputReference ? FindInputDivider(inClk) : CRYSTAL_INPUT_DIVIDER;
    if (f == 0)
        return Fail(ERR_INPUT_DIVIDER);
    SetRegisterField(69, Log2(f));

    // Smallest h of 1, 2, 4 or 8 with h * memClk / 64 in 2300..2600. For memClk 166000, 166000 /
    // 64 = 2593, so h = 1 and field 72 = 0.
    ULONG h = 1;
    while (h <= 8 && !InWindow(((ULONGLONG)h * memClk) >> 6, MEMORY_WINDOW_LOW, MEMORY_WINDOW_HIGH))
        h <<= 1;
    if (h > 8)
        return Fail(ERR_MEMORY_PLL);
    SetRegisterField(72, Log2(h));

    const ULONGLONG memoryDivisor = (ULONGLONG)f * h * memClk;
    // Field 73 is the reference scaled by 4096 over f * h * memClk. On the crystal with memClk
    // 166000 and h 1, that is 110592000 / 1328000, about 83.3, passed through CeilDiv. A 148500
    // kHz output on the crystal takes the fixed 115 instead.
    if (inputReference)
        SetRegisterField(73, (ULONG)CeilDiv((ULONGLONG)inClk << 12, memoryDivisor));
    else if (outClk == FULL_HD_CLOCK_KHZ)
        SetRegisterField(73, CRYSTAL_FULL_HD_RATIO);
    else
        SetRegisterField(73, (ULONG)CeilDiv(CRYSTAL_CLOCK_SCALED, memoryDivisor));

    // The audio clock ratio has a formula for audio type 0 only; other
    // types keep the default image's value.
    if (block.input->audioType == 0)
        SetRegisterField(67,
                         (ULONG)((inputReference ? (ULONGLONG)inClk << 6 : CRYSTAL_AUDIO_CLOCK) / (f * 10)));

    const FixedClock* fixed = FindFixedClock(outClk);
    SetRegisterField(68, fixed != NULL);

    // For an unlisted clock, the search replaces only L, so M, N and U stay 8, 1 and 8. That gives
    // field 78 = 3, field 79 = 0 and ratio code 0.
    FixedClock pll = {outClk, 0, 8, 1, 8};
    if (fixed) {
        pll = *fixed;
    } else {
        // Smallest L from 1 to 8 with L * outClk / 64 in 2300..4600. For outClk 65000, L = 1 gives
        // 1015 and L = 2 gives 2031, both too low; L = 3 gives 3046, so L = 3.
        UCHAR l = 1;
        while (l <= 8 && !InWindow(((ULONGLONG)l * outClk) >> 6, REFERENCE_WINDOW_LOW, REFERENCE_WINDOW_HIGH))
            ++l;
        if (l > 8)
            return Fail(ERR_OUTPUT_PLL);
        pll.l = l;
        // Ratio mode 1 stores outClk * L * f * 2^20 / reference in field 81. Any other mode stores
        // the reference scaled by 4096 over L * f * outClk in field 82.
        if (block.options->ratioMode == 1)
            SetRegisterField(81, (ULONG)(((ULONGLONG)outClk * pll.l * f << 20) / reference));
        else
            SetRegisterField(82, (ULONG)((inputReference ? (ULONGLONG)inClk << 12 : CRYSTAL_CLOCK_SCALED) /
                                         ((ULONGLONG)pll.l * f * outClk)));
    }

    UCHAR code = 0;
    // The return values can be ignored: each fixed row and the search give L from 1 to 8, and N is
    // 6, 11 or the default 1, all within range. For L = 3, code 1 gives field 75 = 1 and field 77
    // = 0.
    EncodeDividerCode(pll.l, code);
    SetRegisterField(75, code & 7);
    SetRegisterField(77, (code >> 3) & 1);
    // For the fixed rows, U = 6 gives 1, and M = 8 or 11 gives 0 or 3.
    SetRegisterField(78, pll.u - 5u);
    SetRegisterField(79, pll.m - 8u);
    EncodeRatioCode(pll.n, code);
    SetRegisterField(80, code);

    // Field 83 is only ever set here, never cleared, so a lower clock leaves it as it was.
    if (inClk > CLOCK_40_MHZ)
        SetRegisterField(83, 1);

    // This range check comes after all the PLL fields are written. The band is 0 up to 40000 kHz,
    // 1 below 80000 kHz and 2 above; for example, 74250 gives 1 and 148500 gives 2.
    if (block.output->outputFlags & OUTPUT_HDMI_DVI) {
        if (outClk < HDMI_CLOCK_MIN_KHZ || outClk > HDMI_CLOCK_MAX_KHZ)
            return Fail(ERR_OUTPUT_CLOCK_RANGE);
        const ULONG band = outClk <= CLOCK_40_MHZ ? 0 : outClk < HDMI_CLOCK_MID_KHZ ? 1 : 2;
        SetRegisterField(84, band);
        SetRegisterField(85, band);
    }

    SetRegisterField(159, 1);
    return 1;
}
