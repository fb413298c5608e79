// Writes a fuzz target's seeds into a folder, one file each, for libFuzzer
// to start its corpus from: fuzz_seeds TARGET FOLDER.
#include "fuzz_target.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds TARGET FOLDER\n");
        return 2;
    }
    const fuzz::Target* target = fuzz::FindTarget(argv[1]);
    if (target == nullptr) {
        std::fprintf(stderr, "no fuzz target %s; the targets are:", argv[1]);
        for (const fuzz::Target& t : fuzz::AllTargets())
            std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::filesystem::path folder(argv[2]);
    std::filesystem::create_directories(folder);
    for (const fuzz::Seed& seed : target->seeds()) {
        std::ofstream out(folder / ("seed-" + seed.name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                  static_cast<std::streamsize>(seed.bytes.size()));
    }
    return 0;
}
