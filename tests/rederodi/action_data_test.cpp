// How the custom-action data decide what the install entry does: which
// files it copies, which registry file it has imported and which program it
// starts, for well-formed data, malformed data and data at the buffers' limits.
#include "tests/rederodi/setup_action_fixture.h"

#include "platform/user/registry_editor.h"
#include "platform/user/registry_hooks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::SetupActionTest;

// A folder "X:\aaa...\" of exactly `length` characters, trailing backslash included.
std::wstring FolderOfLength(wchar_t drive, size_t length) {
    return std::wstring{drive, L':', L'\\'} + std::wstring(length - 4, L'a') + L"\\";
}

struct DataCase {
    const char* name;
    std::wstring source;      // where the setup's files lie
    std::wstring destination; // where the program lies
    std::optional<std::wstring> data;
    bool copied;                            // icon and logo land in the destination
    std::optional<std::wstring> editorFile; // the file the editor is given, when it runs
    bool started;                           // the program starts from the destination
    bool intoSource = true;                 // the source folder becomes the current directory
};

void PrintTo(const DataCase& c, std::ostream* os) {
    *os << c.name;
}

const std::wstring Source = L"D:\\Setup\\";
const std::wstring Program = L"C:\\Apps\\Panel\\";
const std::wstring Separator = L":|:";

std::vector<DataCase> DataCases() {
    // Each of "company.ico", "company.BMP" and "Razevez.exe" is 11
    // characters long and "Configuration.reg" 17: with 259 characters kept in
    // a path, a destination of 248 characters still takes them and a source
    // of 242 still takes the registry file.
    const std::wstring longest = FolderOfLength(L'C', 248);
    const std::wstring tooLong = FolderOfLength(L'C', 249);
    const std::wstring longestSource = FolderOfLength(L'D', 242);
    const std::wstring tooLongSource = FolderOfLength(L'D', 243);
    // Values of 519 and 520 characters: the first fits the 520-character
    // buffer with its terminator, the second does not.
    const std::wstring fills519 = FolderOfLength(L'C', 519 - Source.size() - Separator.size());
    const std::wstring fills520 = FolderOfLength(L'C', 520 - Source.size() - Separator.size());

    return {
        {"BothFolders", Source, Program, Source + Separator + Program, true, Source + L"Configuration.reg",
         true},
        {"NoSeparator", Source, Program, Source + Program, false, std::nullopt, false},
        {"PropertyUnset", Source, Program, std::nullopt, false, std::nullopt, false},
        {"PropertyEmpty", Source, Program, L"", false, std::nullopt, false},
        {"SplitAtTheFirstOfTwoSeparators", Source, Program,
         Source + Separator + Program + Separator + L"More\\", false, Source + L"Configuration.reg", false},
        {"FoldersWithoutTrailingBackslash", Source, Program, L"D:\\Setup" + Separator + L"C:\\Apps\\Panel",
         false, L"D:\\SetupConfiguration.reg", false},
        {"QuoteInDestination", Source, Program, Source + Separator + Program + L"\" -x \"", false,
         std::nullopt, false},
        {"QuoteInSource", Source, Program, L"D:\\Setup\\\" -x \"" + Separator + Program, false, std::nullopt,
         false},
        {"LongestDestination", Source, longest, Source + Separator + longest, true,
         Source + L"Configuration.reg", true},
        {"DestinationTooLongForItsFiles", Source, tooLong, Source + Separator + tooLong, false,
         Source + L"Configuration.reg", false},
        {"LongestSource", longestSource, Program, longestSource + Separator + Program, true,
         longestSource + L"Configuration.reg", true},
        {"SourceTooLongForTheRegistryFile", tooLongSource, Program, tooLongSource + Separator + Program, true,
         std::nullopt, true},
        {"ValueOf519Characters", Source, fills519, Source + Separator + fills519, false,
         Source + L"Configuration.reg", false},
        {"SourceFolderMissing", Source, Program, L"E:\\Nowhere\\" + Separator + Program, false, std::nullopt, true,
         false},
        {"ValueOf520Characters", Source, fills520, Source + Separator + fills520, false, std::nullopt, false},
    };
}

class ActionDataTest : public SetupActionTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(ActionDataTest, DecidesWhatIsCopiedImportedAndStarted) {
    const DataCase& c = GetParam();
    UseProgramStub();
    PutSetupFiles(c.source);
    PutProgram(c.destination);

    const std::wstring directoryBefore = standin::CurrentProcess().CurrentDirectory();

    EXPECT_EQ(Install(c.data), 0u);

    int icons = 0;
    for (const auto& path : machine().Files().List())
        icons +=
            path.size() >= 11 && sim::FileSystem::Normalize(path.substr(path.size() - 11)) == L"company.ico";
    EXPECT_EQ(icons, c.copied ? 2 : 1);
    if (c.copied) {
        EXPECT_EQ(File(c.destination + L"company.ico"), Bytes("new icon"));
        EXPECT_EQ(File(c.destination + L"company.BMP"), Bytes("new logo"));
    }

    const auto runs = standin::test::RegistryEditorRuns();
    if (c.editorFile) {
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].file, *c.editorFile);
        EXPECT_TRUE(runs[0].silent);
    } else {
        EXPECT_TRUE(runs.empty());
    }

    const auto started = Started(L"Razevez.exe");
    ASSERT_EQ(started.size(), c.started ? 1u : 0u);
    if (c.started) {
        const std::wstring program = c.destination + L"Razevez.exe";
        EXPECT_EQ(started[0]->imagePath, program);
        EXPECT_EQ(started[0]->commandLine, L"\"" + program + L"\"");
        // The setup's folder stays the current directory and the program inherits it.
        EXPECT_EQ(started[0]->CurrentDirectory(), c.intoSource ? c.source.substr(0, c.source.size() - 1)
                                                               : directoryBefore);
    }

    // The action leaves nothing open behind it.
    EXPECT_EQ(standin::CurrentProcess().Handles().Count(), handlesBefore_);
    EXPECT_TRUE(standin::test::OpenRegistryKeys().empty());

    // Whatever the data, the desktop command is registered.
    EXPECT_EQ(DesktopCommand(), L"\"C:\\Program Files\\Dededero\\De6718 Control Center\\Razevez.exe\"");
}

INSTANTIATE_TEST_SUITE_P(Table, ActionDataTest, ::testing::ValuesIn(DataCases()), test_support::CaseName());

} // namespace
