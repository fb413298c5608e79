#include "mode_engine.h"

#include "register_model.h"

// The rule types are this file's own: the power sequences have a condition
// type of the same name.
namespace {

// When a rule's value is the first of its pair.
enum PathCondition {
    ALWAYS,
    WITH_HDMI_DVI,             // D
    WITH_HDMI_DVI_AUDIO,       // D and audio type 1
    WITH_HDMI_DVI_OTHER_AUDIO, // D and another audio type
    WITH_PANEL,                // N
    WITH_VGA,                  // G
    WITH_HDMI_DVI_OR_VGA,      // D or G
    WITH_NO_OUTPUT,            // none of N, D, G
};

struct PathFieldRule {
    UCHAR field;
    UCHAR condition;
    ULONG whenTrue;
    ULONG otherwise;
};

} // namespace

#define CRYSTAL_KHZ 27000

// Power-down bits (1 = block off) and enables of the output blocks, in the
// order the chip takes them.
static const PathFieldRule kPathFieldRules[] = {
    {FIELD_CRYSTAL_KHZ, ALWAYS, CRYSTAL_KHZ, 0},
    {151, ALWAYS, 1, 0},
    {152, ALWAYS, 0, 0},
    {153, ALWAYS, 1, 0},
    {154, ALWAYS, 0, 0},
    {120, WITH_HDMI_DVI, 0, 1},
    {121, WITH_HDMI_DVI_AUDIO, 0, 1},
    {122, WITH_HDMI_DVI_OTHER_AUDIO, 0, 1},
    {149, WITH_HDMI_DVI_OTHER_AUDIO, 0, 1},
    {123, WITH_HDMI_DVI, 0, 1},
    {124, WITH_HDMI_DVI, 0, 1},
    {125, WITH_NO_OUTPUT, 1, 0},
    {126, WITH_HDMI_DVI, 0, 7},
    {127, ALWAYS, 1, 0},
    {128, WITH_HDMI_DVI, 0, 1},
    {129, WITH_PANEL, 0, 1},
    {130, WITH_NO_OUTPUT, 63, 0},
    {131, WITH_NO_OUTPUT, 1, 0},
    {132, WITH_PANEL, 0, 1},
    {133, WITH_PANEL, 0, 1},
    {134, WITH_PANEL, 0, 1},
    {135, WITH_HDMI_DVI_OR_VGA, 0, 1},
    {136, WITH_VGA, 0, 7},
    {140, WITH_HDMI_DVI_OR_VGA, 0, 1},
    {141, WITH_HDMI_DVI_OR_VGA, 0, 1},
    {142, ALWAYS, 0, 0},
    {143, WITH_HDMI_DVI_OR_VGA, 0, 1},
    {144, WITH_NO_OUTPUT, 1, 0},
    {145, ALWAYS, 0, 0},
    {146, WITH_HDMI_DVI_OR_VGA, 0, 1},
    {147, WITH_HDMI_DVI_OR_VGA, 0, 1},
    {148, WITH_HDMI_DVI_OR_VGA, 0, 1},
    {160, WITH_VGA, 1, 0},
    {137, ALWAYS, 1, 0},
    {138, ALWAYS, 0, 0},
    {164, ALWAYS, 0, 0},
};

#define AUDIO_TYPE_HDMI 1

static BOOL ConditionHolds(UCHAR condition, ULONG outputs, BOOL hdmiAudio) {
    const BOOL d = (outputs & OUTPUT_HDMI_DVI) != 0;
    switch (condition) {
    case WITH_HDMI_DVI:
        return d;
    case WITH_HDMI_DVI_AUDIO:
        return d && hdmiAudio;
    case WITH_HDMI_DVI_OTHER_AUDIO:
        return d && !hdmiAudio;
    case WITH_PANEL:
        return (outputs & OUTPUT_PANEL) != 0;
    case WITH_VGA:
        return (outputs & OUTPUT_VGA) != 0;
    case WITH_HDMI_DVI_OR_VGA:
        return (outputs & (OUTPUT_HDMI_DVI | OUTPUT_VGA)) != 0;
    case WITH_NO_OUTPUT:
        return (outputs & (OUTPUT_PANEL | OUTPUT_HDMI_DVI | OUTPUT_VGA)) == 0;
    default:
        return TRUE;
    }
}

int SetOutputPathFields(ModeConfigBlock& block) {
    const ULONG outputs = block.output->outputFlags;
    const BOOL hdmiAudio = block.input->audioType == AUDIO_TYPE_HDMI;
    for (const PathFieldRule& rule : kPathFieldRules)
        SetRegisterField(rule.field,
                         ConditionHolds(rule.condition, outputs, hdmiAudio) ? rule.whenTrue : rule.otherwise);
    return 1;
}
