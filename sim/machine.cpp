/*
 * Builds the simulated machine and makes it the process's current one. The constructor adds the
 * chip's units, puts the chip on the SMBus at its bus address and fills PCI bus 0 with a host
 * bridge, the integrated graphics and exactly one SMBus host controller, picked by the family. The
 * other family's pointer stays null, so its accessor aborts. Entering a sleep state powers the
 * chip off from S3 on, and Resume powers it back on. Current aborts when no machine has been
 * registered, while CurrentOrNull returns null.
 */
#include "machine.h"

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {
Machine* g_current = nullptr;
}

Machine::Machine(SmbusFamily family)
    : chip_(std::make_unique<De6718>(clock_)), ddc_(std::make_shared<De6718DdcUnit>(clock_)),
      firmware_(std::make_shared<De6718FirmwareUnit>()), ports_(clock_), pci_(ports_), family_(family),
      graphics_(std::make_shared<IntegratedGraphics>(ports_, IntegratedGraphics::kPllFamilyDevice,
                                                     kGraphicsIoBase)) {
    chip_->AddUnit(ddc_);
    // A monitor attached while the machine sleeps is a wake event.
    ddc_->SetAttachObserver([this](Connector) {
        constexpr int kWorking = 1;
        if (SleepState() != kWorking)
            wakeLine_.Pull();
    });
    chip_->AddUnit(firmware_);
    chip_->AddUnit(clockUnit_);
    chip_->AddUnit(std::make_shared<De6718ScalerUnit>());
    smbus_.Attach(De6718::kBusAddress, chip_.get());
    pci_.Attach(0, 0, std::make_shared<PciConfigSpace>(0x8086, 0xA010, 0x060000)); // host bridge
    pci_.Attach(IntegratedGraphics::kDevice, 0, graphics_);
    // Only one controller is built and attached. The ICH one sits at 00:1F.3 behind an LPC bridge
    // at 00:1F.0, and the SCH one sits at its own device and function.
    if (family == SmbusFamily::Ich) {
        smbusHost_ = std::make_shared<IchSmbusController>(ports_, smbus_, clock_, kSmbusIoBase);
        pci_.Attach(31, 0, std::make_shared<PciConfigSpace>(0x8086, 0x27BC, 0x060100)); // LPC bridge
        pci_.Attach(kSmbusDevice, kSmbusFunction, smbusHost_);
    } else {
        schSmbusHost_ = std::make_shared<SchSmbusController>(ports_, smbus_, clock_, kSchSmbusIoBase);
        pci_.Attach(SchSmbusController::kPciDevice, SchSmbusController::kPciFunction, schSmbusHost_);
    }
    // Set last, after every part exists. A second Machine takes over the pointer, and the
    // destructor clears it only while it still points at this machine.
    g_current = this;
}

Machine::~Machine() {
    if (g_current == this)
        g_current = nullptr;
}

void Machine::EnterSleepState(int systemState) {
    // With the header's numbering, 4 is S3, so states 4, 5 and 6 cut the chip's power. States 2
    // and 3 store the number but leave the chip's registers intact.
    constexpr int kSleeping3 = 4;
    sleepState_ = systemState;
    if (systemState >= kSleeping3)
        chip_->PowerOff();
}

void Machine::Resume() {
    constexpr int kWorking = 1;
    // PowerOn runs only when the chip lost power. After S1 or S2 the chip keeps its registers and
    // program memory rather than restarting from its power-on image.
    if (!chip_->Powered())
        chip_->PowerOn();
    sleepState_ = kWorking;
}

IchSmbusController& Machine::SmbusHost() {
    if (!smbusHost_) {
        std::fputs("this machine has no ICH SMBus host controller\n", stderr);
        std::abort();
    }
    return *smbusHost_;
}

SchSmbusController& Machine::SchSmbusHost() {
    if (!schSmbusHost_) {
        std::fputs("this machine has no SCH SMBus host controller\n", stderr);
        std::abort();
    }
    return *schSmbusHost_;
}

Machine& Machine::Current() {
    if (!g_current) {
        std::fputs("no simulated machine is running\n", stderr);
        std::abort();
    }
    return *g_current;
}

Machine* Machine::CurrentOrNull() {
    return g_current;
}

} // namespace sim
