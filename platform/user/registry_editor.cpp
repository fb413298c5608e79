// The registry editor image: command-line switches, the file it names and
// the import into the machine's hives.
#include <windows.h>

#include "process_table.h"
#include "registry_editor.h"

#include "sim/machine.h"
#include "sim/reg_file.h"

#include <cwctype>
#include <mutex>

namespace standin {
namespace {

// Shared by every process that runs the editor and by RegistryEditorRuns, so each append and each
// copy of the list holds this mutex.
std::mutex g_runsMutex;
std::vector<test::RegistryEditorRun>& Runs() {
    // Allocated once and never deleted, so the list stays usable however late a run or a test
    // reads it.
    static auto* runs = new std::vector<test::RegistryEditorRun>;
    return *runs;
}

// The command line's arguments as the C run-time splits them: blanks
// separate, double quotes group and are dropped.
std::vector<std::wstring> SplitArguments(const std::wstring& line) {
    std::vector<std::wstring> arguments;
    std::wstring current;
    bool inQuotes = false;
    // Marks that an argument has begun, so a pair of quotes alone still yields an empty argument:
    // a "" b gives a, an empty argument and b, while x"y z" gives the single argument xy z.
    bool any = false;
    for (wchar_t c : line) {
        if (c == L'"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == L' ' || c == L'\t') && !inQuotes) {
            if (any)
                arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current.push_back(c);
            any = true;
        }
    }
    if (any)
        arguments.push_back(current);
    return arguments;
}

bool IsSwitch(const std::wstring& argument) {
    return !argument.empty() && (argument[0] == L'-' || argument[0] == L'/');
}

int RunEditor() {
    Process& process = CurrentProcess();
    test::RegistryEditorRun run;
    run.commandLine = process.commandLine;
    run.currentDirectory = process.CurrentDirectory();
    const auto arguments = SplitArguments(process.commandLine);
    std::wstring fileArgument;
    // Argument 0 is the program's own name. The first non-switch argument names the file; later
    // ones are ignored.
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (IsSwitch(arguments[i])) {
            // Only a two-character switch counts: -s or /S sets silent, while -silent or any other
            // switch is ignored.
            if (arguments[i].size() == 2 && std::towlower(arguments[i][1]) == L's')
                run.silent = true;
        } else if (fileArgument.empty()) {
            fileArgument = arguments[i];
        }
    }

    if (fileArgument.empty()) {
        run.error = "no file named";
    } else {
        run.file = process.ResolvePath(fileArgument);
        const std::wstring question = L"Add the contents of " + run.file + L" to the registry?";
        if (!run.silent &&
            MessageBoxW(NULL, question.c_str(), L"Registry Editor", MB_YESNO | MB_ICONQUESTION) != IDYES) {
            run.error = "the user declined";
        } else if (auto bytes = sim::Machine::Current().Files().Read(run.file); !bytes) {
            run.error = "file not found";
        } else {
            // Line by line, as the platform's editor: a line it cannot read
            // is left out and the rest still goes in.
            const sim::RegFileImport import =
                sim::ImportRegFileSkippingBadLines(sim::Machine::Current().Registry(), *bytes);
            run.imported = import.read;
            for (const sim::RegFileError& error : import.skipped) {
                // When no line went in, each skipped line's description replaces the error, so the
                // last one is kept. When some lines did go in, every skipped one is listed
                // instead.
                if (import.read)
                    run.skipped.push_back(error.Describe());
                else
                    run.error = error.Describe();
            }
        }
        // A decline was already answered in the question box, so it gets no outcome box. An import
        // with any skipped line is reported as a failure.
        if (!run.silent && run.error != "the user declined") {
            const bool whole = run.imported && run.skipped.empty();
            const std::wstring outcome =
                whole ? L"The contents of " + run.file + L" were added to the registry."
                      : L"Cannot import " + run.file + L".";
            MessageBoxW(NULL, outcome.c_str(), L"Registry Editor",
                        whole ? MB_OK | MB_ICONINFORMATION : MB_OK | MB_ICONERROR);
        }
    }
    // The exit code is 0 only when the import went in with no line skipped. A missing name, a
    // decline, a missing file or a skipped line gives 1.
    const int code = run.imported && run.skipped.empty() ? 0 : 1;
    std::lock_guard lock(g_runsMutex);
    Runs().push_back(std::move(run));
    return code;
}

} // namespace

std::wstring RegistryEditorPath() {
    WCHAR folder[MAX_PATH];
    GetWindowsDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\REGEDIT.EXE";
}

void InstallRegistryEditor() {
    // The file holds just the two bytes M and Z, so the path exists in the folder. Starting the
    // image runs RunEditor, which is registered under the same name.
    sim::Machine::Current().Files().Write(RegistryEditorPath(), {'M', 'Z'});
    RegisterImage(L"REGEDIT.EXE", RunEditor);
}

namespace test {

std::vector<RegistryEditorRun> RegistryEditorRuns() {
    // Returns a copy taken under the lock, so the caller can read it while other runs append.
    std::lock_guard lock(g_runsMutex);
    return Runs();
}

} // namespace test
} // namespace standin
