/*
 * Runs the control panel's main dialog: it routes window messages, programs the chip, and holds
 * back the exit command and power events while a handler waits. A mode set runs in a fixed order:
 * the engine's records, the resets released, a 200 ms settle, then the VGA, HDMI and LVDS paths.
 * Each WaitScope links itself into a chain that starts at m_innermostWait. While that chain is not
 * empty, RunOrDefer puts exit, suspend and resume events in m_deferred. When the outermost scope
 * ends, the poll restarts if a restart was asked for, and WM_RUN_DEFERRED is posted so that
 * RunDeferredEvents carries out the kept events in order.
 */
#include "razevez_dlg.h"

#include "device_channel.h"
#include "machine_settings.h"
#include "mode_engine.h"
#include "output_paths.h"
#include "program_state.h"
#include "register_model.h"
#include "user_settings.h"

namespace {

// OnTimer is called every 2000 ms once StartPollTimer has set IDT_POLL.
const UINT PollIntervalMs = 2000;

// Position, bits per pixel, width, height and frequency.
const DWORD DesktopModeFields =
    DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;

// dmSize tells the display APIs which DEVMODEW layout they were given, and dmFields marks the
// members that are meaningful. dmDriverExtra of 0 means no driver-private bytes follow the
// structure.
void InitDesktopMode(DEVMODEW& mode) {
    ZeroMemory(&mode, sizeof(mode));
    mode.dmSize = sizeof(DEVMODEW);
    mode.dmDriverExtra = 0;
    mode.dmFields = DesktopModeFields;
}

} // namespace

// Both external-output combos share OnResolutionChange. IDOK, IDCANCEL and IDC_APPLY each go to
// their own handler, so the dialog's default OK and Cancel never end the modal loop.
BEGIN_MESSAGE_MAP(CRazevezDlg, CTrayDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_NCDESTROY()
ON_WM_DESTROY()
ON_COMMAND(ID_SHOW_PANEL, OnShowPanel)
ON_COMMAND(ID_EXIT_PANEL, OnExitPanel)
ON_COMMAND(IDOK, OnOkButton)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_APPLY, OnApply)
ON_COMMAND(IDCANCEL, OnCancelButton)
ON_NOTIFY(NM_RELEASEDCAPTURE, IDC_H_SCALE, OnHScaleReleased)
ON_NOTIFY(NM_RELEASEDCAPTURE, IDC_V_SCALE, OnVScaleReleased)
ON_BN_CLICKED(IDC_ROTATE_0, OnRotate0)
ON_BN_CLICKED(IDC_ROTATE_180, OnRotate180)
ON_BN_CLICKED(IDC_ROTATE_90, OnRotate90)
ON_BN_CLICKED(IDC_ROTATE_270, OnRotate270)
ON_WM_TIMER()
ON_BN_CLICKED(IDC_VGA_CENTER, OnVgaPositionCenter)
ON_BN_CLICKED(IDC_VGA_LEFT, OnVgaPositionLeft)
ON_BN_CLICKED(IDC_VGA_RIGHT, OnVgaPositionRight)
ON_BN_CLICKED(IDC_VGA_UP, OnVgaPositionUp)
ON_BN_CLICKED(IDC_VGA_DOWN, OnVgaPositionDown)
ON_BN_CLICKED(IDC_RESTORE_DEFAULT, OnRestoreDefaultScaling)
ON_BN_CLICKED(IDC_NOTEBOOK_TOGGLE, OnNotebookToggle)
ON_BN_CLICKED(IDC_HDMI_TOGGLE, OnHdmiToggle)
ON_BN_CLICKED(IDC_VGA_TOGGLE, OnVgaToggle)
ON_CBN_SELCHANGE(IDC_VGA_MODE, OnResolutionChange)
ON_CBN_SELCHANGE(IDC_HDMI_MODE, OnResolutionChange)
ON_CBN_SELCHANGE(IDC_NOTEBOOK_MODE, OnNotebookResolutionChange)
ON_BN_CLICKED(IDC_QUALITY, OnQualityEnhancement)
END_MESSAGE_MAP()

