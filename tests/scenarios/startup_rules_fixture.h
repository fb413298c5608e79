// What the start-up rules' tables share: the program's dialog object, the
// accesses of the first mode set, and a suspend and resume with changes made
// while the machine sleeps.
#pragma once

#include "razevez_dlg.h"

#include "platform/user/test_driver.h"
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace test_support {

// Runs an action once, when the program first writes a given value to a
// given register; the chip then goes on as usual.
class AtFirstWrite final : public sim::ChipUnit {
public:
    AtFirstWrite(uint8_t page, uint8_t reg, uint8_t value, std::function<void()> action)
        : page_(page), reg_(reg), value_(value), action_(std::move(action)) {}
    bool Read(sim::De6718&, uint8_t, uint8_t, uint8_t&) override { return false; }
    bool Write(sim::De6718&, uint8_t page, uint8_t reg, uint8_t value) override {
        if (action_ && page == page_ && reg == reg_ && value == value_) {
            auto action = std::move(action_);
            action_ = nullptr;
            action();
        }
        return false;
    }

private:
    uint8_t page_, reg_, value_;
    std::function<void()> action_;
};

class StartupRulesTest : public ScenarioTest {
protected:
    // `action` runs in the program, at its first write of `value` to the
    // register.
    void AtFirstWriteOf(uint8_t page, uint8_t reg, uint8_t value, std::function<void()> action) {
        chip().AddUnitFirst(std::make_shared<AtFirstWrite>(page, reg, value, std::move(action)));
    }

    CRazevezDlg* Dialog() const { return dynamic_cast<CRazevezDlg*>(CWnd::FromHandlePermanent(panel_)); }

    // The chip's accesses from the program's start up to the firmware
    // download, which is the first to select page 7.
    std::vector<sim::ChipAccess> UntilFirmwareDownload() {
        std::vector<sim::ChipAccess> accesses;
        for (const auto& a : chip().Log().Entries()) {
            if (a.op == sim::BusOp::Write && a.reg == 0x03 && a.value == 0x07)
                break;
            accesses.push_back(a);
        }
        return accesses;
    }

    // The output size that `accesses` left programmed: page 0 registers
    // 0x1F/0x20 (width) and 0x25/0x26 (lines) as last written over the chip's
    // power-on image; nullopt when they wrote none of the timing registers
    // of page 0 (0x10-0x3F; the resets and output paths use 0x07-0x0A).
    static std::optional<std::pair<int, int>>
    ProgrammedOutputSize(const std::vector<sim::ChipAccess>& accesses) {
        const auto& image = sim::De6718::PowerOnImage();
        uint8_t reg[0x80];
        for (int r = 0; r < 0x80; ++r)
            reg[r] = image[r];
        bool timingWritten = false;
        for (const auto& a : accesses) {
            if (a.op != sim::BusOp::Write || a.page != 0 || a.reg < 0x10 || a.reg >= 0x40 || a.failed)
                continue;
            reg[a.reg] = a.value;
            timingWritten = true;
        }
        if (!timingWritten)
            return std::nullopt;
        return std::make_pair(((reg[0x1F] & 0x07) << 8) | reg[0x20], ((reg[0x25] & 0x07) << 8) | reg[0x26]);
    }

    // Suspends the machine, runs `whileAsleep`, resumes it and lets the
    // program's re-run finish.
    void SuspendAndResume(const std::function<void()>& whileAsleep) {
        standin::test::BroadcastPower(PBT_APMSUSPEND);
        standin::test::RunUntilIdle();
        whileAsleep();
        standin::test::BroadcastPower(PBT_APMRESUMEAUTOMATIC);
        standin::test::RunUntilIdle();
    }

    // The start-up ended as it always does: the program runs on, hidden,
    // with the poll timer set.
    void ExpectRunningHiddenWithPoll() {
        ASSERT_FALSE(process_->ended);
        EXPECT_FALSE(standin::test::IsShown(panel_));
        const auto timers = standin::test::Timers(panel_);
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers[0].id, (UINT_PTR)IDT_POLL);
    }
};

} // namespace test_support
