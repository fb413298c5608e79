// CDialog: modal and modeless dialogs from the program's templates, and
// dialog data exchange.
#include <afxwin.h>

#include "framework_internal.h"

#include "platform/user/windowing.h"

namespace {

// Calls OnInitDialog of the framework dialog that owns the window.
INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
    // Only WM_INITDIALOG is handled. Returning FALSE for every other message leaves it to default
    // dialog processing.
    if (message != WM_INITDIALOG)
        return FALSE;
    // The window must already be attached to its CDialog by the creation hook set in DoModal or
    // Create. The return value of OnInitDialog is passed back as the message result.
    if (auto* pDlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd)))
        return pDlg->OnInitDialog();
    return TRUE;
}

UINT TemplateId(LPCTSTR name) {
    // A named (string) template maps to 0, because dialog creation here takes only numeric
    // template IDs.
    return IS_INTRESOURCE(name) ? static_cast<UINT>(reinterpret_cast<uintptr_t>(name)) : 0;
}

} // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND hWndCtrl = NULL;
    // hWndCtrl stays NULL when the dialog has no control with that ID.
    m_pDlgWnd->GetDlgItem(nIDC, &hWndCtrl);
    return hWndCtrl;
}

void CDataExchange::Fail() {}

void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // An already attached control is left alone, so repeated UpdateData calls do not subclass it
    // twice.
    if (rControl.m_hWnd)
        return;
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (!hWndCtrl || !rControl.SubclassWindow(hWndCtrl))
        pDX->Fail();
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    // m_bSaveAndValidate TRUE copies the control into the variable; FALSE copies the variable into
    // the control. The Check and CBIndex exchanges follow the same rule.
    if (pDX->m_bSaveAndValidate)
        CWnd::FromHandle(hWndCtrl)->GetWindowText(value);
    else
        ::SetWindowTextW(hWndCtrl, value);
}

void AFXAPI DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(hWndCtrl, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(hWndCtrl, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void AFXAPI DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(hWndCtrl, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(hWndCtrl, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    // The window is destroyed only if this object still owns it, so a handle attached to another
    // object is not touched.
    if (m_hWnd && ::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
}

// The owner of a modal dialog: the given parent, else the process's main
// window, always as its top-level window.
HWND CDialog::PreModal() {
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    HWND hWnd = (parent && parent != this) ? parent->m_hWnd : NULL;
    // The climb goes through WS_CHILD parents until it reaches a top-level window. The dialog
    // itself is never used as its own owner.
    while (hWnd && (GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD))
        hWnd = ::GetParent(hWnd);
    return ::IsWindow(hWnd) ? hWnd : NULL;
}

void CDialog::PostModal() {}

INT_PTR CDialog::DoModal() {
    HWND hWndParent = PreModal();
    BOOL bEnableParent = FALSE;
    // The owner is disabled only if it was enabled, and it is re-enabled only in that case, so an
    // owner that was already disabled stays disabled.
    if (hWndParent && ::IsWindowEnabled(hWndParent)) {
        ::EnableWindow(hWndParent, FALSE);
        bEnableParent = TRUE;
    }
    m_nModalResult = -1;
    // The flag is set before the window is created, so an EndDialog call from OnInitDialog already
    // finds it and reaches EndModalLoop.
    m_nFlags |= WF_CONTINUEMODAL;
    // The hook attaches the new window to this object during creation, which is what lets
    // AfxDlgProc find it through FromHandlePermanent.
    afx_internal::HookWindowCreate(this);
    HWND hWnd = standin::user::CreateDialogFromTemplate(TemplateId(m_lpszTemplateName), hWndParent, AfxDlgProc, 0,
                                                        AfxGetResourceHandle());
    afx_internal::UnhookWindowCreate();
    // When creation fails, the flag is cleared so no modal loop runs, and -1 is returned.
    if (!hWnd && !m_hWnd)
        m_nFlags &= ~WF_CONTINUEMODAL;
    if (m_nFlags & WF_CONTINUEMODAL) {
        DWORD dwFlags = MLF_SHOWONIDLE;
        if (GetStyle() & DS_NOIDLEMSG)
            dwFlags |= MLF_NOIDLEMSG;
        RunModalLoop(dwFlags);
    }
    // The dialog is hidden before the owner is re-enabled and activated, and it is destroyed only
    // after that.
    if (m_hWnd)
        SetWindowPos(NULL, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (bEnableParent && ::IsWindow(hWndParent))
        ::EnableWindow(hWndParent, TRUE);
    if (hWndParent && ::GetForegroundWindow() == m_hWnd)
        ::SetActiveWindow(hWndParent);
    DestroyWindow();
    PostModal();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
    m_pParentWnd = pParentWnd;
    afx_internal::HookWindowCreate(this);
    standin::user::CreateDialogFromTemplate(nIDTemplate, pParentWnd ? pParentWnd->m_hWnd : NULL, AfxDlgProc, 0,
                                            AfxGetResourceHandle());
    afx_internal::UnhookWindowCreate();
    return m_hWnd != NULL;
}

void CDialog::EndDialog(int nResult) {
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
        EndModalLoop(nResult);
    ::EndDialog(m_hWnd, nResult);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return Default(); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    // Only keyboard messages in this range, sent to the dialog or one of its child windows, go to
    // IsDialogMessageW for dialog keyboard handling.
    if (pMsg->message >= WM_KEYDOWN && pMsg->message <= 0x0109 && m_hWnd &&
        (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd)))
        return ::IsDialogMessageW(m_hWnd, pMsg);
    return FALSE;
}

