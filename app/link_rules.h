// The rules by which the panel reads the chip's link sensing and derives the
// output bits; kept apart from the dialog so that each can be checked alone.
#pragma once

#include <windows.h>

enum LinkSense { LINK_UNDECIDED = -1, LINK_ABSENT = 0, LINK_PRESENT = 1 };

// The hot-plug state (page 1 register 0x26) after a completed query.
LinkSense DecodeHotPlugState(UCHAR state);
// The VGA load sense (page 1 register 0x7C). The start-up also takes an
// all-ones pattern as absent; the poll leaves it undecided.
LinkSense DecodeLoadSense(UCHAR sense, BOOL atStartup);
// The hot-plug query is done when the status register reads this pattern.
BOOL HotPlugQueryDone(UCHAR status);

// A stored VGA position beyond the 12-bit range restarts at the centre.
int ClampVgaPosition(int position);

// "Output_Channel" 8: no output is on.
#define OUTPUT_NONE 0x08

// The output bits with `bit` switched on: "no output" gives way to it.
ULONG WithOutputOn(ULONG channel, ULONG bit);
// While the machine keeps the notebook panel on ("LVDS_Enable" 1) its bit is
// never missing.
ULONG WithPanelKept(ULONG channel, ULONG lvdsEnable);

// The output bits the apply derives from the link state and the toggles:
// N notebook, D the first toggle, G the VGA toggle (each 0 or 1).
ULONG DeriveOutputChannel(ULONG current, int hdmi, int vga, int notebook, int firstToggle, int vgaToggle);
