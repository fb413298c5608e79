// Stand-in dialog framework: objects, strings, message maps, windows,
// dialogs, controls, GDI wrappers, menus, the application object.
//
// Message maps follow the framework's macros. Name handlers as the classic
// form does, by the member's name, without '&':
//
//     BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//         ON_WM_TIMER()
//         ON_BN_CLICKED(IDC_APPLY, OnApply)
//         ON_MESSAGE(WM_TRAYNOTIFY, OnTrayNotify)
//         ON_COMMAND(ID_HELP, CWinApp::OnHelp)
//     END_MESSAGE_MAP()
//
// Each entry becomes a small function that calls the handler on ThisClass,
// so handler signatures are checked by the compiler. The map chains to the
// base class's map.
//
// The application object is one per image, but its main window belongs to
// the process that runs it (m_pMainWnd reads and writes that process's
// slot), so two instances of a program can run side by side.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <afxres.h>

#include <stdarg.h>
#include <string>

#define afx_msg
#define AFXAPI
#define AFX_CDECL
#define AFX_MSG_CALL

// These forward declarations let members name classes defined further down before those classes
// are complete. For example, CWnd::DoDataExchange takes a CDataExchange* and CWnd::OnHScroll takes
// a CScrollBar*.
class CObject;
class CCmdTarget;
class CWnd;
class CDC;
class CFont;
class CBitmap;
class CMenu;
class CScrollBar;
class CWinThread;
class CWinApp;
class CDataExchange;

// ---------------------------------------------------------------------------
// Strings

