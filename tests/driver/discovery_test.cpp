// Discovery of the SMBus host controller and the graphics window over the
// PCI layouts a chipset can present.
#include "vizizov.h"

#include "driver_fixture.h"

#include <functional>

namespace {

// A barOffset of 0 means no base register is written.
std::shared_ptr<sim::PciConfigSpace> Function(uint16_t vendor, uint16_t device, uint32_t classCode,
                                              uint8_t barOffset = 0, uint32_t bar = 0) {
    auto f = std::make_shared<sim::PciConfigSpace>(vendor, device, classCode);
    if (barOffset)
        f->SetDword(barOffset, bar);
    return f;
}

// A machine arrangement and the FDO fields expected after Start; controllerKind holds the vendor
// found, and 0 with device and function 255 means none.
struct Layout {
    const char* name;
    std::function<void(sim::Machine&)> arrange;
    bool ignoreQueryFailure;
    bool started;
    ULONG controllerKind;
    ULONG smbusDevice, smbusFunction, barOffset;
    ULONG_PTR portBase;
    ULONG_PTR gfxIndexPort;
    ULONG gfxDeviceId;
};

// Lets gtest print a parameter by its name.
void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.name;
}

class DiscoveryTest : public test_support::DriverTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(DiscoveryTest, FindsTheControllerAndTheWindow) {
    const Layout& l = GetParam();
    l.arrange(machine_);
    if (l.ignoreQueryFailure)
        SetParameter(L"IgnoreQueryFailure", 1);
    Boot(false);
    const NTSTATUS status = Node().Start();
    EXPECT_EQ(NT_SUCCESS(status), l.started) << std::hex << status;
    auto* fdo = static_cast<PVizizovFdoData>(driver_->Fdo());
    EXPECT_EQ(fdo->ControllerKind, l.controllerKind);
    EXPECT_EQ(fdo->SmbusDevice, l.smbusDevice);
    EXPECT_EQ(fdo->SmbusFunction, l.smbusFunction);
    EXPECT_EQ(fdo->SmbusBarOffset, l.barOffset);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(fdo->PortBase), l.portBase);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(fdo->GfxIndexPort), l.gfxIndexPort);
    // The data port is always the index port plus 4, and 0 when there is no window.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(fdo->GfxDataPort), l.gfxIndexPort ? l.gfxIndexPort + 4 : 0);
    EXPECT_EQ(fdo->GfxDeviceId, l.gfxDeviceId);
}

void Nothing(sim::Machine&) {}

// Removes the default Intel SMBus function, so other layouts can place their own.
void NoIchController(sim::Machine& m) {
    m.Pci().Detach(sim::Machine::kSmbusDevice, sim::Machine::kSmbusFunction);
}

// An Intel controller is preferred over another vendor's, and the lower device number wins between
// Intel ones. Bit 0 of a base is the I/O marker and is cut off, so 0xEFA1 gives 0xEFA0; without it
// the base is 0 and start fails. Graphics 0x27xx read the window at offset 0x14, others at 0x20.
// No graphics device leaves GfxDeviceId 0xFFFF yet the device starts.
const Layout kLayouts[] = {
    {"the notebook", Nothing, false, true, 0x8086, 31, 3, 0x20, 0xEFA0, 0x1800, 0xA011},
    {"two Intel controllers: the lower device wins",
     [](sim::Machine& m) { m.Pci().Attach(4, 1, Function(0x8086, 0x3B30, 0x0C0500, 0x20, 0xEFA1)); }, false,
     true, 0x8086, 4, 1, 0x20, 0xEFA0, 0x1800, 0xA011},
    {"another vendor's SMBus ahead of the Intel one",
     [](sim::Machine& m) { m.Pci().Attach(3, 0, Function(0x1002, 0x4385, 0x0C0500, 0x20, 0x0B01)); }, false,
     true, 0x8086, 31, 3, 0x20, 0xEFA0, 0x1800, 0xA011},
    {"only another vendor's SMBus",
     [](sim::Machine& m) {
         NoIchController(m);
         m.Pci().Attach(3, 0, Function(0x1002, 0x4385, 0x0C0500, 0x20, 0x0B01));
     },
     false, false, 0x1002, 3, 0, 0, 0, 0, 0},
    {"no SMBus controller at all", NoIchController, false, false, 0, 255, 255, 0, 0, 0, 0},
    {"the second family's bridge at 00:1F.0 with no controller behind its base",
     [](sim::Machine& m) {
         NoIchController(m);
         m.Pci().Attach(31, 0, Function(0x8086, 0x8119, 0x060100, 0x40, 0x0501));
     },
     false, false, 0x18086, 31, 0, 0x40, 0x0500, 0x1800, 0xA011},
    {"the same bridge, forced to run",
     [](sim::Machine& m) {
         NoIchController(m);
         m.Pci().Attach(31, 0, Function(0x8086, 0x8119, 0x060100, 0x40, 0x0501));
     },
     true, true, 0x18086, 31, 0, 0x40, 0x0500, 0x1800, 0xA011},
    {"an SMBus base register without its I/O bit", [](sim::Machine& m) { m.SmbusHost().SetIoBase(0); }, false,
     false, 0x8086, 31, 3, 0x20, 0, 0x1800, 0xA011},
    {"graphics of another family keep the window at 0x20",
     [](sim::Machine& m) {
         m.Pci().Attach(2, 0, std::make_shared<sim::IntegratedGraphics>(m.Ports(), 0x2A42, 0x2400));
     },
     false, true, 0x8086, 31, 3, 0x20, 0xEFA0, 0x2400, 0x2A42},
    {"graphics of the 0x27xx family at 0x14",
     [](sim::Machine& m) {
         m.Pci().Attach(2, 0, std::make_shared<sim::IntegratedGraphics>(m.Ports(), 0x27A2, 0x2400));
     },
     false, true, 0x8086, 31, 3, 0x20, 0xEFA0, 0x2400, 0x27A2},
    {"no graphics device: no window, the device still starts", [](sim::Machine& m) { m.Pci().Detach(2, 0); },
     false, true, 0x8086, 31, 3, 0x20, 0xEFA0, 0, 0xFFFF},
    {"a graphics window base without its I/O bit", [](sim::Machine& m) { m.Graphics().SetIoBase(0); }, false,
     true, 0x8086, 31, 3, 0x20, 0xEFA0, 0, 0xA011},
};

