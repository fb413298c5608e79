// The panel timing and backlight requests through the real driver, from the
// integrated graphics device's registers, alone and side by side.
#include "vizizov.h"

#include "user_io.h"

#include "driver_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using Gfx = sim::IntegratedGraphics;

// Each test boots the simulated machine and opens the driver through BootAndOpen, then talks to it
// through Query and Backlight. device_ stays INVALID_HANDLE_VALUE until the open, so TearDown
// closes only a handle that was opened.
class PanelTest : public test_support::DriverTest {
protected:
    void BootAndOpen() {
        Boot();
        device_ = test_support::OpenVizizov();
        ASSERT_NE(device_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (device_ != INVALID_HANDLE_VALUE)
            CloseHandle(device_);
        DriverTest::TearDown();
    }
    // The rates go in with the request so a test can tell whether the driver overwrote them. With
    // the default of 0, a zero result could mean either, which is why
    // ATotalOf0LeavesTheRatesAsSent sends 0x1234 and 0x56.
    PanelTimingInfo Query(ULONG lineRate = 0, ULONG frameRate = 0) {
        PanelTimingInfo t{};
        t.Size = sizeof t;
        t.LineRate = lineRate;
        t.FrameRate = frameRate;
        EXPECT_TRUE(test_support::Send(device_, IOCTL_VIZIZOV_PANEL_TIMING, t).ok);
        return t;
    }
    // Returns Value as the driver wrote it back into the request. With `ok` given, a failed send
    // goes to the caller instead of failing the test, so a test can expect an unknown sub-command
    // to fail.
    ULONG Backlight(USHORT subCommand, ULONG value = 0, bool* ok = nullptr) {
        BacklightRequest r{};
        r.Size = sizeof r;
        r.SubCommand = subCommand;
        r.Value = value;
        const bool done = test_support::Send(device_, IOCTL_VIZIZOV_BACKLIGHT, r).ok;
        if (ok)
            *ok = done;
        else
            EXPECT_TRUE(done);
        return r.Value;
    }
    // Reads the PWM register straight from the simulated device, not through the driver, so it
    // shows what the driver actually wrote.
    uint32_t Pwm() { return machine_.Graphics().Register(Gfx::BLC_PWM_CTL); }
    HANDLE device_ = INVALID_HANDLE_VALUE;
};

TEST_F(PanelTest, TheNotebookPanelAsTheGraphicsDeviceDrivesIt) {
    BootAndOpen();
    const PanelTimingInfo t = Query();
    // The totals exceed the active sizes by the blanking, 1560 − 1366 = 194 columns and 806 − 768
    // = 38 lines, which hold the sync offsets and widths below (48 + 32 and 3 + 5).
    EXPECT_EQ(t.HTotal, 1560);
    EXPECT_EQ(t.HActive, 1366);
    EXPECT_EQ(t.HOffset, 48);
    EXPECT_EQ(t.HSyncWidth, 32);
    EXPECT_EQ(t.VTotal, 806);
    EXPECT_EQ(t.VActive, 768);
    EXPECT_EQ(t.VOffset, 3);
    EXPECT_EQ(t.VSyncWidth, 5);
    EXPECT_EQ(t.PixelClock, 76000u);
    EXPECT_EQ(t.PllControl, 0x81100000u) << "both syncs active low";
    EXPECT_EQ(t.PllDivisor, 0x0010005Du);
    EXPECT_EQ(t.LineRate, 48717u); // 76 000 000 / 1560
    EXPECT_EQ(t.FrameRate, 60u);   // 76 000 000 / (1560 x 806)
    EXPECT_EQ(t.PowerOnDelays, 0x07D00001u);
    EXPECT_EQ(t.PowerOffDelays, 0x01F40001u);
    EXPECT_EQ(t.PowerCycleDelay, 6u);
}

TEST_F(PanelTest, PipeBRegistersAndSyncPolarities) {
    BootAndOpen();
    Gfx& gfx = machine_.Graphics();
    // As the expectations read them, each half of a timing register holds a value minus one:
    // 0x053F + 1 = 1344 total and 0x04FF + 1 = 1280 active. For the sync, 0x0517 + 1 = 1304 starts
    // it and 0x0527 + 1 = 1320 ends it, so the offset is 1304 − 1280 = 24 and the width is 16.
    gfx.SetRegister(Gfx::PIPE_B_TIMING + Gfx::HTOTAL, 0x053F04FF);
    gfx.SetRegister(Gfx::PIPE_B_TIMING + Gfx::HSYNC, 0x05270517);
    // Selects pipe B with only the horizontal sync low. The polarities then show in the low byte
    // of PllControl: 0x04 here, against 0x02 for vertical low alone below.
    gfx.SetRegister(Gfx::LVDS, Gfx::kLvdsPipeB | Gfx::kLvdsHSyncLow);
    const PanelTimingInfo t = Query();
    EXPECT_EQ(t.HTotal, 1344);
    EXPECT_EQ(t.HActive, 1280);
    EXPECT_EQ(t.HOffset, 24);
    EXPECT_EQ(t.HSyncWidth, 16);
    EXPECT_EQ(t.PllControl & 0xFF, 0x04u) << "horizontal low, vertical high";

    // With the pipe bit cleared the query reads pipe A's zeroed registers, so the total comes out
    // as 0 + 1 = 1.
    gfx.SetRegister(Gfx::LVDS, Gfx::kLvdsVSyncLow); // pipe A, which holds nothing
    const PanelTimingInfo a = Query();
    EXPECT_EQ(a.HTotal, 1);
    EXPECT_EQ(a.PllControl & 0xFF, 0x02u);
}

TEST_F(PanelTest, ActiveImageSizeFromThePipeSource) {
    // The parameter is set before the boot. With it, the active sizes come from the pipe source
    // register: 0x03FF + 1 = 1024 wide and 0x02FF + 1 = 768 high.
    SetParameter(L"UseActiveImageSize", 1);
    BootAndOpen();
    machine_.Graphics().SetRegister(Gfx::PIPE_B_TIMING + Gfx::PIPESRC, 0x03FF02FF);
    const PanelTimingInfo t = Query();
    EXPECT_EQ(t.HActive, 1024);
    EXPECT_EQ(t.VActive, 768);
    EXPECT_EQ(t.HOffset, 48) << "offsets stay those of the timing registers";
}

TEST_F(PanelTest, ATotalOf0LeavesTheRatesAsSent) {
    BootAndOpen();
    // The upper half 0xFFFF plus one overflows the 16-bit field to 0. With no line length to
    // divide by, the test expects the rates it sent back unchanged.
    machine_.Graphics().SetRegister(Gfx::PIPE_B_TIMING + Gfx::HTOTAL, 0xFFFF0555);
    const PanelTimingInfo t = Query(0x1234, 0x56);
    EXPECT_EQ(t.HTotal, 0);
    EXPECT_EQ(t.LineRate, 0x1234u);
    EXPECT_EQ(t.FrameRate, 0x56u);
}

TEST_F(PanelTest, AnotherGraphicsFamilyReportsNoPixelClock) {
    // A graphics device with other identifiers is attached at 2, 0 before the boot. Its timing
    // registers still read (1366 wide), but it reports no pixel clock, and the rates sent as 7
    // come back as 0 rather than as sent.
    machine_.Pci().Attach(2, 0, std::make_shared<Gfx>(machine_.Ports(), 0x2A42, 0x2400));
    BootAndOpen();
    const PanelTimingInfo t = Query(7, 7);
    EXPECT_EQ(t.HActive, 1366);
    EXPECT_EQ(t.PixelClock, 0u);
    EXPECT_EQ(t.LineRate, 0u);
    EXPECT_EQ(t.FrameRate, 0u);
}

TEST_F(PanelTest, BacklightLevelsSaveAndRestore) {
    BootAndOpen();
    bool ok = true;
    EXPECT_EQ(Backlight(BACKLIGHT_RESTORE, 0x99), 0x99u) << "nothing remembered: nothing written";
    // The initial register holds period 0x12C0 in the upper half and duty 0x0960, half the period,
    // in the lower half.
    EXPECT_EQ(Pwm(), 0x12C00960u);

    machine_.Graphics().SetRegister(Gfx::BLC_PWM_CTL, 0x12C00064);
    // Set scales a 16-bit level to the period, 0x8000 × 0x12C0 / 0x10000 = 0x0960. It returns the
    // register it wrote, replacing the duty 0x64 put there first.
    EXPECT_EQ(Backlight(BACKLIGHT_SET_LEVEL, 0x8000), 0x12C00960u);
    EXPECT_EQ(Pwm(), 0x12C00960u);
    // Query inverts the scaling: (0x0960 << 16) / 0x12C0 = 0x8000.
    EXPECT_EQ(Backlight(BACKLIGHT_QUERY_LEVEL), 0x8000u);
    machine_.Graphics().SetRegister(Gfx::BLC_PWM_CTL, 0x00000064);
    EXPECT_EQ(Backlight(BACKLIGHT_QUERY_LEVEL), 0x64u) << "period 0: the raw duty";

    machine_.Graphics().SetRegister(Gfx::BLC_PWM_CTL, 0x12C00960);
    // Save-and-dim returns the register it saved and leaves a duty of 2 under the same period.
    EXPECT_EQ(Backlight(BACKLIGHT_SAVE_AND_DIM), 0x12C00960u);
    EXPECT_EQ(Pwm(), 0x12C00002u);
    // The restore runs twice over a register changed in between, which shows the saved value is
    // kept after a restore rather than used once.
    for (int i = 0; i < 2; ++i) {
        machine_.Graphics().SetRegister(Gfx::BLC_PWM_CTL, 0x12C00100);
        EXPECT_EQ(Backlight(BACKLIGHT_RESTORE), 0x12C00960u);
        EXPECT_EQ(Pwm(), 0x12C00960u) << "restore " << i;
    }
    // The driver fails a sub-command it does not know. Passing `ok` keeps that failure from
    // tripping the check inside Backlight.
    Backlight(0x4304, 0, &ok);
    EXPECT_FALSE(ok);
}

// Stands in front of the graphics window's two ports. On a machine a pair of
// accesses made without the device's bus mutex may be split by another
// thread's access at any moment; here, once armed, it is split every time:
// an index write of `splitThread` made without the mutex waits for another
// thread's next index write before it goes on to its data access.
class WindowSplitter : public sim::PortDevice {
public:
    // Takes the graphics device's eight ports over, so every port access passes through this class
    // first. The destructor maps them back, so the split lasts only as long as the object's scope.
    WindowSplitter(sim::Machine& machine, PKMUTEX busMutex)
        : ports_(machine.Ports()), gfx_(machine.Graphics()), base_(gfx_.IoBase()), busMutex_(busMutex) {
        ports_.Unmap(&gfx_);
        ports_.Map(base_, 8, this);
    }
    ~WindowSplitter() override {
        ports_.Unmap(this);
        ports_.Map(base_, 8, &gfx_);
    }
    // The thread id is stored before the atomic flag, so a thread that sees the flag set compares
    // against this id.
    void Arm(std::thread::id splitThread) {
        splitThread_ = splitThread;
        armed_ = true;
    }
    void Disarm() { armed_ = false; }

