// GDI wrappers and menus.
#include <afxwin.h>

#include <map>
#include <memory>

namespace {

// Returns one wrapper per handle, made and attached on the first request and kept in a map that
// nothing here ever erases or frees, so later calls with the same handle give back the same
// object. Only CDC::FromHandle uses it in this file.
template <class T, class H> T* Temporary(H handle) {
    static auto* map = new std::map<H, std::unique_ptr<T>>;
    // operator[] inserts an empty slot for a handle not seen before, so an empty slot marks the
    // first request for that handle.
    auto& slot = (*map)[handle];
    if (!slot) {
        slot = std::make_unique<T>();
        slot->Attach(handle);
    }
    return slot.get();
}

} // namespace

// Destroying a wrapper deletes the GDI object it still holds, so call Detach first to keep the
// handle alive past the wrapper.
CGdiObject::~CGdiObject() { DeleteObject(); }

// A null handle is refused and the current handle stays. Otherwise the new handle overwrites the
// old one without deleting it, so release any earlier object first.
BOOL CGdiObject::Attach(HGDIOBJ hObject) {
    if (!hObject)
        return FALSE;
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = NULL;
    return h;
}

// Detach runs before ::DeleteObject, so the wrapper is empty whether or not the deletion succeeds.
// Returns FALSE when nothing is held.
BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int nCount, LPVOID lpObject) const { return ::GetObjectW(m_hObject, nCount, lpObject); }

// Each HFONT gets one heap CFont, reused by every later call. The map holds raw pointers and
// nothing here deletes them.
CFont* PASCAL CFont::FromHandle(HFONT hFont) {
    if (!hFont)
        return nullptr;
    // A temporary wrapper must not delete the font it wraps.
    static auto* map = new std::map<HFONT, CFont*>;
    auto& slot = (*map)[hFont];
    if (!slot) {
        slot = new CFont;
        // The handle is set directly rather than through Attach; the result is the same, since
        // hFont is known not to be null.
        slot->m_hObject = hFont;
    }
    return slot;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lpLogFont) { return Attach(::CreateFontIndirectW(lpLogFont)); }

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC*) {
    LOGFONTW lf = {};
    // nPointSize is in tenths of a point, converted at a fixed 96 pixels per inch with MulDiv
    // rounding: 100 (10 pt) gives -MulDiv(100, 96, 720) = -13. The negative height asks for
    // character height, not cell height. The CDC argument is ignored.
    lf.lfHeight = -MulDiv(nPointSize, 96, 720);
    lf.lfWeight = FW_NORMAL;
    // At most LF_FACESIZE - 1 characters are copied, and the zero-initialised LOGFONT supplies the
    // terminator. A null face name leaves the face empty.
    for (int i = 0; lpszFaceName && lpszFaceName[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = lpszFaceName[i];
    return CreateFontIndirect(&lf);
}

// Returns the byte count GetObjectW reports, which is 0 on failure.
int CFont::GetLogFont(LOGFONT* pLogFont) { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), pLogFont); }

// The same one-wrapper-per-handle caching as CFont::FromHandle, with raw pointers that are never
// freed here.
CBitmap* PASCAL CBitmap::FromHandle(HBITMAP hBitmap) {
    if (!hBitmap)
        return nullptr;
    static auto* map = new std::map<HBITMAP, CBitmap*>;
    auto& slot = (*map)[hBitmap];
    if (!slot) {
        slot = new CBitmap;
        slot->m_hObject = hBitmap;
    }
    return slot;
}

// A numeric ID goes through MAKEINTRESOURCE, so both overloads load from AfxGetResourceHandle(). A
// failed load gives a null handle, which Attach refuses by returning FALSE.
BOOL CBitmap::LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCEW(nIDResource)); }

BOOL CBitmap::LoadBitmap(LPCTSTR lpszResourceName) {
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), lpszResourceName));
}

int CBitmap::GetBitmap(BITMAP* pBitMap) { return ::GetObjectW(m_hObject, sizeof(BITMAP), pBitMap); }

CBrush* PASCAL CBrush::FromHandle(HBRUSH hBrush) {
    if (!hBrush)
        return nullptr;
    static auto* map = new std::map<HBRUSH, CBrush*>;
    auto& slot = (*map)[hBrush];
    if (!slot) {
        slot = new CBrush;
        slot->m_hObject = hBrush;
    }
    return slot;
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }

