// The main dialog's mode lists, desktop mode change, EDID readers and layout
// by link state, driven on the running panel.
#include "device_channel.h"
#include "edid_reader.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "pending_messages.h"
#include "program_state.h"
#include "razevez_dlg.h"
#include "resource.h"

#include "platform/user/test_driver.h"
#include "tests/support/edid_fixtures.h"
#include "tests/support/panel_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace standin::test;
using Texts = std::vector<std::wstring>;

// Returns a sorted copy, so list comparisons do not depend on the order in which the dialog adds
// rows.
Texts Sorted(Texts t) {
    std::sort(t.begin(), t.end());
    return t;
}

// Puts a fixture into a reader buffer the way a read leaves it: one byte per ULONG entry, zero
// padded to EDID_BUFFER_ENTRIES. Tests then set the dialog's connected and valid flags by hand
// instead of reading the chip.
void LoadBuffer(ULONG* buffer, const char* fixture) {
    auto bytes = test_support::LoadEdidFixture(fixture).bytes;
    bytes.resize(EDID_BUFFER_ENTRIES, 0);
    for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k)
        buffer[k] = bytes[static_cast<size_t>(k)];
}

class PanelListsTest : public test_support::PanelTest {
protected:
    void SetUp() override {
        process = StartPanel();
        ASSERT_NE(process, nullptr);
        panel = Panel(process);
        ASSERT_NE(panel, nullptr);
        // FromHandlePermanent gives the MFC object behind the panel's window; the dynamic_cast
        // checks it is the dialog, whose members the tests drive directly.
        dlg = dynamic_cast<CRazevezDlg*>(CWnd::FromHandlePermanent(panel));
        ASSERT_NE(dlg, nullptr);
        // The program's start-up opened the device in its own process; the
        // test calls the dialog from its own, with a handle of its own.
        programDevice = ProcessBusDevice;
        // The program's handle is kept in programDevice, then both globals are cleared so
        // OpenDevice opens a fresh handle for the test. TearDown puts the program's handle back.
        ProcessBusDevice = nullptr;
        CurrentBusDevice = nullptr;
        OpenDevice();
        // A 1366 x 768 panel at 60 Hz; the notebook lists below are bounded by it.
        PanelTiming = {};
        PanelTiming.hActive = 1366;
        PanelTiming.vActive = 768;
        PanelTiming.refreshHz = 60;
        // These are program-wide globals the running panel may have changed. They are reset so
        // every test starts with EDID used, all modes listed and no first install.
        Bypass_EDID = 0;
        List_All_Modes = 1;
        First_Install = 0;
    }
    void TearDown() override {
        // The test's own handle is closed before the program's handle is restored into both
        // globals.
        CloseBusDevice();
        ProcessBusDevice = programDevice;
        CurrentBusDevice = programDevice;
    }
    HWND Item(int id) const { return Control(panel, id); }

    BusDevice* programDevice = nullptr;
    standin::Process* process = nullptr;
    HWND panel = NULL;
    CRazevezDlg* dlg = nullptr;
};

TEST_F(PanelListsTest, NotebookListOnTheDefaultTopology) {
    // The combo is emptied first, so the list holds only what this fill adds.
    dlg->m_notebookModeCombo.ResetContent();
    dlg->FillNotebookModeList();
    // With the default adapter layout the dialog picks topology 2.
    EXPECT_EQ(dlg->m_displayTopology, 2);
    // 32 bits, 60 Hz, within the 1366 x 768 panel; 720 x 480 is left out on topology 2.
    EXPECT_EQ(
        ComboItems(Item(IDC_NOTEBOOK_MODE)),
        (Texts{L"640 by 480 @ 60 Hz", L"800 by 600 @ 60 Hz", L"1024 by 768 @ 60 Hz", L"1280 by 720 @ 60 Hz",
               L"1280 by 768 @ 60 Hz", L"1360 by 768 @ 60 Hz", L"1366 by 768 @ 60 Hz"}));
    // The panel's native mode is the selected row.
    EXPECT_EQ(ComboSelectedText(Item(IDC_NOTEBOOK_MODE)), L"1366 by 768 @ 60 Hz");
}

