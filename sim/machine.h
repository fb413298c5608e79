// The simulated notebook: its clock, its control bus with the DE6718 on it,
// and its disk. One machine per process; the stand-in platform runs on the
// machine that is current.
#pragma once

#include "de6718.h"
#include "de6718_ddc_unit.h"
#include "display_adapters.h"
#include "de6718_firmware_unit.h"
#include "de6718_mode_units.h"
#include "file_system.h"
#include "graphics_device.h"
#include "mains_power.h"
#include "ich_smbus.h"
#include "pci_bus.h"
#include "port_space.h"
#include "registry_hives.h"
#include "sch_smbus.h"
#include "smbus_device.h"
#include "virtual_clock.h"
#include "wake_line.h"

#include <atomic>
#include <memory>

namespace sim {

// The chipset's SMBus host controller family.
enum class SmbusFamily { Ich, Sch };

class Machine {
public:
    explicit Machine(SmbusFamily family = SmbusFamily::Ich);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    VirtualClock& Clock() { return clock_; }
    De6718& Chip() { return *chip_; }
    // The chip's display data channel engine, with the monitors on its connectors.
    De6718DdcUnit& Ddc() { return *ddc_; }
    // The microcontroller's program memory behind the page 7 window.
    De6718FirmwareUnit& ChipFirmware() { return *firmware_; }
    SmbusBus& Smbus() { return smbus_; }
    DisplayAdapters& Displays() { return displays_; }
    FileSystem& Files() { return files_; }
    RegistryHives& Registry() { return registry_; }
    De6718ClockUnit& ClockUnit() { return *clockUnit_; }
    // The wake line the DE6718 pulls when armed for wake, and the mains
    // adapter.
    WakeLine& WakeSignal() { return wakeLine_; }
    MainsPower& Mains() { return mains_; }

    // The chipset: I/O ports, PCI bus 0 with the integrated graphics device
    // at 00:02.0 and either the ICH SMBus host controller at 00:1F.3 (with
    // an LPC bridge at 00:1F.0) or the SCH SMBus host controller behind
    // 00:1F.0; the host of the other family is not there.
    PortSpace& Ports() { return ports_; }
    PciBus& Pci() { return pci_; }
    SmbusFamily Family() const { return family_; }
    IchSmbusController& SmbusHost();
    SchSmbusController& SchSmbusHost();
    IntegratedGraphics& Graphics() { return *graphics_; }

    // Sleep states as the platform numbers them: 1 working (S0), 2-4 S1-S3,
    // 5 hibernation (S4), 6 off (S5). From S3 on the chip loses its power,
    // and with it its registers and its program memory.
    void EnterSleepState(int systemState);
    // Back to S0: power returns to the chip, which starts from its power-on
    // image.
    void Resume();
    int SleepState() const { return sleepState_; }

    static constexpr uint32_t kSmbusIoBase = 0xEFA0;
    static constexpr uint32_t kGraphicsIoBase = 0x1800;
    static constexpr unsigned kSmbusDevice = 31, kSmbusFunction = 3;
    static constexpr uint32_t kSchSmbusIoBase = 0x0400;

    // The machine the platform runs on; set while a Machine exists.
    static Machine& Current();
    static Machine* CurrentOrNull();

private:
    VirtualClock clock_;
    std::unique_ptr<De6718> chip_;
    std::shared_ptr<De6718DdcUnit> ddc_;
    std::shared_ptr<De6718FirmwareUnit> firmware_;
    std::shared_ptr<De6718ClockUnit> clockUnit_ = std::make_shared<De6718ClockUnit>();
    WakeLine wakeLine_;
    MainsPower mains_;
    SmbusBus smbus_;
    FileSystem files_;
    DisplayAdapters displays_;
    RegistryHives registry_;
    PortSpace ports_;
    PciBus pci_;
    SmbusFamily family_;
    std::atomic<int> sleepState_{1};
    std::shared_ptr<IchSmbusController> smbusHost_;
    std::shared_ptr<SchSmbusController> schSmbusHost_;
    std::shared_ptr<IntegratedGraphics> graphics_;
};

} // namespace sim
