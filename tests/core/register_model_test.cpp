// The register model: the field table, the shadow accessors, the flush and
// the reset sequences, compared request by request with hand-derived logs.
#include "device_channel.h"
#include "machine_settings.h"
#include "register_model.h"

#include "tests/support/machine_fixture.h"

#include <array>
#include <set>

namespace {

using test_support::Access;
using test_support::Accesses;

// Each row from 1 must carry its own index as Id, a page of 0, 1 or 4, and at least one used
// piece. Unused pieces come first with zero bit bounds. Used pieces lie in flushed registers with
// Lsb <= Msb <= 7.
TEST(FieldTableTest, RowsDescribeWellFormedFieldsThatShareNoBit) {
    std::set<int> seenBits; // page * 1024 + register * 8 + bit
    const std::set<int> expectedWidths = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 16, 18, 21, 24, 32};
    std::set<int> widths;
    for (ULONG id = 1; id < REGISTER_FIELD_COUNT; ++id) {
        const RegisterField& f = RegisterFieldTable[id];
        SCOPED_TRACE("field " + std::to_string(id));
        EXPECT_EQ(f.Id, id);
        EXPECT_TRUE(f.Page == 0 || f.Page == 1 || f.Page == 4);
        int width = 0;
        bool usedSeen = false;
        for (const RegisterPiece& p : f.Pieces) {
            if (p.Register == UNUSED_PIECE_REGISTER) {
                EXPECT_FALSE(usedSeen) << "empty pieces lead";
                EXPECT_EQ(p.Lsb, 0);
                EXPECT_EQ(p.Msb, 0);
                continue;
            }
            usedSeen = true;
            EXPECT_GE(p.Register, FIRST_FLUSHED_REGISTER);
            EXPECT_LT(p.Register, REGISTERS_PER_PAGE);
            EXPECT_LE(p.Lsb, p.Msb);
            EXPECT_LE(p.Msb, 7);
            // A key of page*1024 + register*8 + bit is unique because register*8+bit stays below
            // 1024. For example, page 4, register 0x6B, bit 5 gives 4096+856+5. A failed insert
            // therefore means two fields share a bit.
            for (int bit = p.Lsb; bit <= p.Msb; ++bit)
                EXPECT_TRUE(seenBits.insert(f.Page * 1024 + p.Register * 8 + bit).second)
                    << "register 0x" << std::hex << int(p.Register) << " bit " << bit << " is in two fields";
            width += p.Msb - p.Lsb + 1;
        }
        EXPECT_TRUE(usedSeen);
        EXPECT_GE(width, 1);
        EXPECT_LE(width, 32);
        widths.insert(width);
    }
    // Comparing whole sets requires every listed width to occur and no other width to appear.
    EXPECT_EQ(widths, expectedWidths);
    // Row 0 is checked only through its fourth piece being unused.
    EXPECT_EQ(RegisterFieldTable[0].Pieces[3].Register, UNUSED_PIECE_REGISTER) << "row 0 is no field";
}

// On every page, registers 0x00 and 0x06 hold fixed values, and 0x03 holds the page number except
// on page 2. Page 2 is 0xFF from 0x07 up.
TEST(DefaultImageTest, CommonRegistersAndUnusedPage) {
    for (int page = 0; page < REGISTER_PAGES; ++page) {
        const UCHAR* p = DefaultRegisterImage + page * REGISTERS_PER_PAGE;
        EXPECT_EQ(p[0x00], 0x56);
        // The mode pages list their own number for the page select; the
        // unused page 2 lists 0xFF there, as in every register it has.
        EXPECT_EQ(p[0x03], page == 2 ? 0xFF : page) << "page " << page;
        EXPECT_EQ(p[0x06], 0xAC);
    }
    for (int reg = 0x07; reg < 0x80; ++reg)
        EXPECT_EQ(DefaultRegisterImage[2 * REGISTERS_PER_PAGE + reg], 0xFF);
}

// This holds only while no earlier test in the process has written ShadowRegisters or ShadowPage.
// The tests below overwrite them.
TEST(ShadowTest, StartsAsTheDefaultImage) {
    EXPECT_EQ(memcmp(ShadowRegisters, DefaultRegisterImage, REGISTER_FILE_SIZE), 0);
    EXPECT_EQ(ShadowPage, 0);
}

