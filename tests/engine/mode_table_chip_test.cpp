// Every row of both mode tables set end to end through the configuration
// entry onto the simulated DE6718, and read back as the chip's own output
// registers and output PLL make it: the output size, the scan type and the
// refresh the chip sends must be those of the row's label.
#include "engine_test_support.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"
#include "sim/de6718_mode_units.h"
#include "tests/support/machine_fixture.h"

#include <cwchar>
#include <string>

namespace {

// What a label promises: "W x H @ R Hz", or "W x HP @ R Hz" / "W x HI @ R Hz"
// for a CEA format with its scan letter.
struct LabelMode {
    unsigned width = 0, height = 0, refreshHz = 0;
    bool interlaced = false;
};

bool ParseLabel(LPCWSTR label, LabelMode* mode) {
    int used = 0;
    if (swscanf(label, L"%u x %u%n", &mode->width, &mode->height, &used) != 2)
        return false;
    const wchar_t* rest = label + used;
    if (*rest == L'P' || *rest == L'I')
        mode->interlaced = *rest++ == L'I';
    used = 0;
    return swscanf(rest, L" @ %u Hz%n", &mode->refreshHz, &used) == 1 && rest[used] == 0;
}

enum class Output { HdmiDvi, Vga };

class ModeTableChipTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        OpenDevice();
        ASSERT_TRUE(engine_test::TakePanelTimingFromDriver());
    }
    ~ModeTableChipTest() override { CloseBusDevice(); }

    // One row set on a chip fresh from power-on, beside the notebook panel,
    // with the clock reference that "Reset" chooses: the crystal (0) or the
    // panel's pixel clock (1).
    sim::OutputSignal Run(Output output, int row, ULONG reset = 0) {
        chip().PowerOn();
        Reset = reset;
        if (output == Output::HdmiDvi) {
            Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
            HdmiModeIndex = row;
        } else {
            Output_Channel = OUTPUT_PANEL | OUTPUT_VGA;
            VgaModeIndex = row;
        }
        engine_test::ModeRecords r;
        EXPECT_EQ(ApplyModeSet(r.in, r.out, r.options, r.block), 1) << "error " << ChipError;
        return sim::DecodeOutputSignal(chip());
    }

    void CheckRow(LPCWSTR label, const sim::OutputSignal& s) {
        LabelMode mode;
        ASSERT_TRUE(ParseLabel(label, &mode));
        EXPECT_EQ(s.hActive, mode.width);
        EXPECT_EQ(s.vActive, mode.height);

        const unsigned hz = mode.refreshHz;
        EXPECT_EQ(s.interlaced, mode.interlaced);
        // A label's refresh is the rate rounded to whole hertz, or, for the
        // rates of 1000/1001, cut to it: 59.94 Hz shows as 59.
        const uint64_t milliHz = s.RefreshMilliHz();
        EXPECT_GE(milliHz, hz * 1000ull - 500) << "refresh " << milliHz << " mHz";
        EXPECT_LT(milliHz, hz * 1000ull + 1000) << "refresh " << milliHz << " mHz";

        // The sync pulses lie inside the blanking, with a porch on each side.
        EXPECT_GE(s.hSyncOffset, 1u);
        EXPECT_GE(s.hSyncWidth, 1u);
        EXPECT_LT(s.hActive + s.hSyncOffset + s.hSyncWidth, s.hTotal);
        EXPECT_GE(s.vSyncOffset, 1u);
        EXPECT_GE(s.vSyncWidth, 1u);
        EXPECT_LT(s.vActive + s.vSyncOffset + s.vSyncWidth, s.vTotal);
    }
};

TEST_F(ModeTableChipTest, EveryHdmiDviRowRunsAsItsLabelSays) {
    for (ULONG reset : {0u, 1u})
        for (int row = 0; row < HDMI_MODE_COUNT; ++row) {
            SCOPED_TRACE(testing::Message() << "HDMI/DVI row " << row << ", Reset " << reset);
            CheckRow(HdmiModeLabels[row], Run(Output::HdmiDvi, row, reset));
        }
}

TEST_F(ModeTableChipTest, EveryVgaRowRunsAsItsLabelSays) {
    for (ULONG reset : {0u, 1u})
        for (int row = 0; row < VGA_MODE_COUNT; ++row) {
            SCOPED_TRACE(testing::Message() << "VGA row " << row << ", Reset " << reset);
            CheckRow(VgaModeLabels[row], Run(Output::Vga, row, reset));
        }
}

// A label names no sync pulse and only whole hertz, so a slip in a sync
// offset or width, or a small one in a total or a clock, keeps every label
// true. The CEA rows' rasters are checked against their format codes by the
// table tests; the PC and VGA rows and every row's exact clock have nothing
// to be checked against but what the chip sent when they were settled. What
// the chip sends for all 86 rows, folded into one number, changes with any
// such slip; a deliberate change of a row changes it too, and is written
// here.
TEST_F(ModeTableChipTest, WhatTheChipSendsForAllRowsIsUnchanged) {
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    auto fold = [&hash](uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    for (Output output : {Output::HdmiDvi, Output::Vga}) {
        const int rows = output == Output::HdmiDvi ? HDMI_MODE_COUNT : VGA_MODE_COUNT;
        for (int row = 0; row < rows; ++row) {
            const sim::OutputSignal s = Run(output, row);
            for (uint64_t v : {s.hTotal, s.hActive, s.hSyncOffset, s.hSyncWidth, s.vTotal, s.vActive,
                               s.vSyncOffset, s.vSyncWidth})
                fold(v);
            fold(s.interlaced);
            fold((s.pixelClockHz + 500) / 1000); // the PLL's ratio truncates below the kHz
        }
    }
    EXPECT_EQ(hash, 0xe271c99be42ddcab) << std::hex << "0x" << hash;
}

} // namespace