class CString {
public:
    // Copy and move are defaulted, so a CString copies or moves its one wide-string member. The
    // LPCSTR constructor and assignment accept narrow text alongside the wide forms.
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(LPCWSTR text);
    CString(LPCSTR text);
    CString(LPCWSTR text, int length);
    CString(WCHAR ch, int repeat = 1);
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCWSTR text);
    CString& operator=(LPCSTR text);
    CString& operator=(WCHAR ch);

    // The size_t length is narrowed to int, matching the int positions that the other members
    // take.
    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    // GetAt and SetAt index the wide string directly, so the index must lie between 0 and
    // GetLength()-1. operator[] goes through GetAt with the same requirement.
    WCHAR GetAt(int index) const { return m_text[static_cast<size_t>(index)]; }
    void SetAt(int index, WCHAR ch) { m_text[static_cast<size_t>(index)] = ch; }
    WCHAR operator[](int index) const { return GetAt(index); }
    // Both return c_str(), a null-terminated pointer into the member string. Any later change to
    // this CString invalidates it, so callers must not keep it across edits.
    operator LPCWSTR() const { return m_text.c_str(); }
    LPCWSTR GetString() const { return m_text.c_str(); }

    // GetBuffer and GetBufferSetLength hand out writable storage, and callers pair them with
    // ReleaseBuffer. ReleaseBuffer defaults its length argument to -1.
    LPWSTR GetBuffer();
    LPWSTR GetBuffer(int minBufferLength);
    LPWSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    void Format(LPCWSTR format, ...);
    // FormatV takes an already started va_list. That is the form in which a variadic member such
    // as Format or AppendFormat can pass its own arguments on.
    void FormatV(LPCWSTR format, va_list args);
    void AppendFormat(LPCWSTR format, ...);
    BOOL LoadString(UINT id);

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    int Find(WCHAR ch, int start = 0) const;
    int Find(LPCWSTR sub, int start = 0) const;
    int ReverseFind(WCHAR ch) const;
    int Compare(LPCWSTR other) const;
    int CompareNoCase(LPCWSTR other) const;
    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    int Replace(LPCWSTR oldText, LPCWSTR newText);
    int Replace(WCHAR oldCh, WCHAR newCh);
    int Delete(int index, int count = 1);
    int Insert(int index, LPCWSTR text);
    int Insert(int index, WCHAR ch);

    CString& operator+=(const CString& other);
    CString& operator+=(LPCWSTR text);
    CString& operator+=(WCHAR ch);

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, LPCWSTR b);
    friend CString operator+(LPCWSTR a, const CString& b);
    friend CString operator+(const CString& a, WCHAR b);
    // Equality and ordering compare the wide strings code unit by code unit, so comparisons are
    // case-sensitive. operator< lets CString serve as the key of ordered standard containers.
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    // A null LPCWSTR is compared as though it were L"", so a CString with no text equals NULL. The
    // reversed and != forms all route through this overload.
    friend bool operator==(const CString& a, LPCWSTR b) { return a.m_text == (b ? b : L""); }
    friend bool operator==(LPCWSTR a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
    friend bool operator!=(LPCWSTR a, const CString& b) { return !(b == a); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

private:
    // All of the text lives in this one wide string. Every member reads or edits it, and the
    // LPCWSTR conversion hands out its c_str().
    std::wstring m_text;
};

// CStringW is the same type, not a separate class, so the two names mix freely in overloads and
// assignments.
typedef CString CStringW;

// ---------------------------------------------------------------------------
// Geometry

class CPoint : public tagPOINT {
public:
    // CPoint, CSize and CRect derive from the platform's plain structs, so they pass wherever
    // POINT, SIZE or RECT is expected. Their default constructors set every field to zero.
    CPoint() { x = y = 0; }
    CPoint(int initX, int initY) {
        x = initX;
        y = initY;
    }
    // Copies both coordinates from a POINT, which gives an implicit conversion from the plain
    // struct.
    CPoint(POINT p) {
        x = p.x;
        y = p.y;
    }
};

class CSize : public tagSIZE {
public:
    CSize() { cx = cy = 0; }
    CSize(int initCX, int initCY) {
        cx = initCX;
        cy = initCY;
    }
};

class CRect : public tagRECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : tagRECT(r) {}
    // Width and Height subtract edges without normalising. CRect(10, 20, 110, 70) gives 100 by 50,
    // and a rect whose right edge lies left of its left edge gives a negative width.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // The LPRECT and LPCRECT conversions return this, so a CRect can be passed straight to
    // functions that fill or read a RECT.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// ---------------------------------------------------------------------------
// Objects and run-time classes

struct CRuntimeClass {
    // The implementing macro fills these fields in order: the class name spelled out by the
    // preprocessor, sizeof the class, 0xFFFF as the schema, the factory, and the base lookup.
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    // IMPLEMENT_DYNCREATE sets this to the class's static CreateObject, and IMPLEMENT_DYNAMIC sets
    // it to nullptr. Only DYNCREATE classes therefore carry a factory in their record.
    CObject* (*m_pfnCreateObject)();
    // This is a function rather than a pointer: each call returns the base class's record. That is
    // how the base class is reached from any record.
    const CRuntimeClass* (*m_pfnGetBaseClass)();
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

// Yields the address of the class's static record, so RUNTIME_CLASS(CWnd) becomes
// &CWnd::classCWnd. The const is cast away because GetRuntimeClass returns a non-const pointer.
#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

// Switches access to public and declares the static record plus a GetRuntimeClass override.
// Because of the override keyword, the class must already derive from CObject, which declares the
// virtual. Members written after the macro stay public.
#define DECLARE_DYNAMIC(class_name)                                                                          \
public:                                                                                                      \
    static const CRuntimeClass class##class_name;                                                            \
    virtual CRuntimeClass* GetRuntimeClass() const override;

// Adds a static factory on top of the dynamic declaration, leaving access public as well. It must
// be paired with IMPLEMENT_DYNCREATE, which defines CreateObject.
#define DECLARE_DYNCREATE(class_name)                                                                        \
    DECLARE_DYNAMIC(class_name)                                                                              \
    static CObject* PASCAL CreateObject();

// Expands in one source file to a file-static base lookup named after the class, the static
// record, and the GetRuntimeClass body. Because the lookup is static, its name may repeat across
// source files without clashing.
#define AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, pfnNew)                                      \
    static const CRuntimeClass* AfxBaseOf_##class_name() { return RUNTIME_CLASS(base_class_name); }            \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class class_name), 0xFFFF,      \
                                                         pfnNew, &AfxBaseOf_##class_name};                   \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                       \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

// Defines the factory as new class_name, so the class needs an accessible default constructor. The
// object it returns lives on the heap.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                     \
    CObject* PASCAL class_name::CreateObject() { return new class_name; }                                    \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, class_name::CreateObject)

// Root of every class here. The virtual destructor lets derived objects be deleted through a base
// pointer. The protected constructor keeps a bare CObject from being made, and the deleted copy
// operations make derived classes non-copyable unless they define their own.
class CObject {
public:
    static const CRuntimeClass classCObject;
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

// ---------------------------------------------------------------------------
// Message maps

enum AfxSig : UINT_PTR {
    // Rows built through AFX_ENTRY carry AfxSig_entry, and the terminator carries AfxSig_end.
    // ON_REGISTERED_MESSAGE rows put an address in this field instead.
    AfxSig_end = 0,
    AfxSig_entry, // an ordinary entry
};

// Calls the handler of one entry; TRUE when the message counts as handled.
typedef BOOL (*AFX_PMSG)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Each row carries a message, a notification code and an id range. ON_COMMAND and ON_CONTROL rows
// set nID equal to nLastID, ON_COMMAND_RANGE spans two ids, and window-message rows leave all
// three at zero.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // WM_COMMAND, WM_NOTIFY, a window message, or 0xC000 for a registered one
    UINT nCode;    // notification code (0 = command)
    UINT nID;      // control or command id
    UINT nLastID;
    UINT_PTR nSig; // AfxSig_end ends the map; for 0xC000 entries the address of the message id
    AFX_PMSG pfn;
};

// pfnGetBaseMap points at the base class's GetThisMessageMap, so the base's map is reached by a
// call. lpEntries points at the first row of an array ended by an AfxSig_end row.
struct AFX_MSGMAP {
    const AFX_MSGMAP*(PASCAL* pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Pairs a target object with the entry function that would handle a command for it.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    AFX_PMSG pmf;
};

// Declares the static map getter and its virtual override, and leaves access protected. Members
// written after this macro become protected unless another access label follows.
#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();                                                     \
    virtual const AFX_MSGMAP* GetMessageMap() const override;

// Opens the definitions of both map functions. ThisClass and TheBaseClass are the names every
// entry macro relies on, and the static_assert requires both classes to be complete here. The rows
// form a function-local static array, so every call returns the same map.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                        \
    const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                                                 \
        typedef theClass ThisClass;                                                                          \
        typedef baseClass TheBaseClass;                                                                      \
        static_assert(sizeof(ThisClass) != 0 && sizeof(TheBaseClass) != 0, "");                             \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Appends the terminator row, then builds the map object pointing at
// TheBaseClass::GetThisMessageMap. That function must be reachable from the derived class, as
// CCmdTarget's protected static one is.
#define END_MESSAGE_MAP()                                                                                    \
    {0, 0, 0, 0, AfxSig_end, nullptr}};                                                                      \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// Each row's handler is a captureless lambda, turned into a plain AFX_PMSG by unary +. It casts
// the target to ThisClass, runs the body and always reports the message as handled. The void casts
// silence unused-parameter warnings for bodies that ignore some arguments.
#define AFX_ENTRY(message, code, id, lastId, body)                                                           \
    {static_cast<UINT>(message), static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(lastId),  \
     AfxSig_entry,                                                                                           \
     +[](CCmdTarget* _target, WPARAM wParam, LPARAM lParam, LRESULT* _result) -> BOOL {                     \
         ThisClass* _this = static_cast<ThisClass*>(_target);                                                \
         (void)_this;                                                                                        \
         (void)wParam;                                                                                       \
         (void)lParam;                                                                                       \
         (void)_result;                                                                                      \
         body;                                                                                               \
         return TRUE;                                                                                        \
     }},

// Commands and control notifications.
#define ON_COMMAND(id, memberFxn) AFX_ENTRY(WM_COMMAND, 0, id, id, _this->memberFxn())
// The handler receives the command id from LOWORD(wParam). For example, wParam 0x00000412 passes
// 0x412, which can be any id from id to idLast.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                              \
    AFX_ENTRY(WM_COMMAND, 0, id, idLast, _this->memberFxn(static_cast<UINT>(LOWORD(wParam))))
// nCode holds the control's notification code. A BN_CLICKED row for an id therefore differs from a
// plain ON_COMMAND row for the same id, whose code is 0.
#define ON_CONTROL(wNotifyCode, id, memberFxn) AFX_ENTRY(WM_COMMAND, wNotifyCode, id, id, _this->memberFxn())
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
// The handler gets the NMHDR that lParam points to, plus the result slot, through which it can set
// the notification's reply.
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                                                \
    AFX_ENTRY(WM_NOTIFY, wNotifyCode, id, id, _this->memberFxn(reinterpret_cast<NMHDR*>(lParam), _result))

// Window messages. The seven WM_CTLCOLOR* messages of the platform reach
// one handler, OnCtlColor, through the framework's own message number.
#define WM_CTLCOLOR 0x0019
// Whatever the handler returns becomes the message result through *_result. The handler must take
// WPARAM and LPARAM and return something assignable to LRESULT.
#define ON_MESSAGE(message, memberFxn) AFX_ENTRY(message, 0, 0, 0, *_result = _this->memberFxn(wParam, lParam))
// Stores the variable's address, not its value, in nSig and marks the row with 0xC000, so the map
// holds no copy of the id. The variable needs static storage. The row bypasses AFX_ENTRY and calls
// the handler on ThisClass directly.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                                   \
    {0xC000, 0, 0, 0, reinterpret_cast<UINT_PTR>(&nMessageVariable),                                         \
     +[](CCmdTarget* _target, WPARAM wParam, LPARAM lParam, LRESULT* _result) -> BOOL {                     \
         *_result = static_cast<ThisClass*>(_target)->memberFxn(wParam, lParam);                             \
         return TRUE;                                                                                        \
     }},
// Converts lParam to the CREATESTRUCT pointer, and OnCreate's int return becomes the message
// result.
#define ON_WM_CREATE()                                                                                       \
    AFX_ENTRY(WM_CREATE, 0, 0, 0, *_result = _this->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, _this->OnDestroy())
#define ON_WM_NCDESTROY() AFX_ENTRY(WM_NCDESTROY, 0, 0, 0, _this->OnNcDestroy())
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, _this->OnClose())
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, 0, _this->OnPaint())
// The timer id arrives in wParam, the same value that was given to SetTimer as nIDEvent.
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, _this->OnTimer(static_cast<UINT_PTR>(wParam)))
#define ON_WM_SYSCOMMAND()                                                                                   \
    AFX_ENTRY(WM_SYSCOMMAND, 0, 0, 0, _this->OnSysCommand(static_cast<UINT>(wParam), lParam))
