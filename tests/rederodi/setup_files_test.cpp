// The icon, the logo and the registry file: copied and imported when
// present, skipped when not, and the action goes on either way.
#include "tests/rederodi/setup_action_fixture.h"

#include "platform/user/registry_editor.h"
#include "platform/user/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using test_support::SetupActionTest;

// The key under the local-machine hive that the registry file writes to; tests read values from
// it, or check that it was never created.
const wchar_t SettingsKey[] = L"SOFTWARE\\Dededero\\Razevez";

// One row: which of the icon and the logo the setup folder keeps, whether an earlier icon already
// sits in the program folder, and what the program folder holds afterwards.
struct FilesCase {
    const char* name;
    bool iconInSetup;
    bool logoInSetup;
    bool earlierIcon;      // the program folder holds an icon from an earlier install
    const char* iconAfter; // the program folder's icon afterwards, null when none
    const char* logoAfter;
};

void PrintTo(const FilesCase& c, std::ostream* os) {
    *os << c.name;
}

class SetupFilesTest : public SetupActionTest, public ::testing::WithParamInterface<FilesCase> {};

// Starts from the full setup and removes files as the case says, so each row differs from "Both"
// only in what it names.
TEST_P(SetupFilesTest, CopiesWhatIsThere) {
    const FilesCase& c = GetParam();
    UseProgramStub();
    PutSetupFiles();
    PutProgram();
    if (!c.iconInSetup)
        machine().Files().Remove(std::wstring(kSource) + L"company.ico");
    if (!c.logoInSetup)
        machine().Files().Remove(std::wstring(kSource) + L"company.BMP");
    // Written after PutProgram, so the old icon sits beside the program as an earlier install
    // would leave it.
    if (c.earlierIcon)
        machine().Files().Write(std::wstring(kProgramFolder) + L"company.ico", Bytes("old icon"));

    EXPECT_EQ(InstallFrom(kSource, kProgramFolder), 0u);

    const auto icon = File(std::wstring(kProgramFolder) + L"company.ico");
    const auto logo = File(std::wstring(kProgramFolder) + L"company.BMP");
    // "new icon" when the copy happened, "old icon" when no new one replaced it, nullopt when the
    // folder never got one.
    EXPECT_EQ(icon, c.iconAfter ? std::optional(Bytes(c.iconAfter)) : std::nullopt);
    EXPECT_EQ(logo, c.logoAfter ? std::optional(Bytes(c.logoAfter)) : std::nullopt);
    // The files stay in the setup's folder, and the rest of the action runs.
    EXPECT_EQ(machine().Files().Exists(std::wstring(kSource) + L"company.ico"), c.iconInSetup);
    // The editor runs once in every row, so a missing icon or logo does not stop the import or the
    // start.
    EXPECT_EQ(standin::test::RegistryEditorRuns().size(), 1u);
    EXPECT_EQ(Started(L"Razevez.exe").size(), 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SetupFilesTest, ::testing::Values(
    //        name                        icon   logo   earlier  icon after  logo after
    FilesCase{"Both",                     true,  true,  false,   "new icon", "new logo"},
    FilesCase{"NoIcon",                   false, true,  false,   nullptr,    "new logo"},
    FilesCase{"NoLogo",                   true,  false, false,   "new icon", nullptr},
    FilesCase{"Neither",                  false, false, false,   nullptr,    nullptr},
    FilesCase{"EarlierIconReplaced",      true,  true,  true,    "new icon", "new logo"},
    FilesCase{"EarlierIconKeptWithoutNew", false, true, true,    "old icon", "new logo"}),
    test_support::CaseName());
// clang-format on

class RegistryImportTest : public SetupActionTest {};

TEST_F(RegistryImportTest, TheEditorImportsTheFileSilentlyBeforeTheActionGoesOn) {
    UseProgramStub();
    PutSetupFiles();
    PutProgram();

    // The entry returns only once the editor has ended: the values are there
    // before anything else runs.
    EXPECT_EQ(Install(std::wstring(kSource) + L":|:" + kProgramFolder, false), 0u);
    EXPECT_EQ(machine().Registry().GetDword(sim::Hive::LocalMachine, SettingsKey, L"VGA_Enable"), 1u);
    EXPECT_EQ(machine().Registry().GetDword(sim::Hive::LocalMachine, SettingsKey, L"Auto_Detect_Output"), 1u);

    const auto runs = standin::test::RegistryEditorRuns();
    ASSERT_EQ(runs.size(), 1u);
    // The editor is started by its full path with -v -s and the quoted path of the registry file.
    EXPECT_EQ(runs[0].commandLine, L"\"C:\\Windows\\REGEDIT.EXE\" -v -s \"D:\\Setup\\Configuration.reg\"");
    // The editor's current directory is the setup folder without its trailing backslash.
    EXPECT_EQ(runs[0].currentDirectory, L"D:\\Setup");
    EXPECT_TRUE(runs[0].imported);
    // An import run with -s shows no message box.
    EXPECT_TRUE(standin::test::MessageBoxesShown().empty());
}

// The editor leaves out a line it cannot read and imports the rest; with
// "-s" nobody hears of the line left out.
TEST_F(RegistryImportTest, AMalformedLineIsLeftOutSilentlyAndTheRestImported) {
    UseProgramStub();
    PutSetupFiles();
    PutProgram();
    machine().Files().WriteText(std::wstring(kSource) + L"Configuration.reg",
                                "Windows Registry Editor Version 5.00\r\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez]\r\n"
                                "\"VGA_Enable\"=dword:00000001\r\n"
                                "\"HDMI_Enable\"=dword:xyz\r\n"
                                "\"Auto_Detect_Output\"=dword:00000001\r\n");

    EXPECT_EQ(InstallFrom(kSource, kProgramFolder), 0u);

    EXPECT_EQ(machine().Registry().GetDword(sim::Hive::LocalMachine, SettingsKey, L"VGA_Enable"), 1u);
    EXPECT_EQ(machine().Registry().GetDword(sim::Hive::LocalMachine, SettingsKey, L"Auto_Detect_Output"), 1u);
    // The unreadable value is missing altogether, not written as zero.
    EXPECT_FALSE(machine().Registry().GetValue(sim::Hive::LocalMachine, SettingsKey, L"HDMI_Enable"));
    const auto runs = standin::test::RegistryEditorRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].imported);
    ASSERT_EQ(runs[0].skipped.size(), 1u);
    // Checked by substring, so only the line number has to appear in the skip message.
    EXPECT_NE(runs[0].skipped[0].find("line 4"), std::string::npos) << runs[0].skipped[0];
    EXPECT_TRUE(standin::test::MessageBoxesShown().empty());
    EXPECT_EQ(Started(L"Razevez.exe").size(), 1u);
}