TEST_F(PanelListsTest, PanelOnMonitorZeroIsTopologyFourAndLists720x480) {
    auto& a = machine().Displays().Adapter(0);
    // Swapping the first two monitors of adapter 0 puts the panel on monitor zero. The dialog then
    // chooses topology 4, and that list includes 720 x 480.
    std::swap(a.monitors[0], a.monitors[1]);
    dlg->m_notebookModeCombo.ResetContent();
    dlg->FillNotebookModeList();
    EXPECT_EQ(dlg->m_displayTopology, 4);
    const Texts items = ComboItems(Item(IDC_NOTEBOOK_MODE));
    EXPECT_NE(std::find(items.begin(), items.end(), L"720 by 480 @ 60 Hz"), items.end());
}

TEST_F(PanelListsTest, StoredDesktopModeSelectsOrFallsBackToThePanel) {
    struct Case {
        sim::DisplayMode stored;
        std::wstring selected;
        // Rows expected in the refilled list; 1 means the panel row alone.
        size_t rows;
    } cases[] = {
        {{1024, 768, 32, 59, 0, 0}, L"1024 by 768 @ 60 Hz", 7}, // 59 Hz on a 60 Hz panel counts as 60
        {{1024, 768, 32, 75, 0, 0}, L"1366 by 768 @ 60 Hz", 1}, // not listed: the panel row alone
        {{1360, 768, 16, 60, 0, 0}, L"1360 by 768 @ 60 Hz", 7},
    };
    for (const auto& c : cases) {
        // The stored desktop mode of adapter 0 decides the selection in the refill that follows.
        machine().Displays().Adapter(0).stored = c.stored;
        dlg->m_notebookModeCombo.ResetContent();
        dlg->FillNotebookModeList();
        EXPECT_EQ(ComboSelectedText(Item(IDC_NOTEBOOK_MODE)), c.selected);
        EXPECT_EQ(ComboItems(Item(IDC_NOTEBOOK_MODE)).size(), c.rows);
    }
}

TEST_F(PanelListsTest, DesktopModeChangeTestsFirstThenStores) {
    // A successful change takes two calls: a CDS_TEST probe, then a CDS_UPDATEREGISTRY call on
    // \\.\DISPLAY1 that stores the mode.
    EXPECT_TRUE(dlg->ChangeNotebookDisplayMode(1024, 768, 60));
    auto changes = machine().Displays().Changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].flags, DWORD(CDS_TEST));
    EXPECT_EQ(changes[1].flags, DWORD(CDS_UPDATEREGISTRY));
    // Pins the exact set of DEVMODE fields the storing call passes.
    EXPECT_EQ(changes[1].fields, 0x5C0020u);
    EXPECT_EQ(changes[1].device, L"\\\\.\\DISPLAY1");
    EXPECT_EQ(machine().Displays().Adapter(0).stored.width, 1024u);

    // The next test call is scripted to fail. The method returns false and only that probe is
    // added, which makes 3 calls in all.
    machine().Displays().ScriptChangeResults({DISP_CHANGE_FAILED});
    EXPECT_FALSE(dlg->ChangeNotebookDisplayMode(800, 600, 60));
    EXPECT_EQ(machine().Displays().Changes().size(), 3u) << "nothing is stored without a passed test";

    // With topology 7 the change is refused as well.
    dlg->m_displayTopology = 7;
    EXPECT_FALSE(dlg->ChangeNotebookDisplayMode(800, 600, 60));
}

TEST_F(PanelListsTest, DesktopModeOfTheSecondAdapterIsPlacedBesideThePanel) {
    // A copy of adapter 0, attached to the desktop and carrying the panel monitor, makes the
    // dialog choose topology 3. The change then goes to \\.\DISPLAY2, and the second adapter's x
    // becomes 1024, the width just set, which places it to the right.
    sim::DisplayAdapter second = machine().Displays().Adapter(0);
    second.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    second.monitors = {{L"Digital Flat Panel (1366x768)", 3, true}};
    machine().Displays().Adapters().push_back(second);
    dlg->m_notebookModeCombo.ResetContent();
    dlg->FillNotebookModeList();
    ASSERT_EQ(dlg->m_displayTopology, 3);
    EXPECT_TRUE(dlg->ChangeNotebookDisplayMode(1024, 768, 60));
    EXPECT_EQ(machine().Displays().Changes().back().device, L"\\\\.\\DISPLAY2");
    EXPECT_EQ(machine().Displays().Adapter(1).current.x, 1024);
}