// The returned HCURSOR is cast into the result, so a null handle yields a result of zero.
#define ON_WM_QUERYDRAGICON()                                                                                \
    AFX_ENTRY(WM_QUERYDRAGICON, 0, 0, 0, *_result = reinterpret_cast<LRESULT>(_this->OnQueryDragIcon()))
// The HDC in wParam is wrapped through CDC::FromHandle, and the handler's BOOL becomes the result.
#define ON_WM_ERASEBKGND()                                                                                   \
    AFX_ENTRY(WM_ERASEBKGND, 0, 0, 0,                                                                        \
              *_result = _this->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))))
// The message carries only an HDC and a control HWND, so the kind of control comes from
// AfxCurrentCtlColorType. The returned HBRUSH becomes the result.
#define ON_WM_CTLCOLOR()                                                                                     \
    AFX_ENTRY(WM_CTLCOLOR, 0, 0, 0,                                                                          \
              *_result = reinterpret_cast<LRESULT>(_this->OnCtlColor(                                        \
                  CDC::FromHandle(reinterpret_cast<HDC>(wParam)),                                            \
                  CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), AfxCurrentCtlColorType())))
// The scroll code is LOWORD(wParam), and the position passes through short before UINT, so it is
// sign-extended. HIWORD 0xFFFF becomes -1 and reaches the handler as 0xFFFFFFFF, while 0x0050
// stays 80. lParam's control handle is wrapped with CWnd::FromHandle.
#define ON_WM_HSCROLL()                                                                                      \
    AFX_ENTRY(WM_HSCROLL, 0, 0, 0,                                                                           \
              _this->OnHScroll(LOWORD(wParam), static_cast<UINT>(static_cast<short>(HIWORD(wParam))),        \
                               reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))))