// Cases are named by index, since the descriptive names contain characters gtest names do not
// allow.
INSTANTIATE_TEST_SUITE_P(Layouts, DiscoveryTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& p) { return std::to_string(p.index); });

class RediscoveryTest : public test_support::DriverTest {};

// A return to D0 without a sleep keeps the old base; after a sleep the base is read again, and a
// read at address 0xEC through the new base 0x3000 returns the identifier 0x56.
TEST_F(RediscoveryTest, AReturnToD0AfterSleepFollowsAMovedBase) {
    Boot();
    auto* fdo = static_cast<PVizizovFdoData>(driver_->Fdo());
    machine_.SmbusHost().SetIoBase(0x3000);
    VQCSetPower(fdo, PowerDeviceD0);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(fdo->PortBase), 0xEFA0u) << "no sleep: not looked up";
    fdo->RestoreAfterSleep = TRUE;
    VQCSetPower(fdo, PowerDeviceD0);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(fdo->PortBase), 0x3000u);
    UCHAR id = 0;
    EXPECT_EQ(BusReadByte(fdo, 0xEC, 0x00, &id), STATUS_SUCCESS);
    EXPECT_EQ(id, 0x56);
}

// Bit 0x04 of config register 0x40 on 31:3 is left set when already set, and clearing it leaves
// the other bits, 0x05 becoming 0x01; each call returns TRUE.
TEST_F(RediscoveryTest, I2cEnableAlreadySetStaysSet) {
    Boot();
    auto* fdo = static_cast<PVizizovFdoData>(driver_->Fdo());
    machine_.Pci().Write(31, 3, 0x40, 0x05);
    EXPECT_TRUE(SetSmbusI2cEnable(fdo, TRUE));
    EXPECT_EQ(machine_.Pci().Read(31, 3, 0x40), 0x05u);
    EXPECT_TRUE(SetSmbusI2cEnable(fdo, TRUE));
    EXPECT_EQ(machine_.Pci().Read(31, 3, 0x40), 0x05u);
    EXPECT_TRUE(SetSmbusI2cEnable(fdo, FALSE));
    EXPECT_EQ(machine_.Pci().Read(31, 3, 0x40), 0x01u);
}

// The clock is reference × M / (N × P1 × P2) in kHz: 96000 × 8 / (1 × 1 × 14) = 54857, and for the
// panel 96000 × 95 / (4 × 6 × 5) = 76000.
TEST(DotClock, TheWorkedExampleAndTheZeroCases) {
    // M = 6 + 2, N = 1, P1 = 1, P2 = 14, 96 MHz reference.
    const ULONG control = (2u << 26) | (1u << 15);
    EXPECT_EQ(ComputeDotClock(0x00021006, control), 54857u);
    // The notebook panel: M = 95, N = 4, P1 = 6, P2 = 10 / 2.
    EXPECT_EQ(ComputeDotClock(0x0010005D, 0x81100000), 76000u);
    // 100 MHz reference, P2 7.
    EXPECT_EQ(ComputeDotClock(0x00020006, (2u << 26) | (1u << 24) | (3u << 13) | (1u << 15)),
              8u * 100000u / 7u);
    // Each zero case returns 0 instead of dividing by a zero factor.
    EXPECT_EQ(ComputeDotClock(0x00001006, control), 0u) << "no N bits";
    EXPECT_EQ(ComputeDotClock(0x00011006, control), 0u) << "N = 0";
    EXPECT_EQ(ComputeDotClock(0x00021006, 2u << 26), 0u) << "P1 = 0";
}

} // namespace
