/*
 * Keeps the table of fuzz targets, which the libFuzzer entry and the seed writer look up by name,
 * builds the failure that FUZZ_CHECK throws, and gathers the EDID seeds shared by the EDID
 * targets.
 */
#include "fuzz_target.h"

#include "tests/support/edid_fixtures.h"

#include <algorithm>
#include <filesystem>

namespace fuzz {

void Fail(const char* file, int line, const std::string& what) {
    // Only the file's base name goes into the message, so a failure reads the same whatever the
    // build's source path.
    throw FuzzFailure(std::string(std::filesystem::path(file).filename()) + ":" + std::to_string(line) +
                      ": " + what);
}

const std::vector<Target>& AllTargets() {
    // Built once on first use; a null finish means the target has no ending checks.
    static const std::vector<Target> targets = {
        {"edid_lists", EdidListsTarget, EdidListsSeeds, nullptr},
        {"edid_reader", EdidReaderTarget, EdidReaderSeeds, nullptr},
        {"register_map", RegisterMapTarget, RegisterMapSeeds, nullptr},
        {"reg_file", RegFileTarget, RegFileSeeds, nullptr},
        {"driver_ioctl_ich", DriverIoctlIchTarget, DriverIoctlSeeds, FinishDriverIoctl},
        {"driver_ioctl_sch", DriverIoctlSchTarget, DriverIoctlSeeds, FinishDriverIoctl},
    };
    return targets;
}

const Target* FindTarget(const std::string& name) {
    for (const Target& t : AllTargets())
        if (name == t.name)
            return &t;
    // No target by that name: the callers report it and stop.
    return nullptr;
}

std::vector<Seed> EdidSeeds() {
    std::vector<Seed> seeds;
    for (const std::string& file : test_support::CorpusEdidFiles())
        seeds.push_back(
            {"corpus-" + std::filesystem::path(file).stem().string(), test_support::LoadCorpusEdid(file)});
    std::vector<std::filesystem::path> fixtures;
    for (const auto& entry : std::filesystem::directory_iterator(DE_EDID_FIXTURE_DIR))
        if (entry.path().extension() == ".hex")
            fixtures.push_back(entry.path());
    // A directory iterator gives no set order, so sorting keeps the seed list the same from run to
    // run.
    std::sort(fixtures.begin(), fixtures.end());
    for (const auto& path : fixtures) {
        const std::string name = path.stem().string();
        seeds.push_back({"fixture-" + name, test_support::LoadEdidFixture(name).bytes});
    }
    return seeds;
}

} // namespace fuzz