// Unpacks wParam and lParam exactly as ON_WM_HSCROLL does, but for vertical scrolling.
#define ON_WM_VSCROLL()                                                                                      \
    AFX_ENTRY(WM_VSCROLL, 0, 0, 0,                                                                           \
              _this->OnVScroll(LOWORD(wParam), static_cast<UINT>(static_cast<short>(HIWORD(wParam))),        \
                               reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))))
// wParam carries the show flag and lParam the status value.
#define ON_WM_SHOWWINDOW()                                                                                   \
    AFX_ENTRY(WM_SHOWWINDOW, 0, 0, 0, _this->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
// wParam carries the control id, and lParam the DRAWITEMSTRUCT of the item to paint.
#define ON_WM_DRAWITEM()                                                                                     \
    AFX_ENTRY(WM_DRAWITEM, 0, 0, 0,                                                                          \
              _this->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)))

// The kind of control asking in an OnCtlColor handler (CTLCOLOR_...).
UINT AfxCurrentCtlColorType();

// Base for anything with a message map. Its protected static GetThisMessageMap is the map that
// every derived map chains to through END_MESSAGE_MAP.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

protected:
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The friendship lets CWnd call the protected map functions on other CCmdTarget objects, not
    // only through its own base part.
    friend class CWnd;
};

