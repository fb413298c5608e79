// libFuzzer's entry for the target named at build time. An oracle that
// fails ends the run like a crash, so that libFuzzer keeps the input.
#include "fuzz_target.h"

#include <cstdio>
#include <cstdlib>

namespace {

const fuzz::Target& TheTarget() {
    static const fuzz::Target* target = fuzz::FindTarget(DE_FUZZ_TARGET);
    if (target == nullptr) {
        std::fprintf(stderr, "no fuzz target %s\n", DE_FUZZ_TARGET);
        std::abort();
    }
    return *target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        TheTarget().run(data, size);
    } catch (const fuzz::FuzzFailure& failure) {
        std::fprintf(stderr, "\n==== fuzz target %s: %s\n", DE_FUZZ_TARGET, failure.what());
        std::abort();
    }
    return 0;
}
