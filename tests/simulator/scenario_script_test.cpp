// The simulator's scenario scripts: the steps it takes, and a clear error
// with the line number for a line it cannot take.
#include "tools/simulator/simulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Parses a script held in a string, as a script file would be parsed.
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
    // The over-long waits share one message: 4294967296ms is one past the 32-bit maximum,
    // 999999999s is 999,999,999,000 ms, and the 30-digit number is refused with the same message.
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
        // The clock runs in 32-bit milliseconds: a longer wait is refused,
        // not wrapped.
        {"wait 4294967296ms\n",
         "line 1: a wait is at most 4294967295ms (about 49 days); split a longer one into several steps"},
        {"wait 999999999s\n",
         "line 1: a wait is at most 4294967295ms (about 49 days); split a longer one into several steps"},
        {"peek 8 0x40\n", "line 1: \"peek\" takes a page 0-7 and a register 0x00-0x7F"},
        {"peek 2 0x80\n", "line 1: \"peek\" takes a page 0-7 and a register 0x00-0x7F"},
        {"peek 2 reg\n", "line 1: \"peek\" takes a page 0-7 and a register 0x00-0x7F"},
        {"put C:\\maps\\a.txt\n", "line 1: \"put\" takes 2 argument(s)"},
        {"start\nfresh\n", "line 2: \"fresh\" must be the first step: it sets up the machine"},
        {"fresh\ninstall D:\\Setup\n", "line 2: a package folder ends with a backslash"},
        {"wait 123456789012345678901234567890\n",
         "line 1: a wait is at most 4294967295ms (about 49 days); split a longer one into several steps"},
    };
    // Every case must throw std::runtime_error with exactly the given message; a script that
    // parses is a failure of its own.
    for (const auto& c : cases) {
        try {
            Parse(c.text);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(ScenarioScript, TakesTheLongestWaitTheClockCanRun) {
    // 4294967295ms is the 32-bit maximum; 4294967s is 4,294,967,000 ms and fits, while 4294968s
    // would exceed it. Leading zeros are taken.
    const auto steps = Parse("wait 4294967295ms\nwait 4294967s\nwait 000000000000000001s\n");
    ASSERT_EQ(steps.size(), 3u);
}

TEST(ScenarioScript, AFolderIsNoScript) {
    // The system temporary folder is passed where a script file is expected, and the error must
    // name it.
    const auto folder = std::filesystem::temp_directory_path();
    try {
        simulator::ReadScriptFile(folder.string());
        ADD_FAILURE() << "a folder was played";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), folder.string() + ": is a folder, not a scenario script");
    }
}

// Steps that can be read but not carried out stop the play with the line
// at fault and what went wrong. Each plays in a process of its own, as the
// program's globals last a process.
struct FailingStep {
    const char* name;
    // The script played, and the text its transcript must contain.
    const char* script;
    const char* error; // "%s" stands for the EDID folder
};

class ScenarioStepError : public testing::TestWithParam<FailingStep> {};

