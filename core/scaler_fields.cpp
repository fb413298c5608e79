/*
 * Computes the scaler and frame-memory fields for one mode into the shadow registers, from the
 * input timing, output configuration and options in a ModeConfigBlock. SetScalerFields fixes the
 * horizontal line width first, because the frame-memory block counts and the level of field 89
 * both depend on it. It then compares the input and output frame rates. It returns 0 with
 * ChipError set, before any field is written, when a total, the scaled width or the output rate is
 * zero, and returns 1 otherwise.
 */
#include "mode_engine.h"

#include "mode_geometry.h"
#include "register_model.h"

#define LINE_OFFSET_BLOCK_COUNT 2048
#define LINE_OFFSET_BASE 200
#define LEVEL_FALLBACK_MIN_INPUT_KHZ 75428
#define LEVEL_HIGHEST 3 // field 89 is two bits wide

// Output modes that take one more level of field 89 when the bandwidth
// test passed only with the reduced factor.
struct LevelCase {
    UCHAR vPctMin, vPctMax, hPctMin, hPctMax;
    ULONG output; // the output bit that must be on
    USHORT width, height, refreshHz;
    BOOL needsSxgaInput; // input 1280 x 1024 at 49 Hz or more
};

static const LevelCase kLevelCases[] = {
    {2, 12, 0, 12, OUTPUT_VGA, 1280, 960, 60, TRUE},
    {2, 12, 0, 12, OUTPUT_VGA, 1280, 1024, 60, FALSE},
    {2, 255, 2, 255, OUTPUT_VGA, 1280, 1024, 75, FALSE},
    {6, 255, 6, 255, OUTPUT_HDMI_DVI, 1920, 1080, 50, FALSE},
    {6, 255, 6, 255, OUTPUT_HDMI_DVI, 1920, 1080, 59, FALSE},
    {6, 255, 6, 255, OUTPUT_HDMI_DVI, 1920, 1080, 60, FALSE},
};

// Every test must pass: both scale-down percentages in range, the output bit on, the exact output
// mode, and, only where the case asks for it, the 1280 x 1024 input.
static BOOL LevelCaseHolds(const LevelCase& c, const InputTiming& in, const OutputConfig& out) {
    if (out.vScaleDownPct < c.vPctMin || out.vScaleDownPct > c.vPctMax || out.hScaleDownPct < c.hPctMin ||
        out.hScaleDownPct > c.hPctMax)
        return FALSE;
    if (!(out.outputFlags & c.output))
        return FALSE;
    if (out.hActive != c.width || out.vActive != c.height || out.refreshHz != c.refreshHz)
        return FALSE;
    return !c.needsSxgaInput || (in.hActive == 1280 && in.vActive == 1024 && in.refreshHz >= 49);
}

// The level of field 89, from the picture height the frame memory holds
// against the scaled output height.
static ULONG FrameMemoryLevel(const ModeConfigBlock& block, ULONG w, BOOL interlaced) {
    const InputTiming& in = *block.input;
    const OutputConfig& out = *block.output;
    ULONG hs = ScaledSize(out.vActive, out.vScaleDownPct);
    if (interlaced)
        hs >>= 1;
    const ULONG x = IsQuarterTurn(out.rotation) ? w : in.vActive;
    // For level 3, the input height (or the line width when the picture is turned a quarter) must
    // fit in the scaled output height, which is halved for interlace; otherwise the level is 1.
    ULONG level = x <= hs ? 3 : 1;
    // The fallback adds one level, and one more when the input clock is at least
    // LEVEL_FALLBACK_MIN_INPUT_KHZ and a case matches. So 1 becomes 2, or 3 with a matching case,
    // while 3 plus 1 is held at LEVEL_HIGHEST.
    if (block.options->bandwidthFallback) {
        ++level;
        if (in.pixelClockKHz >= LEVEL_FALLBACK_MIN_INPUT_KHZ)
            for (const LevelCase& c : kLevelCases)
                if (LevelCaseHolds(c, in, out)) {
                    ++level;
                    break;
                }
    }
    return level > LEVEL_HIGHEST ? LEVEL_HIGHEST : level;
}

