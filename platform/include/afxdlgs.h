// Stand-in dialog framework: common dialogs (the file dialog).
//
// The file dialog does not show on this machine: DoModal records what the
// program asked for, runs the dialog's OnInitDialog, and returns the answer
// a test queued with standin::framework::AnswerNextFileDialog (IDCANCEL when
// none is queued).
#pragma once

#include <afxwin.h>
#include <commdlg.h>
#include <dlgs.h>

class CCommonDialog : public CDialog {
    DECLARE_DYNAMIC(CCommonDialog)
public:
    explicit CCommonDialog(CWnd* pParentWnd);
};

class CFileDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = NULL, LPCTSTR lpszFileName = NULL,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = NULL,
                         CWnd* pParentWnd = NULL, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    virtual ~CFileDialog();

    OPENFILENAMEW m_ofn;

    virtual INT_PTR DoModal() override;
    virtual BOOL OnInitDialog() override;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;
    void SetControlText(int nID, LPCTSTR lpsz);

protected:
    BOOL m_bOpenFileDialog;
    BOOL m_bVistaStyle;
    CString m_strFilter; // the filter with '|' turned into terminators
    WCHAR m_szFileTitle[64];
    WCHAR m_szFileName[MAX_PATH];
    CString m_filterAsGiven;
};
