// A small framework program the tests run as a process: an application
// object whose InitInstance runs what the test puts in TestProgram::main,
// and a dialog whose handlers write what they see into a log.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>

#include "test_resources.h"

#include "platform/user/process.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct TestProgram {
    static std::function<BOOL()> main;
    static std::vector<std::string> log;
};

void Log(const std::string& entry);

class CTestApp : public CWinApp {
public:
    virtual BOOL InitInstance() override;
};

// The dialog's hooks: what OnInitDialog and a command do beyond logging.
class CTestDialog : public CDialog {
public:
    explicit CTestDialog(UINT id = IDD_TEST_DIALOG, CWnd* parent = NULL) : CDialog(id, parent) {}
    std::function<void(CTestDialog&)> onInit;
    std::function<void(CTestDialog&, UINT_PTR)> onTimer;
    std::function<void(CTestDialog&)> onPush;

    CButton m_autoCheck;
    CComboBox m_sortedCombo;
    CSliderCtrl m_slider;

    static UINT s_registered;

protected:
    virtual void DoDataExchange(CDataExchange* pDX) override;
    virtual BOOL OnInitDialog() override;
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnAutoCheck();
    afx_msg void OnPush();
    afx_msg void OnSortedPick();
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnSliderReleased(NMHDR* nm, LRESULT* result);
    afx_msg LRESULT OnUserMessage(WPARAM w, LPARAM l);
    afx_msg LRESULT OnRegistered(WPARAM w, LPARAM l);
    afx_msg void OnDestroy();

    DECLARE_MESSAGE_MAP()
};

class FrameworkTest : public ::testing::Test {
protected:
    FrameworkTest();
    ~FrameworkTest() override;
    // Starts the test program as a process and runs it until it waits.
    standin::Process* Start(std::function<BOOL()> main);
    HWND Dialog(const wchar_t* title = L"Test Dialog");

    sim::Machine machine;
};
