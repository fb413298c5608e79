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
