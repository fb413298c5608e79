// The rules behind the start-up detection, the poll and the apply: the link
// sense decodes, the position clamp, the output bits and the countdown text.
#include "countdown_dialog.h"
#include "link_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a status byte with the sense it decodes to; the failure message prints the byte
// in hex.
TEST(HotPlugState, AttachedDetachedOrUndecided) {
    const struct {
        UCHAR state;
        LinkSense sense;
    } cases[] = {
        {0x01, LINK_PRESENT},   {0x81, LINK_PRESENT},   {0x00, LINK_ABSENT},    {0x80, LINK_ABSENT},
        {0x41, LINK_UNDECIDED}, {0x02, LINK_UNDECIDED}, {0x7F, LINK_UNDECIDED}, {0xFF, LINK_UNDECIDED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeHotPlugState(c.state), c.sense) << std::hex << int(c.state);
}

// Only the rows marked TRUE count as a finished query; every other status byte is not done.
TEST(HotPlugState, QueryIsDoneOnlyOnItsPattern) {
    const struct {
        UCHAR status;
        BOOL done;
    } cases[] = {{0x06, TRUE},  {0x86, TRUE},  {0x07, TRUE}, {0x46, FALSE},
                 {0x04, FALSE}, {0xFF, FALSE}, {0x02, FALSE}};
    for (const auto& c : cases)
        EXPECT_EQ(HotPlugQueryDone(c.status), c.done) << std::hex << int(c.status);
}

// The same byte is decoded twice, with the start-up flag TRUE and then FALSE. Rows such as 0xFC
// and 0xFF show where the two readings part: absent at start-up, undecided in the poll.
TEST(LoadSense, StartupAndPollReadThePatternsTheirOwnWay) {
    const struct {
        UCHAR sense;
        LinkSense atStartup;
        LinkSense inPoll;
    } cases[] = {
        {0x54, LINK_PRESENT, LINK_PRESENT},     {0x50, LINK_PRESENT, LINK_PRESENT},
        {0x53, LINK_PRESENT, LINK_PRESENT}, // the two low bits are not part of the pattern
        {0x00, LINK_ABSENT, LINK_ABSENT},       {0x03, LINK_ABSENT, LINK_ABSENT},
        {0xFC, LINK_ABSENT, LINK_UNDECIDED},    {0xFF, LINK_ABSENT, LINK_UNDECIDED},
        {0x58, LINK_UNDECIDED, LINK_UNDECIDED}, {0xA8, LINK_UNDECIDED, LINK_UNDECIDED},
        {0x5C, LINK_UNDECIDED, LINK_UNDECIDED}, {0x14, LINK_UNDECIDED, LINK_UNDECIDED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeLoadSense(c.sense, TRUE), c.atStartup) << std::hex << int(c.sense);
        EXPECT_EQ(DecodeLoadSense(c.sense, FALSE), c.inPoll) << std::hex << int(c.sense);
    }
}

// Values up to 4095 pass through unchanged; anything larger, such as 4096 or 65535, gives 2048.
TEST(VgaPosition, BeyondTwelveBitsRestartsAtTheCentre) {
    const struct {
        int stored;
        int used;
    } cases[] = {{0, 0}, {2048, 2048}, {4095, 4095}, {4096, 2048}, {65535, 2048}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampVgaPosition(c.stored), c.used) << c.stored;
}

// The fields feed DeriveOutputChannel in order: the current channel, the HDMI and VGA links, then
// the notebook, first and VGA toggles.
TEST(OutputChannel, DerivedFromTheLinksAndTheToggles) {
    const struct {
        ULONG current;
        int hdmi, vga, notebook, first, vgaToggle;
        ULONG expected;
    } cases[] = {
        // Nothing attached: the notebook toggle alone, else unchanged.
        {5, 0, 0, 1, 0, 0, 1},
        {6, 0, 0, 0, 1, 1, 6},
        // HDMI/DVI alone: N + 2D, nothing on is 8.
        {1, 1, 0, 1, 1, 0, 3},
        {1, 1, 0, 0, 1, 1, 2},
        {3, 1, 0, 0, 0, 0, 8},
        {3, 1, 0, 1, 0, 1, 1},
        // VGA alone: the first toggle is the VGA toggle.
        {1, 0, 1, 1, 1, 0, 5},
        {1, 0, 1, 0, 0, 1, 8},
        // Both: N + 2D + 4G.
        {1, 1, 1, 1, 1, 1, 7},
        {1, 1, 1, 0, 0, 1, 4},
        {1, 1, 1, 0, 0, 0, 8},
    };
    // For example, both links with all three toggles on give 1 + 2 + 4 = 7, and with all three
    // toggles off the result is 8.
    for (const auto& c : cases)
        EXPECT_EQ(DeriveOutputChannel(c.current, c.hdmi, c.vga, c.notebook, c.first, c.vgaToggle), c.expected)
            << c.hdmi << c.vga << " N" << c.notebook << " D" << c.first << " G" << c.vgaToggle;
}

// WithOutputOn adds the bit to the channel, except that 8 is replaced: 8 with bit 2 gives 2, and 3
// with bit 4 gives 7.
TEST(OutputBits, NoOutputGivesWayAndThePanelStaysWhileTheMachineSaysSo) {
    const struct {
        ULONG channel, bit, on;
    } switchedOn[] = {{8, 2, 2}, {8, 1, 1}, {1, 2, 3}, {0, 4, 4}, {3, 4, 7}};
    for (const auto& c : switchedOn)
        EXPECT_EQ(WithOutputOn(c.channel, c.bit), c.on) << c.channel << " + " << c.bit;
    const struct {
        ULONG channel, lvdsEnable, kept;
    } panel[] = {{4, 1, 5}, {8, 1, 1}, {0, 1, 1}, {3, 1, 3}, {4, 0, 4}, {8, 0, 8}, {4, 2, 4}};
    // WithPanelKept adds 1 only when LVDS_Enable is 1: 4 becomes 5, 8 becomes 1 and 3 stays 3. An
    // LVDS_Enable of 0 or 2 leaves the channel unchanged.
    for (const auto& c : panel)
        EXPECT_EQ(WithPanelKept(c.channel, c.lvdsEnable), c.kept)
            << c.channel << " LVDS_Enable " << c.lvdsEnable;
}

TEST(Countdown, TwoColumnsWithALeadingBlankBelowTen) {
    const struct {
        int count;
        const wchar_t* text;
    } cases[] = {{15, L"15"}, {10, L"10"}, {9, L" 9"}, {1, L" 1"}, {0, L" 0"}};
    for (const auto& c : cases) {
        WCHAR text[8];
        // The buffer's capacity of 8 characters is passed with it; each expected result is two
        // characters plus the terminator.
        FormatCountdown(text, 8, c.count);
        EXPECT_EQ(std::wstring(text), c.text);
    }
}

} // namespace
