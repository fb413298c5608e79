// The control panel's one window: the main dialog on IDD_CONTROL_PANEL_DIALOG.
// It holds the link state of the two external outputs, the engine's records
// and the controls, and routes every message to its handler.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>
#include <afxext.h>

#include "mode_records.h"
#include "resource.h"
#include "tray_dialog.h"

struct ModeRow;

// Posted to the dialog when the outermost waiting handler has returned, to
// carry out the commands and power events kept meanwhile.
#define WM_RUN_DEFERRED (WM_APP + 2)

class CRazevezDlg : public CTrayDialog {
public:
    CRazevezDlg();
    virtual ~CRazevezDlg();

    // The one entry that programs the chip for the current settings: builds
    // the engine's records and runs the mode set; shows nothing.
    void ApplyDeviceConfig();
    // The start-up's second mode set and every apply: ApplyDeviceConfig, the
    // resets released and 200 ms for the chip to settle (RunModeSet), then
    // the output paths, VGA, HDMI/DVI and panel (SwitchOutputPaths).
    void RunModeSetAndPaths();
    void RunModeSet();
    void SwitchOutputPaths();

    // Mode lists and the notebook desktop mode.
    void RefreshNotebookControls();
    void FillNotebookModeList();
    bool ChangeNotebookDisplayMode(int width, int height, int refresh);
    void RefreshHdmiModeList();
    void RefreshVgaModeList();

    // Shows, hides, enables and switches the control groups for the link
    // state found by the start-up detection.
    void LayoutForLinkState();
    // After an apply or a revert: every control shows the configuration the
    // chip runs (the link state, the output bits and the mode rows), as a
    // fresh start with those settings shows it. Changes no setting.
    void LayOutRunningConfiguration();

    // EDID of the monitor on each connector: 0 read valid, -1 not (the
    // validity flags say what the last completed attempt found).
    int ReadVgaEdid();
    int ReadHdmiEdid();
    // The lists of what the monitor's EDID names; called on an empty list.
    void FillVgaModeList();
    void FillHdmiModeList();
    void AddDetailedTimingModes();

    // A VGA monitor was newly sensed by the poll.
    void OnVgaAttached();

    // Alt+F1: load a register map from a file into the chip.
    void OnImportRegisterMap();

    // Handlers that wait (the start-up waits, EDID reads, handshakes, the
    // countdown, the file dialog, message boxes) hold a WaitScope for as long
    // as they may dispatch messages. While one is held a poll tick does
    // nothing, and the exit command and power broadcasts are kept and carried
    // out, in order, when the outermost scope ends. A register-map import
    // waits as WAIT_IMPORT: while it does, a second import is refused; any
    // other wait lets an import run inside it.
    enum WaitKind { WAIT_HANDLER, WAIT_IMPORT };
    class WaitScope {
    public:
        explicit WaitScope(CRazevezDlg& dialog, WaitKind kind = WAIT_HANDLER);
        ~WaitScope();
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

    private:
        friend class CRazevezDlg;
        CRazevezDlg& m_dialog;
        WaitScope* const m_outer; // the wait this one runs inside, or NULL
        const WaitKind m_kind;
    };
    bool IsWaiting() const { return m_innermostWait != NULL; }
    bool IsWaitingFor(WaitKind kind) const;

    // The toggle that serves the VGA output: IDC_VGA_TOGGLE beside an
    // HDMI/DVI sink, IDC_HDMI_TOGGLE without one.
    int VgaOutputToggle() const { return m_hdmiConnected == 1 ? IDC_VGA_TOGGLE : IDC_HDMI_TOGGLE; }

    // Stops IDT_POLL, and starts it with 2000 ms. A start asked for inside a
    // wait is made when the outermost wait ends, so only the outermost
    // handler restarts the poll.
    void StopPollTimer();
    void StartPollTimer();

