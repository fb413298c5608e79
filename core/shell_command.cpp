/*
 * Writes the quoted install path as the default value of the desktop command key under
 * HKEY_CLASSES_ROOT, opening the key or creating it when opening fails.
 */
#include "shell_command.h"

const WCHAR InstalledProgramPath[] = INSTALLED_PROGRAM_PATH;

namespace {

// The quotes keep the path's spaces from splitting it into a program and arguments when the shell
// runs the command.
const WCHAR ShellCommandLine[] = L"\"" INSTALLED_PROGRAM_PATH L"\"";

static_assert(sizeof(SHELL_COMMAND_KEY_PATH) / sizeof(WCHAR) <= SHELL_COMMAND_PATH_CHARS,
              "command key path too long");

} // namespace

void RegisterShellCommand(void) {
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, SHELL_COMMAND_KEY_PATH, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        key = NULL;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, SHELL_COMMAND_KEY_PATH, 0, NULL, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS) {
            key = NULL;
            return;
        }
    }
    // The size counts the quotes and the terminator.
    RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE*)ShellCommandLine, sizeof(ShellCommandLine));
    RegCloseKey(key);
    key = NULL;
}
