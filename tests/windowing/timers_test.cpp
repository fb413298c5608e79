// Timers on the virtual clock: replacement, failure, one pending message per
// timer, their place after posted messages, and the idle jump of the clock.
#include "windowing_fixture.h"

using namespace standin::test;

namespace {

class TimerTest : public WindowingTest {
protected:
    HWND hwnd = MakeWindow();
};

} // namespace

// Pump waits for a message, and an idle loop moves the virtual clock to the next due timer. Timer
// 7 (500 ms) ticks at 500, 1000 and 1500. At 2000 both timers are due, and the expectation puts
// 100001, which was set first, ahead of 7.
TEST_F(TimerTest, AnIdleLoopMovesTheClockToTheNextDueTimer) {
    const uint64_t start = Now();
    ASSERT_EQ(SetTimer(hwnd, 100001, 2000, NULL), 100001u);
    ASSERT_EQ(SetTimer(hwnd, 7, 500, NULL), 7u);
    std::vector<std::pair<UINT_PTR, uint64_t>> ticks;
    while (ticks.size() < 6) {
        MSG msg = Pump();
        if (msg.message == WM_TIMER)
            ticks.push_back({msg.wParam, (Now() - start) / 1000});
    }
    EXPECT_EQ(ticks, (std::vector<std::pair<UINT_PTR, uint64_t>>{
                         {7, 500}, {7, 1000}, {7, 1500}, {100001, 2000}, {7, 2000}, {7, 2500}}));
}

TEST_F(TimerTest, SettingARunningIdAgainReplacesIt) {
    const uint64_t start = Now();
    SetTimer(hwnd, 5, 1000, NULL);
    // Sleep moves the virtual clock 600 ms. Setting id 5 again restarts its period, so the first
    // tick comes at 600 + 1000 = 1600 ms, not at 1000.
    Sleep(600);
    EXPECT_EQ(SetTimer(hwnd, 5, 1000, NULL), 5u);
    ASSERT_EQ(Timers(hwnd).size(), 1u);
    MSG msg = Pump();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ((Now() - start) / 1000, 1600u);
}

TEST_F(TimerTest, ATestCanMakeSetTimerFail) {
    // Only the next SetTimer fails. The same call made again succeeds.
    FailNextSetTimer();
    EXPECT_EQ(SetTimer(hwnd, 10002, 1000, NULL), 0u);
    EXPECT_TRUE(Timers(hwnd).empty());
    EXPECT_EQ(SetTimer(hwnd, 10002, 1000, NULL), 10002u);
}

TEST_F(TimerTest, ATimerHasAtMostOneMessagePendingHoweverManyPeriodsPassed) {
    SetTimer(hwnd, 1, 100, NULL);
    // 1050 ms covers ten 100 ms periods, yet only one WM_TIMER is queued. The next tick is due at
    // 1100, which is 50 ms later.
    Sleep(1050);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_FALSE(PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE));
    // The next one keeps the period's grid.
    const uint64_t before = Now();
    Pump();
    EXPECT_EQ((Now() - before) / 1000, 50u);
}

TEST_F(TimerTest, PostedMessagesComeBeforeTimersAndKeepTheirOrder) {
    SetTimer(hwnd, 1, 100, NULL);
    // The timer is already due before the two posts, yet both posted messages are taken before it.
    Sleep(200);
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    PostMessageW(hwnd, WM_USER + 2, 0, 0);
    std::vector<UINT> order;
    for (int i = 0; i < 3; ++i)
        order.push_back(Pump().message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_TIMER}));
}

TEST_F(TimerTest, KillTimerTakesAPendingMessageWithIt) {
    SetTimer(hwnd, 1, 100, NULL);
    Sleep(200);
    EXPECT_TRUE(KillTimer(hwnd, 1));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE));
    // The id is gone after the first kill, so a second kill reports false.
    EXPECT_FALSE(KillTimer(hwnd, 1));
}

TEST_F(TimerTest, ShortIntervalsAreRaisedToTheMinimum) {
    // An interval of 0 is stored as USER_TIMER_MINIMUM.
    SetTimer(hwnd, 1, 0, NULL);
    ASSERT_EQ(Timers(hwnd).size(), 1u);
    EXPECT_EQ(Timers(hwnd)[0].elapse, static_cast<UINT>(USER_TIMER_MINIMUM));
}

TEST_F(TimerTest, DestroyingTheWindowEndsItsTimers) {
    SetTimer(hwnd, 1, 100, NULL);
    DestroyWindow(hwnd);
    EXPECT_TRUE(Timers().empty());
}
