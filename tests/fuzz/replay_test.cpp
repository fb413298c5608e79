// Every fuzz target over its seeds and over every input that once found a
// fault (tests/fuzz/regressions/TARGET/), so that each build holds the
// targets' oracles.
#include "fuzz_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Reads each file in the target's regression folder as one input named after that file. The
// error_code form of directory_iterator sets ec on a missing folder instead of throwing, so then
// the loop runs zero times and only the seeds are replayed. Sorting by name fixes the replay order
// whatever order the directory lists its files in.
std::vector<fuzz::Seed> KeptInputs(const std::string& target) {
    std::vector<fuzz::Seed> inputs;
    const std::filesystem::path folder = std::filesystem::path(DE_FUZZ_REGRESSION_DIR) / target;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back({"regression " + entry.path().filename().string(),
                          {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    std::sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<fuzz::Target> {};

// Seeds run first, then kept inputs. A FuzzFailure from one input is recorded and the loop goes
// on, so one run reports every failing input rather than stopping at the first.
TEST_P(FuzzReplay, SeedsAndKeptInputsHoldTheOracle) {
    const fuzz::Target& target = GetParam();
    std::vector<fuzz::Seed> inputs = target.seeds();
    // A target with no seeds fails at once.
    ASSERT_FALSE(inputs.empty());
    for (fuzz::Seed& kept : KeptInputs(target.name))
        inputs.push_back(std::move(kept));
    for (const fuzz::Seed& input : inputs) {
        try {
            target.run(input.bytes.data(), input.bytes.size());
        } catch (const fuzz::FuzzFailure& failure) {
            ADD_FAILURE() << input.name << ": " << failure.what();
        }
    }
    // finish is optional and runs once after every input, so it can check what only the whole run
    // shows.
    if (target.finish != nullptr) {
        try {
            target.finish();
        } catch (const fuzz::FuzzFailure& failure) {
            ADD_FAILURE() << "at the end: " << failure.what();
        }
    }
}

// Each target becomes its own test case, named by the target's name.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzz::AllTargets()),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
