// The system's registry editor, "REGEDIT.EXE" in the Windows folder, as a
// startable image: it imports the registry file named on its command line
// into the machine's hives, line by line: a line it cannot read is left out
// and the rest goes in. With "-s" it works silently; without it, it asks
// before the import and reports the outcome in message boxes.
#pragma once

#include <string>
#include <vector>

namespace standin {

// Puts the editor's image file into the Windows folder and makes it startable.
void InstallRegistryEditor();
// Its full path, as a caller composes it from the Windows folder.
std::wstring RegistryEditorPath();

namespace test {

// One run of the editor, as it went.
struct RegistryEditorRun {
    std::wstring commandLine;
    std::wstring currentDirectory;
    std::wstring file;                // the file it read (full path), empty when none was named
    bool silent = false;              // "-s" was given
    bool imported = false;            // the file was read and imported, less any skipped lines
    std::string error;                // why nothing was imported
    std::vector<std::string> skipped; // the lines it could not read and left out
};
std::vector<RegistryEditorRun> RegistryEditorRuns();

} // namespace test
} // namespace standin
