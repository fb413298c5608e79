// Stand-in dialog framework: the feature pack's dialog class.
#pragma once

#include <afxwin.h>

class CDialogEx : public CDialog {
    DECLARE_DYNAMIC(CDialogEx)
public:
    CDialogEx() = default;
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParent = NULL) : CDialog(nIDTemplate, pParent) {}
    void SetBackgroundColor(COLORREF color, BOOL bRepaint = TRUE);

protected:
    COLORREF m_backgroundColor = 0;
};
