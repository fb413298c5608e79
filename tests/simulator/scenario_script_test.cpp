// The simulator's scenario scripts: the steps it takes, and a clear error
// with the line number for a line it cannot take.
#include "tools/simulator/simulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::vector<simulator::Step> Parse(const std::string& text) {
    std::istringstream in(text);
    return simulator::ParseScript(in);
}

TEST(ScenarioScript, TakesStepsSkippingCommentsAndBlankLines) {
    const auto steps = Parse("# a scenario\n\nstart\nattach hdmi hdmi_tv_cea3   # the TV\n"
                             "pick hdmi 1920 x 1080P @ 60 Hz\nwait 16s\nwait 250ms\npress ok\n");
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].verb, "start");
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].verb, "attach");
    EXPECT_EQ(steps[1].args, (std::vector<std::string>{"hdmi", "hdmi_tv_cea3"}));
    EXPECT_EQ(steps[2].rest, "1920 x 1080P @ 60 Hz");
    EXPECT_EQ(steps[3].args[0], "16s");
    EXPECT_EQ(steps[5].line, 8);
}

TEST(ScenarioScript, RefusesAMalformedLineNamingIt) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"start\njump\n", "line 2: unknown step \"jump\""},
        {"attach dvi tv\n", "line 1: \"attach\" does not know \"dvi\""},
        {"start\n\nattach hdmi\n", "line 3: \"attach\" takes 2 argument(s)"},
        {"wait soon\n", "line 1: a wait is a number of milliseconds, or seconds with \"s\""},
        {"slide h far\n", "line 1: \"slide\" takes a number"},
        {"pick hdmi\n", "line 1: \"pick\" takes 2 or more argument(s)"},
        {"press start\n", "line 1: \"press\" does not know \"start\""},
        {"start now\n", "line 1: \"start\" takes 0 argument(s)"},
    };
    for (const auto& c : cases) {
        try {
            Parse(c.text);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(ScenarioScript, DefaultScenarioPlaysToTheEnd) {
    std::ifstream file(DE_SIM_DEFAULT_SCENARIO);
    ASSERT_TRUE(file);
    const auto steps = simulator::ParseScript(file);
    std::ostringstream transcript;
    EXPECT_EQ(simulator::PlayScenario(steps, {DE_EDID_FIXTURE_DIR}, transcript), 0) << transcript.str();
    const std::string text = transcript.str();
    EXPECT_NE(text.find("question \"DE6718 Display Settings\""), std::string::npos);
    EXPECT_NE(text.find("VGA toggle: [ ] \"VGA Off\""), std::string::npos);
    EXPECT_NE(text.find("program ended"), std::string::npos);
}

} // namespace
