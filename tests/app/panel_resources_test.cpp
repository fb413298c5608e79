// What the program's resources give the running panel: the dialog's
// controls as the template lays them out, the tray menu with its logo, the
// user settings read from the dialog's toggles, and the manifest the image
// carries.
#include "machine_settings.h"
#include "mode_tables.h"
#include "program_state.h"
#include "razevez_dlg.h"
#include "resource.h"
#include "user_settings_dialog.h"

#include "platform/user/process_table.h"
#include "platform/user/registry_hooks.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/support/panel_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

using namespace standin::test;
using test_support::PanelTest;

class PanelResourcesTest : public PanelTest {
protected:
    void SetUp() override {
        process_ = StartPanel();
        panel_ = Panel(process_);
        ASSERT_NE(panel_, nullptr);
        dialog_ = dynamic_cast<CRazevezDlg*>(CWnd::FromHandlePermanent(panel_));
        ASSERT_NE(dialog_, nullptr);
    }

    standin::Process* process_ = nullptr;
    HWND panel_ = NULL;
    CRazevezDlg* dialog_ = nullptr;
};

// One control of the template: id, text, shown and enabled as created.
struct TemplateControl {
    int id;
    const wchar_t* text;
    bool shown;
};

TEST_F(PanelResourcesTest, ControlsAreCreatedAsTheTemplateSays) {
    const TemplateControl controls[] = {
        {IDOK, L"OK", false},
        {IDCANCEL, L"Cancel", true},
        {IDC_DISPLAY_GROUP, L"Display Settings", true},
        {IDC_NOTEBOOK_MODE_LABEL, L"Notebook Screen Resolution", false},
        {IDC_NOTEBOOK_MODE, L"", false},
        {IDC_SCALING_GROUP, L"HDMI Display Scaling", true},
        {IDC_H_SCALE, L"", true},
        {IDC_V_SCALE, L"", true},
        {IDC_POSITION_GROUP, L"VGA Position", true},
        {IDC_ROTATE_0, L"0 Degree", false},
        {IDC_ROTATE_90, L"90 Degree", false},
        {IDC_ROTATE_270, L"270 Degree", false},
        {IDC_ROTATE_180, L"180 Degree", false},
        {IDC_APPLY, L"OK", true},
        {IDC_HDMI_MODE_LABEL, L"HDMI Resolution", true},
        {IDC_HDMI_MODE, L"", true},
        {IDC_VGA_UP, L"Up", true},
        {IDC_VGA_LEFT, L"Left", true},
        {IDC_VGA_RIGHT, L"Right", true},
        {IDC_VGA_DOWN, L"Down", true},
        {IDC_VGA_CENTER, L"Center", true},
        {IDC_RESTORE_DEFAULT, L"Restore Default", true},
        {IDC_NOTEBOOK_TOGGLE, L"Notebook", false},
        {IDC_HDMI_TOGGLE, L"DVI Off", true},
        {IDC_VGA_TOGGLE, L"VGA Off", true},
        {IDC_VGA_MODE_LABEL, L"VGA Resolution", true},
        {IDC_VGA_MODE, L"", true},
        {IDC_QUALITY, L"Quality Enhancement", true},
        {IDC_H_SCALE_ICON, L"", true},
        {IDC_V_SCALE_ICON, L"", true},
    };
    // The start-up lays these out for the monitors it finds (none here), so
    // only their texts still show the template.
    const std::set<int> laidOut = {
        IDC_NOTEBOOK_MODE_LABEL, IDC_NOTEBOOK_MODE, IDC_SCALING_GROUP, IDC_H_SCALE,     IDC_V_SCALE,
        IDC_POSITION_GROUP,      IDC_HDMI_MODE_LABEL, IDC_HDMI_MODE,   IDC_VGA_UP,      IDC_VGA_LEFT,
        IDC_VGA_RIGHT,           IDC_VGA_DOWN,      IDC_VGA_CENTER,    IDC_RESTORE_DEFAULT, IDC_NOTEBOOK_TOGGLE,
        IDC_HDMI_TOGGLE,         IDC_VGA_TOGGLE,    IDC_VGA_MODE_LABEL, IDC_VGA_MODE,   IDC_H_SCALE_ICON,
        IDC_V_SCALE_ICON};
    for (const TemplateControl& c : controls) {
        SCOPED_TRACE(c.id);
        HWND control = Control(panel_, c.id);
        ASSERT_NE(control, nullptr);
        if (laidOut.count(c.id) == 0) {
            EXPECT_EQ(IsShown(control), c.shown);
            // Hidden controls are created disabled as well.
            EXPECT_EQ(IsEnabled(control), c.shown);
        }
        if (c.text[0] != L'\0' && c.id != IDC_NOTEBOOK_TOGGLE) { // its caption is the start-up's
            EXPECT_EQ(Text(control), c.text);
        }
    }
    // The bitmaps of the template, at their sizes and depths.
    struct Image {
        int id;
        LONG width;
        LONG height;
        WORD bits;
    };
    for (const Image& image : {Image{IDC_H_SCALE_ICON, 32, 16, 24}, Image{IDC_V_SCALE_ICON, 16, 32, 24}}) {
        LONG width = 0;
        LONG height = 0;
        WORD bits = 0;
        ASSERT_TRUE(ImageSize(StaticImage(Control(panel_, image.id)), &width, &height, &bits));
        EXPECT_EQ(width, image.width);
        EXPECT_EQ(height, image.height);
        EXPECT_EQ(bits, image.bits);
    }
    EXPECT_EQ(Text(panel_), L"HDMI / DVI / VGA Control");
}