// A plain CDC never releases its DC on destruction; CPaintDC and CClientDC do that in their own
// destructors.
CDC::~CDC() {}

// Device-context wrappers come from the shared Temporary map, so each HDC maps to one CDC that
// lasts for the rest of the process.
CDC* PASCAL CDC::FromHandle(HDC hDC) { return hDC ? Temporary<CDC>(hDC) : nullptr; }

// The output and attribute handles are both set to the same HDC. A null handle is stored as well,
// and only the return value reports it.
BOOL CDC::Attach(HDC hDC) {
    m_hDC = m_hAttribDC = hDC;
    return hDC != NULL;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = m_hAttribDC = NULL;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : NULL)); }
// Detach empties the wrapper before DeleteDC runs, so the wrapper never holds a deleted DC.
BOOL CDC::DeleteDC() { return m_hDC ? ::DeleteDC(Detach()) : FALSE; }
COLORREF CDC::SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
COLORREF CDC::SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
int CDC::SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
CGdiObject* CDC::SelectObject(CGdiObject* pObject) { return pObject; }
CFont* CDC::SelectObject(CFont* pFont) { return pFont; }
CBitmap* CDC::SelectObject(CBitmap* pBitmap) { return pBitmap; }
CGdiObject* CDC::SelectStockObject(int) { return nullptr; }
BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : NULL, xSrc, ySrc, dwRop);
}

void CDC::FillSolidRect(LPCRECT, COLORREF) {}
int CDC::GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hDC, nIndex); }

// pWnd must not be null. BeginPaint fills m_ps and yields the DC. The window handle is copied so
// that the destructor pairs EndPaint with the same window.
CPaintDC::CPaintDC(CWnd* pWnd) : m_ps(), m_hWnd(pWnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already released the DC, so it is only detached here and not deleted.
    Detach();
}

// A null window makes GetDC(NULL) return the screen DC. The same m_hWnd is passed to ReleaseDC in
// the destructor.
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : NULL) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

// Destroying a CMenu destroys the menu it holds, so Detach first if the menu must outlive the
// object.
CMenu::~CMenu() { DestroyMenu(); }

// The same per-handle raw-pointer caching as the GDI wrappers. Sub-menus from GetSubMenu go
// through here and share these wrappers.
CMenu* PASCAL CMenu::FromHandle(HMENU hMenu) {
    if (!hMenu)
        return nullptr;
    static auto* map = new std::map<HMENU, CMenu*>;
    auto& slot = (*map)[hMenu];
    if (!slot) {
        slot = new CMenu;
        slot->m_hMenu = hMenu;
    }
    return slot;
}

// Same rule as CGdiObject::Attach: a null handle is refused, and an existing handle is overwritten
// without being destroyed.
BOOL CMenu::Attach(HMENU hMenu) {
    if (!hMenu)
        return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = NULL;
    return h;
}

BOOL CMenu::LoadMenu(UINT nIDResource) { return LoadMenu(MAKEINTRESOURCEW(nIDResource)); }
BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName) { return Attach(::LoadMenuW(AfxGetResourceHandle(), lpszResourceName)); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
// Detach runs before ::DestroyMenu; returns FALSE when no menu is held.
BOOL CMenu::DestroyMenu() { return m_hMenu ? ::DestroyMenu(Detach()) : FALSE; }
// Returns the cached wrapper for the popup at nPos, or nullptr when that position has no popup.
CMenu* CMenu::GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }
// A failure result of -1 becomes 0xFFFFFFFF after the cast.
UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
UINT CMenu::GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    return ::ModifyMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

// MF_BITMAP is added to the caller's flags, and the bitmap handle travels in the string parameter,
// which is how ModifyMenu takes bitmap items.
BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, const CBitmap* pBmp) {
    return ::ModifyMenuW(m_hMenu, nPosition, nFlags | MF_BITMAP, nIDNewItem,
                         reinterpret_cast<LPCWSTR>(pBmp ? pBmp->m_hObject : NULL));
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
}

BOOL CMenu::SetDefaultItem(UINT uItem, BOOL fByPos) { return ::SetMenuDefaultItem(m_hMenu, uItem, fByPos); }

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
    // The reserved argument is 0. Unless nFlags asks for the command to be returned, the chosen
    // command is sent to pWnd's window as WM_COMMAND.
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? pWnd->m_hWnd : NULL, lpRect);
}