TEST_F(PanelListsTest, HdmiSinkWithoutValidEdidGetsTheDefaultRows) {
    // Without valid EDID the dialog offers 22 default rows. Index 40 is not one of them, so 1280 x
    // 720P is selected and the index moves to 5. Output bits 0x1 give "HDMI Off".
    dlg->m_hdmiConnected = 1;
    dlg->m_hdmiEdidValid = 0;
    Output_Channel = 1;
    HdmiModeIndex = 40;
    dlg->RefreshHdmiModeList();
    EXPECT_EQ(ComboItems(Item(IDC_HDMI_MODE)).size(), 22u);
    EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), L"1280 x 720P @ 60 Hz");
    EXPECT_EQ(HdmiModeIndex, 5);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"HDMI Off");
}

TEST_F(PanelListsTest, StoredModeOfTheOtherKindIsSelectedWhenTheCurrentRowIsMissing) {
    // A DVI sink lacks row 5, so the stored DVI mode 1024 x 768 @ 60 is selected. The index
    // follows it to 39, and the label switches to DVI.
    LoadBuffer(HdmiEdidBuffer, "dvi_lcd_1680x1050");
    dlg->m_hdmiConnected = 1;
    dlg->m_hdmiEdidValid = 1;
    HdmiModeIndex = 5;
    DVI_Display_Mode_WIDTH = 1024;
    DVI_Display_Mode_HEIGHT = 768;
    DVI_Display_Mode_Frequency = 60;
    dlg->RefreshHdmiModeList();
    EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), L"1024 x 768 @ 60 Hz");
    EXPECT_EQ(HdmiModeIndex, 39);
    EXPECT_EQ(Text(Item(IDC_HDMI_MODE_LABEL)), L"DVI Screen Resolution");
}

// A list that lacks the current row shows its first entry; the index
// follows it, so the entry shown is the row the chip runs.
TEST_F(PanelListsTest, TheIndexFollowsTheEntryARefreshSelects) {
    LoadBuffer(VgaEdidBuffer, "analog_1280x1024");
    dlg->m_vgaConnected = 1;
    dlg->m_vgaEdidValid = 1;
    dlg->m_vgaEdidHeaderOk = 1;
    // Row 22 is missing from this monitor's list, so the first entry is selected and the index
    // moves to that row, 11.
    VgaModeIndex = 22; // "1440 x 900 @ 60 Hz", which the monitor does not name
    dlg->RefreshVgaModeList();
    EXPECT_EQ(ComboSelection(Item(IDC_VGA_MODE)), 0);
    EXPECT_EQ(ComboSelectedText(Item(IDC_VGA_MODE)), L"1024 x 768 @ 60 Hz");
    EXPECT_EQ(VgaModeIndex, 11);

    LoadBuffer(HdmiEdidBuffer, "hdmi_tv_cea3");
    dlg->m_hdmiConnected = 1;
    dlg->m_hdmiEdidValid = 1;
    HdmiModeIndex = 57; // "1920 x 1080 @ 60 Hz", a PC row the TV's list lacks
    // The stored HDMI size matches no listed row either. The index must still name the row shown,
    // whatever the first entry is.
    HDMI_Display_Mode_WIDTH = 3840;
    HDMI_Display_Mode_HEIGHT = 2160;
    dlg->RefreshHdmiModeList();
    EXPECT_EQ(ComboSelection(Item(IDC_HDMI_MODE)), 0);
    ASSERT_GE(HdmiModeIndex, 0);
    ASSERT_LT(HdmiModeIndex, HDMI_MODE_COUNT);
    EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), HdmiModeLabels[HdmiModeIndex]);
}

// A DVI sink whose list stays empty (nothing it names reaches the panel
// here) gets the DVI row "1024 x 768 @ 60 Hz", never a CEA format.
TEST_F(PanelListsTest, EmptyDviListFallsBackToTheDviRowOf1024x768) {
    LoadBuffer(HdmiEdidBuffer, "dvi_lcd_1680x1050");
    // With List_All_Modes 0 and a 1920 x 1200 panel, none of this sink's modes is listed, which
    // forces the fallback.
    List_All_Modes = 0;
    PanelTiming.hActive = 1920;
    PanelTiming.vActive = 1200;
    dlg->m_hdmiConnected = 1;
    dlg->m_hdmiEdidValid = 1;
    // Output bits 0x3 turn the toggle on, and on a DVI sink it reads "DVI On".
    Output_Channel = 3;
    HdmiModeIndex = 5;
    dlg->RefreshHdmiModeList();
    EXPECT_EQ(ComboItems(Item(IDC_HDMI_MODE)), Texts{L"1024 x 768 @ 60 Hz"});
    EXPECT_EQ(ComboSelection(Item(IDC_HDMI_MODE)), 0);
    EXPECT_EQ(HdmiModeIndex, 39);
    // A code of 0 marks a table row that is not a CEA format.
    EXPECT_EQ(HdmiModeTable[HdmiModeIndex].code, 0u);
    EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), L"DVI On");
    EXPECT_EQ(Text(Item(IDC_HDMI_MODE_LABEL)), L"DVI Screen Resolution");
}

