// The whole machine sleeps and wakes with the control panel running on the
// real driver: the program hears of the suspend, the devices go to D3 and
// the chip loses its power; on the way back the device's requests wait for
// the driver to restore the chip, and the program's start-up brings the
// chip back to what it ran before.
#include "vizizov.h"

#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace standin::test;
using test_support::LoadEdidFixture;
using test_support::ScenarioTest;

class PowerScenario : public ScenarioTest, public ::testing::WithParamInterface<int> {
protected:
    PVizizovFdoData Fdo() { return static_cast<PVizizovFdoData>(driver()->Fdo()); }
    size_t HeldRequests() {
        PVizizovFdoData fdo = Fdo();
        size_t n = 0;
        KIRQL irql;
        KeAcquireSpinLock(&fdo->QueueLock, &irql);
        for (PLIST_ENTRY e = fdo->RequestQueue.Flink; e != &fdo->RequestQueue; e = e->Flink)
            ++n;
        KeReleaseSpinLock(&fdo->QueueLock, irql);
        return n;
    }
    // Registers of pages 0-4 as the chip holds them.
    std::vector<uint8_t> ChipImage() {
        std::vector<uint8_t> image;
        for (uint8_t page = 0; page < 5; ++page)
            for (uint8_t reg = 0x07; reg < 0x80; ++reg)
                image.push_back(chip().Peek(page, reg));
        return image;
    }
};

TEST_P(PowerScenario, SleepAndResumeWithThePanelRunning) {
    if (!OnRealDriver())
        GTEST_SKIP() << "the driver's power handling runs only on the real driver";
    const int sleepState = GetParam();
    AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
    Start();
    const std::vector<uint8_t> imageBefore = ChipImage();
    const std::vector<uint8_t> firmwareBefore(machine().ChipFirmware().ProgramMemory().begin(),
                                              machine().ChipFirmware().ProgramMemory().end());
    standin::kernel::Kernel& kernel = driver()->Kernel();

    BroadcastPower(PBT_APMSUSPEND);
    RunUntilIdle();
    ASSERT_EQ(kernel.Sleep(sleepState), STATUS_SUCCESS);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD3);
    EXPECT_FALSE(chip().Powered());

    // The device's way back to D0 is held at the chip (its bus is busy)
    // while the program resumes and sends its requests.
    std::atomic<int> stage{0};
    std::thread bus([&] {
        AcquireBusMutex(Fdo());
        stage = 1;
        while (HeldRequests() == 0)
            std::this_thread::yield();
        stage = 2;
        ReleaseBusMutex(Fdo());
    });
    while (stage == 0)
        std::this_thread::yield();
    ASSERT_EQ(kernel.Wake(), STATUS_SUCCESS);
    chip().Log().Clear();
    BroadcastPower(PBT_APMRESUMEAUTOMATIC);
    BroadcastPower(PBT_APMRESUMESUSPEND);
    RunUntilIdle();
    bus.join();
    kernel.RunUntilIdle();
    RunUntilIdle();
    // A request of the program's was held while the device was down.
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(Fdo()->DevicePowerState, PowerDeviceD0);

    // The driver took the chip out of standby before anything else reached
    // it; after a sleep it also reloaded the mini firmware.
    const auto log = chip().Log().Entries();
    ASSERT_GT(log.size(), 2u);
    EXPECT_TRUE(log[1].op == sim::BusOp::Read && log[1].page == 0 && log[1].reg == 0x09);
    bool miniFirmware = false;
    for (const auto& a : log)
        miniFirmware |= a.op == sim::BusOp::Write && a.page == 4 && a.reg == 0x53 && a.value == 0x52;
    EXPECT_EQ(miniFirmware, sleepState == PowerSystemSleeping3);

    // The program's start-up ran again and the chip runs as before.
    EXPECT_FALSE(process_->ended);
    EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), BST_CHECKED);
    const std::vector<uint8_t> imageAfter = ChipImage();
    // Two registers may differ. The third scaler ratio (page 4 0x3C-0x3E)
    // is written only by a run that scales down horizontally; with that bit
    // (page 0 0x25 bit 6) clear the chip ignores it, and after the power
    // loss it keeps whatever an earlier run of this session left there. Page
    // 4 0x53 carries the mark of the mini firmware the driver reloads after
    // a sleep.
    const bool horizontalDownscale = (chip().Peek(0, 0x25) & 0x40) != 0;
    for (size_t i = 0; i < imageAfter.size(); ++i) {
        const size_t page = i / 0x79, reg = 0x07 + i % 0x79;
        if (page == 4 && reg >= 0x3C && reg <= 0x3E && !horizontalDownscale)
            continue;
        if (page == 4 && reg == 0x53 && sleepState == PowerSystemSleeping3)
            continue;
        EXPECT_EQ(imageAfter[i], imageBefore[i]) << "page " << page << " register " << reg;
    }
    const std::vector<uint8_t> firmwareAfter(machine().ChipFirmware().ProgramMemory().begin(),
                                             machine().ChipFirmware().ProgramMemory().end());
    EXPECT_EQ(firmwareAfter, firmwareBefore);
    EXPECT_TRUE(kernel.Findings().empty());

    ExitAndExpectClean(process_);
}

INSTANTIATE_TEST_SUITE_P(States, PowerScenario, ::testing::Values(4, 5), [](const auto& p) {
    return p.param == 4 ? std::string("S3") : std::string("Hibernation");
});

} // namespace
