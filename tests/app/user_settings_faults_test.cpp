// The user key and the desktop command where only the stand-in can arrange
// the case: hives a user may not write, and what the hive holds underneath
// the API.
#include "machine_settings.h"
#include "program_state.h"
#include "shell_command.h"
#include "user_settings.h"

#include "platform/user/registry_hooks.h"
#include "sim/registry_hives.h"
#include "tests/support/machine_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t UserKeyPath[] = L"SOFTWARE\\Dededero\\Razevez";
const wchar_t CommandKeyPath[] = L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control\\Command";
// No sink attached and both toggles off.
const UserSettingsLinks NoLinks = {0, 0, FALSE, FALSE};

class RegistryFaultTest : public test_support::MachineTest {
protected:
    // Closes the user key that a sync leaves open. Then checks that no registry handle is left
    // open and that no close was given a handle that was not open.
    void TearDown() override {
        if (UserSettingsKey != NULL) {
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(UserSettingsKey));
            UserSettingsKey = NULL;
        }
        EXPECT_TRUE(standin::test::OpenRegistryKeys().empty());
        EXPECT_EQ(standin::test::RegistryBadCloses(), 0);
    }

    sim::RegistryHives& registry() { return machine().Registry(); }
};

// With the user hive read-only the key can be neither opened nor created: no handle is kept, no
// key appears, and a load leaves Output_Channel at 3.
TEST_F(RegistryFaultTest, UserKeyThatCanNeitherOpenNorBeCreatedChangesNothing) {
    registry().SetReadOnly(sim::Hive::CurrentUser, true);
    Output_Channel = 3;
    LoadMode = 1;
    SyncUserSettingsWithLinks(NoLinks);
    EXPECT_EQ(UserSettingsKey, (HKEY)NULL);
    EXPECT_FALSE(registry().KeyExists(sim::Hive::CurrentUser, UserKeyPath));
    EXPECT_EQ(Output_Channel, 3u);
}

// The second sync replaces the handle of the first, so exactly one key is open afterwards: the
// user key.
TEST_F(RegistryFaultTest, ReplacingTheUserKeyClosesOnlyWhatWasOpen) {
    LoadMode = 1;
    SyncUserSettingsWithLinks(NoLinks);
    LoadMode = 0;
    SyncUserSettingsWithLinks(NoLinks);
    EXPECT_EQ(standin::test::OpenRegistryKeys(),
              std::vector<std::wstring>{L"HKEY_CURRENT_USER\\SOFTWARE\\Dededero\\Razevez"});
}

// The default value is stored as REG_SZ, UTF-16 bytes with the terminator; Utf16Bytes's true
// argument adds it. The verb key gets no values of its own.
TEST_F(RegistryFaultTest, DesktopCommandIsHeldAsUtf16WithItsTerminator) {
    RegisterShellCommand();
    auto stored = registry().GetValue(sim::Hive::ClassesRoot, CommandKeyPath, L"");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, (uint32_t)sim::kRegSz);
    EXPECT_EQ(stored->data,
              sim::Utf16Bytes(L"\"C:\\Program Files\\Dededero\\De6718 Control Center\\Razevez.exe\"", true));
    EXPECT_TRUE(registry()
                    .ValueNames(sim::Hive::ClassesRoot, L"Directory\\Background\\Shell\\HDMI_DVI_VGA Control")
                    .empty());
}

// Without write access the command is skipped without error, and a value that already exists keeps
// its old text.
TEST_F(RegistryFaultTest, DesktopCommandSkippedSilentlyWithoutWriteAccess) {
    registry().SetReadOnly(sim::Hive::ClassesRoot, true);
    RegisterShellCommand();
    EXPECT_FALSE(registry().KeyExists(sim::Hive::ClassesRoot, CommandKeyPath));

    // A key that exists but cannot be opened for writing stays as it is.
    registry().SetReadOnly(sim::Hive::ClassesRoot, false);
    registry().PutString(sim::Hive::ClassesRoot, CommandKeyPath, L"", L"kept");
    registry().SetReadOnly(sim::Hive::ClassesRoot, true);
    RegisterShellCommand();
    EXPECT_EQ(registry().GetString(sim::Hive::ClassesRoot, CommandKeyPath, L""), L"kept");
}

} // namespace