// An HDMI sink whose list stays empty (every format it names hidden) shows
// the row its mode index names, selected: the row the chip runs.
TEST_F(PanelListsTest, EmptyHdmiListShowsTheRunningRow) {
    struct Case {
        const char* what;
        const char* fixture;
        ULONG listAll;
        bool noDetailedTimings;
        int running;
    } cases[] = {
        {"video formats smaller than the panel", "hdmi_tv_cea3", 0, false, 5},
        {"video formats, none offered", "hdmi_tv_cea3", 2, false, 9},
        {"video formats, none offered, a PC row running", "hdmi_tv_cea3", 2, false, 57},
        {"default rows, none offered", "block_map", 2, false, 7},
        {"detailed timings that are no timings", "cea_rev1_detailed", 1, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadBuffer(HdmiEdidBuffer, c.fixture);
        // Bytes 54 and 72 start the base block's first two descriptor slots, and 132 to 222 in
        // steps of 18 start the extension's. A zero two-byte pixel clock makes an EDID descriptor
        // something other than a timing.
        if (c.noDetailedTimings)
            for (int d : {54, 72, 132, 150, 168, 186, 204, 222})
                HdmiEdidBuffer[d] = HdmiEdidBuffer[d + 1] = 0;
        List_All_Modes = c.listAll;
        PanelTiming.hActive = 1920;
        PanelTiming.vActive = 1200;
        dlg->m_hdmiConnected = 1;
        dlg->m_hdmiEdidValid = 1;
        Output_Channel = 3;
        HdmiModeIndex = c.running;
        dlg->RefreshHdmiModeList();
        // Whatever the reason the list came out empty, it holds exactly one row, the running one.
        EXPECT_EQ(ComboItems(Item(IDC_HDMI_MODE)), Texts{HdmiModeLabels[c.running]});
        EXPECT_EQ(ComboSelection(Item(IDC_HDMI_MODE)), 0);
        EXPECT_EQ(HdmiModeIndex, c.running);
    }
}

TEST_F(PanelListsTest, BypassedEdidListsTheOutputTimingAlone) {
    // With EDID bypassed, both lists hold only the output timing, and the CRT and DVI mode globals
    // take its size.
    Bypass_EDID = 1;
    Output_H_Active = 1280;
    Output_V_Active = 1024;
    Output_Refresh_Rate = 60;
    dlg->RefreshHdmiModeList();
    dlg->RefreshVgaModeList();
    EXPECT_EQ(ComboItems(Item(IDC_HDMI_MODE)), Texts{L"1280 x 1024 @ 60 Hz"});
    EXPECT_EQ(ComboItems(Item(IDC_VGA_MODE)), Texts{L"1280 x 1024 @ 60 Hz"});
    EXPECT_EQ(ComboSelection(Item(IDC_VGA_MODE)), 0);
    EXPECT_EQ(CRT_Display_Mode_WIDTH, 1280);
    EXPECT_EQ(DVI_Display_Mode_HEIGHT, 1024);
}

TEST_F(PanelListsTest, VgaListsByEdidState) {
    struct Case {
        const char* what;
        // The two EDID flags the VGA list is built from.
        int valid, headerOk;
        Texts expected;
    } cases[] = {
        {"valid", 1, 1,
         Sorted({L"800 x 600 @ 60 Hz", L"640 x 480 @ 75 Hz", L"640 x 480 @ 60 Hz", L"1280 x 1024 @ 75 Hz",
                 L"1024 x 768 @ 60 Hz", L"800 x 600 @ 75 Hz", L"1280 x 1024 @ 60 Hz",
                 L"1152 x 864 @ 75 Hz"})},
        {"bad checksum", 0, 1, Texts{L"1024 x 768 @ 60 Hz"}},
        {"no header", 0, 0,
         Sorted({L"640 x 480 @ 60 Hz", L"800 x 600 @ 60 Hz", L"1024 x 768 @ 60 Hz", L"1280 x 960 @ 60 Hz",
                 L"1280 x 1024 @ 60 Hz", L"1400 x 1050 @ 60 Hz", L"1400 x 1050 @ 75 Hz"})},
    };
    // The same buffer serves every case; only the dialog's flags change, so the three lists differ
    // by state alone.
    LoadBuffer(VgaEdidBuffer, "analog_1280x1024");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->m_vgaConnected = 1;
        dlg->m_vgaEdidValid = c.valid;
        dlg->m_vgaEdidHeaderOk = c.headerOk;
        VgaModeIndex = 17;
        // A valid EDID gives the monitor's own modes. A bad checksum with a good header gives 1024
        // x 768 @ 60 alone. No header gives a fixed set of seven rows. Only the valid list selects
        // 1280 x 1024 @ 60.
        dlg->RefreshVgaModeList();
        EXPECT_EQ(Sorted(ComboItems(Item(IDC_VGA_MODE))), c.expected);
        EXPECT_EQ(ComboSelectedText(Item(IDC_VGA_MODE)),
                  c.valid ? L"1280 x 1024 @ 60 Hz" : L"1024 x 768 @ 60 Hz");
    }
}