// ---------------------------------------------------------------------------
// GDI wrappers (drawing does nothing; the objects keep their description)

class CGdiObject : public CObject {
public:
    // NULL from construction. operator HGDIOBJ and GetSafeHandle both return it unchanged.
    HGDIOBJ m_hObject = NULL;
    CGdiObject() = default;
    // The destructor is virtual, so a wrapper deleted through a CGdiObject pointer also runs the
    // derived destructor.
    virtual ~CGdiObject();
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ hObject);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int nCount, LPVOID lpObject) const;
};

class CFont : public CGdiObject {
public:
    static CFont* PASCAL FromHandle(HFONT hFont);
    // Casts the stored generic handle to the font type without any check, so the result is a font
    // only when m_hObject holds one. CBitmap and CBrush convert the same way.
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    BOOL CreateFontIndirect(const LOGFONT* lpLogFont);
    BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = NULL);
    int GetLogFont(LOGFONT* pLogFont);
};

class CBitmap : public CGdiObject {
public:
    static CBitmap* PASCAL FromHandle(HBITMAP hBitmap);
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    BOOL LoadBitmap(UINT nIDResource);
    BOOL LoadBitmap(LPCTSTR lpszResourceName);
    int GetBitmap(BITMAP* pBitMap);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // Creates the solid brush in the constructor, so CBrush(color) needs no separate create call.
    explicit CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
    static CBrush* PASCAL FromHandle(HBRUSH hBrush);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    BOOL CreateSolidBrush(COLORREF crColor);
};

class CDC : public CObject {
public:
    // m_hDC is the handle that the HDC conversion and GetSafeHdc return. m_hAttribDC is a second
    // handle kept beside it, NULL by default.
    HDC m_hDC = NULL;
    HDC m_hAttribDC = NULL;
    CDC() = default;
    virtual ~CDC();
    // Wraps a raw HDC, as the ON_WM_ERASEBKGND and ON_WM_CTLCOLOR rows do with wParam.
    static CDC* PASCAL FromHandle(HDC hDC);
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC hDC);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    COLORREF SetTextColor(COLORREF crColor);
    COLORREF SetBkColor(COLORREF crColor);
    int SetBkMode(int nBkMode);
    CGdiObject* SelectObject(CGdiObject* pObject);
    // The CFont and CBitmap overloads let a typed argument return a typed pointer instead of a
    // CGdiObject*.
    CFont* SelectObject(CFont* pFont);
    CBitmap* SelectObject(CBitmap* pBitmap);
    CGdiObject* SelectStockObject(int nIndex);
    BOOL DrawIcon(int x, int y, HICON hIcon);
    // Forwards the POINT's coordinates to the int form.
    BOOL DrawIcon(POINT point, HICON hIcon) { return DrawIcon(point.x, point.y, hIcon); }
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);
    void FillSolidRect(LPCRECT lpRect, COLORREF clr);
    int GetDeviceCaps(int nIndex) const;
};

// Keeps the window's handle in m_hWnd and the paint details in m_ps, beside the context handles it
// inherits from CDC.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    virtual ~CPaintDC();
    PAINTSTRUCT m_ps;

