#include "mode_engine.h"

#include "device_channel.h"
#include "mode_geometry.h"
#include "register_model.h"

#include <string.h>

LONG ChipError = 0;

#define CHIP_ID_PAGE 4
#define CHIP_ID_REGISTER 0x50
#define DE6718_CHIP_ID 0x56

#define BANDWIDTH_LIMIT 166000
#define BANDWIDTH_DIVISOR 85
#define FALLBACK_MIN_INPUT_KHZ 75428
#define FALLBACK_MIN_OUTPUT_KHZ 94500

#define LIMIT_720 720   // lines or pixels; the frame memory's narrow limit
#define LIMIT_1440 1440 // the wide limit
#define BLOCK_LIMIT 3000
#define BLOCK_CAPACITY 4096000

// What validation works out from the records before it judges them.
struct ModeGeometry {
    ULONG win, vin;       // input size, even
    ULONG ws, hs;         // scaled output size, even; hs halved for an interlaced HDMI/DVI-only output
    ULONG weff;           // line width the frame memory stores
    BOOL down;            // the picture is scaled down
    ULONG blockCount;     // memory blocks of a frame, D
    ULONGLONG frameRatio; // input / output frame rate x 1000, G
    ULONGLONG outputRate; // output frame rate in hundredths of a hertz
};

static int Fail(LONG code) {
    ChipError = code;
    return 0;
}

static BOOL IsFlipped(const OutputConfig& output) {
    return output.flipA || output.flipB;
}

// Bandwidth factor in percent.
static ULONG BandwidthFactor(const ModeOptions& options) {
    if (options.memMode1 || options.memMode2)
        return 100;
    return options.trueCom ? 75 : 50;
}

static void WorkOutGeometry(const ModeConfigBlock& block, ModeGeometry& g) {
    const InputTiming& in = *block.input;
    const OutputConfig& out = *block.output;
    const ModeOptions& options = *block.options;
    const BOOL quarterTurn = IsQuarterTurn(out.rotation);

    g.win = in.hActive;
    g.vin = in.vActive;
    g.ws = ScaledSize(out.hActive, out.hScaleDownPct);
    g.hs = ScaledSize(out.vActive, out.vScaleDownPct);

    g.weff = (g.win > g.ws && !quarterTurn) ? g.ws : g.win;
    const ULONG limit = LineLimit(out, options);
    if (g.weff > limit && (out.rotation != 0 || IsFlipped(out)))
        g.weff = limit;

    const BOOL interlaced = (out.outputFlags & OUTPUT_HDMI_DVI) && IsInterlacedVic(out.vic);
    if (interlaced && !(out.outputFlags & OUTPUT_VGA))
        g.hs /= 2;

    g.down = quarterTurn ? g.hs < g.weff : g.hs < g.vin;

    g.blockCount =
        CountFrameMemoryBlocks(FrameMemoryLineSize(g.weff, out, options), g.vin, out, options).frame;
}

static BOOL HasZeroDivisor(const ModeConfigBlock& block, const ModeGeometry& g) {
    const InputTiming& in = *block.input;
    const OutputConfig& out = *block.output;
    return g.ws == 0 || in.hTotal == 0 || in.vTotal == 0 || out.hTotal == 0 || out.vTotal == 0 ||
           g.blockCount == 0 || g.outputRate == 0;
}

static ULONGLONG BandwidthEstimate(ULONG inClk, ULONGLONG scaledClk, ULONG k, ULONG factor) {
    return ((inClk + k * scaledClk) / BANDWIDTH_DIVISOR) * factor;
}

// Step 8 of the test: 1 when the frame memory carries the mode, with the
// reduced factor noted in the options.
static BOOL BandwidthFits(const ModeConfigBlock& block, const ModeGeometry& g) {
    const ULONG inClk = block.input->pixelClockKHz;
    const ULONG outClk = block.output->pixelClockKHz;
    const ULONG factor = BandwidthFactor(*block.options);
    const ULONGLONG w = (ULONGLONG)outClk * g.win / g.ws;

    if (BandwidthEstimate(inClk, w, g.down ? 3 : 1, factor) <= BANDWIDTH_LIMIT)
        return TRUE;
    if (!g.down)
        return FALSE;
    const ULONG k2 = (inClk >= FALLBACK_MIN_INPUT_KHZ && outClk >= FALLBACK_MIN_OUTPUT_KHZ) ? 1 : 2;
    if (BandwidthEstimate(inClk, w, k2, factor) > BANDWIDTH_LIMIT)
        return FALSE;
    block.options->bandwidthFallback = 1;
    return TRUE;
}

