// The stand-in display settings over the machine's display adapters.
#include "tests/support/machine_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DisplaySettingsTest : public test_support::MachineTest {
protected:
    // The enumeration checks cb against the struct size, as the 8-byte case below shows, so every
    // DISPLAY_DEVICEW passed in starts from here.
    static DISPLAY_DEVICEW Device() {
        DISPLAY_DEVICEW dd{};
        dd.cb = sizeof dd;
        return dd;
    }
    // dmSize is filled in for the same reason cb is in Device.
    static DEVMODEW Mode() {
        DEVMODEW dm{};
        dm.dmSize = sizeof dm;
        return dm;
    }
    sim::DisplayAdapters& displays() { return machine().Displays(); }
};

TEST_F(DisplaySettingsTest, EnumeratesAdaptersAndTheirMonitors) {
    DISPLAY_DEVICEW dd = Device();
    ASSERT_TRUE(EnumDisplayDevicesW(NULL, 0, &dd, 0));
    EXPECT_STREQ(dd.DeviceName, L"\\\\.\\DISPLAY1");
    EXPECT_EQ(dd.StateFlags, DWORD(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE));
    const std::wstring adapter = dd.DeviceName;
    // Index 1 failing shows the model has exactly one adapter.
    EXPECT_FALSE(EnumDisplayDevicesW(NULL, 1, &dd, 0));

    ASSERT_TRUE(EnumDisplayDevicesW(adapter.c_str(), 1, &dd, 0));
    EXPECT_STREQ(dd.DeviceName, L"\\\\.\\DISPLAY1\\Monitor1");
    EXPECT_EQ(std::wstring(dd.DeviceString).substr(0, 18), L"Digital Flat Panel");
    EXPECT_EQ(dd.StateFlags, DWORD(DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED));
    EXPECT_FALSE(EnumDisplayDevicesW(adapter.c_str(), 2, &dd, 0));

    // Making the first monitor unreadable fails index 0 only, while index 1 still answers.
    displays().Adapter(0).monitors[0].readable = false;
    EXPECT_FALSE(EnumDisplayDevicesW(adapter.c_str(), 0, &dd, 0));
    EXPECT_TRUE(EnumDisplayDevicesW(adapter.c_str(), 1, &dd, 0));

    DISPLAY_DEVICEW small = Device();
    small.cb = 8;
    // A cb of 8 is smaller than the structure, so the call fails. An adapter name the model lacks
    // fails as well.
    EXPECT_FALSE(EnumDisplayDevicesW(NULL, 0, &small, 0));
    EXPECT_FALSE(EnumDisplayDevicesW(L"\\\\.\\DISPLAY9", 0, &dd, 0));
}

TEST_F(DisplaySettingsTest, EnumeratesModesAndTheCurrentAndStoredOnes) {
    auto& a = displays().Adapter(0);
    a.stored = {1024, 768, 32, 60, 0, 0};
    DEVMODEW dm = Mode();
    ASSERT_TRUE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ(dm.dmPelsWidth, 1366u);
    EXPECT_EQ(dm.dmFields & 0x5C0020u, 0x5C0020u);
    // A NULL device name resolves to the first adapter, whose stored mode was just set.
    ASSERT_TRUE(EnumDisplaySettingsW(NULL, ENUM_REGISTRY_SETTINGS, &dm));
    EXPECT_EQ(dm.dmPelsWidth, 1024u);
    EXPECT_EQ(dm.dmPelsHeight, 768u);
    EXPECT_EQ(dm.dmBitsPerPel, 32u);
    EXPECT_EQ(dm.dmDisplayFrequency, 60u);

    // Indices are counted up to the first failure, and the count has to equal the mode table size.
    DWORD n = 0;
    while (EnumDisplaySettingsW(L"\\\\.\\DISPLAY1", n, &dm))
        ++n;
    EXPECT_EQ(n, a.modes.size());
    ASSERT_TRUE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY1", 0, &dm));
    EXPECT_EQ(dm.dmPelsWidth, a.modes[0].width);

    a.storedReadable = false;
    EXPECT_FALSE(EnumDisplaySettingsW(NULL, ENUM_REGISTRY_SETTINGS, &dm));
    // No second adapter exists yet, so DISPLAY2 fails even for the current mode.
    EXPECT_FALSE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &dm));
}

TEST_F(DisplaySettingsTest, TestThenUpdateRegistryChangesTheMode) {
    DEVMODEW dm = Mode();
    ASSERT_TRUE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY1", ENUM_REGISTRY_SETTINGS, &dm));
    dm.dmPelsWidth = 1024;
    dm.dmPelsHeight = 768;
    dm.dmBitsPerPel = 32;
    dm.dmDisplayFrequency = 60;
    dm.dmPosition = {0, 0};
    dm.dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    // CDS_TEST only checks the mode against the adapter. CDS_UPDATEREGISTRY both applies it and
    // stores it.
    EXPECT_EQ(ChangeDisplaySettingsExW(L"\\\\.\\DISPLAY1", &dm, NULL, CDS_TEST, NULL),
              DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(displays().Adapter(0).current.width, 1366u) << "a test changes nothing";
    EXPECT_EQ(ChangeDisplaySettingsExW(L"\\\\.\\DISPLAY1", &dm, NULL, CDS_UPDATEREGISTRY, NULL),
              DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(displays().Adapter(0).current.width, 1024u);
    EXPECT_EQ(displays().Adapter(0).stored.width, 1024u);

    dm.dmPelsWidth = 1600; // not a mode of the adapter
    EXPECT_EQ(ChangeDisplaySettingsExW(L"\\\\.\\DISPLAY1", &dm, NULL, CDS_TEST, NULL), DISP_CHANGE_BADMODE);
    // Every call is logged, test calls and refused ones included, with its flags and result: the
    // two above plus the BADMODE test.
    const auto changes = displays().Changes();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].flags, DWORD(CDS_TEST));
    EXPECT_EQ(changes[2].result, DISP_CHANGE_BADMODE);
}