protected:
    HWND m_hWnd;
};

// Like CPaintDC it keeps the handle of the window it was built for, but it holds no PAINTSTRUCT.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    virtual ~CClientDC();

protected:
    HWND m_hWnd;
};

// ---------------------------------------------------------------------------
// Menus

class CMenu : public CObject {
public:
    // NULL by default. operator HMENU and GetSafeHmenu return it unchanged.
    HMENU m_hMenu = NULL;
    CMenu() = default;
    virtual ~CMenu();
    static CMenu* PASCAL FromHandle(HMENU hMenu);
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    BOOL Attach(HMENU hMenu);
    HMENU Detach();
    BOOL LoadMenu(UINT nIDResource);
    BOOL LoadMenu(LPCTSTR lpszResourceName);
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    CMenu* GetSubMenu(int nPos) const;
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL);
    BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL);
    // This overload places a bitmap where the other takes item text. It has no default arguments,
    // so a call with only a position and flags resolves to the text form.
    BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, const CBitmap* pBmp);
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE);
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = 0);
};

// ---------------------------------------------------------------------------
// Windows

// Flags of CWnd::m_nFlags the modal loop uses.
#define WF_MODALLOOP 0x0004
// Each WF_ value is a distinct bit, so the flags combine with | in m_nFlags without overlapping.
#define WF_CONTINUEMODAL 0x0008
// The MLF_ values are also distinct bits. They belong to RunModalLoop's dwFlags, which defaults to
// 0, meaning none of them.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004

// Wraps one window handle, and DECLARE_DYNCREATE gives it a factory. A map row such as ON_WM_PAINT
// calls the handler by name on ThisClass, so a class that does not declare its own reaches the
// CWnd version below.
class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    // NULL until a window is attached. The HWND conversion and GetSafeHwnd return it unchanged.
    HWND m_hWnd = NULL;

    CWnd();
    virtual ~CWnd();

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* PASCAL FromHandle(HWND hWnd);
    static CWnd* PASCAL FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();
    virtual BOOL DestroyWindow();

    // State.
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    void SetWindowText(LPCTSTR lpszString);
    // One form copies into a caller buffer limited by nMaxCount; the other fills a CString.
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    int GetDlgCtrlID() const;

    // Relations and dialog items.
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int nID) const;
    // This overload returns the child's handle through phWnd instead of returning a wrapper.
    void GetDlgItem(int nID, HWND* phWnd) const;
    void SetDlgItemText(int nID, LPCTSTR lpszString);
    int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const;
    int GetDlgItemText(int nID, CString& rString) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // lpfnTimer has the platform's timer-callback shape. ON_WM_TIMER rows receive the same
    // nIDEvent in wParam.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void(CALLBACK* lpfnTimer)(HWND, UINT, UINT_PTR, DWORD));
    BOOL KillTimer(UINT_PTR nIDEvent);
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = NULL, UINT nType = MB_OK);

    // Placement and painting.
    BOOL SetForegroundWindow();
    void BringWindowToTop();
    CWnd* SetFocus();
    CWnd* SetActiveWindow();
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void CenterWindow(CWnd* pAlternateOwner = NULL);
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);
    CMenu* GetSystemMenu(BOOL bRevert) const;

    // Data exchange.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Message processing.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // OnWndMsg returns BOOL and writes the message result through pResult, the same contract as
    // AFX_PMSG. WindowProc and DefWindowProc return the result directly.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // These take the raw WM_COMMAND and WM_NOTIFY parameters, the messages that ON_COMMAND,
    // ON_CONTROL and ON_NOTIFY rows are keyed on.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void PostNcDestroy();
    LRESULT Default();

    // Modal loops.
    int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // Default handlers: the default processing of the message.
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);

    WNDPROC m_pfnSuper = nullptr;
    // Holds WF_ bits and starts at zero. m_nModalResult also starts at zero.
    int m_nFlags = 0;
    int m_nModalResult = 0;

    // Placed last, so the protected access this macro leaves behind changes no member. The same
    // holds in CDialog and CWinApp.
    DECLARE_MESSAGE_MAP()
};

// Has the window-procedure shape, so it can be registered as the procedure of a window class.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Dialogs and data exchange

