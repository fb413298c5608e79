// The picture and position controls: the scaling trackbars and "Restore
// Default" only record values for the next apply; the VGA position buttons and
// "Quality Enhancement" reach the chip, the shadow register file and the user
// key at once; the rotation buttons record a rotation the desktop allows.
#include "device_channel.h"
#include "machine_settings.h"
#include "register_model.h"

#include "tests/scenarios/apply_rules_fixture.h"

namespace {

using namespace standin::test;
using test_support::ApplyRulesTest;

// Page 0 registers of the VGA position and the dithering.
constexpr uint8_t PositionHigh = 0x39;
constexpr uint8_t PositionHLow = 0x3A;
constexpr uint8_t PositionVLow = 0x3B;
constexpr uint8_t DitherRegister = 0x19;
constexpr uint8_t DitherOff = 0x40;

class PictureControlsTest : public ApplyRulesTest {
protected:
    uint8_t Page0(uint8_t reg) const { return machine_->Chip().Peek(0, reg); }
    void FailNextRead(uint8_t reg) { machine().Chip().InjectFault({sim::BusOp::Read, uint8_t{0}, reg, 1}); }
};

// --- The VGA position buttons ---

struct PositionCase {
    const char* name;
    uint32_t h, v; // stored before the start
    int button;
    int presses;
    int hAfter, vAfter;
    uint8_t high, hLow, vLow; // page 0 registers 0x39, 0x3A, 0x3B after
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class PositionButton : public PictureControlsTest, public ::testing::WithParamInterface<PositionCase> {};

// A VGA monitor alone, its output on; each press moves by one.
TEST_P(PositionButton, MovesThePictureOnTheChipInTheShadowAndInTheUserKey) {
    const PositionCase& c = GetParam();
    SeedUserValue(L"H_Position", c.h);
    SeedUserValue(L"V_Position", c.v);
    StartWith(false, true);
    ASSERT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
    // The start-up's mode set put the stored position on the chip.
    ASSERT_EQ(Page0(PositionHigh), ((c.v >> 8) << 4) | (c.h >> 8));
    ASSERT_EQ(Page0(PositionHLow), c.h & 0xFF);
    ASSERT_EQ(Page0(PositionVLow), c.v & 0xFF);
    LoadMode = 1;

    for (int i = 0; i < c.presses; ++i) {
        ASSERT_TRUE(Click(panel_, c.button));
        RunUntilIdle();
    }

    EXPECT_EQ(Page0(PositionHigh), c.high);
    EXPECT_EQ(Page0(PositionHLow), c.hLow);
    EXPECT_EQ(Page0(PositionVLow), c.vLow);
    EXPECT_EQ(GetRegisterField(FIELD_VGA_H_POSITION), static_cast<ULONG>(c.hAfter));
    EXPECT_EQ(GetRegisterField(FIELD_VGA_V_POSITION), static_cast<ULONG>(c.vAfter));
    EXPECT_EQ(H_Position, c.hAfter);
    EXPECT_EQ(V_Position, c.vAfter);
    EXPECT_EQ(StoredUserValue(L"H_Position"), c.hAfter);
    EXPECT_EQ(StoredUserValue(L"V_Position"), c.vAfter);
    EXPECT_EQ(LoadMode, 0);
    EXPECT_EQ(ApplyPending, 0);
    EXPECT_TRUE(PollRuns());
}

const PositionCase PositionCases[] = {
    // Bits 11:8 of the horizontal position go to bits 3:0 of 0x39; bits 7:4
    // keep the vertical 0x8 of 2048.
    {"RightFrom0x0FF", 0x0FF, 2048, IDC_VGA_RIGHT, 1, 0x100, 2048, 0x81, 0x00, 0x00},
    {"RightFrom0x1FF", 0x1FF, 0x123, IDC_VGA_RIGHT, 1, 0x200, 0x123, 0x12, 0x00, 0x23},
    {"RightStopsAt4095", 4094, 2048, IDC_VGA_RIGHT, 2, 4095, 2048, 0x8F, 0xFF, 0x00},
    {"LeftFrom0x100", 0x100, 0x345, IDC_VGA_LEFT, 1, 0x0FF, 0x345, 0x30, 0xFF, 0x45},
    {"LeftStopsAt0", 1, 2048, IDC_VGA_LEFT, 2, 0, 2048, 0x80, 0x00, 0x00},
    // Bits 11:8 of the vertical position go to bits 7:4 of 0x39.
    {"UpFrom0x2FF", 0x456, 0x2FF, IDC_VGA_UP, 1, 0x456, 0x300, 0x34, 0x56, 0x00},
    {"UpStopsAt4095", 2048, 4094, IDC_VGA_UP, 2, 2048, 4095, 0xF8, 0x00, 0xFF},
    {"DownFrom0x300", 0xABC, 0x300, IDC_VGA_DOWN, 1, 0xABC, 0x2FF, 0x2A, 0xBC, 0xFF},
    {"DownStopsAt0", 1, 1, IDC_VGA_DOWN, 2, 1, 0, 0x00, 0x01, 0x00},
    {"CenterFromAnywhere", 0x123, 0xFED, IDC_VGA_CENTER, 1, 2048, 2048, 0x88, 0x00, 0x00},
    {"CenterFromTheCentre", 2048, 2048, IDC_VGA_CENTER, 1, 2048, 2048, 0x88, 0x00, 0x00},
};

INSTANTIATE_TEST_SUITE_P(Table, PositionButton, ::testing::ValuesIn(PositionCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A read of 0x39 that fails gives 0xFF: the other axis' bits go back as ones.
TEST_F(PictureControlsTest, PositionButtonWritesOnesForTheOtherAxisWhenTheReadFails) {
    const struct {
        int button;
        uint8_t high;
    } cases[] = {{IDC_VGA_RIGHT, 0xF1}, {IDC_VGA_UP, 0x1F}};
    SeedUserValue(L"H_Position", 0x0FF);
    SeedUserValue(L"V_Position", 0x0FF);
    StartWith(false, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        FailNextRead(PositionHigh);
        ASSERT_TRUE(Click(panel_, c.button));
        RunUntilIdle();
        EXPECT_EQ(Page0(PositionHigh), c.high);
    }
}

struct GateCase {
    const char* name;
    bool hdmi, vga; // sinks attached
    int hdmiToggle, vgaToggle;
    bool acts;
};

void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

class PositionGate : public PictureControlsTest, public ::testing::WithParamInterface<GateCase> {};

// The buttons act only while the VGA output is on; otherwise (driven even
// when hidden or disabled) they touch nothing and the poll keeps running.
TEST_P(PositionGate, ActsOnlyWhileTheVgaOutputIsOn) {
    const GateCase& c = GetParam();
    SeedUserValue(L"H_Position", 1000);
    SeedUserValue(L"V_Position", 1000);
    StartWith(c.hdmi, c.vga);
    SetCheck(IDC_HDMI_TOGGLE, c.hdmiToggle);
    SetCheck(IDC_VGA_TOGGLE, c.vgaToggle);
    ASSERT_TRUE(PollRuns());
    const size_t writes = ChipWrites();
    const ULONG shadowH = GetRegisterField(FIELD_VGA_H_POSITION);
    LoadMode = 1;

    PostCommand(panel_, IDC_VGA_RIGHT);

    if (c.acts) {
        EXPECT_EQ(H_Position, 1001);
        EXPECT_EQ(StoredUserValue(L"H_Position"), 1001);
        EXPECT_EQ(GetRegisterField(FIELD_VGA_H_POSITION), 1001u);
        EXPECT_EQ(LoadMode, 0);
    } else {
        EXPECT_EQ(H_Position, 1000);
        EXPECT_EQ(StoredUserValue(L"H_Position"), 1000);
        EXPECT_EQ(GetRegisterField(FIELD_VGA_H_POSITION), shadowH);
        EXPECT_EQ(ChipWrites(), writes);
        EXPECT_EQ(LoadMode, 1);
    }
    EXPECT_TRUE(PollRuns());
}

const GateCase GateCases[] = {
    {"VgaAloneOn", false, true, 1, 0, true},           {"VgaAloneOff", false, true, 0, 0, false},
    {"BothSinksVgaOn", true, true, 0, 1, true},        {"BothSinksHdmiOn", true, true, 1, 0, false},
    {"BothSinksBothChecked", true, true, 1, 1, false}, {"BothSinksBothOff", true, true, 0, 0, false},
    {"HdmiSinkAlone", true, false, 0, 1, false},       {"HdmiSinkAloneOn", true, false, 1, 0, false},
    {"NothingAttached", false, false, 1, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Table, PositionGate, ::testing::ValuesIn(GateCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- The scaling trackbars and "Restore Default" ---

struct ScalingCase {
    const char* name;
    ULONG outputs; // Output_Channel when the control is used
    ULONG hdmiH, hdmiV, vgaH, vgaV;
};

void PrintTo(const ScalingCase& c, std::ostream* os) {
    *os << c.name;
}

class ScalingRelease : public PictureControlsTest, public ::testing::WithParamInterface<ScalingCase> {};

// Dragging each trackbar records its position for the outputs that are on,
// arms an apply without the question, and sends nothing to the chip.
TEST_P(ScalingRelease, RecordsThePositionForTheOutputsThatAreOn) {
    const ScalingCase& c = GetParam();
    StartWith(true, false);
    H_Scan_Mode = V_Scan_Mode = 15;
    H_Scan_Mode_CRT = V_Scan_Mode_CRT = 16;
    Output_Channel = c.outputs;
    Arm(0, 0);
    const size_t writes = ChipWrites();

    ASSERT_TRUE(MoveSlider(Item(IDC_H_SCALE), 3));
    RunUntilIdle();
    ASSERT_TRUE(MoveSlider(Item(IDC_V_SCALE), 5));
    RunUntilIdle();

    EXPECT_EQ(H_Scan_Mode, c.hdmiH);
    EXPECT_EQ(V_Scan_Mode, c.hdmiV);
    EXPECT_EQ(H_Scan_Mode_CRT, c.vgaH);
    EXPECT_EQ(V_Scan_Mode_CRT, c.vgaV);
    EXPECT_EQ(ApplyPending, 1);
    EXPECT_EQ(LoadMode, 1);
    EXPECT_EQ(ChipWrites(), writes);
}

const ScalingCase ScalingReleaseCases[] = {
    {"HdmiOn", 0x3, 3, 5, 16, 16},
    {"VgaOn", 0x5, 15, 15, 3, 5},
    {"BothOn", 0x7, 3, 5, 3, 5},
    {"NeitherOn", 0x1, 15, 15, 16, 16},
};

INSTANTIATE_TEST_SUITE_P(Table, ScalingRelease, ::testing::ValuesIn(ScalingReleaseCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct RestoreCase {
    const char* name;
    ULONG outputs;
    int sliders; // both trackbars after
    ULONG hdmi, vga;
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreDefault : public PictureControlsTest, public ::testing::WithParamInterface<RestoreCase> {};

// 8 for HDMI/DVI, 10 for VGA; the trackbars show the last output's value.
TEST_P(RestoreDefault, SetsEightForHdmiAndTenForVga) {
    const RestoreCase& c = GetParam();
    StartWith(true, false);
    H_Scan_Mode = V_Scan_Mode = 15;
    H_Scan_Mode_CRT = V_Scan_Mode_CRT = 16;
    ASSERT_TRUE(MoveSlider(Item(IDC_H_SCALE), 2));
    ASSERT_TRUE(MoveSlider(Item(IDC_V_SCALE), 2));
    RunUntilIdle();
    H_Scan_Mode = V_Scan_Mode = 15;
    H_Scan_Mode_CRT = V_Scan_Mode_CRT = 16;
    Output_Channel = c.outputs;
    const size_t writes = ChipWrites();

    for (int loadMode : {0, 1}) {
        SCOPED_TRACE(loadMode);
        Arm(0, loadMode);
        ASSERT_TRUE(Click(panel_, IDC_RESTORE_DEFAULT));
        RunUntilIdle();

        EXPECT_EQ(SliderPosition(Item(IDC_H_SCALE)), c.sliders);
        EXPECT_EQ(SliderPosition(Item(IDC_V_SCALE)), c.sliders);
        EXPECT_EQ(H_Scan_Mode, c.hdmi);
        EXPECT_EQ(V_Scan_Mode, c.hdmi);
        EXPECT_EQ(H_Scan_Mode_CRT, c.vga);
        EXPECT_EQ(V_Scan_Mode_CRT, c.vga);
        EXPECT_EQ(ApplyPending, 1);
        EXPECT_EQ(LoadMode, loadMode);
        EXPECT_EQ(ChipWrites(), writes);
    }
}

const RestoreCase RestoreCases[] = {
    {"HdmiOn", 0x3, 8, 8, 16},
    {"VgaOn", 0x5, 10, 15, 10},
    {"BothOn", 0x7, 10, 8, 10},
    {"NeitherOn", 0x1, 2, 15, 16},
};

INSTANTIATE_TEST_SUITE_P(Table, RestoreDefault, ::testing::ValuesIn(RestoreCases),
                         [](const auto& p) { return std::string(p.param.name); });

// OK after a trackbar release applies at once; after Restore Default alone it
// asks, unless a release came first.
TEST_F(PictureControlsTest, TheKeepSettingsQuestionFollowsTheLastScalingControlUsed) {
    const struct {
        const char* name;
        bool release, restore;
        bool asks;
    } cases[] = {
        {"release", true, false, false},
        {"restore", false, true, true},
        {"release then restore", true, true, false},
    };
    StartWith(true, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ApplyPending, 0);
        ASSERT_EQ(LoadMode, 0);
        if (c.release) {
            ASSERT_TRUE(MoveSlider(Item(IDC_H_SCALE), 6));
        }
        if (c.restore) {
            ASSERT_TRUE(Click(panel_, IDC_RESTORE_DEFAULT));
        }
        RunUntilIdle();

        PressOk();

        EXPECT_EQ(Question() != nullptr, c.asks);
        if (Question() != nullptr) {
            ASSERT_TRUE(Click(Question(), IDOK));
            RunUntilIdle();
        }
        EXPECT_EQ(Question(), nullptr);
        EXPECT_EQ(ApplyPending, 0);
    }
}

// --- The rotation buttons (hidden; driven by their commands) ---

struct RotationCase {
    const char* name;
    uint32_t width, height; // the notebook desktop
    int button;
    int rotationAfter; // from 2
};

void PrintTo(const RotationCase& c, std::ostream* os) {
    *os << c.name;
}

class RotationButton : public PictureControlsTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationButton, RecordsTheRotationTheDesktopAllows) {
    const RotationCase& c = GetParam();
    auto& adapter = machine().Displays().Adapter(0);
    adapter.current = adapter.stored = {c.width, c.height, 32, 60, 0, 0};
    StartWith(false, false);
    ASSERT_FALSE(IsShown(Item(c.button)));
    Rotation = 2;
    Arm(0, 0);
    const size_t writes = ChipWrites();

    PostCommand(panel_, static_cast<UINT>(c.button));

    EXPECT_EQ(Rotation, c.rotationAfter);
    EXPECT_EQ(ApplyPending, 0);
    EXPECT_EQ(ChipWrites(), writes);
}

const RotationCase RotationCases[] = {
    {"Rotate90At800x600", 800, 600, IDC_ROTATE_90, 1},
    {"Rotate270At640x480", 640, 480, IDC_ROTATE_270, 3},
    {"Rotate180At800x600", 800, 600, IDC_ROTATE_180, 2},
    {"Rotate90At1024x768", 1024, 768, IDC_ROTATE_90, 2},
    {"Rotate270At1024x768", 1024, 768, IDC_ROTATE_270, 2},
    {"Rotate90TooWide", 1024, 600, IDC_ROTATE_90, 2},
    {"Rotate90TooTall", 800, 768, IDC_ROTATE_90, 2},
    {"Rotate0At1024x768", 1024, 768, IDC_ROTATE_0, 0},
    {"Rotate0At800x600", 800, 600, IDC_ROTATE_0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, RotationButton, ::testing::ValuesIn(RotationCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- "Quality Enhancement" ---

struct QualityCase {
    const char* name;
    int checkedAfter; // the box's state when its command arrives
    uint8_t before;   // page 0 register 0x19 before
    bool readFails;
    uint8_t after;
};

void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.name;
}

class QualityEnhancement : public PictureControlsTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(QualityEnhancement, SwitchesDitheringAtOnce) {
    const QualityCase& c = GetParam();
    StartWith(true, false);
    ASSERT_TRUE(IsShown(Item(IDC_QUALITY)));
    SetCheck(IDC_QUALITY, 1 - c.checkedAfter);
    Dithering_Enable = 1 - c.checkedAfter;
    machine().Chip().Poke(0, DitherRegister, c.before);
    if (c.readFails)
        FailNextRead(DitherRegister);
    LoadMode = 1;

    ASSERT_TRUE(Click(panel_, IDC_QUALITY));
    RunUntilIdle();

    ASSERT_EQ(CheckState(Item(IDC_QUALITY)), c.checkedAfter);
    EXPECT_EQ(Dithering_Enable, static_cast<ULONG>(c.checkedAfter));
    EXPECT_EQ(Page0(DitherRegister), c.after);
    EXPECT_EQ(GetRegisterField(FIELD_DITHER_OFF), c.checkedAfter ? 0u : 1u);
    EXPECT_EQ(StoredUserValue(L"Dithering_Enable"), c.checkedAfter);
    EXPECT_EQ(LoadMode, 0);
    EXPECT_TRUE(PollRuns());
}

const QualityCase QualityCases[] = {
    {"UncheckedSetsBit6", 0, 0x25, false, 0x65},           {"CheckedClearsBit6", 1, 0x65, false, 0x25},
    {"UncheckedWithBit6AlreadySet", 0, 0xC3, false, 0xC3}, {"UncheckedAfterAFailedRead", 0, 0x00, true, 0xFF},
    {"CheckedAfterAFailedRead", 1, 0x00, true, 0xBF},
};

INSTANTIATE_TEST_SUITE_P(Table, QualityEnhancement, ::testing::ValuesIn(QualityCases),
                         [](const auto& p) { return std::string(p.param.name); });

// What the buttons and the check box changed at once is what the next apply
// programs as well.
TEST_F(PictureControlsTest, TheNextApplyKeepsThePositionAndTheDithering) {
    SeedUserValue(L"H_Position", 0x0FF);
    SeedUserValue(L"V_Position", 0x7FF);
    StartWith(false, true);
    ASSERT_EQ(CheckState(Item(IDC_QUALITY)), BST_UNCHECKED);
    ASSERT_EQ(Page0(DitherRegister) & DitherOff, DitherOff);
    ASSERT_TRUE(Click(panel_, IDC_VGA_RIGHT));
    RunUntilIdle();
    ASSERT_TRUE(Click(panel_, IDC_VGA_UP));
    RunUntilIdle();
    ASSERT_TRUE(Click(panel_, IDC_QUALITY));
    RunUntilIdle();
    ASSERT_EQ(Page0(DitherRegister) & DitherOff, 0);

    Arm(1, 1);
    PressOk();

    EXPECT_EQ(ApplyPending, 0);
    // Horizontal 0x100, vertical 0x800.
    EXPECT_EQ(Page0(PositionHigh), 0x81);
    EXPECT_EQ(Page0(PositionHLow), 0x00);
    EXPECT_EQ(Page0(PositionVLow), 0x00);
    EXPECT_EQ(Page0(DitherRegister) & DitherOff, 0);
}

// With no device open nothing reaches the chip, but the values, the shadow
// fields and the user key still change.
TEST_F(PictureControlsTest, WithoutADeviceOnlyTheChipIsLeftAlone) {
    SeedUserValue(L"H_Position", 0x0FF);
    StartWith(false, true);
    BusDevice* const device = CurrentBusDevice;
    CurrentBusDevice = NULL;
    const size_t writes = ChipWrites();

    ASSERT_TRUE(Click(panel_, IDC_VGA_RIGHT));
    RunUntilIdle();
    ASSERT_TRUE(Click(panel_, IDC_QUALITY));
    RunUntilIdle();
    CurrentBusDevice = device;

    EXPECT_EQ(ChipWrites(), writes);
    EXPECT_EQ(H_Position, 0x100);
    EXPECT_EQ(GetRegisterField(FIELD_VGA_H_POSITION), 0x100u);
    EXPECT_EQ(StoredUserValue(L"H_Position"), 0x100);
    EXPECT_EQ(Dithering_Enable, 1u);
    EXPECT_EQ(GetRegisterField(FIELD_DITHER_OFF), 0u);
    EXPECT_EQ(StoredUserValue(L"Dithering_Enable"), 1);
    EXPECT_TRUE(PollRuns());
}

} // namespace