// Every field: a value set reads back masked to the field's width, and no
// bit outside the field's pieces changes.
TEST(ShadowTest, SetAndGetRoundTripLeavingNeighboursUntouched) {
    const ULONG patterns[] = {0xFFFFFFFF, 0x00000000, 0xA5A5A5A5, 0x5A5A5A5A, 0x12345678};
    for (ULONG id = 1; id < REGISTER_FIELD_COUNT; ++id) {
        const RegisterField& f = RegisterFieldTable[id];
        int width = 0;
        std::array<UCHAR, REGISTERS_PER_PAGE> fieldMask{};
        for (const RegisterPiece& p : f.Pieces)
            if (p.Register != UNUSED_PIECE_REGISTER) {
                width += p.Msb - p.Lsb + 1;
                for (int bit = p.Lsb; bit <= p.Msb; ++bit)
                    fieldMask[p.Register] = static_cast<UCHAR>(fieldMask[p.Register] | (1 << bit));
            }
        // Width 32 is special-cased because 1u << 32 is undefined in C++. For example, width 11
        // gives (1 << 11) - 1 = 0x7FF, so writing 0x12345678 must read back 0x678.
        const ULONG mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        // The all-zero and all-one backgrounds together expose both a bit wrongly set and a bit
        // wrongly cleared outside the field.
        for (ULONG background : {0x00u, 0xFFu})
            for (ULONG value : patterns) {
                memset(ShadowRegisters, static_cast<int>(background), sizeof ShadowRegisters);
                SetRegisterField(id, value);
                EXPECT_EQ(GetRegisterField(id), value & mask) << "field " << id;
                for (int i = 0; i < REGISTER_FILE_SIZE; ++i) {
                    const int page = i / REGISTERS_PER_PAGE, reg = i % REGISTERS_PER_PAGE;
                    // On the field's own page, only bits outside its pieces are compared. On every
                    // other page all eight bits must keep the background.
                    const UCHAR outside = page == f.Page ? static_cast<UCHAR>(~fieldMask[reg]) : 0xFF;
                    EXPECT_EQ(ShadowRegisters[i] & outside, background & outside)
                        << "field " << id << " touched page " << page << " register " << reg;
                }
                // SetRegisterField may move ShadowPage while it works, but it must leave it at 0.
                EXPECT_EQ(ShadowPage, 0) << "restored";
            }
    }
}

// Field 81 spans page 0 registers 0x5A to 0x5D with the most significant byte in the lowest
// register, so 0x12345678 is stored as 12 34 56 78.
TEST(ShadowTest, WorkedExamples) {
    memcpy(ShadowRegisters, DefaultRegisterImage, REGISTER_FILE_SIZE);
    SetRegisterField(81, 0x12345678);
    EXPECT_EQ(ShadowRegisters[0x5A], 0x12);
    EXPECT_EQ(ShadowRegisters[0x5B], 0x34);
    EXPECT_EQ(ShadowRegisters[0x5C], 0x56);
    EXPECT_EQ(ShadowRegisters[0x5D], 0x78);

    // Field 60: page 4, 0x6A[7:0] then 0x6B[7:5]. Default 0x6B is 0x00;
    // seed its low bits to see them kept.
    ShadowRegisters[4 * 128 + 0x6B] = 0x15;
    // All 11 bits set fill 0x6A and bits 7:5 of 0x6B (0xE0). The seeded 0x15 in bits 4:0 must
    // stay.
    SetRegisterField(60, 0x7FF);
    EXPECT_EQ(ShadowRegisters[4 * 128 + 0x6A], 0xFF);
    EXPECT_EQ(ShadowRegisters[4 * 128 + 0x6B], 0xE0 | 0x15);

    // Field 46 is one bit, page 0 register 0x1E bit 5 (default 0x00).
    UCHAR before[REGISTER_FILE_SIZE];
    memcpy(before, ShadowRegisters, sizeof before);
    // Writing 3 to a one-bit field is masked to 1, so only bit 5 (0x20) is set. Restoring that one
    // byte makes the whole file equal to the snapshot, which proves nothing else moved.
    SetRegisterField(FIELD_INTERLACED, 3);
    EXPECT_EQ(ShadowRegisters[0x1E], 0x20);
    ShadowRegisters[0x1E] = before[0x1E];
    EXPECT_EQ(memcmp(before, ShadowRegisters, sizeof before), 0);
}

