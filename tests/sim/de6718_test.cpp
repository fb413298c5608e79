// The DE6718 model: paging, the common registers, the identifier, faults.
#include "register_model.h"

#include "sim/machine.h"

#include <gtest/gtest.h>

namespace {

TEST(De6718Test, PowerOnImageMatchesTheProgramsDefaultImage) {
    // Two transcriptions of the chip's power-on contents, held against each
    // other: a slip in either shows here.
    const auto& image = sim::De6718::PowerOnImage();
    // Flat index i stands for page i / 128 and register i % 128; for example i = 300 is page 2,
    // register 0x2C, which the failure message prints.
    for (int i = 0; i < REGISTER_FILE_SIZE; ++i)
        EXPECT_EQ(image[static_cast<size_t>(i)], DefaultRegisterImage[i])
            << "page " << i / 128 << " register 0x" << std::hex << i % 128;
}

TEST(De6718Test, CommonRegistersReadAlikeOnEveryPage) {
    sim::Machine machine;
    auto& chip = machine.Chip();
    // Register 0x03 selects the page and reads it back, while 0x00 and 0x06 read the same on every
    // page tried, 0x56 and 0xAC in a fresh machine.
    for (int p : {0, 1, 2, 3, 4, 7}) {
        const auto page = static_cast<uint8_t>(p);
        ASSERT_TRUE(chip.WriteByte(0x03, page));
        uint8_t value = 0;
        ASSERT_TRUE(chip.ReadByte(0x03, value));
        EXPECT_EQ(value, page) << "the page select reads back the selected page";
        ASSERT_TRUE(chip.ReadByte(0x00, value));
        EXPECT_EQ(value, 0x56);
        ASSERT_TRUE(chip.ReadByte(0x06, value));
        EXPECT_EQ(value, 0xAC);
    }
    // A common register written on one page reads the same on another.
    chip.WriteByte(0x03, 1);
    chip.WriteByte(0x05, 0x77);
    chip.WriteByte(0x03, 3);
    uint8_t value = 0;
    chip.ReadByte(0x05, value);
    EXPECT_EQ(value, 0x77);
}

TEST(De6718Test, PagesAreSeparateAndPage4Register50ReadsTheIdentifier) {
    sim::Machine machine;
    auto& chip = machine.Chip();
    chip.WriteByte(0x03, 0);
    chip.WriteByte(0x40, 0x11);
    chip.WriteByte(0x03, 1);
    chip.WriteByte(0x40, 0x22);
    // Peek reads a page's register directly, without going through the page select, so both pages'
    // copies of 0x40 can be compared.
    EXPECT_EQ(chip.Peek(0, 0x40), 0x11);
    EXPECT_EQ(chip.Peek(1, 0x40), 0x22);

    // On page 4 register 0x50 reads the identifier, and the common register 0x00 follows it too,
    // changing from 0x56 to 0x57.
    chip.SetIdentifier(0x57);
    chip.WriteByte(0x03, 4);
    uint8_t value = 0;
    chip.ReadByte(0x50, value);
    EXPECT_EQ(value, 0x57);
    chip.ReadByte(0x00, value);
    EXPECT_EQ(value, 0x57);
}

TEST(De6718Test, FaultsFireOnTheirRegisterAndCountDown) {
    sim::Machine machine;
    auto& chip = machine.Chip();
    // A read fault on page 4, register 0x52, that refuses the next two reads of exactly that
    // register.
    chip.InjectFault({sim::BusOp::Read, 4, 0x52, 2});
    chip.WriteByte(0x03, 4);
    uint8_t value = 0;
    EXPECT_TRUE(chip.ReadByte(0x51, value)) << "another register is not affected";
    EXPECT_FALSE(chip.ReadByte(0x52, value));
    EXPECT_FALSE(chip.ReadByte(0x52, value));
    EXPECT_TRUE(chip.ReadByte(0x52, value)) << "the fault fired twice and is spent";
    EXPECT_TRUE(chip.WriteByte(0x52, 0x00)) << "a read fault does not refuse writes";

    chip.FailWrites(1);
    EXPECT_FALSE(chip.WriteByte(0x40, 0x12));
    EXPECT_NE(chip.Peek(4, 0x40), 0x12) << "a refused write changes nothing";

    chip.ForceValue(4, 0x60, 0xAB);
    chip.ReadByte(0x60, value);
    EXPECT_EQ(value, 0xAB);

    const auto log = chip.Log().Entries();
    ASSERT_FALSE(log.empty());
    // log[2] is the first refused read of 0x52, after the page select write and the read of 0x51.
    EXPECT_TRUE(log[2].failed);
    EXPECT_EQ(log[2].page, 4);
    EXPECT_EQ(log[2].reg, 0x52);
}

TEST(De6718Test, BlockWritesWalkRegistersExceptAtTheProgramWindow) {
    sim::Machine machine;
    auto& chip = machine.Chip();
    const uint8_t data[3] = {1, 2, 3};
    chip.WriteByte(0x03, 0);
    ASSERT_TRUE(chip.I2cWrite(0x40, data));
    EXPECT_EQ(chip.Peek(0, 0x40), 1);
    EXPECT_EQ(chip.Peek(0, 0x41), 2);
    EXPECT_EQ(chip.Peek(0, 0x42), 3);

    chip.Log().Clear();
    chip.WriteByte(0x03, 7);
    // On page 7 register 0x07 takes all three bytes in turn instead of walking on to 0x08 and
    // 0x09, so each logged page-7 write names 0x07.
    ASSERT_TRUE(chip.I2cWrite(0x07, data));
    for (const auto& a : chip.Log().Writes())
        if (a.page == 7) {
            EXPECT_EQ(a.reg, 0x07);
        }
}

} // namespace
