// The system's controls: buttons, combo boxes, statics, trackbars, edits.
#include <windows.h>
#include <commctrl.h>

#include "windowing.h"

#include <algorithm>
#include <cwctype>

namespace standin::user {
namespace {

// The low-order type bits of the style, e.g. BS_AUTORADIOBUTTON or BS_GROUPBOX.
DWORD ButtonType(const Window& w) { return w.style & BS_TYPEMASK; }

// The types that keep a check state; for any other type BM_GETCHECK reads unchecked and
// BM_SETCHECK is ignored.
bool IsCheckType(DWORD type) {
    switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
        return true;
    default:
        return false;
    }
}

// The auto radio buttons of `hwnd`'s group: from the nearest sibling at or
// before it with WS_GROUP up to the next one.
void UncheckRadioGroup(Window& button) {
    auto* parent = GetWindowData(button.parent);
    if (!parent)
        return;
    auto& c = parent->children;
    auto self = std::find(c.begin(), c.end(), button.handle);
    auto first = self;
    // Walks back from the button until a sibling with WS_GROUP, or the first child. The button
    // itself having WS_GROUP starts the group at it.
    while (first != c.begin() && !(GetWindowData(*first)->style & WS_GROUP))
        --first;
    for (auto it = first; it != c.end(); ++it) {
        // The group ends before the next WS_GROUP sibling. Only other auto radio buttons are
        // unchecked; plain radio buttons keep their state.
        if (it != first && (GetWindowData(*it)->style & WS_GROUP))
            break;
        auto* other = GetWindowData(*it);
        if (*it != button.handle && other->className == L"Button" && ButtonType(*other) == BS_AUTORADIOBUTTON)
            other->button.check = BST_UNCHECKED;
    }
}

void Click(Window& w) {
    if (w.style & WS_DISABLED)
        return;
    if (ButtonType(w) == BS_GROUPBOX)
        return;
    // The press and release of the click: the button comes up again before
    // it tells its parent, so a highlight set by BM_SETSTATE ends with it.
    w.button.pushed = false;
    switch (ButtonType(w)) {
    case BS_AUTOCHECKBOX:
        // BS_AUTOCHECKBOX toggles, so an indeterminate state becomes unchecked.
        w.button.check = w.button.check == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED;
        break;
    case BS_AUTO3STATE:
        // BS_AUTO3STATE cycles unchecked -> checked -> indeterminate -> unchecked.
        w.button.check = (w.button.check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON:
        w.button.check = BST_CHECKED;
        UncheckRadioGroup(w);
        break;
    default:
        break;
    }
    // Disabled buttons and group boxes returned earlier and send no BN_CLICKED; every other click
    // notifies, whatever its type.
    NotifyParent(w.handle, BN_CLICKED);
}

// Sorted lists keep one fixed ordinal order: code units compared after
// upper-casing, equal texts in the order they came.
bool SortsBefore(const std::wstring& a, const std::wstring& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wchar_t x = static_cast<wchar_t>(std::towupper(a[i]));
        const wchar_t y = static_cast<wchar_t>(std::towupper(b[i]));
        if (x != y)
            return x < y;
    }
    // When one text is a prefix of the other, the shorter sorts first, e.g. "ab" before "ABC".
    return a.size() < b.size();
}

// With `prefix`, `a` need only begin with `b`, case-insensitively. Otherwise the lengths must
// match too. An empty `b` matches every item as a prefix.
bool EqualNoCase(const std::wstring& a, const std::wstring& b, bool prefix) {
    if (prefix ? a.size() < b.size() : a.size() != b.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return true;
}

LRESULT Find(const ComboState& c, WPARAM start, LPARAM text, bool prefix) {
    if (!text)
        return CB_ERR;
    const std::wstring wanted = reinterpret_cast<LPCWSTR>(text);
    const int count = static_cast<int>(c.items.size());
    const int from = static_cast<int>(static_cast<intptr_t>(start));
    for (int k = 0; k < count; ++k) {
        // Searches every item once, starting just after `start` and wrapping. With 4 items and
        // start 2, the order is 3, 0, 1, 2. A negative or out-of-range start searches from 0.
        const int i = (from < 0 || from >= count) ? k : (from + 1 + k) % count;
        if (EqualNoCase(c.items[static_cast<size_t>(i)].text, wanted, prefix))
            return i;
    }
    return CB_ERR;
}

// What the test driver posts for the user's picks and drags.
UINT UserInputMessage() {
    // Registered on first use and then reused, so every control compares against the same message
    // number.
    static const UINT message = RegisterWindowMessageW(L"StandinUserInput");
    return message;
}

// A maximum below the minimum counts as the minimum. With min 10 and max 5, every position becomes
// 10.
int Clamp(const TrackbarState& t, int pos) { return std::clamp(pos, t.min, std::max(t.min, t.max)); }

} // namespace

// WM_COMMAND carries the control's id in the low word and the code in the high word. A control
// without a parent notifies no one.
void NotifyParent(HWND control, WORD code) {
    auto* w = GetWindowData(control);
    if (!w || !w->parent)
        return;
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = GetWindowData(hwnd);
    if (!w)
        return 0;
    const bool checkType = IsCheckType(ButtonType(*w));
    switch (msg) {
    case BM_GETCHECK:
        return checkType ? w->button.check : BST_UNCHECKED;
    case BM_SETCHECK:
        if (checkType)
            w->button.check = static_cast<int>(std::min<WPARAM>(wParam, BST_INDETERMINATE));
        return 0;
    case BM_GETSTATE:
        return (checkType ? w->button.check : 0) | (w->button.pushed ? BST_PUSHED : 0) |
               (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
        w->button.pushed = wParam != 0;
        return 0;
    case BM_SETSTYLE:
        // Only the low 16 style bits are replaced; the window style bits above them stay.
        w->style = (w->style & ~0xFFFFu) | static_cast<DWORD>(wParam & 0xFFFF);
        return 0;
    case BM_CLICK:
        Click(*w);
        return 0;
    case BM_SETIMAGE: {
        HANDLE previous = w->button.image;
        w->button.image = reinterpret_cast<HANDLE>(lParam);
        // Returns the previous image handle; ownership of the handles isn't tracked here.
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(w->button.image);
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = GetWindowData(hwnd);
    if (!w)
        return 0;
    auto& c = w->combo;
    const int count = static_cast<int>(c.items.size());
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    // A simulated pick of item `wParam`. It is ignored when disabled or out of range, and it
    // notifies CBN_SELCHANGE only if the selection actually changes.
    if (msg == UserInputMessage()) {
        if ((w->style & WS_DISABLED) || index < 0 || index >= count)
            return 0;
        const bool changed = c.selection != index;
        c.selection = index;
        if (changed)
            NotifyParent(hwnd, CBN_SELCHANGE);
        return 0;
    }
    switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        ComboItem item{lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"", 0};
        int at;
        if (msg == CB_ADDSTRING) {
            at = count;
            if (w->style & CBS_SORT) {
                at = 0;
                // Inserts after every item that doesn't sort after the new text, so equal texts
                // keep the order they were added.
                while (at < count && !SortsBefore(item.text, c.items[static_cast<size_t>(at)].text))
                    ++at;
            }
        } else {
            if (index > count)
                return CB_ERR;
            // An index of -1 appends; any index up to `count` inserts there.
            at = index < 0 ? count : index;
        }
        c.items.insert(c.items.begin() + at, std::move(item));
        // An insert at or before the selected item shifts the selection down one, so the same item
        // stays selected.
        if (c.selection >= at)
            ++c.selection;
        return at;
    }
    case CB_DELETESTRING:
        if (index < 0 || index >= count)
            return CB_ERR;
        c.items.erase(c.items.begin() + index);
        // Deleting the selected item clears the selection; deleting one above it moves the index
        // up one. The return value is the number of items left.
        if (c.selection == index)
            c.selection = -1;
        else if (c.selection > index)
            --c.selection;
        return count - 1;
    case CB_RESETCONTENT:
        c.items.clear();
        c.selection = -1;
        return CB_OKAY;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return c.selection;
    case CB_SETCURSEL:
        // An out-of-range index, including -1, clears the selection and still returns CB_ERR.
        if (index < 0 || index >= count) {
            c.selection = -1;
            return CB_ERR;
        }
        c.selection = index;
        return index;
    case CB_GETLBTEXT: {
        if (index < 0 || index >= count || !lParam)
            return CB_ERR;
        const auto& text = c.items[static_cast<size_t>(index)].text;
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = L'\0';
        return static_cast<LRESULT>(text.size());
    }
    case CB_GETLBTEXTLEN:
        if (index < 0 || index >= count)
            return CB_ERR;
        return static_cast<LRESULT>(c.items[static_cast<size_t>(index)].text.size());
    case CB_FINDSTRINGEXACT:
        return Find(c, wParam, lParam, false);
    case CB_FINDSTRING:
        return Find(c, wParam, lParam, true);
    case CB_SELECTSTRING: {
        const LRESULT found = Find(c, wParam, lParam, true);
        // Selects the first prefix match after `wParam`; with no match, the selection is left as
        // it was.
        if (found != CB_ERR)
            c.selection = static_cast<int>(found);
        return found;
    }
    case CB_SETITEMDATA:
        if (index < 0 || index >= count)
            return CB_ERR;
        c.items[static_cast<size_t>(index)].data = lParam;
        return CB_OKAY;
    case CB_GETITEMDATA:
        if (index < 0 || index >= count)
            return CB_ERR;
        return c.items[static_cast<size_t>(index)].data;
    case CB_GETDROPPEDSTATE:
        return FALSE;
    case CB_SHOWDROPDOWN:
        return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        // A drop-down list's text is its selected item's text, or empty if nothing is selected.
        // Other combo styles defer to the default window procedure.
        if ((w->style & 0x3) == CBS_DROPDOWNLIST) {
            const std::wstring text = c.selection >= 0 ? c.items[static_cast<size_t>(c.selection)].text : L"";
            if (msg == WM_GETTEXTLENGTH)
                return static_cast<LRESULT>(text.size());
            if (wParam == 0 || !lParam)
                return 0;
            // Copies at most wParam - 1 characters and always terminates. With wParam 4 and
            // "Hello", the buffer gets "Hel" and 3 is returned.
            const size_t n = std::min(text.size(), static_cast<size_t>(wParam - 1));
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            std::copy_n(text.begin(), n, buffer);
            buffer[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = GetWindowData(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case STM_SETIMAGE:
    case STM_SETICON: {
        HANDLE previous = w->staticImage;
        // STM_SETICON passes the handle in wParam; STM_SETIMAGE passes it in lParam with the image
        // type in wParam.
        w->staticImage = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
        w->staticImageType = msg == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(wParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE:
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(w->staticImage);
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = GetWindowData(hwnd);
    if (!w)
        return 0;
    auto& t = w->trackbar;
    if (msg == UserInputMessage()) {
        if (w->style & WS_DISABLED)
            return 0;
        // A simulated drag to `wParam`, clamped to the range. The parent then gets the sequence of
        // a finished drag: thumb track, thumb position, end track, then NM_RELEASEDCAPTURE.
        t.pos = Clamp(t, static_cast<int>(wParam));
        const UINT scroll = (w->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
        const LPARAM self = reinterpret_cast<LPARAM>(hwnd);
        const WORD pos = static_cast<WORD>(t.pos);
        SendMessageW(w->parent, scroll, MAKEWPARAM(TB_THUMBTRACK, pos), self);
        SendMessageW(w->parent, scroll, MAKEWPARAM(TB_THUMBPOSITION, pos), self);
        SendMessageW(w->parent, scroll, MAKEWPARAM(TB_ENDTRACK, 0), self);
        NMHDR nm = {hwnd, static_cast<UINT_PTR>(w->id), NM_RELEASEDCAPTURE};
        SendMessageW(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&nm));
        return 0;
    }
    switch (msg) {
    case TBM_GETPOS:
        return t.pos;
    case TBM_SETPOS:
        t.pos = Clamp(t, static_cast<int>(lParam));
        return 0;
    case TBM_SETRANGE:
        // The range packs the minimum in the low word and the maximum in the high word, each read
        // as a signed 16-bit value. The current position is re-clamped to the new range.
        t.min = static_cast<short>(LOWORD(lParam));
        t.max = static_cast<short>(HIWORD(lParam));
        t.pos = Clamp(t, t.pos);
        return 0;
    case TBM_SETRANGEMIN:
        t.min = static_cast<int>(lParam);
        t.pos = Clamp(t, t.pos);
        return 0;
    case TBM_SETRANGEMAX:
        t.max = static_cast<int>(lParam);
        t.pos = Clamp(t, t.pos);
        return 0;
    case TBM_GETRANGEMIN:
        return t.min;
    case TBM_GETRANGEMAX:
        return t.max;
    case TBM_SETTICFREQ:
        t.ticFreq = static_cast<int>(wParam);
        return 0;
    case TBM_SETPAGESIZE: {
        const int previous = t.pageSize;
        t.pageSize = static_cast<int>(lParam);
        return previous;
    }
    case TBM_GETPAGESIZE:
        return t.pageSize;
    case TBM_SETLINESIZE: {
        const int previous = t.lineSize;
        t.lineSize = static_cast<int>(lParam);
        return previous;
    }
    case TBM_GETLINESIZE:
        return t.lineSize;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Edits have no control-specific behavior; every message goes to the default window procedure.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace standin::user
