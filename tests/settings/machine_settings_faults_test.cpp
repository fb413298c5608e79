// The machine settings where only the stand-in can arrange the fault: a hive
// only an administrator may write, failing registry calls, and closes of
// handles that are not open.
#include <windows.h>

#include "machine_settings.h"
#include "platform/user/registry_hooks.h"
#include "platform/user/test_hooks.h"
#include "program_state.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::Hive;

const std::wstring kKey = L"SOFTWARE\\Dededero\\Razevez";
const wchar_t kOpenError[] = L"Open local machine registry in ERROR";

// Writes go straight into the local-machine hive of the simulated registry. OpenErrors counts
// every debug line equal to kOpenError, so each failed open of the machine key adds one.
class MachineSettingsFaultTest : public test_support::MachineTest {
protected:
    sim::RegistryHives& hives() { return machine().Registry(); }
    void Put(const std::wstring& name, uint32_t value) {
        hives().PutDword(Hive::LocalMachine, kKey, name, value);
    }
    static int OpenErrors() {
        int n = 0;
        for (const auto& line : standin::test::DebugOutput())
            n += line == kOpenError ? 1 : 0;
        return n;
    }
};

TEST_F(MachineSettingsFaultTest, TheMachineKeyIsOnlyReadAndFailuresSkipSingleValues) {
    Put(L"VGA_Enable", 1);
    Put(L"CEA", 1);
    hives().SetReadOnly(Hive::LocalMachine, true); // a user without administrator rights
    // Only one query of CEA fails, and loading skips just that value. CEA keeps its default 0,
    // while VGA_Enable, read from a hive that refuses writes, still loads as 1.
    standin::test::FailRegistryCall(standin::test::RegistryCall::QueryValue, L"HKLM\\" + kKey, ERROR_CANTREAD,
                                    1, L"CEA");
    LoadMachineSettings();
    EXPECT_EQ(VGA_Enable, 1u);
    EXPECT_EQ(CEA, 0u);

    // When the key itself cannot be opened, the handle is left NULL and exactly one open error is
    // logged.
    standin::test::FailRegistryCall(standin::test::RegistryCall::OpenKey, L"HKLM\\" + kKey,
                                    ERROR_ACCESS_DENIED);
    LoadMachineSettings();
    EXPECT_EQ(MachineSettingsKey, HKEY(NULL));
    EXPECT_EQ(OpenErrors(), 1);
}

// Two loads on an existing key and a third after the key is deleted must never close a handle that
// is not open, and must leave no key open.
TEST_F(MachineSettingsFaultTest, ReloadingClosesOnlyTheKeyItOpened) {
    Put(L"VGA_Enable", 1);
    LoadMachineSettings();
    LoadMachineSettings();
    hives().DeleteKey(Hive::LocalMachine, kKey, true);
    LoadMachineSettings();
    EXPECT_EQ(standin::test::RegistryBadCloses(), 0);
    EXPECT_TRUE(standin::test::OpenRegistryKeys().empty());
}

} // namespace