CRazevezDlg::CRazevezDlg()
    : m_displayTopology(2), m_pollTimerId(0), m_hdmiConnected(0), m_vgaConnected(0), m_inputTiming(),
      m_outputConfig(), m_modeOptions(), m_modeConfigBlock(), m_hdmiEdidValid(0), m_vgaEdidValid(0),
      m_vgaEdidHeaderOk(0), m_vgaHPosition(0), m_vgaVPosition(0), m_positionStep(0), m_hIcon(NULL),
      m_companyIcon(NULL), m_companyBitmap(NULL), m_innermostWait(NULL), m_pollRestartPending(FALSE),
      m_deferred(), m_deferredCount(0) {
    InitDesktopMode(m_currentDesktopMode);
    ZeroMemory(&m_displayDevice, sizeof(m_displayDevice));
    m_displayDevice.cb = sizeof(DISPLAY_DEVICEW);
    m_displayDevice.StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    InitDesktopMode(m_enumMode);
    // Copies whatever Output_Channel holds when the dialog is constructed.
    m_outputConfig.outputFlags = Output_Channel;
    // OnPaint uses this icon when the window is minimised, and OnQueryDragIcon returns it as the
    // drag cursor.
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PANEL_ICON));
}

CRazevezDlg::~CRazevezDlg() {}

void CRazevezDlg::ApplyDeviceConfig() {
    // The outcome stays in ChipError; nothing is shown.
    ApplyModeSet(m_inputTiming, m_outputConfig, m_modeOptions, m_modeConfigBlock);
}

// The firmware reset is released only when Reset is 1, but the chip reset is always released. The
// 200 ms sleep lets the chip settle before SwitchOutputPaths runs.
void CRazevezDlg::RunModeSet() {
    ApplyDeviceConfig();
    if (Reset == 1)
        ReleaseFirmwareReset();
    ReleaseChipReset();
    Sleep(200);
}

void CRazevezDlg::SwitchOutputPaths() {
    SwitchVgaPath();
    SwitchHdmiPath();
    SwitchLvdsPath();
}

void CRazevezDlg::RunModeSetAndPaths() {
    RunModeSet();
    SwitchOutputPaths();
}

void CRazevezDlg::DoDataExchange(CDataExchange* pDX) {
    CTrayDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NOTEBOOK_MODE, m_notebookModeCombo);
    DDX_Control(pDX, IDC_H_SCALE, m_hScaleSlider);
    DDX_Control(pDX, IDC_V_SCALE, m_vScaleSlider);
    DDX_Control(pDX, IDC_HDMI_MODE, m_hdmiModeCombo);
    DDX_Control(pDX, IDC_HDMI_TOGGLE, m_hdmiToggle);
    DDX_Control(pDX, IDC_VGA_MODE, m_vgaModeCombo);
    DDX_Control(pDX, IDC_NOTEBOOK_TOGGLE, m_notebookToggle);
    DDX_Control(pDX, IDC_APPLY, m_applyButton);
    DDX_Control(pDX, IDOK, m_okButton);
}

// These messages have no entries in the message map, so they are handled here before the base
// class sees them.
LRESULT CRazevezDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DISPLAYCHANGE:
        OnDisplayChange(lParam);
        return TRUE;
    case WM_RUN_DEFERRED:
        RunDeferredEvents();
        return 0;
    case WM_POWERBROADCAST:
        // Power events go through RunOrDefer, so a suspend that arrives inside a waiting handler
        // is not carried out while that handler is still running.
        if (wParam == PBT_APMSUSPEND) {
            RunOrDefer(DEFER_SUSPEND);
        } else if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) {
            RunOrDefer(DEFER_RESUME);
        }
        return TRUE;
    case WM_HOTKEY:
        if (wParam == HOTKEY_IMPORT) {
            OnImportRegisterMap();
            return TRUE;
        }
        if (wParam == HOTKEY_EXIT) {
            OnExitPanel();
            return TRUE;
        }
        // An unknown hot key id falls through to the base class.
        break;
    default:
        break;
    }
    return CTrayDialog::WindowProc(message, wParam, lParam);
}