class CDataExchange {
public:
    // Fixed at construction, this flag sets the direction of one exchange pass. UpdateData passes
    // TRUE unless told otherwise.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
    HWND PrepareCtrl(int nIDC);
    void Fail();
};

// Each DDX_ function ties one control id to a member for one pass. DDX_Control binds a CWnd
// object, DDX_Text a CString, DDX_Check an int, and DDX_CBIndex a combo box's selected index as an
// int.
void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void AFXAPI DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void AFXAPI DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    // The UINT and LPCTSTR parameters keep the id and name constructors apart, and pParentWnd
    // defaults to NULL in both.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = NULL);
    virtual ~CDialog();

    // Virtual and returning INT_PTR. CFileDialog overrides it, as it does OnInitDialog.
    virtual INT_PTR DoModal();
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    void EndDialog(int nResult);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    UINT m_nIDHelp = 0;
    LPCTSTR m_lpszTemplateName = NULL;
    CWnd* m_pParentWnd = NULL;

protected:
    // Has the LRESULT(WPARAM, LPARAM) shape that an ON_MESSAGE row calls.
    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    HWND PreModal();
    void PostModal();

    DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------------------
// Controls

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
};

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    int GetCheck() const;
    void SetCheck(int nCheck);
    UINT GetState() const;
    void SetState(BOOL bHighlight);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
    HICON SetIcon(HICON hIcon);
    // Virtual, and CBitmapButton overrides it to paint one of its four bitmaps.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
};

// Items are addressed by int position, and SetItemData can attach a DWORD_PTR to each one.
class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    int GetLBText(int nIndex, LPTSTR lpszText) const;
    // Fills a CString here, while the other form writes into a caller buffer, which GetLBTextLen
    // can be used to size.
    void GetLBText(int nIndex, CString& rString) const;
    int GetLBTextLen(int nIndex) const;
    int AddString(LPCTSTR lpszString);
    int InsertString(int nIndex, LPCTSTR lpszString);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int FindString(int nStartAfter, LPCTSTR lpszString) const;
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
    int SelectString(int nStartAfter, LPCTSTR lpszString);
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    DWORD_PTR GetItemData(int nIndex) const;
    BOOL GetDroppedState() const;
    void ShowDropDown(BOOL bShowIt = TRUE);
};

// CScrollBar and CEdit add nothing but a runtime-class record. CScrollBar is the type that
// OnHScroll and OnVScroll receive.
class CScrollBar : public CWnd {
    DECLARE_DYNAMIC(CScrollBar)
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
};

// ---------------------------------------------------------------------------
// Threads and the application

// The main window of the process that reads it: one slot per simulated
// process, used like a CWnd pointer.
class CProcessMainWnd {
public:
    // Holds no data of its own: assignment writes the slot and the CWnd* conversion reads it.
    // m_pMainWnd = &dlg and passing m_pMainWnd as a CWnd* therefore compile as they would with a
    // plain pointer.
    CProcessMainWnd& operator=(CWnd* pWnd);
    operator CWnd*() const;
    // Member access goes through the conversion. m_pMainWnd->ShowWindow(...) reads the slot first
    // and acts on whatever window it holds at that moment.
    CWnd* operator->() const { return static_cast<CWnd*>(*this); }
};

// Run, PumpMessage, OnIdle, PreTranslateMessage and IsIdleMessage are virtual, so an application
// can reshape its message loop by overriding them. m_bAutoDelete starts FALSE.
class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    virtual ~CWinThread();

    CProcessMainWnd m_pMainWnd;
    BOOL m_bAutoDelete = FALSE;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual CWnd* GetMainWnd();
};

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    // lpszAppName defaults to NULL. m_hInstance, m_lpCmdLine and the name strings start NULL, and
    // m_nCmdShow starts as SW_SHOWDEFAULT.
    explicit CWinApp(LPCTSTR lpszAppName = NULL);
    virtual ~CWinApp();

    HINSTANCE m_hInstance = NULL;
    LPTSTR m_lpCmdLine = NULL;
    int m_nCmdShow = SW_SHOWDEFAULT;
    LPCTSTR m_pszAppName = NULL;
    LPCTSTR m_pszExeName = NULL;
    LPCTSTR m_pszRegistryKey = NULL;
    LPCTSTR m_pszProfileName = NULL;

    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);

    // Names the registry key of the profile functions; this program stores
    // nothing through them, and nothing is written here.
    void SetRegistryKey(LPCTSTR lpszRegistryKey);
    void SetRegistryKey(UINT nIDRegistryKey);

    HICON LoadIcon(UINT nIDResource) const;
    HICON LoadIcon(LPCTSTR lpszResourceName) const;
    HICON LoadStandardIcon(LPCTSTR lpszIconName) const;

    afx_msg void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AFXAPI AfxGetApp();
