// A simulated week of the control panel on the notebook, idle or with a TV
// plugged in and out every minute, printing the process's peak memory at the
// end of each day: the machine's records and the program must run in flat
// memory however long the simulation goes.
//
//   de_simulated_week [idle|plugging] [days]
#include "tools/simulator/simulator.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

// Discards the transcript: a week of it is not what is measured.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

simulator::Step MakeStep(int line, const std::string& verb, std::vector<std::string> args) {
    simulator::Step step;
    step.line = line;
    step.verb = verb;
    step.args = std::move(args);
    for (const auto& a : step.args)
        step.rest += (step.rest.empty() ? "" : " ") + a;
    return step;
}

} // namespace

int main(int argc, char** argv) {
    const bool plugging = argc > 1 && std::strcmp(argv[1], "plugging") == 0;
    const int days = argc > 2 ? std::atoi(argv[2]) : 7;
    if (days < 1 || (argc > 1 && !plugging && std::strcmp(argv[1], "idle") != 0)) {
        std::fprintf(stderr, "usage: de_simulated_week [idle|plugging] [days]\n");
        return 2;
    }
    std::vector<simulator::Step> steps;
    int line = 0;
    steps.push_back(MakeStep(++line, "start", {}));
    for (int day = 1; day <= days; ++day) {
        if (plugging) {
            for (int minute = 0; minute < 24 * 60; ++minute) {
                steps.push_back(MakeStep(++line, "attach", {"hdmi", "hdmi_tv_cea3"}));
                steps.push_back(MakeStep(++line, "wait", {"30s"}));
                steps.push_back(MakeStep(++line, "detach", {"hdmi"}));
                steps.push_back(MakeStep(++line, "wait", {"30s"}));
            }
        } else {
            steps.push_back(MakeStep(++line, "wait", {"86400s"}));
        }
        steps.back().line = -day; // marks the day's last step for the report
    }
    NullBuffer discard;
    std::ostream transcript(&discard);
    std::printf("%s, %d simulated day(s)\n", plugging ? "plugging a TV in and out every minute" : "idle",
                days);
    const int result =
        simulator::PlayScenario(steps, {DE_EDID_FIXTURE_DIR}, transcript, [](const simulator::Step& s) {
            if (s.line < 0)
                std::printf("day %d: peak memory %ld MB\n", -s.line, PeakKilobytes() / 1024);
            std::fflush(stdout);
        });
    return result;
}
