// Records of any content through the whole engine: validation, the setters
// and the run divide by nothing that can be 0 (the sanitizer builds watch
// every division and shift), and a validated record is always accepted with
// error 0.
#include "engine_test_support.h"
#include "tests/support/machine_fixture.h"

#include <random>

namespace {

class RandomRecordsTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        OpenDevice();
        bus().recordRequests = false;
        chip().Log().SetEnabled(false);
    }
    ~RandomRecordsTest() override { CloseBusDevice(); }
};

template <typename T> T Pick(std::mt19937& rng, std::initializer_list<T> values) {
    std::uniform_int_distribution<size_t> index(0, values.size() - 1);
    return *(values.begin() + index(rng));
}

USHORT Size(std::mt19937& rng) {
    return Pick<USHORT>(rng, {0, 1, 2, 480, 719, 720, 768, 1080, 1366, 1441, 0xFFFF});
}
ULONG Clock(std::mt19937& rng) {
    return Pick<ULONG>(rng, {0, 1, 2300, 25000, 65000, 74250, 76000, 148500, 165001, 294464, 0xFFFFFFFF});
}
UCHAR Small(std::mt19937& rng) {
    return Pick<UCHAR>(rng, {0, 1, 2, 3, 5, 20, 100, 150, 255});
}

TEST_F(RandomRecordsTest, AnyRecordIsSafe) {
    std::mt19937 rng(6718);
    for (int i = 0; i < 400; ++i) {
        engine_test::ModeRecords r;
        r.in.hTotal = Size(rng);
        r.in.hActive = Size(rng);
        r.in.vTotal = Size(rng);
        r.in.vActive = Size(rng);
        r.in.pixelClockKHz = Clock(rng);
        r.in.audioType = Small(rng);
        r.in.lvdsPixelFormat = Small(rng);
        r.out.outputFlags = Pick<ULONG>(rng, {0, 1, 2, 3, 4, 6, 7, 8});
        r.out.hTotal = Size(rng);
        r.out.hActive = Size(rng);
        r.out.vTotal = Size(rng);
        r.out.vActive = Size(rng);
        r.out.pixelClockKHz = Clock(rng);
        r.out.vic = Small(rng);
        r.out.aspect = Small(rng);
        r.out.hScaleDownPct = Small(rng);
        r.out.vScaleDownPct = Small(rng);
        r.out.rotation = Small(rng);
        r.out.flipA = Small(rng);
        r.out.flipB = Small(rng);
        engine_test::SetOptions(r.options);
        r.options.memoryClockKHz = Clock(rng);
        r.options.ratioMode = Small(rng);
        r.options.memMode1 = Small(rng) & 1;
        r.options.memMode2 = Small(rng) & 1;
        r.options.trueCom = Small(rng) & 1;
        r.options.hRatioLimitPct = Small(rng);

        const int valid = ValidateModeConfig(r.block);
        if (valid) {
            EXPECT_EQ(ChipError, 0);
        }
        if (SetInputTimingFields(r.in) && SetOutputConfigFields(r.out) && SetOptionFields(r.options) &&
            SetClockFields(r.block) && SetScalerFields(r.block) && SetOutputPathFields(r.block))
            RunModeConfig(r.block);
    }
}

} // namespace
