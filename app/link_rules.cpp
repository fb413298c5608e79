/*
 * Holds the decoding and bit rules for links and outputs. Chip readings become LinkSense values,
 * and DeriveOutputChannel, WithOutputOn and WithPanelKept build the Output_Channel bits from the
 * link state, the toggles and the panel setting.
 */
#include "link_rules.h"

#include "machine_settings.h"
#include "output_paths.h"

#define HOTPLUG_STATUS_MASK 0x46
#define HOTPLUG_STATUS_DONE 0x06

LinkSense DecodeHotPlugState(UCHAR state) {
    switch (state) {
    case 0x01:
    case 0x81:
        return LINK_PRESENT;
    case 0x00:
    case 0x80:
        return LINK_ABSENT;
    default:
        return LINK_UNDECIDED;
    }
}

LinkSense DecodeLoadSense(UCHAR sense, BOOL atStartup) {
    const UCHAR low = sense & 0x0C;
    if ((sense & 0xC0) == 0x40 && (sense & 0x30) == 0x10 && (low == 0x00 || low == 0x04))
        return LINK_PRESENT;
    if ((sense & 0xFC) == 0x00 || (atStartup && (sense & 0xFC) == 0xFC))
        return LINK_ABSENT;
    return LINK_UNDECIDED;
}

BOOL HotPlugQueryDone(UCHAR status) {
    return (status & HOTPLUG_STATUS_MASK) == HOTPLUG_STATUS_DONE;
}

int ClampVgaPosition(int position) {
    // Any value above VGA_POSITION_MAX falls back to the centre; lower values, negatives included,
    // pass through.
    return position > VGA_POSITION_MAX ? VGA_POSITION_CENTRE : position;
}

ULONG DeriveOutputChannel(ULONG current, int hdmi, int vga, int notebook, int firstToggle, int vgaToggle) {
    ULONG channel;
    // With neither external link attached, only the panel choice matters: checked gives
    // OUTPUT_PANEL alone, and unchecked keeps the current bits.
    if (hdmi != 1 && vga != 1)
        return notebook ? OUTPUT_PANEL : current;
    if (hdmi == 1 && vga != 1)
        channel = (notebook ? OUTPUT_PANEL : 0) | (firstToggle ? OUTPUT_HDMI_DVI : 0);
    else if (hdmi != 1)
        channel = (notebook ? OUTPUT_PANEL : 0) | (firstToggle ? OUTPUT_VGA : 0);
    else
        channel = (notebook ? OUTPUT_PANEL : 0) | (firstToggle ? OUTPUT_HDMI_DVI : 0) |
                  (vgaToggle ? OUTPUT_VGA : 0);
    // An empty set becomes OUTPUT_NONE. For example, HDMI attached with both the panel and the
    // toggle unchecked gives OUTPUT_NONE.
    return channel == 0 ? OUTPUT_NONE : channel;
}

ULONG WithOutputOn(ULONG channel, ULONG bit) {
    return (channel & ~(ULONG)OUTPUT_NONE) | bit;
}

ULONG WithPanelKept(ULONG channel, ULONG lvdsEnable) {
    return lvdsEnable == 1 ? WithOutputOn(channel, OUTPUT_PANEL) : channel;
}
