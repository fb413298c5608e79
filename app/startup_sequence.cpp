// The start-up of the main dialog: window, device and chip, settings, panel
// timing, the first mode set and the firmware, the link detection, the
// layout, the second mode set, and the panel hidden with the poll running.
// It runs again on the live dialog after every resume.
#include "razevez_dlg.h"

#include "chip_access.h"
#include "control_groups.h"
#include "edid_reader.h"
#include "firmware_download.h"
#include "link_rules.h"
#include "machine_settings.h"
#include "mode_tables.h"
#include "output_paths.h"
#include "pending_messages.h"
#include "program_state.h"
#include "user_settings_dialog.h"

#define IDC_LOGO_PICTURE (-1)

namespace {

// OpenAndCheckChip ends the program unless this register on this page reads back this value.
#define CHIP_ID_PAGE 4
#define CHIP_ID_REGISTER 0x50
#define CHIP_ID 0x56
#define HOTPLUG_WAIT_MS 2000
// A positive lfHeight asks for this cell height in logical units; the rest of the group font is
// copied from the dialog font.
#define GROUP_FONT_HEIGHT 14
#define PANEL_TITLE_CCH 128
#define SCALE_STEPS 20

struct BitmapButtonImages {
    int id;
    UINT normal, selected, focused, disabled;
};

// Rows pair by index with the buttons array in PrepareWindow (up, down, left, right, centre);
// reordering one without the other binds the wrong images.
const BitmapButtonImages PositionButtonImages[] = {
    {IDC_VGA_UP, IDB_VGA_UP_NORMAL, IDB_VGA_UP_SELECTED, IDB_VGA_UP_FOCUSED, IDB_VGA_UP_DISABLED},
    {IDC_VGA_DOWN, IDB_VGA_DOWN_NORMAL, IDB_VGA_DOWN_SELECTED, IDB_VGA_DOWN_FOCUSED, IDB_VGA_DOWN_DISABLED},
    {IDC_VGA_LEFT, IDB_VGA_LEFT_NORMAL, IDB_VGA_LEFT_SELECTED, IDB_VGA_LEFT_FOCUSED, IDB_VGA_LEFT_DISABLED},
    {IDC_VGA_RIGHT, IDB_VGA_RIGHT_NORMAL, IDB_VGA_RIGHT_SELECTED, IDB_VGA_RIGHT_FOCUSED,
     IDB_VGA_RIGHT_DISABLED},
    {IDC_VGA_CENTER, IDB_VGA_CENTER_NORMAL, IDB_VGA_CENTER_SELECTED, IDB_VGA_CENTER_FOCUSED,
     IDB_VGA_CENTER_DISABLED},
};

// Formats the remembered HDMI/DVI and VGA modes as table labels and looks them up; a label that
// fails to format or is not found leaves that index unchanged. Format_Index 0 takes the DVI
// fields, any other value the HDMI fields, with the fifth argument 1 only when
// HDMI_Display_Mode_TYPE is 1.
void FindRememberedModes() {
    WCHAR label[MODE_LABEL_CCH];
    HRESULT formatted;
    if (Format_Index == 0)
        formatted = FormatModeText(label, MODE_LABEL_CCH, DVI_Display_Mode_WIDTH, DVI_Display_Mode_HEIGHT, 1,
                                   DVI_Display_Mode_Frequency, FALSE);
    else
        formatted = FormatModeText(label, MODE_LABEL_CCH, HDMI_Display_Mode_WIDTH, HDMI_Display_Mode_HEIGHT,
                                   HDMI_Display_Mode_TYPE == 1 ? 1 : 0, HDMI_Display_Mode_Frequency, TRUE);
    if (SUCCEEDED(formatted)) {
        const int row = FindModeRow(HdmiModeTable, label);
        if (row != NO_MODE_ROW)
            HdmiModeIndex = row;
    }
    if (SUCCEEDED(FormatModeText(label, MODE_LABEL_CCH, CRT_Display_Mode_WIDTH, CRT_Display_Mode_HEIGHT, 1,
                                 CRT_Display_Mode_Frequency, FALSE))) {
        const int row = FindModeRow(VgaModeTable, label);
        if (row != NO_MODE_ROW)
            VgaModeIndex = row;
    }
}

// Copies the stored timing into PanelTiming; every count but the clock and polarities is narrowed
// to USHORT.
void TakeStoredPanelTiming() {
    PanelTiming.pixelClockKHz = StoredPanelTiming.Input_Clock_Frq;
    PanelTiming.hPolarity = StoredPanelTiming.Input_H_Polarity;
    PanelTiming.vPolarity = StoredPanelTiming.Input_V_Polarity;
    PanelTiming.hTotal = (USHORT)StoredPanelTiming.Input_H_Total;
    PanelTiming.hActive = (USHORT)StoredPanelTiming.Input_H_Active;
    PanelTiming.hSyncOffset = (USHORT)StoredPanelTiming.Input_H_Offset;
    PanelTiming.hSyncWidth = (USHORT)StoredPanelTiming.Input_H_SyncW;
    PanelTiming.vTotal = (USHORT)StoredPanelTiming.Input_V_Total;
    PanelTiming.vActive = (USHORT)StoredPanelTiming.Input_V_Active;
    PanelTiming.vSyncOffset = (USHORT)StoredPanelTiming.Input_V_Offset;
    PanelTiming.vSyncWidth = (USHORT)StoredPanelTiming.Input_V_SyncW;
    PanelTiming.refreshHz = (USHORT)StoredPanelTiming.Input_Refresh_Rate;
}

// A stored refresh rate of 0 counts as no stored timing and never matches; only totals and active
// sizes are compared, not clock, offsets, sync widths or polarities.
BOOL StoredTimingMatches(const PanelTimingInfo& info) {
    return StoredPanelTiming.Input_Refresh_Rate != 0 && info.HTotal == StoredPanelTiming.Input_H_Total &&
           info.HActive == StoredPanelTiming.Input_H_Active &&
           info.VTotal == StoredPanelTiming.Input_V_Total && info.VActive == StoredPanelTiming.Input_V_Active;
}

// Takes the driver's timing and stores it back: bit 1 of PllControl gives the horizontal polarity,
// bit 2 the vertical, so PllControl 0x04 gives 0 and 1; the refresh is FrameRate's low 16 bits.
// InputTimingChanged marks the stored copy as new.
void TakeDriverPanelTiming(const PanelTimingInfo& info) {
    PanelTiming.pixelClockKHz = info.PixelClock;
    PanelTiming.hTotal = info.HTotal;
    PanelTiming.hActive = info.HActive;
    PanelTiming.hSyncOffset = info.HOffset;
    PanelTiming.hSyncWidth = info.HSyncWidth;
    PanelTiming.vTotal = info.VTotal;
    PanelTiming.vActive = info.VActive;
    PanelTiming.vSyncOffset = info.VOffset;
    PanelTiming.vSyncWidth = info.VSyncWidth;
    PanelTiming.hPolarity = (info.PllControl >> 1) & 1;
    PanelTiming.vPolarity = (info.PllControl >> 2) & 1;
    PanelTiming.refreshHz = (USHORT)(info.FrameRate & 0xFFFF);

    StoredPanelTiming.Input_Clock_Frq = PanelTiming.pixelClockKHz;
    StoredPanelTiming.Input_H_Polarity = PanelTiming.hPolarity;
    StoredPanelTiming.Input_V_Polarity = PanelTiming.vPolarity;
    StoredPanelTiming.Input_H_Total = PanelTiming.hTotal;
    StoredPanelTiming.Input_H_Active = PanelTiming.hActive;
    StoredPanelTiming.Input_H_Offset = PanelTiming.hSyncOffset;
    StoredPanelTiming.Input_H_SyncW = PanelTiming.hSyncWidth;
    StoredPanelTiming.Input_V_Total = PanelTiming.vTotal;
    StoredPanelTiming.Input_V_Active = PanelTiming.vActive;
    StoredPanelTiming.Input_V_Offset = PanelTiming.vSyncOffset;
    StoredPanelTiming.Input_V_SyncW = PanelTiming.vSyncWidth;
    StoredPanelTiming.Input_Refresh_Rate = PanelTiming.refreshHz;
    InputTimingChanged = 1;
}

// With the INI flag set the stored timing is used as is; otherwise the driver's timing is taken
// only when the query succeeds, this is no resume re-run and it differs from the stored one, and
// every other case returns without touching PanelTiming.
void SettlePanelTiming() {
    if (Load_Input_From_INI != 0) {
        TakeStoredPanelTiming();
        return;
    }
    PanelTimingInfo info;
    ZeroMemory(&info, sizeof(info));
    if (!QueryPanelTiming(CurrentBusDevice, &info))
        return;
    if (ResumeDone == 1 || StoredTimingMatches(info))
        return;
    TakeDriverPanelTiming(info);
}

} // namespace

