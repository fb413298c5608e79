/*
 * Implements the setup-action fixture's helpers. The constructor installs the registry editor and
 * records the process count and the current process's handle count; Started and the tests' leak
 * checks measure against these. PutSetupFiles and PutProgram write the inputs to the machine's
 * file system. Install opens an installer session with the custom-action data, calls
 * RederodiInstall and closes the session, then by default lets the started processes run.
 * UseProgramStub must come before Install, or stubFoundMutexHeld_ is not filled; File and
 * DesktopCommand read the results back.
 */
#include "setup_action_fixture.h"

#include "rederodi.h"
#include "shell_command.h"

#include "platform/user/installer_session.h"
#include "platform/user/process_table.h"
#include "platform/user/registry_editor.h"
#include "platform/user/test_driver.h"

#include <cwctype>

namespace test_support {

namespace {

// Uppercases each character with towupper, so Started matches image names whatever their case:
// "razevez.EXE" and "Razevez.exe" compare equal.
std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

} // namespace

// The counts are taken at construction, before any test step, so Started and the handle-count
// checks see only what the test itself started or left open.
SetupActionTest::SetupActionTest() {
    standin::InstallRegistryEditor();
    processesBefore_ = standin::Processes().size();
    handlesBefore_ = standin::CurrentProcess().Handles().Count();
}

SetupActionTest::~SetupActionTest() = default;

void SetupActionTest::PutSetupFiles(const std::wstring& folder) {
    auto& files = machine().Files();
    files.Write(folder + L"company.ico", Bytes("new icon"));
    files.Write(folder + L"company.BMP", Bytes("new logo"));
    // Sets two DWORD values under the settings key; the import tests read these back to see
    // whether the editor imported the file.
    files.WriteText(folder + L"Configuration.reg", "Windows Registry Editor Version 5.00\r\n"
                                                   "\r\n"
                                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez]\r\n"
                                                   "\"VGA_Enable\"=dword:00000001\r\n"
                                                   "\"Auto_Detect_Output\"=dword:00000001\r\n");
}

void SetupActionTest::PutProgram(const std::wstring& folder) {
    machine().Files().Write(folder + L"Razevez.exe", Bytes("MZ"));
}

// Static because the image lambda registered in UseProgramStub captures nothing and can reach it
// only through the class.
std::vector<bool> SetupActionTest::stubFoundMutexHeld_;

void SetupActionTest::UseProgramStub() {
    stubFoundMutexHeld_.clear();
    standin::RegisterImage(L"Razevez.exe", [] {
        HANDLE mutex = CreateMutexW(NULL, FALSE, L"Global\\DE6718MediaControl");
        // GetLastError right after CreateMutexW reports ERROR_ALREADY_EXISTS when the named mutex
        // already existed, that is, when another process still held it.
        stubFoundMutexHeld_.push_back(GetLastError() == ERROR_ALREADY_EXISTS);
        CloseHandle(mutex);
        return 0;
    });
}

UINT SetupActionTest::Install(const std::optional<std::wstring>& data, bool runAfter) {
    std::map<std::wstring, std::wstring> properties;
    // With nullopt the property is left unset, which the action may treat differently from an
    // empty string.
    if (data)
        properties[L"CustomActionData"] = *data;
    const MSIHANDLE session = standin::test::OpenInstallerSession(properties);
    const UINT result = RederodiInstall(session);
    standin::test::CloseInstallerSession(session);
    // With runAfter false the caller sees the state as RederodiInstall left it, before any started
    // process has run.
    if (runAfter)
        standin::test::RunUntilIdle();
    return result;
}

std::vector<standin::Process*> SetupActionTest::Started(const std::wstring& fileName) const {
    std::vector<standin::Process*> started;
    const auto all = standin::Processes();
    // Starts at processesBefore_, so processes that existed before the fixture are never counted.
    for (size_t i = processesBefore_; i < all.size(); ++i)
        if (Upper(all[i]->ImageName()) == Upper(fileName))
            started.push_back(all[i]);
    return started;
}

std::optional<std::vector<uint8_t>> SetupActionTest::File(const std::wstring& path) const {
    return machine_->Files().Read(path);
}

std::optional<std::wstring> SetupActionTest::DesktopCommand() const {
    auto value = machine_->Registry().GetValue(sim::Hive::ClassesRoot, SHELL_COMMAND_KEY_PATH, L"");
    // A missing value and a value that is not REG_SZ both come back as nullopt.
    if (!value || value->type != sim::kRegSz)
        return std::nullopt;
    return sim::TextOfUtf16(value->data);
}

} // namespace test_support
