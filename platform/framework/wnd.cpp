// CWnd: handle maps, the framework's window procedure, message-map
// dispatch, default processing and the modal loop.
#include <afxcmn.h>
#include <afxwin.h>

#include "framework_internal.h"

#include "platform/user/windowing.h"

#include <map>
#include <cwctype>
#include <memory>
#include <string>

namespace {

// Compares a class name with a null-terminated string, ignoring case. Both must end at the same
// point, so "Button" does not match "ButtonX".
bool SameClass(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return i == a.size() && !b[i];
}

// Maps each HWND to the CWnd that claimed it through Attach. The map does not own the objects it
// points to.
std::map<HWND, CWnd*>& Permanent() {
    static auto* map = new std::map<HWND, CWnd*>;
    return *map;
}

// Holds wrappers for windows no CWnd has claimed. The map owns them, and an entry is destroyed
// once a permanent object attaches that handle.
std::map<HWND, std::unique_ptr<CWnd>>& Temporary() {
    static auto* map = new std::map<HWND, std::unique_ptr<CWnd>>;
    return *map;
}

// A temporary wrapper is of the control's own class, so the usual cast of
// GetDlgItem's result to CButton*, CComboBox* ... names a real object.
std::unique_ptr<CWnd> MakeTemporaryFor(HWND hWnd) {
    // Class names longer than 63 characters are cut off and fall through to a plain CWnd.
    WCHAR name[64] = {};
    ::GetClassNameW(hWnd, name, 64);
    const std::wstring cls = name;
    if (SameClass(cls, L"Button"))
        return std::make_unique<CButton>();
    if (SameClass(cls, L"ComboBox"))
        return std::make_unique<CComboBox>();
    if (SameClass(cls, L"Static"))
        return std::make_unique<CStatic>();
    if (SameClass(cls, L"Edit"))
        return std::make_unique<CEdit>();
    if (SameClass(cls, TRACKBAR_CLASSW))
        return std::make_unique<CSliderCtrl>();
    return std::make_unique<CWnd>();
}

// t_lastSentMsg is the message AfxWndProc is handling, read by Default(). t_ctlColorType is the
// control type of the last WM_CTLCOLOR* message. t_pWndInit is the object waiting for the thread's
// next window.
thread_local MSG t_lastSentMsg = {};
thread_local UINT t_ctlColorType = 0;
thread_local CWnd* t_pWndInit = nullptr;

} // namespace