CWinThread* AFXAPI AfxGetThread();
CWnd* AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
// The text overload defaults nIDHelp to 0 and the resource-id overload defaults it to (UINT)-1, so
// the two differ when the help id is left out.
int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);
BOOL AFXAPI AfxPumpMessage();
void AFXAPI AfxPostQuitMessage(int nExitCode);
// Takes the WinMain parameter list, so an entry point can pass its arguments straight through.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

// Only declared, so AfxEnableControlContainer can take a pointer to it, which defaults to NULL.
class COccManager;
void AFXAPI AfxEnableControlContainer(COccManager* pOccManager = NULL);

// ---------------------------------------------------------------------------
// Files

// A text or binary file on the machine's disk.
class CFileException;

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    // The values are combined with |. modeRead is 0, so leaving out every mode bit means modeRead.
    // modeWrite and modeReadWrite are separate values, not parts of each other.
    enum OpenFlags {
        modeRead = 0x00000,
        modeWrite = 0x00001,
        modeReadWrite = 0x00002,
        // The share values occupy one field, since shareDenyRead (0x30) equals shareExclusive |
        // shareDenyWrite. A share mode must therefore be compared as a whole, not tested bit by
        // bit.
        shareCompat = 0x00000,
        shareExclusive = 0x00010,
        shareDenyWrite = 0x00020,
        shareDenyRead = 0x00030,
        shareDenyNone = 0x00040,
        modeNoInherit = 0x00080,
        modeCreate = 0x01000,
        modeNoTruncate = 0x02000,
        typeText = 0x04000,
        typeBinary = 0x08000,
        typeUnicode = 0x40000
    };
    // Origins for Seek. SeekToBegin and SeekToEnd call Seek with offset 0 from begin or end and
    // return what it returns.
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

    HANDLE m_hFile;

    CFile();
    CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    virtual ~CFile();

    virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
    virtual UINT Read(void* lpBuf, UINT nCount);
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    ULONGLONG SeekToBegin() { return Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual ULONGLONG GetPosition() const;
    virtual void Close();
    virtual void Abort();
    // Returns m_strFileName by value.
    CString GetFilePath() const { return m_strFileName; }

protected:
    CString m_strFileName;
    // The file's bytes are held in a std::string, with m_position as the offset into them starting
    // at 0. m_openFlags starts at 0 and m_dirty starts false.
    std::string m_bytes;
    size_t m_position = 0;
    UINT m_openFlags = 0;
    bool m_dirty = false;
};

class CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)
public:
    CStdioFile();
    CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    virtual ~CStdioFile();

    // The CString form returns BOOL. The buffer form returns LPTSTR and is bounded by nMax.
    virtual BOOL ReadString(CString& rString);
    virtual LPTSTR ReadString(LPTSTR lpsz, UINT nMax);
    virtual void WriteString(LPCTSTR lpsz);
    // Text mode: CR LF reads as LF and Ctrl+Z ends the file.
    virtual UINT Read(void* lpBuf, UINT nCount) override;

private:
    int ReadChar();
};

class CException : public CObject {
public:
    virtual ~CException() = default;
    // Runs delete this, so it may only be called on an exception made with new, and the object
    // must not be touched afterwards.
    void Delete() { delete this; }
};

class CFileException : public CException {
public:
    // Causes are numbered from none at 0 upward in the order listed. m_cause starts at none and
    // m_lOsError at 0.
    enum { none, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied, invalidFile,
           removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation, lockViolation, diskFull,
           endOfFile };
    int m_cause = none;
    LONG m_lOsError = 0;
    CString m_strFileName;
};
