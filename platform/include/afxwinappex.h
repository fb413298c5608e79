// Stand-in dialog framework: the feature pack's application class.
#pragma once

#include <afxwin.h>

class CWinAppEx : public CWinApp {
    DECLARE_DYNAMIC(CWinAppEx)
public:
    explicit CWinAppEx(BOOL bResourceSmartUpdate = FALSE);
    virtual ~CWinAppEx();
    virtual BOOL InitInstance() override;
    // Writes nothing: this program keeps no state through the framework.
    virtual int ExitInstance() override;

    BOOL m_bResourceSmartUpdate;
};