// The new desktop size is packed into lParam. For example, lParam 0x03000556 gives a width of 1366
// (low word) and a height of 768 (high word).
void CRazevezDlg::OnDisplayChange(LPARAM lParam) {
    m_currentDesktopMode.dmPelsWidth = LOWORD(lParam);
    m_currentDesktopMode.dmPelsHeight = HIWORD(lParam);
    FillInputTiming(m_inputTiming);
    RefreshNotebookControls();
    if (m_hdmiConnected == 1) {
        RefreshHdmiModeList();
    }
    // The VGA list is refreshed only when the VGA feature is enabled and a VGA monitor is
    // connected.
    if (VGA_Enable == 1 && m_vgaConnected == 1) {
        RefreshVgaModeList();
    }
}

// Records which external outputs were on, so they can be restored after the wake.
void CRazevezDlg::OnSuspend() {
    HdmiWasOn = (m_hdmiConnected == 1 && (Output_Channel & OUTPUT_HDMI_DVI) != 0) ? 1 : 0;
    VgaWasOn = (m_vgaConnected == 1 && (Output_Channel & OUTPUT_VGA) != 0 && VGA_Enable == 1) ? 1 : 0;
    // Clearing the flag first stops an enclosing wait from restarting the poll after it has been
    // stopped for the suspend.
    m_pollRestartPending = FALSE;
    StopPollTimer();
    Output_Channel = 0; // in memory only; the re-run loads it again
    ResumeDone = 0;
    // The message is posted, not sent, so the close is handled after this handler returns.
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Runs the start-up sequence again. ResumeDone stays set until the next suspend.
void CRazevezDlg::OnResume() {
    // The two resume events both arrive; the second finds ResumeDone set.
    if (ResumeDone != 0) {
        return;
    }
    ResumeDone = 1;
    LoadMode = 1;
    OnInitDialog();
}

// Centres the icon when the window is minimised. For example, a 36-pixel client width and a
// 32-pixel icon give x = (36 - 32 + 1) / 2 = 2.
void CRazevezDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CTrayDialog::OnPaint();
    }
}

HCURSOR CRazevezDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CRazevezDlg::OnNcDestroy() {
    CTrayDialog::OnNcDestroy();
}

BOOL CRazevezDlg::OnEraseBkgnd(CDC* pDC) {
    return CTrayDialog::OnEraseBkgnd(pDC);
}

HBRUSH CRazevezDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    return CTrayDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CRazevezDlg::OnShowPanel() {
    RestoreFromTray(0, 0);
}

