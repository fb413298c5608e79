/*
 * Runs the keep-settings question as a modal dialog. OnInitDialog gives the countdown label an
 * enlarged bold copy of the dialog font and starts a one-second timer, and each tick shows m_count
 * and lowers it. The tick that shows zero ends the dialog with IDNO; OK ends it with IDYES and
 * Cancel with IDNO, each killing the timer first.
 */
#include "countdown_dialog.h"

#include <strsafe.h>

#include "resource.h"

#define COUNTDOWN_START 15
#define COUNTDOWN_PERIOD_MS 1000
#define COUNTDOWN_FONT_HEIGHT 30
#define COUNTDOWN_FONT_WEIGHT FW_BOLD
#define COUNTDOWN_CCH 16

IMPLEMENT_DYNAMIC(CDlgTimer, CDialog)

BEGIN_MESSAGE_MAP(CDlgTimer, CDialog)
ON_WM_TIMER()
ON_COMMAND(IDOK, OnYes)
ON_COMMAND(IDCANCEL, OnNo)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void FormatCountdown(LPWSTR text, size_t cch, int count) {
    // %2d pads to two columns, so 15 shows as "15" and 5 as " 5".
    StringCchPrintfW(text, cch, L"%2d", count);
}

CDlgTimer::CDlgTimer(CWnd* pParent)
    : CDialog(IDD_KEEP_SETTINGS_DIALOG, pParent), m_count(COUNTDOWN_START), m_timerId(0) {}

CDlgTimer::~CDlgTimer() {}

BOOL CDlgTimer::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_font.GetSafeHandle() == NULL) {
        HFONT dialogFont = (HFONT)SendMessage(WM_GETFONT, 0, 0);
        LOGFONTW logFont;
        if (dialogFont != NULL && GetObjectW(dialogFont, sizeof(logFont), &logFont) != 0) {
            logFont.lfHeight = COUNTDOWN_FONT_HEIGHT;
            logFont.lfWeight = COUNTDOWN_FONT_WEIGHT;
            HFONT bold = CreateFontIndirectW(&logFont);
            if (bold != NULL)
                m_font.Attach(bold);
        }
    }
    SendDlgItemMessage(IDC_COUNTDOWN, WM_SETFONT, (WPARAM)m_font.GetSafeHandle(), TRUE);
    // The first tick comes one period after start, so the label keeps its resource text for a
    // second. Ticks then show 15 down to 0, sixteen in all, before the dialog closes.
    m_timerId = SetTimer(IDT_COUNTDOWN, COUNTDOWN_PERIOD_MS, NULL);
    if (m_timerId == 0) {
        MessageBox(L"Timer cannot be created!", L"Warning", MB_ICONEXCLAMATION);
        EndDialog(IDNO);
    }
    return TRUE;
}

void CDlgTimer::OnTimer(UINT_PTR) {
    WCHAR text[COUNTDOWN_CCH];
    FormatCountdown(text, COUNTDOWN_CCH, m_count);
    SetDlgItemText(IDC_COUNTDOWN, text);
    if (m_count == 0) {
        KillTimer(m_timerId);
        EndDialog(IDNO);
    } else {
        --m_count;
    }
    Default();
}

void CDlgTimer::OnYes() {
    KillTimer(m_timerId);
    EndDialog(IDYES);
}

void CDlgTimer::OnNo() {
    KillTimer(m_timerId);
    EndDialog(IDNO);
}

HBRUSH CDlgTimer::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd != NULL && pWnd->GetDlgCtrlID() == IDC_COUNTDOWN)
        pDC->SetTextColor(RGB(255, 0, 0));
    return brush;
}
