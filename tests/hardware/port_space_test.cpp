/*
 * Tests the port space on its own, using a Latch device that keeps the last value written and the
 * offset of its last access. Undecoded ports read all ones at the access width. A mapped range
 * routes accesses with offsets relative to its base and moves or vanishes on Map and Unmap. Every
 * access advances the virtual clock by one microsecond, and the log keeps only accesses inside the
 * started range.
 */
#include "sim/port_space.h"

#include <gtest/gtest.h>

namespace {

// Ignores the access width, so each test sees exactly the offset and the value the port space
// passed in.
struct Latch : sim::PortDevice {
    uint32_t value = 0;
    uint32_t lastOffset = 0;
    uint32_t PortRead(uint32_t offset, unsigned) override {
        lastOffset = offset;
        return value;
    }
    void PortWrite(uint32_t offset, unsigned, uint32_t v) override {
        lastOffset = offset;
        value = v;
    }
};

TEST(PortSpace, UndecodedPortsReadAllOnesAtEachWidth) {
    sim::VirtualClock clock;
    sim::PortSpace ports(clock);
    EXPECT_EQ(ports.Read(0x80, 1), 0xFFu);
    EXPECT_EQ(ports.Read(0x80, 2), 0xFFFFu);
    EXPECT_EQ(ports.Read(0x80, 4), 0xFFFFFFFFu);
    ports.Write(0x80, 1, 0x12); // ignored
}

TEST(PortSpace, RoutesARangeToItsDeviceWithTheOffsetInside) {
    sim::VirtualClock clock;
    sim::PortSpace ports(clock);
    Latch latch;
    ports.Map(0x400, 0x20, &latch);
    ports.Write(0x405, 1, 0x1A5); // cut to the width
    EXPECT_EQ(latch.value, 0xA5u);
    EXPECT_EQ(latch.lastOffset, 5u);
    EXPECT_EQ(ports.Read(0x41F, 1), 0xA5u);
    // 0x420 is one past the range 0x400-0x41F, so it is undecoded.
    EXPECT_EQ(ports.Read(0x420, 1), 0xFFu);
    // Mapping an already mapped device again replaces its old range instead of adding a second
    // one.
    ports.Map(0x800, 0x20, &latch); // moves
    EXPECT_EQ(ports.Read(0x405, 1), 0xFFu);
    EXPECT_EQ(ports.Read(0x805, 1), 0xA5u);
    ports.Unmap(&latch);
    EXPECT_EQ(ports.Read(0x805, 1), 0xFFu);
}

TEST(PortSpace, EveryAccessCostsAboutAMicrosecond) {
    sim::VirtualClock clock;
    sim::PortSpace ports(clock);
    for (int i = 0; i < 10; ++i)
        ports.Read(0xCFC, 1);
    ports.Write(0x80, 1, 0);
    // Ten reads and one write make eleven accesses at one microsecond each.
    EXPECT_EQ(clock.NowMicroseconds(), 11u);
}

// Only accesses between StartLog and StopLog that fall inside 0x400-0x41F are kept: the write to
// 0x402 and the read of 0x400. The read of 0x80 and the reads before StartLog and after StopLog
// are dropped.
TEST(PortSpace, LogsOnlyTheChosenRangeWhileStarted) {
    sim::VirtualClock clock;
    sim::PortSpace ports(clock);
    ports.Read(0x400, 1);
    ports.StartLog(0x400, 0x20);
    ports.Write(0x402, 1, 0x48);
    ports.Read(0x80, 1);
    ports.Read(0x400, 1);
    ports.StopLog();
    ports.Read(0x400, 1);
    const auto log = ports.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].port, 0x402u);
    EXPECT_EQ(log[0].value, 0x48u);
    EXPECT_FALSE(log[1].write);
}

} // namespace