TEST_F(DisplaySettingsTest, ScriptedResultsDecideAndAFailureChangesNothing) {
    DEVMODEW dm = Mode();
    ASSERT_TRUE(EnumDisplaySettingsW(NULL, ENUM_REGISTRY_SETTINGS, &dm));
    dm.dmPelsWidth = 800;
    dm.dmPelsHeight = 600;
    // Results are taken one per call, in order. nullopt lets the model decide, so the CDS_TEST
    // call succeeds normally. The failed call changes neither the current mode nor the stored one.
    displays().ScriptChangeResults({std::nullopt, DISP_CHANGE_FAILED, DISP_CHANGE_RESTART});
    EXPECT_EQ(ChangeDisplaySettingsExW(NULL, &dm, NULL, CDS_TEST, NULL), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(ChangeDisplaySettingsExW(NULL, &dm, NULL, CDS_UPDATEREGISTRY, NULL), DISP_CHANGE_FAILED);
    EXPECT_EQ(displays().Adapter(0).current.width, 1366u);
    EXPECT_EQ(displays().Adapter(0).stored.width, 1366u);
    // Restart needed: stored, not running.
    EXPECT_EQ(ChangeDisplaySettingsExW(NULL, &dm, NULL, CDS_UPDATEREGISTRY, NULL), DISP_CHANGE_RESTART);
    EXPECT_EQ(displays().Adapter(0).current.width, 1366u);
    EXPECT_EQ(displays().Adapter(0).stored.width, 800u);
}

TEST_F(DisplaySettingsTest, SecondAdapterTakesAPosition) {
    // The copy keeps the first adapter's modes but drops the primary flag. Pushing it makes
    // DISPLAY2 enumerable.
    sim::DisplayAdapter second = displays().Adapter(0);
    second.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    second.monitors = {{L"Digital Flat Panel (1366x768)", 3, true}};
    displays().Adapters().push_back(second);
    DEVMODEW dm = Mode();
    ASSERT_TRUE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY2", ENUM_REGISTRY_SETTINGS, &dm));
    dm.dmPelsWidth = 1024;
    dm.dmPelsHeight = 768;
    dm.dmPosition = {1024, 0};
    dm.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    EXPECT_EQ(ChangeDisplaySettingsExW(L"\\\\.\\DISPLAY2", &dm, NULL, CDS_UPDATEREGISTRY, NULL),
              DISP_CHANGE_SUCCESSFUL);
    // The position lands on adapter 1 only, and adapter 0 keeps its 1366 width.
    EXPECT_EQ(displays().Adapter(1).current.x, 1024);
    EXPECT_EQ(displays().Adapter(0).current.width, 1366u);
}

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// A window procedure has no context pointer, so the messages are collected in a global. It is
// cleared after the window is created so only the calls under test count.
std::vector<Seen> g_seen;

// Only WM_DISPLAYCHANGE is recorded. Every message still goes to DefWindowProcW, so window
// creation proceeds normally.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DISPLAYCHANGE)
        g_seen.push_back({message, wParam, lParam});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(DisplaySettingsTest, AChangeThatTookEffectIsSentToTopLevelWindowsBeforeTheCallReturns) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"DisplayWatcher";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    // A window with no parent is top-level, so it is among the windows that receive the broadcast.
    HWND hwnd = CreateWindowExW(0, L"DisplayWatcher", L"watcher", 0, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ASSERT_NE(hwnd, nullptr);
    g_seen.clear();

    DEVMODEW dm = Mode();
    dm.dmPelsWidth = 1024;
    dm.dmPelsHeight = 768;
    dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    EXPECT_EQ(ChangeDisplaySettingsExW(NULL, &dm, NULL, CDS_TEST, NULL), DISP_CHANGE_SUCCESSFUL);
    EXPECT_TRUE(g_seen.empty());
    // The scripted failure is used by the first update. The update after it is unscripted and
    // succeeds.
    displays().ScriptChangeResults({DISP_CHANGE_FAILED});
    EXPECT_EQ(ChangeDisplaySettingsExW(NULL, &dm, NULL, CDS_UPDATEREGISTRY, NULL), DISP_CHANGE_FAILED);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(ChangeDisplaySettingsExW(NULL, &dm, NULL, CDS_UPDATEREGISTRY, NULL), DISP_CHANGE_SUCCESSFUL);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, WPARAM{32});
    // wParam is the bit depth and lParam packs height over width: 768 << 16 is 50331648, plus 1024
    // gives 50332672. The depth reads 32 even though dmFields names no bit depth.
    EXPECT_EQ(g_seen[0].lParam, LPARAM{(768 << 16) | 1024});
    DestroyWindow(hwnd);
}

} // namespace