TEST_F(PanelListsTest, FirstInstallSelectsTheMonitorsBestMode) {
    LoadBuffer(HdmiEdidBuffer, "hdmi_tv_cea3");
    // On first install the dialog selects the monitor's best mode, here row 9 (1920 x 1080P @ 60),
    // clears First_Install and shows the HDMI labels.
    First_Install = 1;
    CEA = 1;
    dlg->m_hdmiConnected = 1;
    dlg->m_hdmiEdidValid = 1;
    dlg->RefreshHdmiModeList();
    EXPECT_EQ(HdmiModeIndex, 9);
    EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), L"1920 x 1080P @ 60 Hz");
    EXPECT_EQ(First_Install, 0u);
    EXPECT_EQ(Text(Item(IDC_HDMI_MODE_LABEL)), L"HDMI Resolution");
    EXPECT_EQ(Text(Item(IDC_SCALING_GROUP)), L"HDMI Display Scaling");
}

TEST_F(PanelListsTest, DetailedTimingSinkListsItsCeaFormats) {
    // A sink that describes its CEA formats only through detailed timings still gets those four
    // formats. Row 5 is among them and stays selected.
    LoadBuffer(HdmiEdidBuffer, "cea_rev1_detailed");
    HdmiModeIndex = 5;
    dlg->m_hdmiConnected = 1;
    dlg->m_hdmiEdidValid = 1;
    dlg->RefreshHdmiModeList();
    EXPECT_EQ(Sorted(ComboItems(Item(IDC_HDMI_MODE))),
              Sorted({L"1920 x 1080P @ 60 Hz", L"1280 x 720P @ 60 Hz", L"720 x 480P @ 59 Hz",
                      L"1920 x 1080I @ 60 Hz"}));
    EXPECT_EQ(ComboSelectedText(Item(IDC_HDMI_MODE)), L"1280 x 720P @ 60 Hz");
}

TEST_F(PanelListsTest, ReadersRecordTheirOutcomeInTheDialog) {
    machine().Ddc().Attach(
        sim::Connector::Vga,
        test_support::MonitorFor(test_support::LoadEdidFixture("analog_1280x1024_bad_checksum").bytes));
    machine().Ddc().Attach(sim::Connector::Hdmi,
                           test_support::MonitorFor(test_support::LoadEdidFixture("hdmi_tv_cea3").bytes));
    // A bad VGA checksum returns -1 with valid 0 but header 1, while the HDMI read succeeds.
    // Afterwards the dialog is no longer waiting and page 0 is selected.
    EXPECT_EQ(dlg->ReadVgaEdid(), -1);
    EXPECT_EQ(dlg->m_vgaEdidValid, 0);
    EXPECT_EQ(dlg->m_vgaEdidHeaderOk, 1);
    EXPECT_EQ(dlg->ReadHdmiEdid(), 0);
    EXPECT_EQ(dlg->m_hdmiEdidValid, 1);
    EXPECT_FALSE(dlg->IsWaiting());
    EXPECT_EQ(chip().SelectedPage(), 0);
}

