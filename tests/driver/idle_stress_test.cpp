// Idle power-down and power-up cycles while four threads send device-control
// requests, in the style of a device fundamentals test: every request
// completes exactly once with success, none is lost, the pool holds nothing
// of the driver's afterwards and the verifier stays clean. Each cycle lets
// the device go idle, and the senders start again while the power-down is
// still under way. DE_IDLE_STRESS_CYCLES sets the number of cycles (1,000 for
// the full run); the default keeps CI short.
#include "user_io.h"

#include "stress_cycles.h"
#include "wake_idle_fixture.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr int kSenders = 4;
constexpr int kDefaultCycles = 200;
constexpr uint32_t kDriverPoolTag = 0x4458524D; // "MRXD"

struct Figures {
    std::atomic<long> issued{0};
    std::atomic<long> completed{0};
    std::mutex lock;
    std::map<DWORD, long> failedByError;
};

class IdleStressTest : public test_support::WakeIdleTest {
protected:
    void Sender(HANDLE h, int index) {
        UCHAR next = static_cast<UCHAR>(index * 16);
        while (!stop_) {
            if (!gate_) {
                ++parked_;
                while (!gate_ && !stop_)
                    std::this_thread::yield();
                --parked_;
                continue;
            }
            // Reads of the identifier and writes of a scratch register.
            BusByteRequest r = (next & 1) ? test_support::ByteRequest(VIZIZOV_OP_WRITE, 0, 0x10, next)
                                          : test_support::ByteRequest(VIZIZOV_OP_READ, 0, 0x00);
            ++next;
            ++figures_.issued;
            const test_support::IoResult result = test_support::Send(h, IOCTL_VIZIZOV_BYTE, r);
            ++figures_.completed;
            if (!result.ok) {
                std::lock_guard l(figures_.lock);
                ++figures_.failedByError[result.error];
            }
        }
    }

    std::atomic<bool> gate_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> parked_{0};
    Figures figures_;
};

TEST_F(IdleStressTest, IdlePowerCyclesWithFourSenders) {
    const int cycles = test_support::CyclesFromEnvironment("DE_IDLE_STRESS_CYCLES", kDefaultCycles);
    SetParameter(L"PowerSaveEnabled", 1);
    BootWakeCapable();
    test_support::SetIdleTimeouts(*driver_, 1000, 1000);
    const uint64_t poolBefore = Kernel().PoolBytes(kDriverPoolTag);

    std::vector<HANDLE> handles;
    for (int i = 0; i < kSenders; ++i) {
        handles.push_back(test_support::OpenVizizov());
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE);
    }
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([this, h = handles[i], i] { Sender(h, i); });

    int powerDowns = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Quiet: every sender parked with its last request finished.
        gate_ = false;
        while (parked_ != kSenders)
            std::this_thread::yield();
        // Idle: the period runs out and the power-down starts; the senders
        // go again at once, racing its hold of the queue.
        if (!Kernel().WaitFor([&] { return PowerState() != kD0; }, 60'000'000)) {
            ADD_FAILURE() << "cycle " << cycle << ": the device did not power down";
            break;
        }
        ++powerDowns;
        const long before = figures_.completed;
        gate_ = true;
        while (figures_.completed < before + 2 * kSenders)
            std::this_thread::yield();
        EXPECT_EQ(PowerState(), kD0) << "cycle " << cycle;
    }
    stop_ = true;
    gate_ = true;
    for (auto& t : senders)
        t.join();
    for (HANDLE h : handles)
        CloseHandle(h);
    Kernel().RunUntilIdle();

    int reportedDowns = 0;
    const auto states = Node().ReportedDevicePowerStates();
    for (size_t i = 1; i < states.size(); ++i)
        reportedDowns += states[i - 1] == kD0 && states[i] != kD0;

    std::printf("idle stress: %d cycles, %d power-downs reported, %ld requests "
                "issued, %ld completed, ",
                cycles, reportedDowns, figures_.issued.load(), figures_.completed.load());
    long failed = 0;
    for (const auto& [error, count] : figures_.failedByError) {
        std::printf("%ld failed with error %lu, ", count, static_cast<unsigned long>(error));
        failed += count;
    }
    std::printf("%ld failed\n", failed);

    EXPECT_EQ(powerDowns, cycles);
    EXPECT_GE(reportedDowns, cycles);
    EXPECT_EQ(figures_.issued.load(), figures_.completed.load());
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Kernel().PoolBytes(kDriverPoolTag), poolBefore);
}

} // namespace
