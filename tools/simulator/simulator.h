// The simulator's two ways of running: the low-level demo of the encoder
// core on the bus, and the control panel played from a scenario script.
#pragma once

#include "platform/kernel/kernel.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// Arguments after the demo option: --quiet, --hdmi-row n.
int RunLowLevelDemo(int argc, char** argv);

namespace simulator {

// What serves the control panel's requests to the chip: the control-bus
// driver on the stand-in kernel, as on a real notebook, or the model bus
// driver, which serves them straight from the chip model and lets faults be
// injected at the request.
enum class Backend { RealDriver, ModelBusDriver };

// The longest wait one step can take: the clock runs in 32-bit milliseconds.
constexpr long long kLongestWaitMilliseconds = 0xFFFFFFFFLL;

// One step of a scenario script.
struct Step {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;
    std::string rest; // the text after the verb, as written
};

// Reads a script: one step a line, '#' starts a comment. Throws
// std::runtime_error "line N: ..." for a line it cannot take.
std::vector<Step> ParseScript(std::istream& in);
// Reads the script file at `path`; throws std::runtime_error "PATH: ..."
// for a file that cannot be read (a folder among them) or a bad line.
std::vector<Step> ReadScriptFile(const std::string& path);
// A page or register number of a "peek" step, decimal or 0x-hex; 0x100
// when malformed.
long ParsePeekNumber(const std::string& text);

// Plays the steps on a fresh simulated machine and prints the transcript.
// `edidFolders` are searched for the EDID files that steps name. Returns
// the process exit code (0 when every step could be carried out).
// `afterStep`, when given, is called after each step has been played.
int PlayScenario(const std::vector<Step>& steps, const std::vector<std::string>& edidFolders,
                 std::ostream& out, const std::function<void(const Step&)>& afterStep = {},
                 Backend backend = Backend::RealDriver);

// The control-bus driver's DriverEntry, as the stand-in kernel calls it.
standin::kernel::DriverEntryRoutine ControlBusDriverEntry();

} // namespace simulator