std::vector<UINT> g_dispatched;
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only messages at or above WM_APP are recorded, so the system messages from creating the
    // window stay out of the comparison.
    if (message >= WM_APP)
        g_dispatched.push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The waiting step dispatches what waits, and hands a quit request back to
// the main loop.
TEST_F(PanelListsTest, PumpingDispatchesWaitingMessagesAndKeepsTheQuitRequest) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = L"PumpWatcher";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    // A 1 x 1 window of a class registered here receives three posted WM_APP messages, which must
    // be dispatched in posting order.
    HWND hwnd = CreateWindowExW(0, L"PumpWatcher", L"", 0, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    ASSERT_NE(hwnd, nullptr);
    for (UINT m = WM_APP; m < WM_APP + 3; ++m)
        PostMessageW(hwnd, m, 0, 0);
    PumpPendingMessages();
    EXPECT_EQ(g_dispatched, (std::vector<UINT>{WM_APP, WM_APP + 1, WM_APP + 2}));

    // After pumping, WM_QUIT must still be in the queue, so the main loop can see it and end.
    PostQuitMessage(0);
    PumpPendingMessages();
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    DestroyWindow(hwnd);
}

// The layout by link state: H, E, V, the output bits and Auto_Detect_Output
// in; the bits, the toggles and the lists out.
struct LayoutCase {
    const char* name;
    // HDMI connected, HDMI EDID valid, and VGA connected, as set on the dialog.
    int h, e, v;
    // Output_Channel bits before the layout, and the Auto_Detect_Output setting.
    ULONG channel, autoDetect;
    // Output_Channel expected afterwards. For example, A_on_vga_dropped starts at 0x7 with only
    // HDMI linked and ends at 0x3, the 0x4 bit cleared.
    ULONG channelAfter;
    bool hdmiToggleShown;
    // Expected check state of the HDMI toggle, checked only when the toggle is shown.
    int hdmiCheck;
    const wchar_t* hdmiText;
    bool vgaToggleShown;
    int vgaCheck; // -1: not looked at
    const wchar_t* vgaText;
    // Expected visibility and enabled state of the HDMI and VGA mode lists.
    bool hdmiListShown, hdmiListEnabled, vgaListShown, vgaListEnabled;
};

// Prints the case name, so a failing row is reported by name in test output.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const LayoutCase kLayoutCases[] = {
//   name                  H  E  V  bits  auto  after  HDMI toggle             VGA toggle             HDMI list    VGA list
    {"A_off",              1, 0, 0, 0x1,  0,    0x1,   true,  0, L"HDMI Off",  false, -1, nullptr,    true,  true,  false, true},
    {"A_auto",             1, 0, 0, 0x1,  1,    0x3,   true,  1, L"HDMI On",   false, -1, nullptr,    true,  true,  false, true},
    {"A_on_vga_dropped",   1, 0, 0, 0x7,  0,    0x3,   true,  1, L"HDMI On",   false, -1, nullptr,    true,  true,  false, true},
    {"B_on",               1, 1, 0, 0x3,  0,    0x3,   true,  1, L"HDMI On",   false, -1, nullptr,    true,  true,  false, false},
    {"B_auto",             1, 1, 0, 0x1,  1,    0x3,   true,  1, L"HDMI On",   false, -1, nullptr,    true,  true,  false, true},
    {"B_auto2_off",        1, 1, 0, 0x1,  2,    0x1,   true,  0, L"HDMI Off",  false, -1, nullptr,    true,  false, false, true},
    {"C_on",               0, 0, 1, 0x5,  0,    0x5,   true,  1, L"VGA On",    false, -1, nullptr,    false, true,  true,  true},
    {"C_off",              0, 0, 1, 0x1,  0,    0x1,   true,  0, L"VGA Off",   false, -1, nullptr,    false, true,  true,  false},
    {"C_auto",             0, 0, 1, 0x3,  1,    0x5,   true,  1, L"VGA On",    false, -1, nullptr,    false, true,  true,  true},
    {"D_both_hdmi_wins",   1, 1, 1, 0x7,  0,    0x3,   true,  1, L"HDMI On",   true,  0, L"VGA Off",  true,  true,  true,  false},
    {"D_vga_only",         1, 1, 1, 0x5,  0,    0x5,   true,  0, L"HDMI Off",  true,  1, L"VGA On",   true,  false, true,  true},
    {"D_auto",             1, 1, 1, 0x5,  1,    0x3,   true,  1, L"HDMI On",   true,  0, L"VGA Off",  true,  true,  true,  false},
    {"E_nothing",          0, 0, 0, 0x7,  1,    0x1,   false, 0, nullptr,      false, -1, nullptr,    false, true,  false, true},
    {"E_stale_edid",       0, 1, 0, 0x7,  1,    0x1,   false, 0, nullptr,      false, -1, nullptr,    false, true,  false, true},
};
// clang-format on

