// The start-up when the chip misbehaves: register reads that fail, and a chip
// that no longer identifies when the machine resumes.
#include "device_channel.h"
#include "program_state.h"
#include "resource.h"

#include "platform/user/test_hooks.h"
#include "tests/scenarios/startup_rules_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace standin::test;
using test_support::StartupRulesTest;

// A read-modify-write whose read fails works on 0xFF.
struct FailedReadCase {
    const char* name;
    uint8_t page, reg;
    // The first value written to that register after the failed read; for example, 0xEF is 0xFF
    // with bit 4 cleared, and 0x7F is 0xFF with bit 7 cleared.
    uint8_t written;
};

void PrintTo(const FailedReadCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedStartupRead : public StartupRulesTest, public ::testing::WithParamInterface<FailedReadCase> {};

TEST_P(FailedStartupRead, WritesTheValueBuiltOnAllOnes) {
    const FailedReadCase& c = GetParam();
    // The fault is injected before Start, so the start-up's own read of this register is the one
    // that fails.
    chip().InjectFault({sim::BusOp::Read, c.page, c.reg, 1});

    Start();

    // The write that follows the failed read.
    std::optional<int> written;
    bool failedReadSeen = false;
    // Only this register's entries count: the first failed read sets the flag, and the first write
    // after it is taken. Writes before the failure are ignored, and later writes cannot replace
    // the result.
    for (const auto& a : chip().Log().Entries()) {
        if (a.page != c.page || a.reg != c.reg)
            continue;
        if (a.op == sim::BusOp::Read && a.failed)
            failedReadSeen = true;
        else if (failedReadSeen && a.op == sim::BusOp::Write) {
            written = a.value;
            break;
        }
    }
    ASSERT_TRUE(failedReadSeen);
    // If no write follows the failed read, written stays empty and this check fails as well.
    EXPECT_EQ(written, c.written);
    ExpectRunningHiddenWithPoll();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedStartupRead,
                         ::testing::Values(FailedReadCase{"ControlRegisterBit4Cleared", 4, 0x52, 0xEF},
                                           FailedReadCase{"Page1Register0FBit7Cleared", 1, 0x0F, 0x7F},
                                           FailedReadCase{"Register57Bit1Set", 4, 0x57, 0xFF}),
                         [](const ::testing::TestParamInfo<FailedReadCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(StartupRulesTest, ChipThatNoLongerIdentifiesAtResumeEndsTheProgram) {
    Start();
    ASSERT_EQ(TrayIcons().size(), 1u);

    // The identifier changes inside the suspend, so the resume's start-up meets a chip that
    // answers with a different id.
    SuspendAndResume([&] { chip().SetIdentifier(0x55); });

    EXPECT_TRUE(process_->ended);
    EXPECT_EQ(process_->exitCode, 0u);
    const auto boxes = MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"DE6718 Communications Device is not installed!");
    EXPECT_EQ(boxes[1].text, L"DE6718 Media Control Center is now terminated!");
    // The icon does not outlive the program, nor does the device handle.
    EXPECT_TRUE(TrayIcons().empty());
    // A null CurrentBusDevice and zero open bus files show that the device handle was closed
    // before the program ended.
    EXPECT_EQ(CurrentBusDevice, nullptr);
    EXPECT_EQ(bus().OpenFiles(), 0);
    ExpectNothingLeftOpen();
}

} // namespace
