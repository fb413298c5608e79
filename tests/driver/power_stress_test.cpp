// Sleep and resume cycles in the style of a device fundamentals test: the
// machine sleeps (S3, every fifth time S4) and wakes while four threads keep
// sending device-control requests. Every request completes once, with
// success (requests sent while the device is down wait for it), none is
// lost, no pool leaks, the verifier stays clean and the chip holds its saved
// registers and mini firmware after each resume. The number of cycles is
// VIZIZOV_POWER_CYCLES (default 120); the figures are printed at the end.
#include "vizizov.h"

#include "user_io.h"

#include "driver_fixture.h"
#include "driver_probe.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

int CyclesToRun() {
    const char* value = std::getenv("VIZIZOV_POWER_CYCLES");
    const int cycles = value ? std::atoi(value) : 0;
    return cycles > 0 ? cycles : 120;
}

struct Figures {
    std::mutex lock;
    uint64_t issued = 0;
    uint64_t completed = 0;
    uint64_t succeeded = 0;
    uint64_t transferFailed = 0;             // the driver answered, the chip did not
    std::map<DWORD, uint64_t> failedByError; // Win32 error of the failed calls
};

class PowerStressTest : public test_support::DriverTest {
protected:
    PVizizovFdoData Fdo() { return static_cast<PVizizovFdoData>(driver_->Fdo()); }
};

TEST_F(PowerStressTest, SleepAndResumeCyclesWithRequestsInFlight) {
    Boot();
    struct Saved {
        uint8_t page, reg, value;
    };
    const Saved saved[] = {
        {1, 0x16, 0x3C}, {1, 0x1A, 0x5A}, {4, 0x57, 0x11}, {4, 0x66, 0x22}, {4, 0x68, 0x33}};
    for (const Saved& s : saved)
        machine_.Chip().Poke(s.page, s.reg, s.value);
    Kernel().RunUntilIdle();
    const uint64_t poolBlocks = Kernel().PoolBlocks(VIZIZOV_POOL_TAG);

    Figures figures;
    std::atomic<bool> stop{false};
    std::vector<HANDLE> handles;
    std::vector<std::thread> senders;
    // The senders stop and their handles close on every way out.
    struct Senders {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        std::vector<HANDLE>& handles;
        void Finish() {
            stop = true;
            for (auto& t : threads)
                if (t.joinable())
                    t.join();
            for (HANDLE h : handles)
                CloseHandle(h);
            handles.clear();
        }
        ~Senders() { Finish(); }
    } guard{stop, senders, handles};
    for (int t = 0; t < 4; ++t) {
        HANDLE h = test_support::OpenVizizov();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        handles.push_back(h);
        senders.emplace_back([&, h, t] {
            for (uint64_t n = 0; !stop; ++n) {
                // Reads of the identifier and writes of a scratch register,
                // never of the registers the driver saves.
                const bool write = (n + t) % 2 == 0;
                BusByteRequest r = test_support::ByteRequest(write ? VIZIZOV_OP_WRITE : VIZIZOV_OP_READ, 0,
                                                             write ? 0x10 : 0x00, static_cast<UCHAR>(n));
                {
                    std::lock_guard l(figures.lock);
                    ++figures.issued;
                }
                const test_support::IoResult result = test_support::Send(h, IOCTL_VIZIZOV_BYTE, r);
                std::lock_guard l(figures.lock);
                ++figures.completed;
                if (!result.ok)
                    ++figures.failedByError[result.error];
                else if (r.Status != VIZIZOV_STATUS_OK || (!write && r.Data != CHIP_ID_DE6718))
                    ++figures.transferFailed;
                else
                    ++figures.succeeded;
            }
        });
    }

    const int cycles = CyclesToRun();
    int hibernations = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const int state = cycle % 5 == 0 ? PowerSystemHibernate : PowerSystemSleeping3;
        hibernations += state == PowerSystemHibernate;
        ASSERT_EQ(Kernel().Sleep(state), STATUS_SUCCESS) << "cycle " << cycle;
        ASSERT_EQ(Fdo()->DevicePowerState, PowerDeviceD3) << "cycle " << cycle;
        ASSERT_EQ(Kernel().Wake(), STATUS_SUCCESS) << "cycle " << cycle;
        Kernel().RunUntilIdle();
        ASSERT_EQ(Fdo()->DevicePowerState, PowerDeviceD0) << "cycle " << cycle;
        for (const Saved& s : saved)
            ASSERT_EQ(machine_.Chip().Peek(s.page, s.reg), s.value)
                << "cycle " << cycle << ", page " << int(s.page) << " register " << int(s.reg);
        ASSERT_EQ(machine_.ChipFirmware().BytesLoaded(), 158u) << "cycle " << cycle;
    }

    guard.Finish();
    Kernel().RunUntilIdle();

    std::printf("power cycles: %d (%d of them hibernation)\n", cycles, hibernations);
    std::printf("requests issued: %llu, completed: %llu, succeeded: %llu, transfers failed: %llu\n",
                static_cast<unsigned long long>(figures.issued),
                static_cast<unsigned long long>(figures.completed),
                static_cast<unsigned long long>(figures.succeeded),
                static_cast<unsigned long long>(figures.transferFailed));
    for (const auto& [error, count] : figures.failedByError)
        std::printf("failed with error %lu: %llu\n", static_cast<unsigned long>(error),
                    static_cast<unsigned long long>(count));

    EXPECT_EQ(figures.completed, figures.issued);
    EXPECT_EQ(figures.succeeded, figures.issued);
    EXPECT_EQ(test_support::OutstandingRequests(*driver_), 2);
    EXPECT_EQ(Kernel().PoolBlocks(VIZIZOV_POOL_TAG), poolBlocks);
}

} // namespace