// Every sequence test starts with an open device, a shadow equal to the default image and an empty
// chip log.
class SequenceTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        OpenDevice();
        memcpy(ShadowRegisters, DefaultRegisterImage, REGISTER_FILE_SIZE);
        chip().Log().Clear();
    }
    void TearDown() override { CloseBusDevice(); }
    // Each Access is (operation, page the chip had selected, register, value).
    std::vector<Access> Log() const { return Accesses(machine_->Chip().Log()); }
};

// With the shadow equal to the defaults, no data byte is written. The four requests are the page
// selects for 0, 1, 3 and 4; page 2 is skipped.
TEST_F(SequenceTest, FlushOfTheDefaultImageSelectsFourPages) {
    FlushShadowRegisters();
    // Each page select is logged on the page selected before it.
    EXPECT_EQ(Log(), (std::vector<Access>{{'W', 0, 3, 0}, {'W', 0, 3, 1}, {'W', 1, 3, 3}, {'W', 3, 3, 4}}));
    EXPECT_EQ(bus().RequestCount(), 4u);
}

// After each page's select, the differences on that page are written in ascending register order.
// The changes to the control register, common register 0x03 and page 2 are never sent. The flush
// ends with page 4 selected.
TEST_F(SequenceTest, FlushWritesDifferencesInOrderButNeverTheControlRegister) {
    ShadowRegisters[4 * 128 + CONTROL_REGISTER] = 0x00;
    ShadowRegisters[4 * 128 + 0x7F] = 0x0D;
    ShadowRegisters[1 * 128 + 0x07] = 0x21;
    ShadowRegisters[0 * 128 + 0x03] = 0x09; // common registers are never flushed
    ShadowRegisters[2 * 128 + 0x40] = 0x00; // nor is page 2
    ShadowRegisters[0 * 128 + 0x7F] = 0x01;
    ShadowRegisters[0 * 128 + 0x08] = 0x10;
    FlushShadowRegisters();
    EXPECT_EQ(Log(), (std::vector<Access>{{'W', 0, 3, 0},
                                          {'W', 0, 0x08, 0x10},
                                          {'W', 0, 0x7F, 0x01},
                                          {'W', 0, 3, 1},
                                          {'W', 1, 0x07, 0x21},
                                          {'W', 1, 3, 3},
                                          {'W', 3, 3, 4},
                                          {'W', 4, 0x7F, 0x0D}}));
    EXPECT_EQ(chip().SelectedPage(), 4);
}

// The shadow is back at the default bytes, yet they are sent again because the first flush changed
// the chip. The comparison therefore follows what was last sent, not the default image alone. The
// first select is logged on page 4, where the previous flush ended.
TEST_F(SequenceTest, AFieldBackAtItsDefaultIsWrittenAgainWhenAnEarlierFlushChangedIt) {
    SetRegisterField(81, 0x12345678);
    FlushShadowRegisters();
    EXPECT_EQ(chip().Peek(0, 0x5A), 0x12);
    SetRegisterField(81, 0x08000000); // the default bytes 08 00 00 00
    chip().Log().Clear();
    FlushShadowRegisters();
    // The chip keeps its registers across mode sets: the four bytes go back.
    EXPECT_EQ(Log(), (std::vector<Access>{{'W', 4, 3, 0},
                                          {'W', 0, 0x5A, 0x08},
                                          {'W', 0, 0x5B, 0x00},
                                          {'W', 0, 0x5C, 0x00},
                                          {'W', 0, 0x5D, 0x00},
                                          {'W', 0, 3, 1},
                                          {'W', 1, 3, 3},
                                          {'W', 3, 3, 4}}));
    EXPECT_EQ(chip().Peek(0, 0x5A), 0x08);
    // Once restored, a default value is not written again.
    chip().Log().Clear();
    FlushShadowRegisters();
    // The four entries are only the page selects.
    EXPECT_EQ(Log().size(), 4u);
}

struct PulseCase {
    ULONG driPdPll;
    bool readFails;
    UCHAR reg16;   // what page 1 register 0x16 holds
    UCHAR written; // what step 10 writes
    friend void PrintTo(const PulseCase& c, std::ostream* os) {
        *os << "DRI_PD_PLL " << c.driPdPll << " reg16 " << int(c.reg16) << (c.readFails ? " read fails" : "");
    }
};

class PulseTest : public SequenceTest, public ::testing::WithParamInterface<PulseCase> {};