TEST_F(PanelResourcesTest, TrayMenuShowsTheLogoAsItsSecondItem) {
    HMENU popup = GetSubMenu(dialog_->m_trayMenu.GetSafeHmenu(), 0);
    ASSERT_NE(popup, (HMENU)NULL);
    std::vector<MenuItemInfo> items = MenuItems(popup);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, (UINT_PTR)ID_SHOW_PANEL);
    EXPECT_EQ(items[0].text, L"Redoder Ivira Vudidav");
    EXPECT_EQ(items[1].id, (UINT_PTR)ID_TRAY_LOGO);
    EXPECT_TRUE(items[1].flags & MF_BITMAP);
    EXPECT_FALSE(items[1].flags & MF_GRAYED);
    LONG width = 0;
    LONG height = 0;
    WORD bits = 0;
    ASSERT_TRUE(ImageSize(items[1].bitmap, &width, &height, &bits));
    EXPECT_EQ(width, 178);
    EXPECT_EQ(height, 62);
    EXPECT_EQ(bits, 8);
}

// The dialog's side of the user settings: its link state and toggles pick
// the format code a save stores.
const UINT ID_TEST_SYNC = 0xA101;

class CSyncingDlg : public CRazevezDlg {
protected:
    afx_msg void OnTestSync() { SyncUserSettings(this); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSyncingDlg, CRazevezDlg)
ON_COMMAND(ID_TEST_SYNC, OnTestSync)
END_MESSAGE_MAP()

class DialogSyncTest : public PanelTest {};

TEST_F(DialogSyncTest, ReadsTheToggleChecksAndTheLinkState) {
    standin::RegisterImage(L"SyncingPanel.exe", [] {
        CSyncingDlg dialog;
        dialog.DoModal();
        return 0;
    });
    standin::Process* process = standin::StartProcess(L"C:\\SyncingPanel.exe");
    RunUntilIdle();
    HWND panel = Panel(process);
    ASSERT_NE(panel, nullptr);
    auto* dialog = dynamic_cast<CRazevezDlg*>(CWnd::FromHandlePermanent(panel));
    ASSERT_NE(dialog, nullptr);

    const wchar_t key[] = L"SOFTWARE\\Dededero\\Razevez";
    LoadMode = 1;
    PostCommand(panel, ID_TEST_SYNC); // creates the key
    machine().Registry().PutDword(sim::Hive::CurrentUser, key, L"Format_Index", 7);

    // Only a VGA monitor, the HDMI toggle (serving VGA) checked: the VGA row's code.
    dialog->m_hdmiConnected = 0;
    dialog->m_vgaConnected = 1;
    PostMessageW(Control(panel, IDC_HDMI_TOGGLE), BM_SETCHECK, BST_CHECKED, 0);
    LoadMode = 0;
    PostCommand(panel, ID_TEST_SYNC);
    EXPECT_EQ(machine().Registry().GetDword(sim::Hive::CurrentUser, key, L"Format_Index"), 100u);

    // Both attached, VGA chosen on its own toggle.
    machine().Registry().PutDword(sim::Hive::CurrentUser, key, L"Format_Index", 7);
    dialog->m_hdmiConnected = 1;
    PostMessageW(Control(panel, IDC_HDMI_TOGGLE), BM_SETCHECK, BST_UNCHECKED, 0);
    PostMessageW(Control(panel, IDC_VGA_TOGGLE), BM_SETCHECK, BST_CHECKED, 0);
    PostCommand(panel, ID_TEST_SYNC);
    EXPECT_EQ(machine().Registry().GetDword(sim::Hive::CurrentUser, key, L"Format_Index"), 100u);

    // The HDMI toggle with a sink: the HDMI row's code.
    PostMessageW(Control(panel, IDC_HDMI_TOGGLE), BM_SETCHECK, BST_CHECKED, 0);
    PostCommand(panel, ID_TEST_SYNC);
    EXPECT_EQ(machine().Registry().GetDword(sim::Hive::CurrentUser, key, L"Format_Index"),
              HdmiModeTable[HdmiModeIndex].code);

    // The exit command closes the user key the syncs kept open.
    PostCommand(panel, ID_EXIT_PANEL);
    EXPECT_TRUE(process->ended);
    EXPECT_EQ(UserSettingsKey, (HKEY)NULL);
    EXPECT_TRUE(OpenRegistryKeys().empty());
    EXPECT_EQ(RegistryBadCloses(), 0);
}

// The image carries its manifest file, byte for byte, as resource 1 of the
// manifest type; nothing else is found under that type.
TEST(ProgramManifestTest, IsResourceOneOfTheManifestType) {
    std::ifstream file(DE_APP_MANIFEST_FILE, std::ios::binary);
    ASSERT_TRUE(file) << DE_APP_MANIFEST_FILE;
    const std::string expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    HRSRC found = FindResourceW(NULL, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(found, (HRSRC)NULL);
    const DWORD size = SizeofResource(NULL, found);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(NULL, found)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, size), expected);

    EXPECT_EQ(FindResourceW(NULL, MAKEINTRESOURCEW(2), RT_MANIFEST), (HRSRC)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResourceW(NULL, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10)), (HRSRC)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_TYPE_NOT_FOUND);
}

} // namespace
