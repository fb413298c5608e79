// The installation scenario: from a machine with nothing installed, the
// package installed, a mode picked, the package upgraded over the running
// control panel, the machine restarted and the package uninstalled, on the
// control-bus driver.
#include "tools/simulator/simulator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The transcript's part from the step at `line` up to the next step.
std::string StepText(const std::string& transcript, int line) {
    const std::string head = "\n== line " + std::to_string(line) + ": ";
    const size_t start = transcript.find(head);
    if (start == std::string::npos)
        return "";
    const size_t end = transcript.find("\n== line ", start + head.size());
    return transcript.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(InstallScenario, InstallsUpgradesOverTheRunningPanelRestartsAndUninstalls) {
    // Plays install.txt with the scenario, EDID fixture and source folders; an exit code other
    // than 0 prints the whole transcript.
    const auto steps = simulator::ReadScriptFile(DE_SIM_SCENARIO_DIR "/install.txt");
    std::ostringstream out;
    ASSERT_EQ(simulator::PlayScenario(steps, {DE_SIM_SCENARIO_DIR, DE_EDID_FIXTURE_DIR, DE_SOURCE_DIR}, out),
              0)
        << out.str();
    const std::string transcript = out.str();
    // The script line of the first step with the given verb, or 0 when the script has none.
    auto lineOf = [&](const std::string& verb) {
        for (const auto& step : steps)
            if (step.verb == verb)
                return step.line;
        return 0;
    };
    // One entry per step verb; lines must occur in the step's part in the listed order, absent
    // must not occur in it at all.
    const struct {
        const char* step;
        std::vector<std::string> lines; // in this order
        std::vector<std::string> absent;
    } expected[] = {
        {"install",
         {"Vezidaz _Install@4 \"D:\\Setup\\Driver\\Vizizov.inf\": 0 (success)",
          "Rederodi _Install@4 \"D:\\Setup\\:|:C:\\Program Files\\Dededero\\De6718 Control Center\\\": 0 "
          "(success)",
          "device node ROOT\\SYSTEM\\0000: driver Vizizov, running, 1 handle open", "processes: Razevez.exe",
          "notification area: icon \"HDMI / DVI / VGA Control\""},
         {"message box", "ROOT\\SYSTEM\\0001"}},
        // The old node's removal is vetoed while the old panel holds it; the
        // driver update says the restart is needed, and both nodes run.
        {"upgrade",
         {"Vezidaz _Install@4 \"D:\\Setup\\Driver\\Vizizov.inf\": 0 (success)",
          "device installer: Remove device ROOT\\SYSTEM\\0000: vetoed, the removal needs a restart",
          "device installer: Restart ROOT\\SYSTEM\\0000: vetoed, the new driver needs a restart",
          "device node ROOT\\SYSTEM\\0000: driver Vizizov, running, its removal waits for a restart\n",
          "device node ROOT\\SYSTEM\\0001: driver Vizizov, running, 1 handle open\n",
          "processes: Razevez.exe\n", "chip: output 1920 x 1080"},
         {"message box"}},
        {"restart",
         {"device installer: Remove device ROOT\\SYSTEM\\0000: removed at the restart",
          "device node ROOT\\SYSTEM\\0001: driver Vizizov, running\n", "processes: none"},
         {"device node ROOT\\SYSTEM\\0000"}},
        {"uninstall",
         {"Vezidaz _Uninstall@4: 0 (success)", "device installer: Remove device ROOT\\SYSTEM\\0001: removed",
          "device nodes: none", "processes: none",
          "left on the machine:", "file C:\\Program Files\\Dededero\\De6718 Control Center\\company.ico",
          "file C:\\Windows\\System32\\drivers\\Vizizov.sys",
          "key HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez",
          "key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vizizov"},
         {"Razevez.exe\n", "D:\\Setup", "Enum\\ROOT\\SYSTEM\\000"}},
    };
    for (const auto& e : expected) {
        const std::string text = StepText(transcript, lineOf(e.step));
        ASSERT_FALSE(text.empty()) << e.step;
        // Each expected line is searched for after the end of the one before; a missing line
        // leaves the position where it was, so the lines after it are still checked. A line ending
        // in a newline must end a transcript line there, so a process line with more after it does
        // not match.
        size_t at = 0;
        for (const auto& line : e.lines) {
            const size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << e.step << ": " << line << "\n" << text;
            at = found == std::string::npos ? at : found + line.size();
        }
        // Absent texts are searched for in the whole of the step's part, whatever the order.
        for (const auto& line : e.absent)
            EXPECT_EQ(text.find(line), std::string::npos) << e.step << ": " << line << "\n" << text;
    }
    // These three checks cover the whole transcript rather than one step's part.
    EXPECT_NE(transcript.find("machine: nothing installed"), std::string::npos);
    EXPECT_NE(transcript.find("the kernel's verifier found nothing wrong"), std::string::npos);
    EXPECT_EQ(transcript.find("found:"), std::string::npos);
}

} // namespace
