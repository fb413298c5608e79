#include "mode_geometry.h"

ULONG ScaledSize(ULONG active, ULONG shrinkPct) {
    ULONG size = shrinkPct != 0 ? (100 - shrinkPct) * active / 100 : active;
    if (size & 1)
        ++size;
    return size;
}

BOOL IsInterlacedVic(UCHAR vic) {
    static const UCHAR kInterlacedVics[] = {5, 6, 7, 10, 11, 20, 21, 22, 25, 26};
    for (UCHAR code : kInterlacedVics)
        if (code == vic)
            return TRUE;
    return FALSE;
}

ULONGLONG FrameRateCentiHz(ULONG clockKHz, ULONG hTotal, ULONG vTotal) {
    const ULONGLONG lineRate = (ULONGLONG)clockKHz * 10000 / hTotal;
    return lineRate * 10 / vTotal;
}

ULONGLONG CeilDiv(ULONGLONG dividend, ULONGLONG divisor) {
    return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

#define LINE_LIMIT_NARROW 720
#define LINE_LIMIT_WIDE 1440

ULONG LineLimit(const OutputConfig& output, const ModeOptions& options) {
    if (IsQuarterTurn(output.rotation) || options.memMode1 || options.memMode2)
        return LINE_LIMIT_NARROW;
    return LINE_LIMIT_WIDE;
}