// Runs on every start-up, resume re-runs included, so each resource below is created or bound only
// when it is not there yet, and an icon loaded from file replaces the one held before.
void CRazevezDlg::PrepareWindow() {
    CTrayDialog::OnInitDialog();

    HICON fileIcon = (HICON)LoadImageW(NULL, L"company.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
    if (fileIcon != NULL) {
        if (m_companyIcon != NULL)
            DestroyIcon(m_companyIcon);
        m_companyIcon = fileIcon;
        m_hIcon = fileIcon;
    }
    if (m_companyBitmap == NULL)
        m_companyBitmap = (HBITMAP)LoadImageW(NULL, L"company.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (m_companyBitmap != NULL)
        SendDlgItemMessage(IDC_LOGO_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)m_companyBitmap);

    CBitmapButton* const buttons[] = {&m_btnUp, &m_btnDown, &m_btnLeft, &m_btnRight, &m_btnCenter};
    for (size_t i = 0; i < ARRAYSIZE(PositionButtonImages); ++i) {
        const BitmapButtonImages& images = PositionButtonImages[i];
        if (buttons[i]->GetSafeHwnd() != NULL)
            continue; // bound by an earlier run
        buttons[i]->LoadBitmaps(images.normal, images.selected, images.focused, images.disabled);
        buttons[i]->SubclassDlgItem(images.id, this);
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    RegisterHotKey(GetSafeHwnd(), HOTKEY_IMPORT, MOD_ALT, VK_F1);
    RegisterHotKey(GetSafeHwnd(), HOTKEY_EXIT, MOD_ALT, VK_F10);

    WCHAR title[PANEL_TITLE_CCH];
    if (LoadStringW(GetModuleHandleW(NULL), IDS_PANEL_TITLE, title, PANEL_TITLE_CCH) > 0)
        SetWindowText(title);

    if (m_groupFont.GetSafeHandle() == NULL) {
        CFont* dialogFont = GetFont();
        LOGFONTW logFont;
        if (dialogFont != NULL && dialogFont->GetLogFont(&logFont) != 0) {
            logFont.lfHeight = GROUP_FONT_HEIGHT;
            if (m_groupFont.CreateFontIndirect(&logFont)) {
                for (size_t i = 0; i < ARRAYSIZE(GroupBoxes); ++i) {
                    CWnd* group = GetDlgItem(GroupBoxes[i]);
                    if (group != NULL)
                        group->SetFont(&m_groupFont, TRUE);
                }
            }
        }
    }

    if (m_backgroundBitmap.GetSafeHandle() == NULL)
        m_backgroundBitmap.LoadBitmap(IDB_LOGO);

    // The tray data gets its icon and tip here; AddTrayIcon later sends m_nid as it then stands.
    m_nid.uFlags |= NIF_ICON;
    m_nid.hIcon = m_hIcon;
    SetTrayToolTip();
    if (m_trayMenu.GetSafeHmenu() == NULL)
        m_trayMenu.LoadMenu(IDR_TRAY_MENU);
    SetTrayMenuBitmap(m_companyBitmap != NULL ? m_companyBitmap : (HBITMAP)m_backgroundBitmap);
}

// The program cannot go on: it ends here, its notification-area icon removed
// first when a resume re-run finds the device gone.
void CRazevezDlg::EndProgramNow() {
    // ExitProcess destroys no windows, so OnDestroy never gets to remove the icon; it is removed
    // here instead.
    if (m_iconAdded) {
        Shell_NotifyIconW(NIM_DELETE, &m_nid);
        m_iconAdded = FALSE;
    }
    m_deferredCount = 0;
    m_pollRestartPending = FALSE;
    ExitProcess(0);
}

void CRazevezDlg::OpenAndCheckChip() {
    CurrentBusDevice = GetBusDevice();
    // EndProgramNow does not return, so the chip check below never runs without a device.
    if (CurrentBusDevice == NULL) {
        AfxMessageBox(L"DE6718 Driver is not installed!", MB_OK);
        EndProgramNow();
    }
    if (ReadPageRegister(CHIP_ID_PAGE, CHIP_ID_REGISTER) != CHIP_ID) {
        CloseBusDevice();
        AfxMessageBox(L"DE6718 Communications Device is not installed!", MB_OK);
        AfxMessageBox(L"DE6718 Media Control Center is now terminated!", MB_OK);
        EndProgramNow();
    }
    ModifyPageRegister(CONTROL_REGISTER_PAGE, CONTROL_REGISTER, 0x10, 0x00);
    ModifyPageRegister(1, 0x0F, 0x80, 0x00);
}

// Settings are loaded and synced before the panel timing is settled and again after it;
// InputTimingChanged is cleared only after the second load, so the flag TakeDriverPanelTiming
// raises does not outlive this method.
void CRazevezDlg::LoadSettingsAndModes() {
    RegisterShellCommand();
    LoadMachineSettings();
    SyncUserSettings(this);
    if (Output_Channel & OUTPUT_HDMI_DVI)
        HdmiWasOn = 1;
    if (Output_Channel & OUTPUT_VGA)
        VgaWasOn = 1;
    if (Bypass_EDID == 0)
        FindRememberedModes();
    m_positionStep = 1;

    SettlePanelTiming();
    LoadMachineSettings();
    SyncUserSettings(this);
    InputTimingChanged = 0;
    // After the settings' last load: the position the members hold is the
    // one the settings hold, so the mode sets program it and the final save
    // stores it.
    m_vgaHPosition = ClampVgaPosition(H_Position);
    m_vgaVPosition = ClampVgaPosition(V_Position);
    H_Position = (USHORT)m_vgaHPosition;
    V_Position = (USHORT)m_vgaVPosition;
}

void CRazevezDlg::RunFirstModeSet() {
    // When the panel is the only one of these three outputs on, the first mode set runs with
    // HDMI/DVI added, then the channel goes back to the panel alone; both assignments drop any
    // bits outside the three.
    if ((Output_Channel & (OUTPUT_PANEL | OUTPUT_HDMI_DVI | OUTPUT_VGA)) == OUTPUT_PANEL) {
        Output_Channel = OUTPUT_PANEL | OUTPUT_HDMI_DVI;
        ApplyDeviceConfig();
        Output_Channel = OUTPUT_PANEL;
    } else {
        ApplyDeviceConfig();
    }
}

// The hot-plug query of the start-up; a time-out decides nothing.
void CRazevezDlg::QueryHdmiAtStartup() {
    // Starts the query, then polls until the status shows it done, pumping messages between reads
    // so the window keeps answering; the unsigned tick difference stays right across a
    // GetTickCount wrap.
    WritePageRegister(0, DDC_STATUS_REGISTER, DDC_HOTPLUG_QUERY);
    const DWORD start = GetTickCount();
    do {
        if (HotPlugQueryDone(GetChipRegister(DDC_STATUS_REGISTER))) {
            const LinkSense sense = DecodeHotPlugState(ReadPageRegister(1, EDID_HOTPLUG_STATE_REGISTER));
            // An undecided state leaves m_hdmiConnected as it was but still ends the wait.
            if (sense != LINK_UNDECIDED)
                m_hdmiConnected = sense == LINK_PRESENT ? 1 : 0;
            return;
        }
        PumpPendingMessages();
    } while (GetTickCount() - start < HOTPLUG_WAIT_MS);
}

void CRazevezDlg::SenseVgaAtStartup() {
    // The sense is triggered by these two modify calls before the result is read; the method's
    // last call repeats the first one.
    ModifyPageRegister(0, LOAD_SENSE_REGISTER, LOAD_SENSE_PULSE, 0x00);
    ModifyPageRegister(0, LOAD_SENSE_REGISTER, 0x00, LOAD_SENSE_PULSE);
    const LinkSense sense = DecodeLoadSense(ReadPageRegister(1, LOAD_SENSE_RESULT_REGISTER), TRUE);
    if (sense == LINK_PRESENT) {
        const int result = ReadVgaEdid();
        // A present link counts as connected even when its EDID read fails; only m_vgaEdidValid is
        // cleared then, and an undecided sense changes neither flag.
        m_vgaConnected = 1;
        if (result != 0)
            m_vgaEdidValid = 0;
    } else if (sense == LINK_ABSENT) {
        m_vgaConnected = 0;
    }
    ModifyPageRegister(0, LOAD_SENSE_REGISTER, LOAD_SENSE_PULSE, 0x00);
}

void CRazevezDlg::DetectLinks() {
    // Blocks the dialog's thread for two seconds without pumping messages. An HDMI EDID read
    // returning 0 decides the link at once; otherwise the hot-plug query may decide it, and VGA is
    // sensed only with VGA_Enable at 1.
    Sleep(2000);
    if (ReadHdmiEdid() == 0)
        m_hdmiConnected = 1;
    else
        QueryHdmiAtStartup();
    ModifyPageRegister(CONTROL_REGISTER_PAGE, 0x57, 0x00, 0x02);
    if (VGA_Enable == 1)
        SenseVgaAtStartup();
}

void CRazevezDlg::LoadScalingControls(ULONG h, ULONG v) {
    CSliderCtrl* const sliders[] = {&m_hScaleSlider, &m_vScaleSlider};
    const ULONG values[] = {h, v};
    for (size_t i = 0; i < ARRAYSIZE(sliders); ++i) {
        // The trackbar clamps positions outside 0..20, so a stored 25 shows as 20.
        sliders[i]->SetRange(0, SCALE_STEPS, FALSE);
        sliders[i]->SetTicFreq(1);
        sliders[i]->SetPos((int)values[i]);
    }
}

// The order matters: the chip must answer before settings and modes load, the first mode set
// precedes the firmware, and the link state decides the layout and the second mode set; a failed
// chip check ends the program inside OpenAndCheckChip.
BOOL CRazevezDlg::OnInitDialog() {
    WaitScope wait(*this);
    PrepareWindow();
    OpenAndCheckChip();
    LoadSettingsAndModes();

    RunFirstModeSet();
    Sleep(500);
    // LoadFirmwareOrArray 0 loads the firmware file, any other value the built-in array; only a
    // result of 0 runs link detection, so otherwise the connection flags keep their earlier
    // values.
    FirmwareResult = LoadFirmwareOrArray == 0 ? LoadFirmwareFile(FIRMWARE_FILE_NAME) : LoadFirmwareArray();
    if (FirmwareResult == 0)
        DetectLinks();
    if (VGA_Enable != 1)
        m_vgaConnected = 0;

    Output_Channel = WithPanelKept(Output_Channel, LVDS_Enable);
    const BOOL notebookOn = (Output_Channel & OUTPUT_PANEL) != 0;
    SetToggle(IDC_NOTEBOOK_TOGGLE, notebookOn ? 1 : 0, notebookOn ? L"Notebook On" : L"Notebook Off");
    RefreshNotebookControls();
    LayoutForLinkState();

    RunModeSetAndPaths();

    // The sliders show the VGA scaling when VgaPictureRuns holds, otherwise the HDMI/DVI scaling.
    if (VgaPictureRuns(Output_Channel))
        LoadScalingControls(H_Scan_Mode_CRT, V_Scan_Mode_CRT);
    else
        LoadScalingControls(H_Scan_Mode, V_Scan_Mode);
    CheckDlgButton(IDC_QUALITY, Dithering_Enable != 0 ? BST_CHECKED : BST_UNCHECKED);

    LoadMode = 0;
    First_Install = 0;
    SyncUserSettings(this);
    // Posted, so the minimise goes through the dialog's system-command handling only once the
    // message loop runs.
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    StartPollTimer();
    return TRUE;
}
