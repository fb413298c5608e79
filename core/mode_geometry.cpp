/*
 * Holds the sizing arithmetic that validation and the setters share. Most of it turns on the
 * output's rotation and the options' memory modes.
 */
#include "mode_geometry.h"

ULONG ScaledSize(ULONG active, ULONG shrinkPct) {
    // For 1366 shrunk by 5 percent, 95 * 1366 / 100 gives 1297, which is odd and is raised to
    // 1298.
    ULONG size = shrinkPct != 0 ? (100 - shrinkPct) * active / 100 : active;
    if (size & 1)
        ++size;
    return size;
}

BOOL IsInterlacedVic(UCHAR vic) {
    // 40 and 46 are the 100 and 120 Hz forms of 1080i: sent as frames, they
    // would run at half the rate their labels give.
    static const UCHAR kInterlacedVics[] = {5, 6, 7, 10, 11, 20, 21, 22, 25, 26, 40, 46};
    for (UCHAR code : kInterlacedVics)
        if (code == vic)
            return TRUE;
    return FALSE;
}

ULONGLONG FrameRateCentiHz(ULONG clockKHz, ULONG hTotal, ULONG vTotal) {
    // Each division truncates. For 148500 kHz, 2200 and 1125, the line rate is 675000, and 6750000
    // / 1125 gives 6000, or 60.00 Hz.
    const ULONGLONG lineRate = (ULONGLONG)clockKHz * 10000 / hTotal;
    return lineRate * 10 / vTotal;
}

ULONGLONG CeilDiv(ULONGLONG dividend, ULONGLONG divisor) {
    // The divisor must not be 0. For 1080 lines in blocks of 16, the quotient is 67 with 8 left
    // over, so the result is 68.
    return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

#define SMALL_LINE_BLOCKS 45
#define WIDE_THRESHOLD 720
#define LINES_PER_BLOCK 16
#define UNITS_PER_BLOCK 16

ULONG FrameMemoryLineSize(ULONG width, const OutputConfig& output, const ModeOptions& options) {
    if (IsQuarterTurn(output.rotation) || options.memMode1 || options.memMode2)
        return width;
    // With a width of 1366, 341 * 3 + 2 gives 1025 units, where the halving path would give 683.
    if (options.trueCom)
        return (width / 4) * 3 + (width % 4);
    return 50 * width / 100;
}

FrameMemoryBlocks CountFrameMemoryBlocks(ULONG lineSize, ULONG inputLines, const OutputConfig& output,
                                         const ModeOptions& options) {
    const BOOL turnedOrFlipped = output.rotation != 0 || output.flipA != 0 || output.flipB != 0;
    const BOOL memoryMode = options.memMode1 || options.memMode2 || options.trueCom;
    FrameMemoryBlocks blocks;
    blocks.perLine = SMALL_LINE_BLOCKS;
    // For a 1920-wide picture halved to 960 units with 1080 lines and no turn, this gives 60
    // blocks per line, and 68 line groups make 4080 blocks a frame.
    if (!turnedOrFlipped && (lineSize > WIDE_THRESHOLD || inputLines > WIDE_THRESHOLD))
        blocks.perLine = (ULONG)CeilDiv(lineSize, UNITS_PER_BLOCK);
    const ULONG lines = (IsQuarterTurn(output.rotation) && !memoryMode) ? inputLines / 2 : inputLines;
    blocks.frame = blocks.perLine * (ULONG)CeilDiv(lines, LINES_PER_BLOCK);
    return blocks;
}

#define LINE_LIMIT_NARROW 720
#define LINE_LIMIT_WIDE 1440

ULONG LineLimit(const OutputConfig& output, const ModeOptions& options) {
    if (IsQuarterTurn(output.rotation) || options.memMode1 || options.memMode2)
        return LINE_LIMIT_NARROW;
    return LINE_LIMIT_WIDE;
}
