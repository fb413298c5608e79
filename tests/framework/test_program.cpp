/*
 * Defines the program that the framework tests start: the application object runs
 * TestProgram::main from InitInstance, and the test dialog's handlers append to TestProgram::log
 * and then call any hook set on them. Before each test, FrameworkTest clears the log and registers
 * the message and the image. Start stores main, starts the process and runs until everything
 * waits, and the fixture's destructor ends the processes.
 */
#include "test_program.h"

#include "platform/framework/test_driver.h"
#include "platform/user/test_driver.h"

std::function<BOOL()> TestProgram::main;
std::vector<std::string> TestProgram::log;

void Log(const std::string& entry) { TestProgram::log.push_back(entry); }

CTestApp theApp;

BOOL CTestApp::InitInstance() {
    CWinApp::InitInstance();
    // With no main set, InitInstance returns FALSE and the program ends.
    return TestProgram::main ? TestProgram::main() : FALSE;
}

// Stays zero until the fixture registers the message; ON_REGISTERED_MESSAGE reads this variable at
// dispatch time, so the registered value is the one matched.
UINT CTestDialog::s_registered = 0;

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_AUTO_CHECK, OnAutoCheck)
ON_BN_CLICKED(IDC_PUSH, OnPush)
ON_CBN_SELCHANGE(IDC_SORTED_COMBO, OnSortedPick)
ON_WM_HSCROLL()
ON_NOTIFY(NM_RELEASEDCAPTURE, IDC_SLIDER, OnSliderReleased)
ON_MESSAGE(WM_APP + 5, OnUserMessage)
ON_REGISTERED_MESSAGE(CTestDialog::s_registered, OnRegistered)
END_MESSAGE_MAP()

void CTestDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_AUTO_CHECK, m_autoCheck);
    DDX_Control(pDX, IDC_SORTED_COMBO, m_sortedCombo);
    DDX_Control(pDX, IDC_SLIDER, m_slider);
}

int CTestDialog::OnCreate(LPCREATESTRUCT cs) {
    Log("create");
    return CDialog::OnCreate(cs);
}

BOOL CTestDialog::OnInitDialog() {
    // The base call runs DoDataExchange, which binds the member controls before the onInit hook
    // can use them.
    CDialog::OnInitDialog();
    Log("initdialog");
    if (onInit)
        onInit(*this);
    return TRUE;
}

void CTestDialog::OnTimer(UINT_PTR id) {
    Log("timer " + std::to_string(id));
    if (onTimer)
        onTimer(*this, id);
    CDialog::OnTimer(id);
}

void CTestDialog::OnAutoCheck() { Log("auto check " + std::to_string(m_autoCheck.GetCheck())); }

void CTestDialog::OnPush() {
    Log("push");
    if (onPush)
        onPush(*this);
}

void CTestDialog::OnSortedPick() { Log("pick " + std::to_string(m_sortedCombo.GetCurSel())); }

void CTestDialog::OnHScroll(UINT code, UINT pos, CScrollBar*) {
    Log("hscroll " + std::to_string(code) + " " + std::to_string(pos));
}

void CTestDialog::OnSliderReleased(NMHDR*, LRESULT* result) {
    Log("released " + std::to_string(m_slider.GetPos()));
    *result = 0;
}

LRESULT CTestDialog::OnUserMessage(WPARAM w, LPARAM) {
    Log("user " + std::to_string(w));
    // SendMessageW receives this 42, and the 7 below, as its result, and the message-map tests
    // check both.
    return 42;
}

LRESULT CTestDialog::OnRegistered(WPARAM w, LPARAM) {
    Log("registered " + std::to_string(w));
    return 7;
}

void CTestDialog::OnDestroy() {
    Log("destroy");
    CDialog::OnDestroy();
}

FrameworkTest::FrameworkTest() {
    TestProgram::log.clear();
    CTestDialog::s_registered = RegisterWindowMessageW(L"FrameworkTestMessage");
    standin::framework::RegisterApplicationImage(L"Test.exe");
}

FrameworkTest::~FrameworkTest() { standin::test::EndAllProcesses(); }

standin::Process* FrameworkTest::Start(std::function<BOOL()> main) {
    TestProgram::main = std::move(main);
    auto* process = standin::StartProcess(L"C:\\Program Files\\Test\\Test.exe");
    standin::test::RunUntilIdle();
    return process;
}

HWND FrameworkTest::Dialog(const wchar_t* title) { return standin::test::FindTopLevel(L"#32770", title); }