// The sequence selects page 4, writes 0x52 and 0x5A in the fixed order shown, and selects page 1.
// It then reads 0x16 and writes it back with bit 3 (0x08) set when DRI_PD_PLL is 1 and cleared
// when it is 0. For example, 0x29 becomes 0x21 with 0 and stays 0x29 with 1.
TEST_P(PulseTest, WritesTheResetPulsesThenThePllBit) {
    const PulseCase& c = GetParam();
    DRI_PD_PLL = c.driPdPll;
    chip().Poke(1, 0x16, c.reg16);
    if (c.readFails)
        chip().InjectFault({sim::BusOp::Read, 1, 0x16, 1});
    PulseChipResets();
    // A failed read is logged and used as 0xFF, so the write becomes 0xF7 with DRI_PD_PLL 0, or
    // 0xFF with DRI_PD_PLL 1.
    const UCHAR readBack = c.readFails ? 0xFF : c.reg16;
    EXPECT_EQ(Log(), (std::vector<Access>{{'W', 0, 3, 4},
                                          {'W', 4, 0x52, 0x2B},
                                          {'W', 4, 0x5A, 0x06},
                                          {'W', 4, 0x5A, 0x04},
                                          {'W', 4, 0x5A, 0x06},
                                          {'W', 4, 0x52, 0x29},
                                          {'W', 4, 0x52, 0x2B},
                                          {'W', 4, 0x5A, 0x04},
                                          {'W', 4, 3, 1},
                                          {'R', 1, 0x16, readBack},
                                          {'W', 1, 0x16, c.written}}));
    // The pulses leave the control register at 0x2B and page 1 selected.
    EXPECT_EQ(chip().Peek(4, CONTROL_REGISTER), 0x2B);
    EXPECT_EQ(chip().SelectedPage(), 1);
}

INSTANTIATE_TEST_SUITE_P(PllBit, PulseTest,
                         ::testing::Values(PulseCase{0, false, 0x29, 0x21}, PulseCase{1, false, 0x29, 0x29},
                                           PulseCase{1, false, 0x21, 0x29}, PulseCase{0, true, 0x29, 0xF7},
                                           PulseCase{1, true, 0x29, 0xFF}));

struct ReleaseCase {
    const char* name;
    void (*release)();
    bool readFails;
    UCHAR control; // what the control register holds
    UCHAR first;   // the first write
    friend void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }
};

class ReleaseTest : public SequenceTest, public ::testing::WithParamInterface<ReleaseCase> {};

// Each release selects page 4, reads 0x52, writes it back with its own bit cleared, then writes
// 0x2F. The chip reset clears bit 0 (0x2B to 0x2A, failed read 0xFF to 0xFE). The firmware reset
// clears bit 2 (0x2F to 0x2B, 0xFF to 0xFB).
TEST_P(ReleaseTest, ClearsItsBitThenReleasesAll) {
    const ReleaseCase& c = GetParam();
    chip().Poke(4, CONTROL_REGISTER, c.control);
    if (c.readFails)
        chip().FailReads(1);
    c.release();
    const UCHAR readBack = c.readFails ? 0xFF : c.control;
    EXPECT_EQ(Log(),
              (std::vector<Access>{
                  {'W', 0, 3, 4}, {'R', 4, 0x52, readBack}, {'W', 4, 0x52, c.first}, {'W', 4, 0x52, 0x2F}}));
}

// The generator names each case after its name field, so those names must be valid test-name
// identifiers, hence the underscores.
INSTANTIATE_TEST_SUITE_P(
    Releases, ReleaseTest,
    ::testing::Values(ReleaseCase{"chip", ReleaseChipReset, false, 0x2B, 0x2A},
                      ReleaseCase{"chip_failed_read", ReleaseChipReset, true, 0x2B, 0xFE},
                      ReleaseCase{"firmware", ReleaseFirmwareReset, false, 0x2F, 0x2B},
                      ReleaseCase{"firmware_failed_read", ReleaseFirmwareReset, true, 0x2F, 0xFB}),
    [](const auto& param) { return std::string(param.param.name); });

// With the device closed, no sequence sends a request. SetRegisterField still updates the shadow,
// so field 81's lowest byte at 0x5D becomes 1.
TEST_F(SequenceTest, WithoutADeviceNothingIsSentButTheShadowStillChanges) {
    CloseBusDevice();
    bus().ClearRequests();
    PulseChipResets();
    FlushShadowRegisters();
    ReleaseChipReset();
    SetRegisterField(81, 1);
    EXPECT_EQ(bus().RequestCount(), 0u);
    EXPECT_EQ(ShadowRegisters[0x5D], 1);
}

} // namespace
