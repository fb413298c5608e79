// Chip detection at start, the driver parameters in the driver key, and the
// chip's handling on device power changes.
#include "vizizov.h"

#include "de6718_firmware.h"

#include "driver_fixture.h"
#include "tests/support/machine_fixture.h"

#include <deque>
#include <optional>

namespace {

using test_support::Access;

// The registry value types REG_DWORD and REG_BINARY.
constexpr uint32_t kRegDword = 4, kRegBinary = 3;

class ChipTest : public test_support::DriverTest {
protected:
    PVizizovFdoData Fdo() { return static_cast<PVizizovFdoData>(driver_->Fdo()); }
    // Loads the driver afresh with the parameters as they are now.
    void Reboot(bool start) {
        // Each finding Shutdown returns is turned into a failure, and the old driver is dropped
        // before Boot loads a new one that reads the parameters again.
        if (driver_) {
            for (const auto& finding : driver_->Shutdown())
                ADD_FAILURE() << "verifier: " << finding;
            driver_.reset();
        }
        // With start false the device is not started, so a test can call Node().Start() itself;
        // ChipAddress and the flags are already set at that point.
        Boot(start);
    }
    // Keeps only writes and leaves out those to page 7 register 0x07, so the expected lists do not
    // depend on them; a write to register 0x03 changes the page later entries show.
    std::vector<Access> Writes() {
        std::vector<Access> out;
        for (const auto& a : test_support::Accesses(machine_.Chip().Log()))
            if (a.op == 'W' && !(a.page == 7 && a.reg == 0x07))
                out.push_back(a);
        return out;
    }
    // Counts reads of register 0x00 on any page, the identifier reads the detection cases compare.
    size_t IdentifierReads() {
        size_t n = 0;
        for (const auto& a : machine_.Chip().Log().Entries())
            if (a.op == sim::BusOp::Read && a.reg == 0x00)
                ++n;
        return n;
    }
};

// The address comes only from a low byte of 0xEC or 0xEA; anything else gives 0xEC. A dword 0x1EA
// gives 0xEA, a one-byte binary fills the low byte of 0 and gives 0xEA, and an eight-byte binary
// is ignored.
TEST_F(ChipTest, DeviceAddressIsTheLowByteWhenItIsEcOrEa) {
    struct Case {
        std::optional<std::vector<uint8_t>> data;
        uint32_t type;
        UCHAR expected;
    };
    const Case cases[] = {
        {std::nullopt, kRegDword, 0xEC},
        {std::vector<uint8_t>{0xEA, 0, 0, 0}, kRegDword, 0xEA},
        {std::vector<uint8_t>{0xEE, 0, 0, 0}, kRegDword, 0xEC},
        {std::vector<uint8_t>{0xEA, 0x01, 0, 0}, kRegDword, 0xEA},           // 0x1EA
        {std::vector<uint8_t>{0xEA}, kRegBinary, 0xEA},                      // fills the low byte of 0
        {std::vector<uint8_t>{0xEA, 0, 0, 0, 0, 0, 0, 0}, kRegBinary, 0xEC}, // longer: not a value of ours
    };
    for (const Case& c : cases) {
        // Cleared for each case so an earlier case's value cannot carry over into this boot.
        parameters_.raw.clear();
        if (c.data)
            parameters_.raw.push_back({L"DeviceAddress", c.type, *c.data});
        Reboot(false);
        EXPECT_EQ(Fdo()->ChipAddress, c.expected);
    }
}

// Each flag is TRUE for any nonzero dword, including 0x100 whose low byte is 0; when a value is
// absent only InitializeMiniZAZO is TRUE.
TEST_F(ChipTest, FlagsAreNonZeroValuesAndOnlyTheMiniFirmwareDefaultsOn) {
    struct Flag {
        const wchar_t* name;
        // A pointer to member lets one loop read each flag field from the FDO.
        BOOLEAN VizizovFdoData::*field;
        BOOLEAN whenAbsent;
    };
    const Flag flags[] = {
        {L"IgnoreQueryFailure", &VizizovFdoData::IgnoreQueryFailure, FALSE},
        {L"DisableLvdsOutput", &VizizovFdoData::DisableLvdsOutput, FALSE},
        {L"AllowWideWrite", &VizizovFdoData::AllowWideWrite, FALSE},
        {L"UseActiveImageSize", &VizizovFdoData::UseActiveImageSize, FALSE},
        {L"InitializeMiniZAZO", &VizizovFdoData::InitializeMiniZAZO, TRUE},
    };
    Reboot(false);
    for (size_t i = 0; i < std::size(flags); ++i)
        EXPECT_EQ(Fdo()->*flags[i].field, flags[i].whenAbsent) << "absent, flag " << i;
    for (uint32_t value : {0u, 1u, 0x100u}) {
        parameters_.dwords.clear();
        for (const Flag& f : flags)
            parameters_.dwords.emplace_back(f.name, value);
        Reboot(false);
        for (size_t i = 0; i < std::size(flags); ++i)
            EXPECT_EQ(Fdo()->*flags[i].field, value != 0 ? TRUE : FALSE) << value << ", flag " << i;
    }
}

// Register 0x00 answers a scripted sequence, then the chip's identifier;
// register 0x01 answers 0x23.
class IdentifierScript : public sim::ChipUnit {
public:
    // Consumed front first by reads of register 0x00; refilled for each case after the reboot.
    std::deque<uint8_t> ids;
    // Returning false leaves the access to the chip's other handling.
    bool Read(sim::De6718&, uint8_t, uint8_t reg, uint8_t& value) override {
        if (reg == 0x00 && !ids.empty()) {
            value = ids.front();
            ids.pop_front();
            return true;
        }
        if (reg == 0x01) {
            value = 0x23;
            return true;
        }
        return false;
    }
    // Handles no writes.
    bool Write(sim::De6718&, uint8_t, uint8_t, uint8_t) override { return false; }
};

// A zero identifier is read again, up to three times. 0x56 and 0x52 start; any other identifier,
// an unreadable identifier or revision, or three zeros fail the start unless IgnoreQueryFailure is
// set. Register 0x01 answers 0x23, and the recorded revision on success is 3.
TEST_F(ChipTest, DetectionReadsTheIdentifierUpToThreeTimes) {
    struct Case {
        const char* name;
        std::deque<uint8_t> ids;
        bool failIdentifier, failRevision, ignoreQueryFailure;
        bool started;
        UCHAR chipId, revision;
        size_t identifierReads;
    };
    const Case cases[] = {
        {"DE6718 at once", {0x56}, false, false, false, true, 0x56, 3, 1},
        {"found on the third read", {0, 0, 0x56}, false, false, false, true, 0x56, 3, 3},
        {"0 three times", {0, 0, 0}, false, false, false, false, 0, 0, 3},
        {"the other chip of the family", {0x52}, false, false, false, true, 0x52, 3, 1},
        {"an unknown chip", {0x33}, false, false, false, false, 0x33, 0, 1},
        {"identifier unreadable", {}, true, false, false, false, 0, 0, 1},
        {"revision unreadable", {0x56}, false, true, false, false, 0x56, 0, 1},
        {"not found but forced to run", {0, 0, 0}, false, false, true, true, 0, 0, 3},
    };
    // One scripted unit is added once and reused, its ids replaced in each case.
    auto script = std::make_shared<IdentifierScript>();
    machine_.Chip().AddUnit(script);
    for (const Case& c : cases) {
        parameters_.dwords.clear();
        if (c.ignoreQueryFailure)
            parameters_.dwords.emplace_back(L"IgnoreQueryFailure", 1);
        Reboot(false);
        script->ids = c.ids;
        // Faults from the previous case are cleared before this case's faults are injected.
        machine_.Chip().ClearFaults();
        if (c.failIdentifier)
            machine_.Chip().InjectFault({sim::BusOp::Read, std::nullopt, uint8_t{0x00}, 1});
        if (c.failRevision)
            machine_.Chip().InjectFault({sim::BusOp::Read, std::nullopt, uint8_t{0x01}, 1});
        // Log cleared so IdentifierReads counts only this start's reads.
        machine_.Chip().Log().Clear();
        const NTSTATUS status = Node().Start();
        EXPECT_EQ(NT_SUCCESS(status), c.started) << c.name;
        EXPECT_EQ(Fdo()->ChipId, c.chipId) << c.name;
        EXPECT_EQ(Fdo()->ChipRevision, c.revision) << c.name;
        EXPECT_EQ(IdentifierReads(), c.identifierReads) << c.name;
    }
    // No fault is left in place for the teardown's accesses.
    machine_.Chip().ClearFaults();
}

class ChipPowerTest : public ChipTest {
protected:
    // The identifier is set before Boot so detection sees it, and the log is cleared so Writes
    // shows only the power changes.
    void StartWith(UCHAR chipId) {
        machine_.Chip().SetIdentifier(chipId);
        Boot(true);
        machine_.Chip().Log().Clear();
    }
    // Fills the five registers the driver saves on D3 (page 1 0x16 and 0x1A, page 4 0x57, 0x66 and
    // 0x68) with base to base + 4; base 0x30 gives 0x30 to 0x34.
    void PokeSaved(uint8_t base) {
        machine_.Chip().Poke(1, 0x16, base);
        machine_.Chip().Poke(1, 0x1A, base + 1);
        machine_.Chip().Poke(4, 0x57, base + 2);
        machine_.Chip().Poke(4, 0x66, base + 3);
        machine_.Chip().Poke(4, 0x68, base + 4);
    }
};

// Register 0x09 goes from 0x4F to 0x0F: only bit 0x40 is cleared, after a switch to page 0.
TEST_F(ChipPowerTest, BackToD0TakesTheChipOutOfStandby) {
    StartWith(0x56);
    machine_.Chip().Poke(0, 0x09, 0x4F);
    EXPECT_EQ(VQCSetPower(Fdo(), PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Chip().Peek(0, 0x09), 0x0F);
    const std::vector<Access> expected = {{'W', 0, 0x03, 0x00}, {'W', 0, 0x09, 0x0F}};
    EXPECT_EQ(Writes(), expected);
}

// Bit 0x10 is set in page 1 registers 0x1A and 0x11, 0x01 to 0x11 and 0x02 to 0x12, and the chip
// is left on page 0.
TEST_F(ChipPowerTest, DisableLvdsOutputSetsThePanelPowerDownBits) {
    SetParameter(L"DisableLvdsOutput", 1);
    StartWith(0x56);
    machine_.Chip().Poke(1, 0x1A, 0x01);
    machine_.Chip().Poke(1, 0x11, 0x02);
    VQCSetPower(Fdo(), PowerDeviceD0);
    EXPECT_EQ(machine_.Chip().Peek(1, 0x1A), 0x11);
    EXPECT_EQ(machine_.Chip().Peek(1, 0x11), 0x12);
    EXPECT_EQ(machine_.Chip().SelectedPage(), 0);
}

// Going down to D3 the driver only reads, switching to page 1 then page 4. Coming back after a
// sleep it clears standby, writes the saved page 4 then page 1 values, loads the mini firmware
// through page 7 between the unlock pair and the final register writes, and ends on page 0.
TEST_F(ChipPowerTest, D3SavesFiveRegistersAndASleepRestoresThemWithTheMiniFirmware) {
    StartWith(0x56);
    PokeSaved(0x30);
    VQCSetPower(Fdo(), PowerDeviceD3);
    const std::vector<Access> saveWrites = {{'W', 0, 0x03, 1}, {'W', 1, 0x03, 4}};
    EXPECT_EQ(Writes(), saveWrites) << "nothing but page selects on the way down";

    // Zeros stand for what the chip lost while asleep, so the writes below show the restored
    // values.
    PokeSaved(0x00); // what the chip lost in its sleep
    machine_.Chip().Poke(0, 0x09, 0x40);
    machine_.Chip().Log().Clear();
    // Set directly, telling the next return to D0 that a sleep came before it.
    Fdo()->RestoreAfterSleep = TRUE;
    VQCSetPower(Fdo(), PowerDeviceD0);

    const std::vector<Access> expected = {
        {'W', 4, 0x03, 0},
        {'W', 0, 0x09, 0x00}, // out of standby
        {'W', 0, 0x03, 4},
        {'W', 4, 0x57, 0x32},
        {'W', 4, 0x66, 0x33},
        {'W', 4, 0x68, 0x34},
        {'W', 4, 0x03, 1},
        {'W', 1, 0x16, 0x30},
        {'W', 1, 0x1A, 0x31}, // restored
        {'W', 1, 0x03, 4},
        {'W', 4, 0x52, 0x2B},
        {'W', 4, 0x5B, FirmwareUnlockPair[0]},
        {'W', 4, 0x5B, FirmwareUnlockPair[1]},
        {'W', 4, 0x03, 7}, // mini firmware, then the window
        {'W', 7, 0x03, 4},
        {'W', 4, 0x52, 0x2F},
        {'W', 4, 0x53, 0x52},
        {'W', 4, 0x03, 0},
    };
    EXPECT_EQ(Writes(), expected);
    // The whole mini firmware is loaded, and program memory matches the image byte for byte.
    EXPECT_EQ(machine_.ChipFirmware().BytesLoaded(), static_cast<size_t>(MINI_FIRMWARE_SIZE));
    const auto memory = machine_.ChipFirmware().ProgramMemory();
    EXPECT_TRUE(std::equal(MiniFirmwareImage, MiniFirmwareImage + MINI_FIRMWARE_SIZE, memory.begin()));
}

// The registers are still restored (0x1A gets 0x31), but no firmware is loaded and the chip stays
// on page 1, because the return to page 0 comes after the firmware step.
TEST_F(ChipPowerTest, WithoutTheMiniFirmwareTheChipStaysOnPage1) {
    SetParameter(L"InitializeMiniZAZO", 0);
    StartWith(0x56);
    PokeSaved(0x30);
    VQCSetPower(Fdo(), PowerDeviceD3);
    Fdo()->RestoreAfterSleep = TRUE;
    VQCSetPower(Fdo(), PowerDeviceD0);
    EXPECT_EQ(machine_.Chip().Peek(1, 0x1A), 0x31);
    EXPECT_EQ(machine_.ChipFirmware().BytesLoaded(), 0u);
    EXPECT_EQ(machine_.Chip().SelectedPage(), 1);
}

// Saved values are dropped at the first return to D0 even when it does not restore, so a later
// return after a sleep finds nothing to write back; D2 saves nothing.
TEST_F(ChipPowerTest, OnlyASleepRestoresAndOnlyD3Saves) {
    StartWith(0x56);
    PokeSaved(0x30);
    VQCSetPower(Fdo(), PowerDeviceD3);
    PokeSaved(0x50);
    VQCSetPower(Fdo(), PowerDeviceD0); // no sleep: nothing restored
    EXPECT_EQ(machine_.Chip().Peek(4, 0x57), 0x52);

    Fdo()->RestoreAfterSleep = TRUE;
    VQCSetPower(Fdo(), PowerDeviceD2); // an idle power-down saves nothing
    PokeSaved(0x70);
    VQCSetPower(Fdo(), PowerDeviceD0);
    EXPECT_EQ(machine_.Chip().Peek(4, 0x57), 0x72) << "the D3 values went with the first return to D0";
    EXPECT_EQ(machine_.Chip().Peek(1, 0x16), 0x70);
}

// The saved registers are written back once: after the return from a
// sleep, what the program writes survives every later return from D2.
TEST_F(ChipPowerTest, ARestoreConsumesTheSavedRegisters) {
    // Base 0x3C saves 0x3C to 0x40, and the return after sleep writes 0x3C back to page 1 register
    // 0x16.
    StartWith(0x56);
    PokeSaved(0x3C);
    VQCSetPower(Fdo(), PowerDeviceD3);
    PokeSaved(0x00);
    Fdo()->RestoreAfterSleep = TRUE;
    VQCSetPower(Fdo(), PowerDeviceD0);
    EXPECT_EQ(machine_.Chip().Peek(1, 0x16), 0x3C);
    EXPECT_FALSE(Fdo()->SavedChipRegistersValid);

    // Base 0x99 puts 0x9D into page 4 register 0x68; later D2 and D0 pairs leave both values
    // untouched.
    PokeSaved(0x99); // the program's writes after the resume
    for (int i = 0; i < 2; ++i) {
        VQCSetPower(Fdo(), PowerDeviceD2);
        VQCSetPower(Fdo(), PowerDeviceD0);
        EXPECT_EQ(machine_.Chip().Peek(1, 0x16), 0x99) << "return " << i;
        EXPECT_EQ(machine_.Chip().Peek(4, 0x68), 0x9D) << "return " << i;
    }
    // The next D3 saves afresh, and its return restores that.
    VQCSetPower(Fdo(), PowerDeviceD3);
    PokeSaved(0x00);
    VQCSetPower(Fdo(), PowerDeviceD0);
    EXPECT_EQ(machine_.Chip().Peek(1, 0x16), 0x99);
}

// A return after a sleep with nothing saved leaves the registers as they are and still loads the
// mini firmware.
TEST_F(ChipPowerTest, NothingIsRestoredThatWasNeverSaved) {
    StartWith(0x56);
    PokeSaved(0x30);
    Fdo()->RestoreAfterSleep = TRUE;
    VQCSetPower(Fdo(), PowerDeviceD0);
    EXPECT_EQ(machine_.Chip().Peek(4, 0x57), 0x32) << "not overwritten with zeros";
    EXPECT_EQ(machine_.Chip().Peek(1, 0x16), 0x30);
    EXPECT_EQ(machine_.ChipFirmware().BytesLoaded(), static_cast<size_t>(MINI_FIRMWARE_SIZE));
}

// For chip 0x52 the return only selects page 0 and clears the standby bit, despite the sleep and
// DisableLvdsOutput.
TEST_F(ChipPowerTest, TheOtherChipOnlyLeavesStandby) {
    StartWith(0x52);
    machine_.Chip().Poke(0, 0x09, 0x40);
    VQCSetPower(Fdo(), PowerDeviceD3);
    Fdo()->RestoreAfterSleep = TRUE;
    Fdo()->DisableLvdsOutput = TRUE;
    VQCSetPower(Fdo(), PowerDeviceD0);
    const std::vector<Access> expected = {{'W', 0, 0x03, 0}, {'W', 0, 0x09, 0x00}};
    EXPECT_EQ(Writes(), expected);
}

} // namespace
