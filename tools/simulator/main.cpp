// The DE6718 simulator: plays a scenario script with the control panel on the
// simulated notebook (the default scenario without arguments), or runs the
// low-level demo of the encoder core on the bus (--demo).
#include "tools/simulator/simulator.h"

#include <cstring>
#include <iostream>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--demo") == 0)
        return RunLowLevelDemo(argc - 2, argv + 2);
    simulator::Backend backend = simulator::Backend::RealDriver;
    if (argc > 1 && std::strcmp(argv[1], "--model-bus") == 0) {
        backend = simulator::Backend::ModelBusDriver;
        --argc;
        ++argv;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || argc > 2)) {
        std::cout << "usage: de6718-sim [--model-bus] [scenario-file]\n"
                     "           plays a scenario (default: "
                  << DE_SIM_DEFAULT_SCENARIO
                  << ") on the control-bus driver,\n"
                     "           or with --model-bus on the model bus driver\n"
                     "       de6718-sim --demo [--quiet] [--hdmi-row n]   the encoder core on the bus\n";
        return argc > 2 ? 2 : 0;
    }
    const std::string path = argc > 1 ? argv[1] : DE_SIM_DEFAULT_SCENARIO;
    std::vector<simulator::Step> steps;
    try {
        steps = simulator::ReadScriptFile(path);
    } catch (const std::runtime_error& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    std::cout << "DE6718 simulator: scenario " << path << "\n";
    // Files a script names are looked for beside it, among the EDIDs, and
    // in the source tree (the driver's INF for a package).
    return simulator::PlayScenario(steps, {folder, DE_EDID_FIXTURE_DIR, DE_EDID_CORPUS_DIR, DE_SOURCE_DIR},
                                   std::cout, {}, backend);
}
