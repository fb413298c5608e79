/*
 * Turns an input timing and the mode options into register field writes. Each rule pairs a field
 * number with a lambda that reads one value from the structure, and ApplyFieldRules takes a whole
 * table together with the structure. SetInputTimingFields sends the timing table, then the two
 * pixel format fields, then the sync table; SetOptionFields sends the option table alone. Both
 * return 1 whatever the writes do.
 */
#include "mode_engine.h"

#include "field_rules.h"

#define PIXEL_FORMAT_BIT0_FIELD 11
#define PIXEL_FORMAT_BIT1_FIELD 10
#define PIXEL_FORMAT_LARGEST 3

// A 2-bit code is split over two one-bit fields, and a code above 3 becomes 0; e.g. code 2 writes
// 0 to field 11 and 1 to field 10.
void SetPixelFormatFields(ULONG code) {
    if (code > PIXEL_FORMAT_LARGEST)
        code = 0;
    SetRegisterField(PIXEL_FORMAT_BIT0_FIELD, code & 1);
    SetRegisterField(PIXEL_FORMAT_BIT1_FIELD, (code >> 1) & 1);
}

using InputRule = FieldRule<InputTiming>;

static const InputRule kInputTimingRules[] = {
    {1, [](const InputTiming& t) -> ULONG { return t.hTotal; }},
    {3, [](const InputTiming& t) -> ULONG { return t.hActive; }},
    {5, [](const InputTiming& t) -> ULONG { return t.hSyncOffset; }},
    {7, [](const InputTiming& t) -> ULONG { return t.hSyncWidth; }},
    {2, [](const InputTiming& t) -> ULONG { return t.vTotal; }},
    {4, [](const InputTiming& t) -> ULONG { return t.vActive; }},
    {6, [](const InputTiming& t) -> ULONG { return t.vSyncOffset; }},
    {8, [](const InputTiming& t) -> ULONG { return t.vSyncWidth; }},
    {9, [](const InputTiming& t) -> ULONG { return t.pixelClockKHz; }},
};

// Fields 12 and 39 both take the horizontal polarity, and 13 and 40 the vertical one; the four low
// mode bits go to fields 14 to 17, lowest bit first.
static const InputRule kInputSyncRules[] = {
    {12, [](const InputTiming& t) -> ULONG { return t.hSyncPolarity; }},
    {13, [](const InputTiming& t) -> ULONG { return t.vSyncPolarity; }},
    {39, [](const InputTiming& t) -> ULONG { return t.hSyncPolarity; }},
    {40, [](const InputTiming& t) -> ULONG { return t.vSyncPolarity; }},
    {41, [](const InputTiming& t) -> ULONG { return t.syncOption; }},
    {14, [](const InputTiming& t) -> ULONG { return t.inputModeBits & 1u; }},
    {15, [](const InputTiming& t) -> ULONG { return (t.inputModeBits >> 1) & 1u; }},
    {16, [](const InputTiming& t) -> ULONG { return (t.inputModeBits >> 2) & 1u; }},
    {17, [](const InputTiming& t) -> ULONG { return (t.inputModeBits >> 3) & 1u; }},
    {18, [](const InputTiming& t) -> ULONG { return t.inputModeFlag; }},
    {63, [](const InputTiming& t) -> ULONG { return t.audioType; }},
    {62, [](const InputTiming& t) -> ULONG { return t.inputExtraA; }},
    {64, [](const InputTiming& t) -> ULONG { return t.inputExtraB; }},
    {65, [](const InputTiming& t) -> ULONG { return t.inputExtraC; }},
};

int SetInputTimingFields(const InputTiming& input) {
    ApplyFieldRules(kInputTimingRules, input);
    SetPixelFormatFields(input.lvdsPixelFormat);
    ApplyFieldRules(kInputSyncRules, input);
    return 1;
}

using OptionRule = FieldRule<ModeOptions>;

// The dither field is inverted, ditherEnable 0 writing 1 and any other value writing 0; field 163
// gets 7 whatever the options hold.
static const OptionRule kOptionRules[] = {
    {FIELD_MEMORY_CLOCK, [](const ModeOptions& o) -> ULONG { return o.memoryClockKHz; }},
    {86, [](const ModeOptions& o) -> ULONG { return o.ratioMode; }},
    {90, [](const ModeOptions& o) -> ULONG { return o.memMode1; }},
    {91, [](const ModeOptions& o) -> ULONG { return o.memMode2; }},
    {92, [](const ModeOptions& o) -> ULONG { return o.trueCom; }},
    {24, [](const ModeOptions& o) -> ULONG { return o.optionA; }},
    {25, [](const ModeOptions& o) -> ULONG { return o.optionB; }},
    {FIELD_DITHER_OFF, [](const ModeOptions& o) -> ULONG { return o.ditherEnable == 0 ? 1u : 0u; }},
    {163, [](const ModeOptions&) -> ULONG { return 7; }},
};

int SetOptionFields(const ModeOptions& options) {
    ApplyFieldRules(kOptionRules, options);
    return 1;
}