    // --- Members, in the order of the design ---
    DEVMODEW m_currentDesktopMode; // the notebook panel's desktop mode
    DISPLAY_DEVICEW m_displayDevice;
    int m_displayTopology; // which adapter and monitor carry the panel, 0..4
    DEVMODEW m_enumMode;
    UINT_PTR m_pollTimerId; // 0 while the poll has never run
    int m_hdmiConnected;
    int m_vgaConnected;
    InputTiming m_inputTiming;
    OutputConfig m_outputConfig;
    ModeOptions m_modeOptions;
    ModeConfigBlock m_modeConfigBlock;
    int m_hdmiEdidValid;
    int m_vgaEdidValid;
    int m_vgaEdidHeaderOk;
    int m_vgaHPosition; // 0..4095
    int m_vgaVPosition; // 0..4095
    int m_positionStep;
    CBitmapButton m_btnUp;
    CBitmapButton m_btnDown;
    CBitmapButton m_btnLeft;
    CBitmapButton m_btnRight;
    CBitmapButton m_btnCenter;
    HICON m_hIcon;
    CBitmap m_backgroundBitmap;
    CFont m_groupFont;
    CComboBox m_notebookModeCombo;
    CSliderCtrl m_hScaleSlider;
    CSliderCtrl m_vScaleSlider;
    CComboBox m_hdmiModeCombo;
    CButton m_hdmiToggle;
    CComboBox m_vgaModeCombo;
    CButton m_notebookToggle;
    CButton m_applyButton;
    CButton m_okButton;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;

    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnNcDestroy();
    afx_msg void OnShowPanel();
    afx_msg void OnExitPanel();
    afx_msg void OnOkButton();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnApply();
    afx_msg void OnCancelButton();
    afx_msg void OnHScaleReleased(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnVScaleReleased(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnRotate0();
    afx_msg void OnRotate180();
    afx_msg void OnRotate90();
    afx_msg void OnRotate270();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnVgaPositionCenter();
    afx_msg void OnVgaPositionLeft();
    afx_msg void OnVgaPositionRight();
    afx_msg void OnVgaPositionUp();
    afx_msg void OnVgaPositionDown();
    afx_msg void OnRestoreDefaultScaling();
    afx_msg void OnNotebookToggle();
    afx_msg void OnHdmiToggle();
    afx_msg void OnVgaToggle();
    afx_msg void OnResolutionChange();
    afx_msg void OnNotebookResolutionChange();
    afx_msg void OnQualityEnhancement();

    DECLARE_MESSAGE_MAP()

private:
    // Control groups (control_groups.h), single controls and captions.
    void ShowControls(const int* ids, int count, int nCmdShow);
    void EnableControls(const int* ids, int count, BOOL enable);
    template <size_t N> void ShowControls(const int (&group)[N], int nCmdShow) {
        ShowControls(group, (int)N, nCmdShow);
    }
    template <size_t N> void EnableControls(const int (&group)[N], BOOL enable) {
        EnableControls(group, (int)N, enable);
    }
    void ShowControl(int id, int nCmdShow) { ShowControls(&id, 1, nCmdShow); }
    void EnableControl(int id, BOOL enable) { EnableControls(&id, 1, enable); }
    void SetToggle(int id, int check, LPCWSTR caption);
    void SetHdmiSinkCaptions(int captions);
    void SetDviCaptions();
    void SetDviScalingCaption();

    // Display adapters of the notebook panel.
    BOOL ReadDisplayAdapter(DWORD index);
    void ClassifyDisplayTopology();
    void ListNotebookModes(LPCWSTR adapter);

    // The layout cases by link state (H, E, V; -1 any).
    struct LayoutCase {
        int hdmi;
        int edid;
        int vga;
        void (CRazevezDlg::*layout)();
    };
    static const LayoutCase LayoutCases[];
    void LayoutDviAlone();
    void LayoutHdmiAlone();
    void LayoutVgaAlone();
    void LayoutHdmiAndVga();
    void LayoutNothingAttached();

    // WM_DISPLAYCHANGE, WM_POWERBROADCAST and the hot keys.
    void OnDisplayChange(LPARAM lParam);
    void OnSuspend();
    void OnResume();

    // Kept while a handler waits: the exit command and the power events.
    // Each arrives through RunOrDefer and is carried out by RunDeferred, at
    // once or when the outermost wait has ended.
    enum DeferredEvent { DEFER_EXIT, DEFER_SUSPEND, DEFER_RESUME, DEFER_RESUME_AFTER_SUSPEND };
    void RunOrDefer(DeferredEvent event);
    void Defer(DeferredEvent event);
    void OutermostWaitEnded();
    void RunDeferredEvents();
    void RunDeferred(DeferredEvent event);
    void ExitPanel();

    // The start-up sequence, in its order.
    void PrepareWindow();
    void OpenAndCheckChip();
    void EndProgramNow();
    void LoadSettingsAndModes();
    void RunFirstModeSet();
    void DetectLinks();
    void QueryHdmiAtStartup();
    void SenseVgaAtStartup();
    void LoadScalingControls(ULONG h, ULONG v);

    // The apply command's steps.
    BOOL NotebookListHasOneRow() const;
    bool ChangeDesktopKeepingRows(int width, int height, int refresh);
    void KeepModeRows(int hdmiIndex, int vgaIndex);
    void DesktopChangeFailed();
    INT_PTR AskKeepSettings();
    void StoreRunningModes();

    // The output toggles: the frame around each branch, and the branches.
    typedef void (CRazevezDlg::*ToggleBranch)();
    void RunToggle(int toggleId, ToggleBranch on, ToggleBranch off);
    void NotebookOn();
    void NotebookOff();
    void HdmiOn();
    void HdmiOff();
    void VgaOnFirstToggle();
    void VgaOffFirstToggle();
    void VgaOn();
    void VgaOff();
    void ApplyListedMode(const ModeRow* table, const CComboBox& combo);
    void ApplyFromToggle();

    // The poll's tick and its events.
    void RunPollTick();
    void SenseVgaInPoll();
    void OnVgaDetached();
    void OnHdmiPlugged();
    void OnHdmiUnplugged();
    void SaveUserSettings();
    void ReapplyAutomatically();

    HICON m_companyIcon;     // "company.ico", when it loaded
    HBITMAP m_companyBitmap; // "company.bmp", when it loaded

    static const int MaxDeferred = 4;
    WaitScope* m_innermostWait; // the waits in progress, innermost first; NULL: none
    BOOL m_pollRestartPending;
    DeferredEvent m_deferred[MaxDeferred];
    int m_deferredCount;
};
