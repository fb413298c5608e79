// The open-file dialog of the register-map import: the two file kinds as
// its filter, and its own title and labels.
#pragma once

#include <afxdlgs.h>

class CMyFileDlg : public CFileDialog {
    DECLARE_DYNAMIC(CMyFileDlg)
public:
    CMyFileDlg();

    int m_importMode; // 1: the labels are set for importing

protected:
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
