// The application object, threads, the process's main window and the
// framework's global functions.
#include <afxdialogex.h>
#include <afxwin.h>
#include <afxwinappex.h>

#include "framework_internal.h"

#include "platform/user/process.h"

#include <map>
#include <string>

namespace {

// Set by the first CWinApp constructed and cleared only by that object's destructor. AfxGetApp and
// AfxGetThread both return it, so the application object also serves as the thread object.
CWinApp* g_app = nullptr;

// Maps a process id to that process's main window. The map is allocated once and never deleted, so
// it can still be used during static destruction.
std::map<uint32_t, CWnd*>& MainWindows() {
    static auto* map = new std::map<uint32_t, CWnd*>;
    return *map;
}

// This string and the three below own the text that the application's LPCTSTR members point into.
// Those members are set again after each assignment, because reassigning a string can move its
// buffer.
std::wstring& ExeName() {
    static auto* name = new std::wstring;
    return *name;
}

std::wstring& AppName() {
    static auto* name = new std::wstring;
    return *name;
}

std::wstring& RegistryKey() {
    static auto* key = new std::wstring;
    return *key;
}

std::wstring& CommandLine() {
    static auto* line = new std::wstring;
    return *line;
}

} // namespace

namespace afx_internal {

// Looks up the calling process's id and returns nullptr when that process has set no main window.
CWnd* MainWndOfProcess() {
    auto& map = MainWindows();
    auto it = map.find(standin::CurrentProcess().Id());
    return it == map.end() ? nullptr : it->second;
}

void SetMainWndOfProcess(CWnd* pWnd) { MainWindows()[standin::CurrentProcess().Id()] = pWnd; }

} // namespace afx_internal

// Assigning to a CProcessMainWnd stores the window for the calling process, and converting it
// reads that entry back. Each process therefore sees only its own main window.
CProcessMainWnd& CProcessMainWnd::operator=(CWnd* pWnd) {
    afx_internal::SetMainWndOfProcess(pWnd);
    return *this;
}

CProcessMainWnd::operator CWnd*() const { return afx_internal::MainWndOfProcess(); }

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

CWinThread::CWinThread() = default;
CWinThread::~CWinThread() = default;
BOOL CWinThread::InitInstance() { return FALSE; }
int CWinThread::ExitInstance() { return 0; }

// Runs the idle phase first. While the queue is empty, OnIdle is called with counts 0, 1, 2 and so
// on until it returns FALSE. Queued messages are then pumped until none remain. With the default
// OnIdle this means two calls per idle period: count 0 returns TRUE, count 1 returns FALSE.
int CWinThread::Run() {
    BOOL bIdle = TRUE;
    LONG lIdleCount = 0;
    // This is the same message object that CWinApp::ExitInstance reads its exit code from.
    MSG& msg = afx_internal::CurrentMessage();
    for (;;) {
        while (bIdle && !::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE))
            if (!OnIdle(lIdleCount++))
                bIdle = FALSE;
        do {
            // PumpMessage returns FALSE when the loop should end, and Run then returns
            // ExitInstance's result.
            if (!PumpMessage())
                return ExitInstance();
            // Any message that IsIdleMessage accepts starts a new idle period with the count back
            // at 0.
            if (IsIdleMessage(&msg)) {
                bIdle = TRUE;
                lIdleCount = 0;
            }
        } while (::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage() { return afx_internal::PumpMessage(); }

// Idle work: count 0 updates, count 1 tidies up; nothing more to do after that.
BOOL CWinThread::OnIdle(LONG lCount) { return lCount < 1; }

BOOL CWinThread::PreTranslateMessage(MSG*) { return FALSE; }

// A WM_PAINT does not restart idle processing, and neither does the other message listed here.
BOOL CWinThread::IsIdleMessage(MSG* pMsg) { return pMsg->message != WM_PAINT && pMsg->message != 0x0118; }

CWnd* CWinThread::GetMainWnd() { return m_pMainWnd; }

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName) {
    // The name is copied into AppName so that m_pszAppName stays valid after the caller's string
    // goes away.
    if (lpszAppName) {
        AppName() = lpszAppName;
        m_pszAppName = AppName().c_str();
    }
    if (!g_app)
        g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return static_cast<int>(afx_internal::CurrentMessage().wParam); }

namespace {

// The program file's name without its extension.
std::wstring ModuleBaseName() {
    // For a program file named "C:\tools\viewer.exe", this returns "viewer".
    WCHAR path[MAX_PATH];
    ::GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring exe = path;
    const auto slash = exe.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        exe.erase(0, slash + 1);
    if (const auto dot = exe.rfind(L'.'); dot != std::wstring::npos)
        exe.erase(dot);
    return exe;
}

// Refreshes the exe name on every call. When the application has no name of its own, it falls back
// to the exe name.
void EnsureNames(CWinApp* app) {
    ExeName() = ModuleBaseName();
    app->m_pszExeName = ExeName().c_str();
    if (!app->m_pszAppName) {
        AppName() = ExeName();
        app->m_pszAppName = AppName().c_str();
    }
}

} // namespace

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT) {
    if (!m_pszAppName)
        EnsureNames(this);
    CWnd* main = AfxGetMainWnd();
    // The owner starts as the main window, if it is a live window. The loop then climbs past child
    // windows to reach a non-child ancestor.
    HWND owner = main && ::IsWindow(main->m_hWnd) ? main->m_hWnd : NULL;
    while (owner && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD))
        owner = ::GetParent(owner);
    // Picks an icon only when the caller chose none. MB_OK and MB_OKCANCEL get an exclamation, the
    // yes/no types get a question mark, and other types stay without one.
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            nType |= MB_ICONEXCLAMATION;
            break;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            nType |= MB_ICONQUESTION;
            break;
        default:
            break;
        }
    }
    return ::MessageBoxW(owner, lpszPrompt, m_pszAppName, nType);
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
    RegistryKey() = lpszRegistryKey ? lpszRegistryKey : L"";
    m_pszRegistryKey = RegistryKey().c_str();
    // The profile name follows the application name as it is at this moment.
    m_pszProfileName = m_pszAppName;
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
    CString key;
    key.LoadString(nIDRegistryKey);
    SetRegistryKey(key);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource)); }
HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const { return ::LoadIconW(AfxGetResourceHandle(), lpszResourceName); }
HICON CWinApp::LoadStandardIcon(LPCTSTR lpszIconName) const { return ::LoadIconW(NULL, lpszIconName); }

// The help command; this program has no help file.
void CWinApp::OnHelp() {}

IMPLEMENT_DYNAMIC(CWinAppEx, CWinApp)

CWinAppEx::CWinAppEx(BOOL bResourceSmartUpdate) : m_bResourceSmartUpdate(bResourceSmartUpdate) {}
CWinAppEx::~CWinAppEx() = default;
BOOL CWinAppEx::InitInstance() { return CWinApp::InitInstance(); }
int CWinAppEx::ExitInstance() { return CWinApp::ExitInstance(); }

IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

void CDialogEx::SetBackgroundColor(COLORREF color, BOOL) { m_backgroundColor = color; }

CWinApp* AFXAPI AfxGetApp() { return g_app; }
CWinThread* AFXAPI AfxGetThread() { return g_app; }
CWnd* AFXAPI AfxGetMainWnd() { return afx_internal::MainWndOfProcess(); }

HINSTANCE AFXAPI AfxGetInstanceHandle() {
    return g_app && g_app->m_hInstance ? g_app->m_hInstance : ::GetModuleHandleW(NULL);
}

HINSTANCE AFXAPI AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp) {
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(lpszText, nType, nIDHelp);
    // Without an application object, the box gets no owner and a default title.
    return ::MessageBoxW(NULL, lpszText, NULL, nType);
}

int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    text.LoadString(nIDPrompt);
    // A help id of -1 means the prompt's own resource id is used as the help id.
    return AfxMessageBox(text, nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

BOOL AFXAPI AfxPumpMessage() {
    CWinThread* thread = AfxGetThread();
    return thread ? thread->PumpMessage() : afx_internal::PumpMessage();
}

void AFXAPI AfxPostQuitMessage(int nExitCode) { ::PostQuitMessage(nExitCode); }

void AFXAPI AfxEnableControlContainer(COccManager*) { standin::CurrentProcess().controlContainerEnabled = true; }

// The program's entry: the application object of the image runs in the
// calling process.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow) {
    // Returns -1 when no CWinApp has been constructed. Otherwise it records the instance, command
    // line and show flag, fixes the names, then calls InitApplication, InitInstance and Run in
    // that order.
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    app->m_hInstance = hInstance;
    CommandLine() = lpCmdLine ? lpCmdLine : L"";
    // m_lpCmdLine points into CommandLine's storage, which outlives the caller's buffer.
    app->m_lpCmdLine = CommandLine().data();
    app->m_nCmdShow = nCmdShow;
    EnsureNames(app);
    if (!app->InitApplication())
        return app->ExitInstance();
    // If InitInstance fails, a main window it created is destroyed before ExitInstance supplies
    // the process's return value.
    if (!app->InitInstance()) {
        if (CWnd* main = app->m_pMainWnd)
            if (::IsWindow(main->m_hWnd))
                main->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
