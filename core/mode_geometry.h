// Arithmetic that validation and the field setters share.
#pragma once

#include "mode_records.h"

// A picture size shrunk by a percentage (none when 0), rounded up to even.
ULONG ScaledSize(ULONG active, ULONG shrinkPct);

// The CEA-861 video codes of interlaced formats.
BOOL IsInterlacedVic(UCHAR vic);

// Frame rate in hundredths of a hertz, (clock * 10000 / hTotal) * 10 / vTotal;
// the totals must not be 0.
ULONGLONG FrameRateCentiHz(ULONG clockKHz, ULONG hTotal, ULONG vTotal);

// The quotient, raised by one when a remainder is left.
ULONGLONG CeilDiv(ULONGLONG dividend, ULONGLONG divisor);

// The frame memory's line limit: 720 pixels for a rotated picture or a
// memory mode, else 1440.
ULONG LineLimit(const OutputConfig& output, const ModeOptions& options);

inline BOOL IsQuarterTurn(UCHAR rotation) {
    return rotation == 1 || rotation == 3;
}

// The units the frame memory stores a line of `width` pixels in: the width
// itself for a quarter turn or memory modes 1 and 2, three in four pixels
// (the rest of the last four kept) with the true-colour compression, else
// half of it.
ULONG FrameMemoryLineSize(ULONG width, const OutputConfig& output, const ModeOptions& options);

// The frame memory's blocks for lines of `lineSize` units and `inputLines`
// input lines: 45 per line, or one per 16 units when the line or the
// picture passes 720 and the picture is neither turned nor flipped; a frame
// holds them for every 16 input lines, of half the lines for a quarter turn
// without a memory mode.
struct FrameMemoryBlocks {
    ULONG perLine;
    ULONG frame;
};
FrameMemoryBlocks CountFrameMemoryBlocks(ULONG lineSize, ULONG inputLines, const OutputConfig& output,
                                         const ModeOptions& options);