// OK only minimises the window, and Cancel posts a close. The process ends only through ExitPanel.
void CRazevezDlg::OnOkButton() {
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void CRazevezDlg::OnCancelButton() {
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

// An exit asked for inside a wait runs once the outermost wait has ended.
void CRazevezDlg::OnExitPanel() {
    RunOrDefer(DEFER_EXIT);
}

// Shuts down in this order: closes the bus device, stops the poll, unregisters both hot keys, and
// closes each registry key that is open. CTrayDialog::OnOK then ends the modal loop, which ends
// the process.
void CRazevezDlg::ExitPanel() {
    CloseBusDevice();
    m_pollRestartPending = FALSE;
    StopPollTimer();
    UnregisterHotKey(GetSafeHwnd(), HOTKEY_IMPORT);
    UnregisterHotKey(GetSafeHwnd(), HOTKEY_EXIT);
    if (MachineSettingsKey != NULL) {
        RegCloseKey(MachineSettingsKey);
        MachineSettingsKey = NULL;
    }
    if (UserSettingsKey != NULL) {
        RegCloseKey(UserSettingsKey);
        UserSettingsKey = NULL;
    }
    // Nothing is saved; the tray icon goes with WM_DESTROY.
    CTrayDialog::OnOK();
}

// KillTimer is called only once SetTimer has returned a non-zero id.
void CRazevezDlg::StopPollTimer() {
    if (m_pollTimerId != 0) {
        KillTimer(m_pollTimerId);
    }
}

// Called inside a wait, this only marks the restart; OutermostWaitEnded performs it later.
void CRazevezDlg::StartPollTimer() {
    if (IsWaiting()) {
        m_pollRestartPending = TRUE;
        return;
    }
    m_pollTimerId = SetTimer(IDT_POLL, PollIntervalMs, NULL);
}

// Scopes must end in the reverse order they were made. The destructor restores m_outer, so the
// chain stays a stack.
CRazevezDlg::WaitScope::WaitScope(CRazevezDlg& dialog, WaitKind kind)
    : m_dialog(dialog), m_outer(dialog.m_innermostWait), m_kind(kind) {
    m_dialog.m_innermostWait = this;
}

CRazevezDlg::WaitScope::~WaitScope() {
    m_dialog.m_innermostWait = m_outer;
    // OutermostWaitEnded runs only when the last open scope closes, and by then m_innermostWait is
    // NULL again.
    if (m_outer == NULL)
        m_dialog.OutermostWaitEnded();
}

// Walks the chain from the innermost wait outwards.
bool CRazevezDlg::IsWaitingFor(WaitKind kind) const {
    for (const WaitScope* wait = m_innermostWait; wait != NULL; wait = wait->m_outer) {
        if (wait->m_kind == kind)
            return true;
    }
    return false;
}

void CRazevezDlg::RunOrDefer(DeferredEvent event) {
    if (IsWaiting()) {
        Defer(event);
    } else {
        RunDeferred(event);
    }
}

// Drops or merges events. For example, with [SUSPEND] kept, a RESUME becomes
// [RESUME_AFTER_SUSPEND]. With [RESUME] kept, a second RESUME is dropped. Once EXIT is kept, every
// later event is ignored. With 4 events kept, a fifth is dropped.
void CRazevezDlg::Defer(DeferredEvent event) {
    for (int i = 0; i < m_deferredCount; ++i) {
        if (m_deferred[i] == DEFER_EXIT) {
            return; // the program ends; nothing after it matters
        }
    }
    if (event == DEFER_RESUME) {
        // A resume cancels a suspend that has not been carried out; the
        // machine did sleep, so the re-initialisation still runs.
        for (int i = 0; i < m_deferredCount; ++i) {
            if (m_deferred[i] == DEFER_SUSPEND) {
                m_deferred[i] = DEFER_RESUME_AFTER_SUSPEND;
                return;
            }
        }
    }
    // Only the last kept event is compared. For example, [RESUME_AFTER_SUSPEND] followed by
    // SUSPEND gives [RESUME_AFTER_SUSPEND, SUSPEND].
    if (m_deferredCount > 0 && m_deferred[m_deferredCount - 1] == event) {
        return; // a repeat of the event just kept changes nothing
    }
    if (m_deferredCount < MaxDeferred) {
        m_deferred[m_deferredCount++] = event;
    }
}

// This runs in the outermost scope's destructor, which is still inside the handler. Posting the
// message moves the kept events to after the handler returns.
void CRazevezDlg::OutermostWaitEnded() {
    if (m_pollRestartPending) {
        m_pollRestartPending = FALSE;
        // IsWaiting is already false at this point, so the timer is set now instead of being
        // marked again.
        StartPollTimer();
    }
    // The kept events run once the handler has returned, after its own way
    // out (which may restart the poll that a suspend or the exit stops).
    if (m_deferredCount > 0) {
        PostMessage(WM_RUN_DEFERRED, 0, 0);
    }
}

// If WM_RUN_DEFERRED is dispatched inside a nested wait, the loop stops. The events left over are
// posted again when that wait ends.
void CRazevezDlg::RunDeferredEvents() {
    // An event may itself wait (a resume runs the start-up again); what it
    // leaves is run when that wait ends.
    while (m_deferredCount > 0 && !IsWaiting()) {
        // Takes the first kept event and shifts the rest forward. For example, [SUSPEND, RESUME]
        // runs SUSPEND and leaves [RESUME].
        DeferredEvent event = m_deferred[0];
        for (int i = 1; i < m_deferredCount; ++i) {
            m_deferred[i - 1] = m_deferred[i];
        }
        --m_deferredCount;
        RunDeferred(event);
    }
}

void CRazevezDlg::RunDeferred(DeferredEvent event) {
    switch (event) {
    case DEFER_EXIT:
        // The queue is emptied before ExitPanel, so no kept event runs after the exit.
        m_deferredCount = 0; // the program ends; nothing kept after it runs
        ExitPanel();
        break;
    case DEFER_SUSPEND:
        OnSuspend();
        break;
    case DEFER_RESUME_AFTER_SUSPEND:
        // The suspend was never carried out, so ResumeDone was never cleared. Clearing it here
        // lets OnResume run the start-up again.
        ResumeDone = 0;
        OnResume();
        break;
    case DEFER_RESUME:
        OnResume();
        break;
    }
}