class PanelLayoutTest : public PanelListsTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PanelLayoutTest, SettlesControlsAndBits) {
    const LayoutCase& c = GetParam();
    // The valid HDMI EDID is loaded, while both VGA EDID flags are cleared for every case.
    LoadBuffer(HdmiEdidBuffer, "hdmi_tv_cea3");
    dlg->m_hdmiConnected = c.h;
    dlg->m_hdmiEdidValid = c.e;
    dlg->m_vgaConnected = c.v;
    dlg->m_vgaEdidValid = 0;
    dlg->m_vgaEdidHeaderOk = 0;
    Output_Channel = c.channel;
    Auto_Detect_Output = c.autoDetect;
    // One call to LayoutForLinkState settles Output_Channel, both toggles and both lists from the
    // link flags.
    dlg->LayoutForLinkState();

    EXPECT_EQ(Output_Channel, c.channelAfter);
    EXPECT_EQ(IsShown(Item(IDC_HDMI_TOGGLE)), c.hdmiToggleShown);
    if (c.hdmiToggleShown) {
        EXPECT_EQ(CheckState(Item(IDC_HDMI_TOGGLE)), c.hdmiCheck);
        EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), c.hdmiText);
    }
    EXPECT_EQ(IsShown(Item(IDC_VGA_TOGGLE)), c.vgaToggleShown);
    if (c.vgaCheck >= 0) {
        EXPECT_EQ(CheckState(Item(IDC_VGA_TOGGLE)), c.vgaCheck);
        EXPECT_EQ(Text(Item(IDC_VGA_TOGGLE)), c.vgaText);
    }
    EXPECT_EQ(IsShown(Item(IDC_HDMI_MODE)), c.hdmiListShown);
    EXPECT_EQ(IsEnabled(Item(IDC_HDMI_MODE)), c.hdmiListEnabled);
    EXPECT_EQ(IsShown(Item(IDC_VGA_MODE)), c.vgaListShown);
    EXPECT_EQ(IsEnabled(Item(IDC_VGA_MODE)), c.vgaListEnabled);
}

// Names each instance after its table row, as in
// Cases/PanelLayoutTest.SettlesControlsAndBits/B_on.
INSTANTIATE_TEST_SUITE_P(Cases, PanelLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PanelListsTest, LinkStatesOfNoCaseLeaveTheLayoutAsItWas) {
    for (int e : {0, 1}) {
        // Two states outside the table: HDMI linked without valid EDID plus VGA, and a valid HDMI
        // EDID without an HDMI link plus VGA.
        dlg->m_hdmiConnected = e == 0 ? 1 : 0;
        dlg->m_hdmiEdidValid = e;
        dlg->m_vgaConnected = 1;
        Output_Channel = 0x7;
        Auto_Detect_Output = 1;
        // The state before the call is recorded, so the test checks that nothing changed rather
        // than any particular layout.
        const bool hdmiShown = IsShown(Item(IDC_HDMI_TOGGLE)), vgaShown = IsShown(Item(IDC_VGA_TOGGLE));
        const std::wstring hdmiText = Text(Item(IDC_HDMI_TOGGLE));
        dlg->LayoutForLinkState();
        // The 0x7 bits survive even with Auto_Detect_Output set.
        EXPECT_EQ(Output_Channel, 0x7u);
        EXPECT_EQ(IsShown(Item(IDC_HDMI_TOGGLE)), hdmiShown);
        EXPECT_EQ(IsShown(Item(IDC_VGA_TOGGLE)), vgaShown);
        EXPECT_EQ(Text(Item(IDC_HDMI_TOGGLE)), hdmiText);
    }
}

} // namespace