// The block count against the curve over the frame-rate ratio.
static BOOL FrameRateCurveHolds(ULONG blockCount, ULONGLONG ratio) {
    if (blockCount <= BLOCK_LIMIT || ratio < 500 || ratio > 2000)
        return TRUE;
    const ULONGLONG capacity = BLOCK_CAPACITY / blockCount;
    if (ratio <= 1000)
        return capacity >= 2000 - ratio;
    return capacity >= 2000 - 1000000 / ratio;
}

// The rules of the memory modes, rotation and flips; 0 when none refuses.
static LONG ModeRuleError(const ModeConfigBlock& block, const ModeGeometry& g) {
    const OutputConfig& out = *block.output;
    const ModeOptions& o = *block.options;
    const USHORT vin = (USHORT)g.vin;
    const BOOL flip = IsFlipped(out);
    const BOOL curve = FrameRateCurveHolds(g.blockCount, g.frameRatio);

    if (o.memMode1) {
        if (o.memMode2)
            return ERR_MEM_MODE2;
        if (o.trueCom)
            return ERR_TRUE_COM;
        if (out.rotation != 0)
            return vin > LIMIT_720 ? ERR_ROTATION_HEIGHT : 0;
        if (flip)
            return vin > LIMIT_720 ? ERR_FLIP_HEIGHT : 0;
        return curve ? 0 : ERR_FRAME_RATE_LIMIT;
    }

    if (out.rotation == 0 && !flip && g.blockCount > BLOCK_LIMIT) {
        if (!curve)
            return ERR_FRAME_RATE_LIMIT;
        return o.memMode2 ? ERR_MEM_MODE2 : o.trueCom ? ERR_TRUE_COM : ERR_FRAME_RATE_LIMIT;
    }
    if (out.rotation == 2) {
        if (o.trueCom)
            return ERR_TRUE_COM;
        if (vin > LIMIT_720)
            return o.memMode2 ? ERR_MEM_MODE2 : ERR_ROTATION_HEIGHT;
    }
    if (flip) {
        if (o.trueCom)
            return ERR_TRUE_COM;
        if (vin > LIMIT_720)
            return ERR_FLIP_HEIGHT;
    }
    if (IsQuarterTurn(out.rotation)) {
        if (o.trueCom)
            return ERR_TRUE_COM;
        if (o.memMode2 && vin > LIMIT_720)
            return ERR_MEM_MODE2;
        if (!o.memMode2 && vin > LIMIT_1440)
            return ERR_ROTATION_HEIGHT;
    }
    return 0;
}

// The shadow starts again from the chip's default image, with the output
// clock path enabled when an external output is on.
static void ResetShadowForMode(const OutputConfig& out) {
    memcpy(ShadowRegisters, DefaultRegisterImage, sizeof ShadowRegisters);
    ShadowPage = 0;
    if (out.outputFlags & (OUTPUT_HDMI_DVI | OUTPUT_VGA)) {
        ShadowRegisters[1 * REGISTERS_PER_PAGE + 0x07] = 0x7E;
        ShadowRegisters[1 * REGISTERS_PER_PAGE + 0x09] = 0x0B;
        SetRegisterField(119, 1);
    }
}

int ValidateModeConfig(ModeConfigBlock& block) {
    InputTiming& in = *block.input;
    const OutputConfig& out = *block.output;

    ChipError = 0;
    SelectRegisterPage(CHIP_ID_PAGE);
    block.chipId = GetChipRegister(CHIP_ID_REGISTER);
    if (block.chipId != DE6718_CHIP_ID)
        return Fail(ERR_CHIP_ID);

    in.hActive &= (USHORT)~1u;
    in.vActive &= (USHORT)~1u;

    // Every value that the tests divide by is worked out first, so that a
    // record with a zero there is refused before anything is divided by it.
    ModeGeometry g;
    WorkOutGeometry(block, g);
    g.outputRate = 0;
    g.frameRatio = 0;
    if (out.hTotal != 0 && out.vTotal != 0)
        g.outputRate = FrameRateCentiHz(out.pixelClockKHz, out.hTotal, out.vTotal);
    if (HasZeroDivisor(block, g))
        return Fail(ERR_ZERO_TIMING);
    g.frameRatio = FrameRateCentiHz(in.pixelClockKHz, in.hTotal, in.vTotal) * 1000 / g.outputRate;

    if (!BandwidthFits(block, g))
        return Fail(ERR_BANDWIDTH_OVERFLOW);

    const LONG error = ModeRuleError(block, g);
    if (error != 0)
        return Fail(error);

    if (block.options->memMode2 || block.options->trueCom)
        block.options->ditherEnable = 0;
    ResetShadowForMode(out);
    return 1;
}