namespace afx_internal {

// Each thread has one pending object; a second call before any window is created replaces the
// first. The hook clears the pending pointer, so only the first window created afterwards is
// attached, and later windows pass through untouched until UnhookWindowCreate.
void HookWindowCreate(CWnd* pWnd) {
    t_pWndInit = pWnd;
    standin::user::SetCreateHook([](HWND hWnd) {
        CWnd* pending = t_pWndInit;
        if (!pending)
            return;
        t_pWndInit = nullptr;
        pending->Attach(hWnd);
        // Swapping the procedure this early lets the object receive the creation messages. A
        // previous procedure equal to AfxWndProc is not saved as m_pfnSuper, because saving it
        // would make DefWindowProc call back into itself.
        auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        if (old != &AfxWndProc)
            pending->m_pfnSuper = old;
    });
}

// Clears both the pending object and the hook.
void UnhookWindowCreate() {
    t_pWndInit = nullptr;
    standin::user::SetCreateHook(nullptr);
}

// One MSG per thread, shared by PumpMessage and RunModalLoop; RunModalLoop peeks into this same
// structure.
MSG& CurrentMessage() {
    static thread_local MSG msg = {};
    return msg;
}

// Offers the message to each permanent CWnd from the target window up through its parents,
// stopping after the first window without WS_CHILD, and then to the thread object. TRUE means
// something consumed the message and it must not be dispatched.
BOOL PreTranslate(MSG* pMsg) {
    for (HWND hWnd = pMsg->hwnd; hWnd;) {
        CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
        if (pWnd && pWnd->PreTranslateMessage(pMsg))
            return TRUE;
        if (!(GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD))
            break;
        hWnd = ::GetParent(hWnd);
    }
    CWinThread* pThread = AfxGetThread();
    return pThread && pThread->PreTranslateMessage(pMsg);
}

BOOL PumpMessage() {
    MSG& msg = CurrentMessage();
    // FALSE only when GetMessageW returns zero, which means WM_QUIT was retrieved.
    if (!::GetMessageW(&msg, NULL, 0, 0))
        return FALSE;
    if (!PreTranslate(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return TRUE;
}

} // namespace afx_internal

// Holds the last WM_CTLCOLOR* message minus WM_CTLCOLORMSGBOX; for example, WM_CTLCOLORSTATIC
// gives 6 (CTLCOLOR_STATIC). It is set in OnWndMsg and never reset.
UINT AfxCurrentCtlColorType() { return t_ctlColorType; }

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    // Windows with no permanent object get plain default processing.
    if (!pWnd)
        return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
    // The outer message is saved and restored, so a message sent while this one is handled, which
    // re-enters here, does not leave Default() looking at the inner message.
    const MSG saved = t_lastSentMsg;
    t_lastSentMsg.hwnd = hWnd;
    t_lastSentMsg.message = nMsg;
    t_lastSentMsg.wParam = wParam;
    t_lastSentMsg.lParam = lParam;
    const LRESULT result = pWnd->WindowProc(nMsg, wParam, lParam);
    t_lastSentMsg = saved;
    // The object is detached and notified only if it is still attached. This covers handlers that
    // never reached CWnd::OnNcDestroy, and it avoids a second PostNcDestroy after that method has
    // already detached the object.
    if (nMsg == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == pWnd) {
        pWnd->Detach();
        pWnd->PostNcDestroy();
    }
    return result;
}

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// A live window still owned by this object is destroyed along with it. The final check erases the
// map entry if destruction left it attached, so the map stops pointing at this object.
CWnd::~CWnd() {
    if (afx_internal::MainWndOfProcess() == this)
        afx_internal::SetMainWndOfProcess(nullptr);
    if (m_hWnd && ::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        Permanent().erase(m_hWnd);
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
    auto& map = Permanent();
    auto it = map.find(hWnd);
    return it == map.end() ? nullptr : it->second;
}

// A permanent object is returned first. Otherwise a wrapper of the control's own class is made
// once per handle and reused. It is destroyed when Attach claims that handle, so do not keep
// pointers to it across that.
CWnd* PASCAL CWnd::FromHandle(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    if (CWnd* pWnd = FromHandlePermanent(hWnd))
        return pWnd;
    auto& temp = Temporary()[hWnd];
    if (!temp) {
        temp = MakeTemporaryFor(hWnd);
        temp->m_hWnd = hWnd;
    }
    return temp.get();
}

// Fails on a null handle or on a handle another object already owns. Claiming a handle destroys
// its temporary wrapper.
BOOL CWnd::Attach(HWND hWndNew) {
    if (!hWndNew || FromHandlePermanent(hWndNew))
        return FALSE;
    m_hWnd = hWndNew;
    Permanent()[hWndNew] = this;
    Temporary().erase(hWndNew);
    return TRUE;
}

// The map entry is erased only if it points at this object, so detaching a stale handle cannot
// unregister another owner.
HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd && FromHandlePermanent(hWnd) == this)
        Permanent().erase(hWnd);
    m_hWnd = NULL;
    return hWnd;
}

// Attach runs first so that a failure leaves the window procedure untouched. The old procedure
// becomes m_pfnSuper, so unhandled messages keep the control's own behaviour.
BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!::IsWindow(hWnd) || !Attach(hWnd))
        return FALSE;
    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc)
        m_pfnSuper = old;
    return TRUE;
}

// Returns FALSE when pParent is null or has no child with that ID.
BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND hWndControl = pParent ? ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)) : NULL;
    return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

// Restores the saved procedure before detaching. If none was saved, the window keeps AfxWndProc,
// which then gives it plain default handling because no object is attached.
HWND CWnd::UnsubclassWindow() {
    if (m_pfnSuper)
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    HWND hWnd = m_hWnd;
    const BOOL result = ::DestroyWindow(hWnd);
    // A window destroyed without passing through our procedure leaves the
    // object attached; detach it now.
    if (result && m_hWnd == hWnd && FromHandlePermanent(hWnd) == this)
        Detach();
    return result;
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

// Returns FALSE when the style would not change; for example, removing a bit that is not set. The
// third argument is ignored.
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) {
    const DWORD style = GetStyle();
    const DWORD changed = (style & ~dwRemove) | dwAdd;
    if (style == changed)
        return FALSE;
    SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
    return TRUE;
}

