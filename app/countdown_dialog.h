// The keep-settings question: counts down from 15 once a second in large red
// digits; YES keeps the new display settings, NO, Esc or the end of the
// countdown answer no.
#pragma once

#include <afxwin.h>

class CDlgTimer : public CDialog {
    DECLARE_DYNAMIC(CDlgTimer)
public:
    explicit CDlgTimer(CWnd* pParent = NULL);
    virtual ~CDlgTimer();

    CFont m_font;
    int m_count;        // seconds left
    UINT_PTR m_timerId; // IDT_COUNTDOWN once running

protected:
    BOOL OnInitDialog() override;

    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnYes();
    afx_msg void OnNo();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()
};

// The text the countdown shows for `count` seconds left: two columns.
void FormatCountdown(LPWSTR text, size_t cch, int count);