TEST_P(ScenarioStepError, NamesItsLine) {
    // A folder of its own per process, named by the process id, so processes running at once do
    // not share it; it is removed at the end.
    const auto folder = std::filesystem::temp_directory_path() / ("scenario-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "wide.hex") << "# a monitor\n00 FF FF FF FF FF FF 00\n1FF\n";
    std::string error = GetParam().error;
    // The folder path goes where the expected message has %s.
    if (const size_t at = error.find("%s"); at != std::string::npos)
        error.replace(at, 2, folder.string());
    std::ostringstream transcript;
    // A failing step makes the play return 1, and the transcript must hold the error with the
    // script line and what went wrong.
    EXPECT_EQ(
        simulator::PlayScenario(Parse(GetParam().script), {folder.string(), DE_EDID_FIXTURE_DIR}, transcript),
        1);
    EXPECT_NE(transcript.str().find(error), std::string::npos) << transcript.str();
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ScenarioStepError,
    testing::Values(
        FailingStep{"EdidWordAboveAByte", "attach hdmi wide\n",
                    "error: line 1: line 3 of \"%s/wide.hex\": \"1FF\" is not a byte in hex\n"},
        FailingStep{"SliderOutOfRange", "start\nattach hdmi hdmi_tv_cea3\nwait 2s\nslide h 999999\n",
                    "error: line 4: the slider goes from 0 to 20\n"},
        FailingStep{
            "FileChoiceNeverUsed", "start\nchoose C:\\maps\\a.txt\nwait 1s\n",
            "error: line 2: the choice \"C:\\maps\\a.txt\" was never used: no file dialog came after it\n"},
        FailingStep{"FileNotBesideTheScript", "put C:\\maps\\a.txt missing.txt\n",
                    "error: line 1: no file named \"missing.txt\" beside the script\n"},
        FailingStep{"PackageNotOnTheDisk", "fresh\ninstall D:\\Setup\\\n",
                    "error: line 2: the package folder D:\\Setup\\ holds no Razevez.exe\n"},
        FailingStep{"AnswerNeverUsed", "start\nanswer yes\nwait 1s\n",
                    "error: line 2: the answer \"yes\" was never used: no message box came after it\n"}),
    [](const testing::TestParamInfo<FailingStep>& step) { return std::string(step.param.name); });

// A register map played from a scenario: the file put on the disk, the file
// dialog answered, Alt+F1, and the registers it names read back.
TEST(ScenarioScript, RegisterMapScenarioLoadsTheMapIntoTheChip) {
    // Plays register_map.txt with the scenario folder as its only folder.
    const auto steps = simulator::ReadScriptFile(DE_SIM_SCENARIO_DIR "/register_map.txt");
    std::ostringstream transcript;
    EXPECT_EQ(simulator::PlayScenario(steps, {DE_SIM_SCENARIO_DIR}, transcript), 0) << transcript.str();
    const std::string text = transcript.str();
    // The map file is chosen once and the dialog later cancelled; the named registers on pages 1
    // and 2 must read back the listed values.
    for (const char* line :
         {"file dialog \"Import Register Map\": chose C:\\maps\\tuning.txt",
          "chip page 2 register 0x40: 0x2F", "chip page 2 register 0x41: 0x2F",
          "chip page 1 register 0x7F: 0xA5", "file dialog \"Import Register Map\": cancelled",
          "the kernel's verifier found nothing wrong"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// The default scenario plays on the control-bus driver, the way the
// simulator runs it, and on the model bus driver.
class DefaultScenario : public testing::TestWithParam<simulator::Backend> {};

TEST_P(DefaultScenario, PlaysToTheEnd) {
    std::ifstream file(DE_SIM_DEFAULT_SCENARIO);
    ASSERT_TRUE(file);
    const auto steps = simulator::ParseScript(file);
    std::ostringstream transcript;
    // Plays the default scenario with the EDID fixture folder on the backend under test.
    EXPECT_EQ(simulator::PlayScenario(steps, {DE_EDID_FIXTURE_DIR}, transcript, {}, GetParam()), 0)
        << transcript.str();
    const std::string text = transcript.str();
    EXPECT_NE(text.find("question \"DE6718 Display Settings\""), std::string::npos);
    EXPECT_NE(text.find("VGA toggle: [ ] \"VGA Off\""), std::string::npos);
    EXPECT_NE(text.find("program ended"), std::string::npos);
    EXPECT_NE(text.find("chip: output 1920 x 1080"), std::string::npos);
    // The start and removal lines are checked for the control-bus driver alone.
    if (GetParam() == simulator::Backend::RealDriver) {
        EXPECT_NE(text.find("control-bus driver: started"), std::string::npos);
        EXPECT_NE(text.find("control-bus driver: removed, the kernel's verifier found nothing wrong"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DefaultScenario,
                         testing::Values(simulator::Backend::RealDriver, simulator::Backend::ModelBusDriver),
                         [](const testing::TestParamInfo<simulator::Backend>& backend) {
                             // Any backend other than RealDriver is named ModelBusDriver; only the
                             // two listed values are instantiated.
                             return std::string(backend.param == simulator::Backend::RealDriver
                                                    ? "RealDriver"
                                                    : "ModelBusDriver");
                         });

} // namespace