void CWnd::SetWindowText(LPCTSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
    return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}

// The buffer holds the length plus the terminator. ReleaseBuffer then trims at the terminator, so
// text that shrank between the two calls ends at its real length.
void CWnd::GetWindowText(CString& rString) const {
    const int length = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, rString.GetBufferSetLength(length + 1), length + 1);
    rString.ReleaseBuffer();
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : NULL), bRedraw);
}

// The result is the shared wrapper from CFont::FromHandle; the caller must not delete it.
CFont* CWnd::GetFont() const {
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    return font ? CFont::FromHandle(font) : nullptr;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0));
}

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }

// Climbs parents while the window has WS_CHILD and returns the first window without that style,
// wrapped as FromHandle does.
CWnd* CWnd::GetTopLevelParent() const {
    HWND hWnd = m_hWnd;
    while (hWnd && (GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD))
        hWnd = ::GetParent(hWnd);
    return FromHandle(hWnd);
}

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
void CWnd::GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) { ::SetDlgItemTextW(m_hWnd, nID, lpszString); }

int CWnd::GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const {
    return static_cast<int>(::GetDlgItemTextW(m_hWnd, nID, lpStr, nMaxCount));
}

// The string is emptied first, so a missing control yields an empty string and 0.
int CWnd::GetDlgItemText(int nID, CString& rString) const {
    rString.Empty();
    if (CWnd* item = GetDlgItem(nID))
        item->GetWindowText(rString);
    return rString.GetLength();
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
UINT CWnd::IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }

// Every ID in the range is written, including IDs with no button. An nIDCheckButton outside the
// range leaves all of them unchecked.
void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        ::CheckDlgButton(m_hWnd, id, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
}

LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void(CALLBACK* lpfnTimer)(HWND, UINT, UINT_PTR, DWORD)) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    // A null caption takes the application's name when an application object exists.
    if (!lpszCaption)
        lpszCaption = AfxGetApp() ? AfxGetApp()->m_pszAppName : NULL;
    return ::MessageBoxW(m_hWnd, lpszText, lpszCaption, nType);
}

BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

// Converts the rectangle to a size: {10, 20, 110, 70} moves the window to (10, 20) at 100 by 50.
void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : NULL, x, y, cx, cy, nFlags);
}

void CWnd::CenterWindow(CWnd*) {}
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, NULL, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
// Returns the shared CDC for the HDC; ReleaseDC detaches it before releasing the DC.
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* pDC) {
    if (!pDC)
        return 0;
    // Detach empties the cached wrapper, so it no longer refers to the released DC.
    HDC hDC = pDC->Detach();
    return ::ReleaseDC(m_hWnd, hDC);
}

CMenu* CWnd::GetSystemMenu(BOOL) const { return nullptr; }

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Messages the map chain leaves unhandled go to DefWindowProc, which uses the saved super
// procedure when there is one.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult))
        lResult = DefWindowProc(message, wParam, lParam);
    return lResult;
}

// WM_COMMAND and WM_NOTIFY go to their own dispatchers, and a handled WM_COMMAND reports 1. Other
// messages are matched against every map from most to least derived, and a handler that returns
// FALSE lets the search continue.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        if (pResult)
            *pResult = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        if (!lParam || !OnNotify(wParam, lParam, &result))
            return FALSE;
        if (pResult)
            *pResult = result;
        return TRUE;
    }
    UINT lookup = message;
    // The seven WM_CTLCOLOR* messages share one map entry under WM_CTLCOLOR, and their type is
    // kept for AfxCurrentCtlColorType.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        lookup = WM_CTLCOLOR;
        t_ctlColorType = message - WM_CTLCOLORMSGBOX;
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            bool match;
            // Entries for registered messages carry 0xC000 as their message and hold the address
            // of the registered ID in nSig. Registered messages are numbered from 0xC000 upward,
            // so only those can match such entries.
            if (e->nMessage == 0xC000)
                match = message >= 0xC000 && *reinterpret_cast<const UINT*>(e->nSig) == message;
            else
                match = e->nMessage == lookup && lookup != WM_COMMAND && lookup != WM_NOTIFY;
            if (!match)
                continue;
            if (!e->pfn(this, wParam, lParam, &result))
                continue;
            if (pResult)
                *pResult = result;
            return TRUE;
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Menu and control commands, then, for menu commands, the application's.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // Menu commands have code 0; control notifications carry their code in the high word.
    const UINT nID = LOWORD(wParam);
    const int nCode = HIWORD(wParam);
    if (OnCmdMsg(nID, nCode, NULL, NULL))
        return TRUE;
    // Menu commands from 0x8000 up to, but not including, 0xF000 that no map here handles go on to
    // the application object, unless this object is the application itself.
    if (nCode == 0 && nID >= 0x8000 && nID < 0xF000 && AfxGetApp() && static_cast<CCmdTarget*>(AfxGetApp()) != this)
        return AfxGetApp()->OnCmdMsg(nID, nCode, NULL, NULL);
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    // OnWndMsg has already turned away a null lParam before calling here.
    const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            // An entry matches on the notification code and on idFrom falling within its ID range.
            // The first handler that returns TRUE sets *pResult.
            if (e->nMessage != WM_NOTIFY || e->nCode != nm->code || nm->idFrom < e->nID || nm->idFrom > e->nLastID)
                continue;
            LRESULT result = 0;
            if (e->pfn(this, static_cast<WPARAM>(nm->idFrom), lParam, &result)) {
                *pResult = result;
                return TRUE;
            }
        }
    }
    return FALSE;
}