struct BadImportCase {
    const char* name;
    const char* registryFile; // null: the setup has none
    bool editorInstalled;
    bool editorRuns;
};

void PrintTo(const BadImportCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedImportTest : public SetupActionTest, public ::testing::WithParamInterface<BadImportCase> {};

// In every row the settings key stays absent and no message box appears, yet the icon is copied
// and the program starts.
TEST_P(FailedImportTest, ChangesNothingShowsNothingAndTheActionGoesOn) {
    const BadImportCase& c = GetParam();
    UseProgramStub();
    PutSetupFiles();
    PutProgram();
    const std::wstring registryFile = std::wstring(kSource) + L"Configuration.reg";
    if (c.registryFile)
        machine().Files().WriteText(registryFile, c.registryFile);
    else
        machine().Files().Remove(registryFile);
    // With the editor's image removed, no run is recorded at all, which is why that row expects
    // editorRuns false.
    if (!c.editorInstalled)
        machine().Files().Remove(L"C:\\Windows\\REGEDIT.EXE");

    EXPECT_EQ(InstallFrom(kSource, kProgramFolder), 0u);

    // Checks for the key rather than a value: a failed import must not even create the key.
    EXPECT_FALSE(machine().Registry().KeyExists(sim::Hive::LocalMachine, SettingsKey));
    const auto runs = standin::test::RegistryEditorRuns();
    ASSERT_EQ(runs.size(), c.editorRuns ? 1u : 0u);
    if (c.editorRuns) {
        // The editor did run, but it read no valid file, so the run reports that nothing was
        // imported.
        EXPECT_FALSE(runs[0].imported);
    }
    EXPECT_TRUE(standin::test::MessageBoxesShown().empty());
    EXPECT_EQ(File(std::wstring(kProgramFolder) + L"company.ico"), Bytes("new icon"));
    EXPECT_EQ(Started(L"Razevez.exe").size(), 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FailedImportTest, ::testing::Values(
    BadImportCase{"NotARegistryFile",
                  "REGEDIT5\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez]\r\n"
                  "\"VGA_Enable\"=dword:1\r\n",              true,  true},
    BadImportCase{"NoRegistryFile",   nullptr,               true,  true},
    BadImportCase{"NoRegistryEditor", "REGEDIT4\r\n",        false, false}),
    test_support::CaseName());
// clang-format on

} // namespace
