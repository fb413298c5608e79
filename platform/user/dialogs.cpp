// Dialogs from the program's templates, dialog items, and message boxes.
#include <windows.h>
#include <standin_resources.h>

#include "test_hooks.h"
#include "windowing.h"

#include <deque>

namespace standin::user {
namespace {

// Dialog units to pixels for the dialog font (about 6 x 13 pixels per
// 4 x 8 units for an 8 point font at 96 dpi).
RECT UnitsToPixels(short x, short y, short cx, short cy, int pointSize) {
    // Pixels per 4 horizontal and 8 vertical units scale with the point size and truncate: 8
    // points give 6 and 13, 10 points give 7 and 16. At 8 points a control at (10, 20) sized 100 x
    // 50 maps to left 15, top 32, right 165, bottom 113.
    const int bx = 6 * pointSize / 8, by = 13 * pointSize / 8;
    return {x * bx / 4, y * by / 8, (x + cx) * bx / 4, (y + cy) * by / 8};
}

// Message boxes recorded for tests, and the answers tests queued for coming boxes, used first in
// first out.
struct Boxes {
    std::vector<standin::test::MessageBoxRecord> shown;
    std::deque<standin::test::MessageBoxAnswer> answers;
};

Boxes& B() {
    // Never deleted, so the record outlives the destruction of other statics.
    static auto* boxes = new Boxes;
    return *boxes;
}

// A single pending failure: only the last FailNextDialogCreation call counts, and it applies to
// one template ID.
struct DialogFailure {
    UINT templateId = 0;
    int count = 0;
};
DialogFailure g_dialogFailure;

bool ConsumeDialogFailure(UINT templateId) {
    // A different template ID leaves the pending count untouched.
    if (g_dialogFailure.count <= 0 || g_dialogFailure.templateId != templateId)
        return false;
    --g_dialogFailure.count;
    return true;
}

int DefaultAnswer(UINT type) {
    static const int buttons[][3] = {
        {IDOK, 0, 0},                  // MB_OK
        {IDOK, IDCANCEL, 0},           // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
        {IDYES, IDNO, 0},              // MB_YESNO
        {IDRETRY, IDCANCEL, 0},        // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, // MB_CANCELTRYCONTINUE
    };
    // The low type bits pick the table's row; a type past the table answers IDOK.
    const UINT kind = type & MB_TYPEMASK;
    if (kind > 6)
        return IDOK;
    // MB_DEFBUTTON2 gives 1 and picks the row's second button, so MB_YESNO | MB_DEFBUTTON2 answers
    // IDNO. A default button the row lacks, such as MB_DEFBUTTON3 on MB_OK, falls back to the
    // first button.
    const UINT button = (type & MB_DEFMASK) >> 8;
    const int answer = button < 3 ? buttons[kind][button] : 0;
    return answer ? answer : buttons[kind][0];
}

// Runs the calling thread's messages until the clock reaches `until`, as a
// modal loop does; false when a quit request ended it early (it is put back).
bool DispatchUntil(uint64_t until) {
    auto& self = CurrentThread();
    while (Now() < until) {
        // A false wait ends the loop early, still reporting true.
        if (!WaitForMessageOrTime(self, until))
            break;
        MSG msg;
        // A wake-up can leave nothing to remove, so the loop waits again.
        if (!PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
            continue;
        if (msg.message == WM_QUIT) {
            // Posting the quit again leaves it for the caller's own message loop, as a real modal
            // loop does.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

} // namespace

HWND CreateDialogFromTemplate(UINT templateId, HWND parent, DLGPROC dlgProc, LPARAM initParam,
                              HINSTANCE instance) {
    // The injected failure is checked before the template lookup, so it fires even for a template
    // that doesn't exist.
    if (ConsumeDialogFailure(templateId)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    const RESOURCE_DIALOG* t = FindDialogTemplate(templateId);
    if (!t) {
        SetLastError(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
        return NULL;
    }
    // The template's size counts only with DS_SETFONT and a nonzero size, otherwise 8 points; the
    // same size lays out every control.
    const int point = (t->style & DS_SETFONT) && t->pointSize ? t->pointSize : 8;
    RECT rect = UnitsToPixels(t->x, t->y, t->cx, t->cy, point);
    // The dialog is created hidden so WM_INITDIALOG runs before it appears; it is shown afterwards
    // only if the template asked for WS_VISIBLE.
    const DWORD style = t->style & ~static_cast<DWORD>(WS_VISIBLE);
    HWND dlg = CreateWindowInternal(t->exStyle, L"#32770", t->caption ? t->caption : L"", style, rect, parent, 0,
                                    instance, NULL, [&](Window& w) {
                                        w.isDialog = true;
                                        w.dlgProc = dlgProc;
                                    });
    if (!dlg)
        return NULL;
    HFONT font = DefaultDialogFont((t->style & DS_SETFONT) ? t->fontFace : nullptr, point, t->fontWeight);
    GetWindowData(dlg)->font = font;
    for (UINT i = 0; i < t->controlCount; ++i) {
        const RESOURCE_CONTROL& c = t->controls[i];
        RECT r = UnitsToPixels(c.x, c.y, c.cx, c.cy, point);
        // A control without a class becomes a static control, and every control is forced to be a
        // child of the dialog.
        HWND control = CreateWindowInternal(c.exStyle, c.className ? c.className : L"Static",
                                            c.text ? c.text : L"", c.style | WS_CHILD, r, dlg, c.id, instance,
                                            NULL, nullptr);
        // One control that can't be created destroys the whole dialog.
        if (!control) {
            DestroyWindow(dlg);
            return NULL;
        }
        // An image ID loads a bitmap or icon from the instance, only for static controls of
        // SS_BITMAP or SS_ICON style.
        if (c.imageId && GetWindowData(control)->className == L"Static") {
            const DWORD kind = c.style & SS_TYPEMASK;
            if (kind == SS_BITMAP)
                SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                             reinterpret_cast<LPARAM>(LoadBitmapW(instance, MAKEINTRESOURCEW(c.imageId))));
            else if (kind == SS_ICON)
                SendMessageW(control, STM_SETICON,
                             reinterpret_cast<WPARAM>(LoadIconW(instance, MAKEINTRESOURCEW(c.imageId))), 0);
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The first child in creation order with WS_TABSTOP is offered as WM_INITDIALOG's focus
    // control; NULL when none has it.
    HWND first = NULL;
    for (HWND child : GetWindowData(dlg)->children)
        if (!first && (GetWindowData(child)->style & WS_TABSTOP))
            first = child;
    SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    auto* w = GetWindowData(dlg);
    // The dialog procedure may destroy the dialog or call EndDialog during WM_INITDIALOG; then it
    // is not shown.
    if (w && !w->destroyed && !w->dialogEnded && (t->style & WS_VISIBLE))
        ShowWindowInternal(dlg, SW_SHOWNORMAL);
    // NULL when WM_INITDIALOG destroyed the window.
    return IsWindow(dlg) ? dlg : NULL;
}

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    auto& boxes = B();
    // Without a queued answer the box gives its default button at once, and no message loop runs.
    standin::test::MessageBoxAnswer answer{DefaultAnswer(type), 0};
    if (!boxes.answers.empty()) {
        answer = boxes.answers.front();
        boxes.answers.pop_front();
    }
    // Each box is recorded with the answer it gave, queued or default.
    boxes.shown.push_back({CurrentProcess().Id(), owner, text, caption, type, answer.result});
    // The box is modal to its owner and runs a message loop while it is up.
    const bool enableOwner = owner && IsWindowEnabled(owner);
    // Only an owner this call disabled is enabled again, and only if it still exists when the box
    // closes.
    if (enableOwner)
        EnableWindow(owner, FALSE);
    if (answer.openForMilliseconds)
        DispatchUntil(Now() + uint64_t(answer.openForMilliseconds) * 1000);
    if (enableOwner && IsWindow(owner))
        EnableWindow(owner, TRUE);
    return answer.result;
}

} // namespace standin::user

namespace standin::test {

// Returns a copy, so later boxes don't change what a test already holds.
std::vector<MessageBoxRecord> MessageBoxesShown() { return user::B().shown; }
void ClearMessageBoxes() { user::B().shown.clear(); }
void AnswerNextMessageBox(int result, unsigned openForMilliseconds) {
    user::B().answers.push_back({result, openForMilliseconds});
}
// Replaces any pending failure, template ID and count alike.
void FailNextDialogCreation(UINT templateId, int count) { user::g_dialogFailure = {templateId, count}; }
size_t PendingMessageBoxAnswers() { return user::B().answers.size(); }

} // namespace standin::test

using namespace standin::user;
using standin::CurrentProcess;

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    // A null caption shows as "Error" and a null text as empty.
    return ShowMessageBox(hWnd, lpText ? lpText : L"", lpCaption ? lpCaption : L"Error", uType);
}

LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto* w = GetWindowData(hDlg);
    if (!w)
        return 0;
    if (w->dlgProc) {
        // A nonzero return means the dialog procedure handled the message.
        const INT_PTR handled = w->dlgProc(hDlg, Msg, wParam, lParam);
        if (handled) {
            switch (Msg) {
            case WM_INITDIALOG:
            case WM_QUERYDRAGICON:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
                // These messages hand back the procedure's return itself, such as a brush or the
                // focus flag.
                return handled;
            default:
                // Other handled messages report the result the procedure stored in the window's
                // msgResult.
                return w->msgResult;
            }
        }
    }
    switch (Msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(hDlg, IDCANCEL);
        // Closing acts as a click on Cancel unless a Cancel button exists and is disabled; without
        // one the command is still sent, with a NULL control.
        if (!cancel || IsWindowEnabled(cancel))
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    default:
        return DefWindowProcW(hDlg, Msg, wParam, lParam);
    }
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    auto* w = GetWindowData(hDlg);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    // Only direct children are searched, and the first with the ID wins.
    for (HWND child : w->children)
        if (GetWindowData(child)->id == nIDDlgItem)
            return child;
    SetLastError(1421); // ERROR_CONTROL_ID_NOT_FOUND
    return NULL;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
    auto* w = GetWindowData(hWnd);
    // A window without WS_CHILD has no control ID and gives 0.
    return w && (w->style & WS_CHILD) ? w->id : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    if (!item) {
        // A missing item still leaves the caller's buffer as an empty string.
        if (lpString && cchMax > 0)
            lpString[0] = L'\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, lpString, cchMax));
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND item = GetDlgItem(hDlg, nIDButton);
    if (!item)
        return FALSE;
    SendMessageW(item, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND item = GetDlgItem(hDlg, nIDButton);
    return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    auto* w = GetWindowData(hDlg);
    if (!w || !w->isDialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only marks the dialog as ended with its result; the window is not destroyed here.
    w->dialogEnded = true;
    w->dialogResult = nResult;
    return TRUE;
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    // Messages for windows outside the dialog are left to the caller.
    if (!lpMsg || !IsWindow(hDlg) || (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)))
        return FALSE;
    // Escape becomes a Cancel click and Enter an OK click, even without such a button; no other
    // key is handled.
    if (lpMsg->message == WM_KEYDOWN && lpMsg->wParam == VK_ESCAPE) {
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
        return TRUE;
    }
    if (lpMsg->message == WM_KEYDOWN && lpMsg->wParam == VK_RETURN) {
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDOK)));
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
    // The rectangle is scaled for an 8 point font whatever the dialog's own font, and each
    // coordinate is cut to a short.
    if (!IsWindow(hDlg) || !lpRect)
        return FALSE;
    *lpRect = UnitsToPixels(static_cast<short>(lpRect->left), static_cast<short>(lpRect->top),
                            static_cast<short>(lpRect->right - lpRect->left),
                            static_cast<short>(lpRect->bottom - lpRect->top), 8);
    return TRUE;
}