    uint32_t PortRead(uint32_t offset, unsigned width) override { return gfx_.PortRead(offset, width); }
    // The access reaches the device first, and only then is an index write (offset below 4)
    // counted or held. Another thread's index write bumps the counter. The armed thread, when it
    // does not own the bus mutex, spins until that counter moves, so its data access follows a
    // foreign index write. Holding the mutex skips the wait, so a driver that takes it is never
    // split.
    void PortWrite(uint32_t offset, unsigned width, uint32_t value) override {
        gfx_.PortWrite(offset, width, value);
        if (offset >= 4 || !armed_)
            return;
        if (std::this_thread::get_id() != splitThread_) {
            ++otherIndexWrites_;
        } else if (busMutex_->OwnerThread != KeGetCurrentThread()) {
            const uint64_t seen = otherIndexWrites_;
            while (otherIndexWrites_ == seen)
                std::this_thread::yield();
        }
    }

private:
    sim::PortSpace& ports_;
    Gfx& gfx_;
    const uint32_t base_;
    PKMUTEX busMutex_;
    std::atomic<bool> armed_{false};
    std::thread::id splitThread_;
    // The armed thread waits only for this counter to change, never for any particular value.
    std::atomic<uint64_t> otherIndexWrites_{0};
};

// Each index write and its data access, and the backlight's read-modify-
// write, are one unit on the graphics window: panel timing queries beside
// backlight changes read only the panel's registers, and the backlight
// writes only its own.
TEST_F(PanelTest, PanelTimingQueriesBesideBacklightChangesReadOnlyThePanel) {
    BootAndOpen();
    Gfx& gfx = machine_.Graphics();
    const uint32_t timingRegisters[] = {Gfx::LVDS,
                                        Gfx::DPLL,
                                        Gfx::DPLL_DIVISOR,
                                        Gfx::PP_ON_DELAYS,
                                        Gfx::PP_OFF_DELAYS,
                                        Gfx::PP_DIVISOR,
                                        Gfx::PIPE_B_TIMING + Gfx::HTOTAL,
                                        Gfx::PIPE_B_TIMING + Gfx::HSYNC,
                                        Gfx::PIPE_B_TIMING + Gfx::VTOTAL,
                                        Gfx::PIPE_B_TIMING + Gfx::VSYNC,
                                        Gfx::PIPE_B_TIMING + Gfx::PIPESRC};
    // A snapshot of the panel's registers, compared at the end to show that no backlight write
    // landed on them.
    std::vector<uint32_t> before;
    for (const uint32_t offset : timingRegisters)
        before.push_back(gfx.Register(offset));
    // The reference answer, taken before the splitter is in place. Every later query must match it
    // byte for byte, the rates included.
    const PanelTimingInfo panel = Query();
    // The two levels the other thread sets, as the PWM register holds them
    // (period 0x12C0).
    const uint32_t levels[] = {0x4000, 0xC000};
    // 0x4000 × 0x12C0 / 0x10000 = 0x04B0 and 0xC000 × 0x12C0 / 0x10000 = 0x0E10, each as the duty
    // under the period.
    const uint32_t pwmValues[] = {0x12C004B0, 0x12C00E10};

    // The splitter needs the address of the FDO's bus mutex to tell whether the armed thread holds
    // it.
    WindowSplitter splitter(machine_, &static_cast<PVizizovFdoData>(driver_->Fdo())->BusMutex);
    // A handle of its own: a synchronous handle runs one request at a time.
    HANDLE backlightHandle = test_support::OpenVizizov();
    ASSERT_NE(backlightHandle, INVALID_HANDLE_VALUE);
    std::atomic<bool> queriesDone{false};
    std::atomic<int> backlightSets{0};
    std::atomic<int> wrongBacklightValues{0};
    // Alternates the two levels until the queries end. A set that fails, or that answers with a
    // register other than its level's, counts as wrong.
    std::thread backlight([&] {
        for (int n = 0; !queriesDone; ++n) {
            BacklightRequest r{};
            r.Size = sizeof r;
            r.SubCommand = BACKLIGHT_SET_LEVEL;
            r.Value = levels[n % 2];
            if (!test_support::Send(backlightHandle, IOCTL_VIZIZOV_BACKLIGHT, r).ok ||
                r.Value != pwmValues[n % 2])
                ++wrongBacklightValues;
            ++backlightSets;
        }
    });
    // The other thread keeps setting the backlight as long as the queries
    // run, so an index write that waits for its next one never waits long.
    splitter.Arm(std::this_thread::get_id());

    constexpr int kQueries = 3000;
    int wrongTimings = 0;
    for (int i = 0; i < kQueries; ++i) {
        PanelTimingInfo t{};
        t.Size = sizeof t;
        if (!test_support::Send(device_, IOCTL_VIZIZOV_PANEL_TIMING, t).ok ||
            std::memcmp(&t, &panel, sizeof t) != 0)
            ++wrongTimings;
    }
    // Disarming comes first: once the backlight thread stops, an index write of this thread made
    // without the mutex would wait for a write that never comes.
    splitter.Disarm();
    queriesDone = true;
    backlight.join();
    CloseHandle(backlightHandle);

    EXPECT_EQ(wrongTimings, 0) << "of " << kQueries << " queries";
    EXPECT_EQ(wrongBacklightValues, 0) << "of " << backlightSets << " backlight sets";
    const uint32_t pwm = Pwm();
    // The register must end on one of the two whole values, not on a read-modify-write mixed with
    // a query's access.
    EXPECT_TRUE(pwm == pwmValues[0] || pwm == pwmValues[1]) << std::hex << pwm;
    for (size_t i = 0; i < std::size(timingRegisters); ++i)
        EXPECT_EQ(gfx.Register(timingRegisters[i]), before[i])
            << std::hex << "register " << timingRegisters[i];
}

// An I/O base of 0 leaves no window, so every register reads 0. The totals come out as 0 + 1 = 1,
// and the save returns 0, which the following restore treats as nothing saved.
TEST_F(PanelTest, WithoutAWindowEverythingReadsZero) {
    machine_.Graphics().SetIoBase(0);
    BootAndOpen();
    const PanelTimingInfo t = Query();
    EXPECT_EQ(t.HTotal, 1);
    EXPECT_EQ(t.HActive, 1);
    EXPECT_EQ(t.HOffset, 0);
    EXPECT_EQ(t.PixelClock, 0u);
    EXPECT_EQ(Backlight(BACKLIGHT_SAVE_AND_DIM), 0u);
    EXPECT_EQ(Backlight(BACKLIGHT_RESTORE, 0x55), 0x55u) << "0 remembered: nothing to restore";
}

} // namespace