void CWnd::PostNcDestroy() {}

// Replays the message AfxWndProc is handling, so a handler gets default processing with the
// original parameters. It is only meaningful while such a handler runs.
LRESULT CWnd::Default() {
    return DefWindowProc(t_lastSentMsg.message, t_lastSentMsg.wParam, t_lastSentMsg.lParam);
}

// Runs until EndModalLoop clears WF_CONTINUEMODAL, or until WM_QUIT arrives. On WM_QUIT,
// PostQuitMessage puts the quit back on the queue so the outer loop ends too, and the result is
// -1.
int CWnd::RunModalLoop(DWORD dwFlags) {
    BOOL bIdle = TRUE;
    BOOL bShowIdle = (dwFlags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    m_nFlags |= (WF_MODALLOOP | WF_CONTINUEMODAL);
    MSG& msg = afx_internal::CurrentMessage();
    for (;;) {
        // The idle block runs once each time the queue empties after a message that set bIdle. Its
        // only work is the first show of the window.
        while (bIdle && !::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE)) {
            // Shown when the queue first runs dry, unless the program has
            // placed the window itself by then (hidden it to the tray).
            if (bShowIdle) {
                auto* data = standin::user::GetWindowData(m_hWnd);
                if (data && !data->shownByProgram)
                    standin::user::ShowWindowInternal(m_hWnd, SW_SHOWNORMAL);
                bShowIdle = FALSE;
            }
            bIdle = FALSE;
        }
        // Each message is pumped before the flag is checked, so EndModalLoop called from a handler
        // ends the loop right after that message is dispatched.
        do {
            if (!afx_internal::PumpMessage()) {
                ::PostQuitMessage(0);
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return -1;
            }
            if (!ContinueModal()) {
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return m_nModalResult;
            }
            // WM_PAINT and 0x0118 do not set bIdle, so those messages alone never bring back the
            // idle block.
            if (msg.message != WM_PAINT && msg.message != 0x0118)
                bIdle = TRUE;
        } while (::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

// Posting WM_NULL wakes a loop blocked in GetMessage so it sees the cleared flag. Called when no
// loop is running, it only records the result.
void CWnd::EndModalLoop(int nResult) {
    m_nModalResult = nResult;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        PostMessage(WM_NULL);
    }
}

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }

// When the process's main window ends, WM_QUIT is posted so the message loop stops. Default
// processing, Detach and PostNcDestroy then run in that order; PostNcDestroy comes last, so an
// override may free the object.
void CWnd::OnNcDestroy() {
    if (afx_internal::MainWndOfProcess() == this) {
        afx_internal::SetMainWndOfProcess(nullptr);
        ::PostQuitMessage(0);
    }
    Default();
    Detach();
    PostNcDestroy();
}

void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }

// Owner-drawn controls draw themselves.
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (lpDrawItemStruct)
        if (auto* button = dynamic_cast<CButton*>(FromHandlePermanent(lpDrawItemStruct->hwndItem))) {
            button->DrawItem(lpDrawItemStruct);
            return;
        }
    Default();
}
