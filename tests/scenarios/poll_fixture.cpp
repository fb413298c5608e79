/*
 * Implements the poll fixture's helpers. NextTick moves the simulated clock past the poll timer's
 * due time and lets the message queue drain. The counting helpers scan the chip's access log,
 * which ClearRecords empties, so their counts cover only accesses made after the last clear.
 */
#include "poll_fixture.h"

#include "razevez_dlg.h"
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace test_support {

const std::initializer_list<int> HdmiControls = {IDC_HDMI_MODE_LABEL, IDC_HDMI_MODE};
const std::initializer_list<int> VgaControls = {IDC_VGA_MODE_LABEL, IDC_VGA_MODE,  IDC_POSITION_GROUP,
                                                IDC_VGA_UP,         IDC_VGA_DOWN,  IDC_VGA_LEFT,
                                                IDC_VGA_RIGHT,      IDC_VGA_CENTER};
const std::initializer_list<int> ScalingControls = {IDC_H_SCALE_ICON, IDC_V_SCALE_ICON, IDC_H_SCALE,
                                                    IDC_V_SCALE, IDC_RESTORE_DEFAULT};

CRazevezDlg& PollTest::Dialog() const {
    // Throws when the panel handle has no permanent MFC object or that object is not a
    // CRazevezDlg.
    auto* dialog = dynamic_cast<CRazevezDlg*>(CWnd::FromHandlePermanent(panel_));
    if (dialog == nullptr)
        throw std::runtime_error("the program's main dialog is not there");
    return *dialog;
}

void PollTest::NextTick() {
    uint64_t due = 0;
    for (const standin::test::TimerInfo& timer : standin::test::Timers(panel_))
        if (timer.id == IDT_POLL)
            due = timer.dueMicroseconds;
    // A due time of 0 means no IDT_POLL timer was found. In a void function, ASSERT_NE returns
    // early.
    ASSERT_NE(due, 0u) << "the poll is not running";
    const uint64_t now = machine().Clock().NowMicroseconds();
    // A due time already in the past runs the clock for just 1 ms.
    const uint64_t ahead = due > now ? due - now : 0;
    // Microseconds become milliseconds, plus one so the clock passes the due point. For example,
    // ahead 2,000,500 µs gives RunFor(2001).
    standin::test::RunFor(static_cast<uint32_t>(ahead / 1000 + 1));
    standin::test::RunUntilIdle();
}

void PollTest::ClearRecords() {
    chip().Log().Clear();
    machine().Ddc().ClearRecords();
}

bool PollTest::ModeSetRan() const {
    return WritesOf(4, 0x52, 0x2F) > 0;
}

int PollTest::WritesTo(int page, int reg) const {
    int count = 0;
    // Only successful writes count. Failed or injected-fault writes are skipped.
    for (const sim::ChipAccess& a : machine_->Chip().Log().Entries())
        if (a.op == sim::BusOp::Write && !a.failed && a.page == page && a.reg == reg)
            ++count;
    return count;
}

int PollTest::WritesOf(int page, int reg, int value) const {
    int count = 0;
    for (const sim::ChipAccess& a : machine_->Chip().Log().Entries())
        if (a.op == sim::BusOp::Write && !a.failed && a.page == page && a.reg == reg && a.value == value)
            ++count;
    return count;
}

bool PollTest::HdmiPathUp() const {
    return (machine_->Chip().Peek(0, 0x09) & 0x01) == 0;
}

bool PollTest::VgaPathUp() const {
    return (machine_->Chip().Peek(0, 0x08) & 0x0E) == 0;
}

void PollTest::ExpectGroup(const char* what, std::initializer_list<int> ids, int shown, int enabled) const {
    for (int id : ids) {
        // A value of 1 expects true, 0 expects false, and any negative value skips the check.
        if (shown >= 0) {
            EXPECT_EQ(standin::test::IsShown(Item(id)), shown == 1) << what << ": control " << id << " shown";
        }
        if (enabled >= 0) {
            EXPECT_EQ(standin::test::IsEnabled(Item(id)), enabled == 1)
                << what << ": control " << id << " enabled";
        }
    }
}

} // namespace test_support
