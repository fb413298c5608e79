// The program setup action on a machine: the setup's folder on one drive,
// the installed program in its folder, the system's registry editor, and an
// installer session that hands the action its custom-action data.
#pragma once

#include "tests/support/panel_fixture.h"

#include "platform/user/process.h"

#include <msi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class SetupActionTest : public PanelTest {
protected:
    static constexpr const wchar_t* kSource = L"D:\\Setup\\";
    static constexpr const wchar_t* kProgramFolder = L"C:\\Apps\\Panel\\";

    SetupActionTest();
    ~SetupActionTest() override;

    // The setup's files, each with content of its own.
    void PutSetupFiles(const std::wstring& folder = kSource);
    // The installed program's image in `folder`.
    void PutProgram(const std::wstring& folder = kProgramFolder);
    // Makes "Razevez.exe" a stub that only notes whether it found the
    // single-instance mutex held when it ran, so the test sees the start
    // without the control panel's own start-up.
    void UseProgramStub();
    static std::vector<bool> stubFoundMutexHeld_;

    // Runs the install entry with "CustomActionData" set to `data` (unset
    // when nullopt), then, unless told not to, lets the started processes run.
    UINT Install(const std::optional<std::wstring>& data, bool runAfter = true);
    UINT InstallFrom(const std::wstring& source, const std::wstring& destination) {
        return Install(source + L":|:" + destination);
    }

    // Processes started since the fixture was made, by image file name.
    std::vector<standin::Process*> Started(const std::wstring& fileName) const;
    std::optional<std::vector<uint8_t>> File(const std::wstring& path) const;
    // The desktop command's default value; nullopt when the key or value is missing.
    std::optional<std::wstring> DesktopCommand() const;

    static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

    size_t processesBefore_ = 0;
    size_t handlesBefore_ = 0;
};

// Names a parameterised test by its case's name.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
        return tested.param.name;
    }
};

} // namespace test_support