// (rotation, first flip) pairs that set field 107.
struct TurnFlip {
    UCHAR rotation, flipA;
};
static const TurnFlip kMirroredTurns[] = {{0, 1}, {1, 0}, {3, 1}, {2, 0}};

static BOOL IsMirroredTurn(const OutputConfig& out) {
    for (const TurnFlip& pair : kMirroredTurns)
        if (pair.rotation == out.rotation && pair.flipA == out.flipA)
            return TRUE;
    return FALSE;
}

int SetScalerFields(ModeConfigBlock& block) {
    const InputTiming& in = *block.input;
    const OutputConfig& out = *block.output;
    const ModeOptions& options = *block.options;
    const BOOL memoryMode = options.memMode1 || options.memMode2 || options.trueCom;
    const BOOL turnedOrFlipped = out.rotation != 0 || out.flipA != 0 || out.flipB != 0;

    const ULONG ws = ScaledSize(out.hActive, out.hScaleDownPct);
    // These are checked before any field is written; ws is also the divisor of the ratio below.
    if (in.hTotal == 0 || in.vTotal == 0 || out.hTotal == 0 || out.vTotal == 0 || ws == 0) {
        ChipError = ERR_ZERO_TIMING;
        return 0;
    }
    const BOOL interlaced = GetRegisterField(FIELD_INTERLACED) != 0;
    const ULONGLONG a = FrameRateCentiHz(in.pixelClockKHz, in.hTotal, in.vTotal);
    const ULONGLONG b = FrameRateCentiHz(out.pixelClockKHz, out.hTotal, out.vTotal);
    // Interlaced output doubles the output rate for every comparison with the input rate.
    const ULONGLONG b2 = interlaced ? 2 * b : b;
    if (b2 == 0) {
        ChipError = ERR_ZERO_TIMING;
        return 0;
    }

    SetRegisterField(93, 0);

    const ULONG win = in.hActive;
    BOOL down = win > ws;
    ULONG w = down ? ws : win;
    const ULONG limit = LineLimit(out, options);
    // A turned or flipped picture is also narrowed to the line limit, even when the input is no
    // wider than the output.
    if (w > limit && turnedOrFlipped) {
        down = TRUE;
        w = limit;
    }
    SetRegisterField(FIELD_H_DOWNSCALE, down);
    // Without down-scaling the line width is undefined; the default stays.
    if (down)
        SetRegisterField(FIELD_H_LINE_WIDTH, w);

    SetRegisterField(99, 1);
    // The ratio is in percent: 1920 input pixels onto 1280 gives 150, and the field is set when
    // that is at most hRatioLimitPct.
    SetRegisterField(100, win * 100 / ws <= options.hRatioLimitPct);

    const FrameMemoryBlocks blocks =
        CountFrameMemoryBlocks(FrameMemoryLineSize(w, out, options), in.vActive, out, options);
    SetRegisterField(101, blocks.perLine);
    const ULONG blockCount = blocks.frame;
    SetRegisterField(102, blockCount);

    ULONG lineOffset = 0;
    // Only frames of more than LINE_OFFSET_BLOCK_COUNT blocks get an offset. Here i is the input
    // rate as a percentage of the output rate. With 60.00 Hz in and 50.00 Hz out, i = 120 and lost
    // = 100 - 83 = 17, so a vTotal of 806 gives 200 + 137 = 337.
    if (blockCount > LINE_OFFSET_BLOCK_COUNT) {
        const ULONGLONG i = a * 100 / b2;
        const ULONGLONG lost = i <= 100 ? 100 - i : 100 - 10000 / i;
        lineOffset = (ULONG)(LINE_OFFSET_BASE + lost * in.vTotal / 100);
    }
    SetRegisterField(103, blockCount > LINE_OFFSET_BLOCK_COUNT);
    SetRegisterField(104, blockCount > LINE_OFFSET_BLOCK_COUNT);
    SetRegisterField(105, lineOffset);

    SetRegisterField(89, FrameMemoryLevel(block, w, interlaced));
    SetRegisterField(106, a >= b2);
    // Memory modes never mirror; otherwise the pair of rotation and flipA must be one of
    // kMirroredTurns.
    SetRegisterField(107, !memoryMode && IsMirroredTurn(out));
    SetRegisterField(117, 2);
    return 1;
}
