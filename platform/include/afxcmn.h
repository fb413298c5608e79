// Stand-in dialog framework: common controls (trackbars).
#pragma once

#include <afxwin.h>

// A trackbar window class: DECLARE_DYNAMIC gives it a runtime-class record. Every setter that
// takes bRedraw defaults it to FALSE, so it asks for no repaint unless the caller passes TRUE.
class CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)
public:
    int GetPos() const;
    void SetPos(int nPos);
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    void SetRangeMin(int nMin, BOOL bRedraw = FALSE);
    void SetRangeMax(int nMax, BOOL bRedraw = FALSE);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void GetRange(int& nMin, int& nMax) const;
    void SetTicFreq(int nFreq);
    int SetPageSize(int nSize);
    int GetPageSize() const;
    int SetLineSize(int nSize);
    int GetLineSize() const;
    void ClearTics(BOOL bRedraw = FALSE);
};
