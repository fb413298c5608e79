// The program's resources, images loaded from files, and GDI objects
// (which keep their description; nothing is drawn).
#include <windows.h>
#include <standin_resources.h>

#include "windowing.h"

#include "sim/machine.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace standin::user {
namespace {

// The registered tables are searched in registration order, and the first matching entry wins.
// Only the pointers are kept, so each table must outlive its use here.
std::vector<const RESOURCE_TABLE*>& Tables() {
    static auto* tables = new std::vector<const RESOURCE_TABLE*>;
    return *tables;
}

// One record serves every handle kind, and only the fields of its kind are used: size and depth
// for bitmaps and icons, font for fonts, color for brushes, and text color, background color and
// mode for device contexts. stock marks objects that DeleteObject keeps.
struct GdiObject {
    GdiKind kind;
    LONG width = 0;
    LONG height = 0;
    WORD bpp = 0;
    LOGFONTW font = {};
    COLORREF color = 0;
    // Device contexts.
    COLORREF textColor = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    bool stock = false;
};

struct GdiTable {
    std::map<uintptr_t, GdiObject> objects;
    // Each handle is the current value, which then grows by 4. Values are never reused, so a
    // deleted handle stays unknown to Lookup.
    uintptr_t next = 0x00200000;
};

GdiTable& G() {
    static auto* table = new GdiTable;
    return *table;
}

// Returns null for any value not in the table, deleted handles included. Every call here uses this
// to reject unknown handles.
GdiObject* Lookup(HANDLE h) {
    auto& t = G();
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    return it == t.objects.end() ? nullptr : &it->second;
}

HANDLE Insert(GdiObject object) {
    auto& t = G();
    const uintptr_t value = t.next;
    t.next += 4;
    t.objects[value] = object;
    return reinterpret_cast<HANDLE>(value);
}

// Little-endian reads, as the file formats store their fields, whatever the host byte order.
uint32_t Read32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Read16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct ImageInfo {
    LONG width;
    LONG height;
    WORD bpp;
};

// A .bmp file: file header, then a BITMAPINFOHEADER (or larger) header.
bool ParseBitmap(const BYTE* data, size_t size, ImageInfo* info) {
    // Needs at least the 14-byte file header plus the 40-byte minimum info header. The offsets
    // used are 10 for the bits offset, 14 for the info header size, 18 and 22 for width and
    // height, and 28 for the bit count.
    if (size < 14 + 40 || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t headerSize = Read32(data + 14);
    const uint32_t bitsOffset = Read32(data + 10);
    if (headerSize < 40 || 14 + size_t(headerSize) > size || bitsOffset > size)
        return false;
    const auto width = static_cast<int32_t>(Read32(data + 18));
    const auto height = static_cast<int32_t>(Read32(data + 22));
    const uint16_t bpp = Read16(data + 28);
    if (width <= 0 || height == 0 || !(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
        return false;
    *info = {width, height < 0 ? -height : height, bpp};
    return true;
}

// A .ico file: directory header, then 16-byte entries. Picks the entry of
// the asked size, else the first.
bool ParseIcon(const BYTE* data, size_t size, int cx, int cy, ImageInfo* info) {
    // The 6-byte directory header must hold reserved 0 and type 1, followed by count 16-byte
    // entries that must all fit in the data.
    if (size < 6 + 16 || Read16(data) != 0 || Read16(data + 2) != 1)
        return false;
    const uint16_t count = Read16(data + 4);
    if (count == 0 || 6 + size_t(count) * 16 > size)
        return false;
    int chosen = 0;
    for (int i = 0; i < count; ++i) {
        const BYTE* e = data + 6 + i * 16;
        // A width or height byte of 0 means 256, so an entry with 0,0 matches a 256x256 request. A
        // later match overwrites an earlier one, so the last matching entry wins. With cx or cy 0,
        // entry 0 is used.
        const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        if (cx && cy && w == cx && h == cy)
            chosen = i;
    }
    for (int i = 0; i < count; ++i) {
        const BYTE* e = data + 6 + i * 16;
        // Every entry, not just the chosen one, must point to non-empty image data (size at offset
        // 8, offset at 12) lying wholly inside the file. One bad entry rejects the file.
        if (Read32(e + 12) >= size || Read32(e + 8) == 0 || size_t(Read32(e + 12)) + Read32(e + 8) > size)
            return false;
    }
    const BYTE* e = data + 6 + chosen * 16;
    *info = {e[0] ? e[0] : 256, e[1] ? e[1] : 256, Read16(e + 6) ? Read16(e + 6) : WORD(4)};
    return true;
}

bool ImageFromResource(const RESOURCE_IMAGE& r, int cx, int cy, ImageInfo* info) {
    // A resource carrying bytes is parsed like a file. One without bytes gives its stated
    // dimensions directly.
    if (r.data) {
        return r.type == IMAGE_ICON ? ParseIcon(r.data, r.size, cx, cy, info) : ParseBitmap(r.data, r.size, info);
    }
    *info = {r.width, r.height, r.bitsPerPixel};
    return true;
}

HANDLE MakeImage(UINT type, const ImageInfo& info) {
    return type == IMAGE_ICON ? static_cast<HANDLE>(MakeIcon(info.width, info.height, info.bpp))
                              : static_cast<HANDLE>(MakeBitmap(info.width, info.height, info.bpp));
}

// String names map to 0, so only numeric ids select a resource.
WORD ResourceId(LPCWSTR name) { return IS_INTRESOURCE(name) ? static_cast<WORD>(reinterpret_cast<uintptr_t>(name)) : 0; }

} // namespace

const RESOURCE_DIALOG* FindDialogTemplate(UINT id) {
    for (auto* t : Tables())
        for (UINT i = 0; i < t->dialogCount; ++i)
            if (t->dialogs[i].id == id)
                return &t->dialogs[i];
    return nullptr;
}

const RESOURCE_IMAGE* FindImageResource(UINT id, UINT type) {
    for (auto* t : Tables())
        for (UINT i = 0; i < t->imageCount; ++i)
            if (t->images[i].id == id && t->images[i].type == type)
                return &t->images[i];
    return nullptr;
}

const RESOURCE_MENU* FindMenuResource(UINT id) {
    for (auto* t : Tables())
        for (UINT i = 0; i < t->menuCount; ++i)
            if (t->menus[i].id == id)
                return &t->menus[i];
    return nullptr;
}

HGDIOBJ MakeGdiObject(GdiKind kind) {
    GdiObject o;
    o.kind = kind;
    return Insert(o);
}

bool IsGdiObject(HANDLE h, GdiKind kind) {
    auto* o = Lookup(h);
    return o && o->kind == kind;
}

HBITMAP MakeBitmap(LONG width, LONG height, WORD bpp) {
    GdiObject o;
    o.kind = GdiKind::Bitmap;
    o.width = width;
    o.height = height;
    o.bpp = bpp;
    return static_cast<HBITMAP>(Insert(o));
}

HICON MakeIcon(LONG width, LONG height, WORD bpp) {
    GdiObject o;
    o.kind = GdiKind::Icon;
    o.width = width;
    o.height = height;
    o.bpp = bpp;
    return static_cast<HICON>(Insert(o));
}

HFONT DefaultDialogFont(const wchar_t* face, int pointSize, int weight) {
    LOGFONTW lf = {};
    lf.lfHeight = -MulDiv(pointSize, 96, 72);
    lf.lfWeight = weight ? weight : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::wstring name = face ? face : L"MS Shell Dlg";
    std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

bool ImageSize(HANDLE h, LONG* width, LONG* height, WORD* bpp) {
    auto* o = Lookup(h);
    if (!o || (o->kind != GdiKind::Bitmap && o->kind != GdiKind::Icon))
        return false;
    *width = o->width;
    *height = o->height;
    *bpp = o->bpp;
    return true;
}

COLORREF DcTextColor(HDC dc) {
    auto* o = Lookup(dc);
    // An unknown handle reads as 0, the same as a new DC's text color.
    return o ? o->textColor : 0;
}

} // namespace standin::user

using namespace standin::user;
using standin::CurrentProcess;

BOOL WINAPI StandinRegisterResources(const RESOURCE_TABLE* table) {
    if (!table)
        return FALSE;
    auto& tables = Tables();
    // Registering the same table twice keeps one entry, so lookups never see duplicates from it.
    if (std::find(tables.begin(), tables.end(), table) == tables.end())
        tables.push_back(table);
    return TRUE;
}

// Data resources are named by number only: a string name or type finds
// nothing, as no table holds one.
HRSRC WINAPI FindResourceW(HMODULE, LPCWSTR lpName, LPCWSTR lpType) {
    if (!IS_INTRESOURCE(lpType) || !IS_INTRESOURCE(lpName)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return NULL;
    }
    // Both sides compare as numbers: an entry's type also passes through ResourceId, so an entry
    // with a string type matches only type 0.
    const WORD type = ResourceId(lpType);
    const WORD name = ResourceId(lpName);
    bool typeSeen = false;
    for (auto* t : Tables()) {
        for (UINT i = 0; i < t->dataCount; ++i) {
            const RESOURCE_DATA& r = t->data[i];
            if (ResourceId(r.type) != type)
                continue;
            typeSeen = true;
            if (r.id == name)
                return reinterpret_cast<HRSRC>(const_cast<RESOURCE_DATA*>(&r));
        }
    }
    // Tells apart a type no table holds from a known type that lacks the asked id.
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return NULL;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    const auto* r = reinterpret_cast<const RESOURCE_DATA*>(hResInfo);
    // The handle is the RESOURCE_DATA entry itself, and LoadResource gives its bytes, which
    // LockResource passes through unchanged. Nothing is allocated, so there is nothing to free.
    return const_cast<BYTE*>(r->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    return hResData;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return reinterpret_cast<const RESOURCE_DATA*>(hResInfo)->size;
}

int WINAPI LoadStringW(HINSTANCE, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (auto* t : Tables()) {
        for (UINT i = 0; i < t->stringCount; ++i) {
            if (t->strings[i].id != uID)
                continue;
            const std::wstring text = t->strings[i].text ? t->strings[i].text : L"";
            // With a zero buffer size, the buffer receives a pointer to the stored text, and the
            // text's full length is returned.
            if (cchBufferMax == 0) {
                *reinterpret_cast<LPCWSTR*>(lpBuffer) = t->strings[i].text;
                return static_cast<int>(text.size());
            }
            // Copies at most cchBufferMax - 1 units plus a terminator: "Hello" into a 3-unit
            // buffer gives "He" and returns 2.
            const size_t n = std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
            std::copy_n(text.begin(), n, lpBuffer);
            lpBuffer[n] = L'\0';
            return static_cast<int>(n);
        }
    }
    if (cchBufferMax > 0)
        lpBuffer[0] = L'\0';
    SetLastError(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
    return 0;
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    static std::map<WORD, HICON> shared;
    const WORD id = ResourceId(lpIconName);
    // With no instance, ids 32512 to 32518 each get one shared 32x32 icon, made on the first
    // request and returned on every later one.
    if (!hInstance && id >= 32512 && id <= 32518) {
        auto& icon = shared[id];
        if (!icon)
            icon = MakeIcon(32, 32, 32);
        return icon;
    }
    auto it = shared.find(id);
    // Any icon already made for this id is reused when an instance is given, so repeated loads
    // return one handle.
    if (it != shared.end() && hInstance)
        return it->second;
    // The search passes the system icon size so a multi-size icon picks that entry. The new icon
    // is 32x32 with the chosen entry's depth and is cached by id.
    const RESOURCE_IMAGE* r = id ? FindImageResource(id, IMAGE_ICON) : nullptr;
    ImageInfo info;
    if (!r || !ImageFromResource(*r, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), &info)) {
        SetLastError(1813); // ERROR_RESOURCE_TYPE_NOT_FOUND
        return NULL;
    }
    HICON icon = MakeIcon(32, 32, info.bpp);
    shared[id] = icon;
    return icon;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE, LPCWSTR) {
    // One arrow cursor, made on first use, is returned for every instance and name.
    static HCURSOR arrow = MakeIcon(32, 32, 1);
    return arrow;
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE, LPCWSTR lpBitmapName) {
    const WORD id = ResourceId(lpBitmapName);
    const RESOURCE_IMAGE* r = id ? FindImageResource(id, IMAGE_BITMAP) : nullptr;
    ImageInfo info;
    // Sizes 0,0 make an icon-style parse take the first entry and keep each image's own
    // dimensions.
    if (!r || !ImageFromResource(*r, 0, 0, &info)) {
        SetLastError(1814);
        return NULL;
    }
    return MakeBitmap(info.width, info.height, info.bpp);
}

HANDLE WINAPI LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    if (type != IMAGE_BITMAP && type != IMAGE_ICON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    ImageInfo info;
    if (fuLoad & LR_LOADFROMFILE) {
        if (!name || IS_INTRESOURCE(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return NULL;
        }
        // A file name resolves against the current process's directory, as any relative path does.
        const std::wstring path = standin::CurrentProcess().ResolvePath(name);
        auto bytes = sim::Machine::Current().Files().Read(path);
        if (!bytes) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return NULL;
        }
        const bool parsed = type == IMAGE_ICON ? ParseIcon(bytes->data(), bytes->size(), cx, cy, &info)
                                               : ParseBitmap(bytes->data(), bytes->size(), &info);
        if (!parsed) {
            SetLastError(ERROR_INVALID_DATA);
            return NULL;
        }
    } else {
        const RESOURCE_IMAGE* r = FindImageResource(ResourceId(name), type);
        if (!r || !ImageFromResource(*r, cx, cy, &info)) {
            SetLastError(1814);
            return NULL;
        }
    }
    // Both cx and cy positive override the image's size: 16,16 on a 32x32 icon gives a 16x16 icon.
    // Otherwise LR_DEFAULTSIZE gives icons the system icon size, and bitmaps keep their own size.
    if (cx > 0 && cy > 0) {
        info.width = cx;
        info.height = cy;
    } else if ((fuLoad & LR_DEFAULTSIZE) && type == IMAGE_ICON) {
        info.width = GetSystemMetrics(SM_CXICON);
        info.height = GetSystemMetrics(SM_CYICON);
    }
    return MakeImage(type, info);
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
    auto* o = Lookup(hIcon);
    if (!o || o->kind != GdiKind::Icon)
        return FALSE;
    // Erasing the record makes every later call with this handle fail, DestroyIcon included.
    G().objects.erase(reinterpret_cast<uintptr_t>(hIcon));
    return TRUE;
}

// Nothing is drawn; the call succeeds for any known handle.
BOOL WINAPI DrawIcon(HDC, int, int, HICON hIcon) { return Lookup(hIcon) ? TRUE : FALSE; }

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
    if (!lplf)
        return NULL;
    GdiObject o;
    o.kind = GdiKind::Font;
    o.font = *lplf;
    return static_cast<HFONT>(Insert(o));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    GdiObject o;
    o.kind = GdiKind::Brush;
    o.color = color;
    return static_cast<HBRUSH>(Insert(o));
}

HGDIOBJ WINAPI GetStockObject(int i) {
    static std::map<int, HGDIOBJ> stock;
    // Stock objects are made once per index and reused. SYSTEM_FONT and DEFAULT_GUI_FONT give
    // fonts, and every other index gives a brush.
    auto& h = stock[i];
    if (!h) {
        GdiObject o;
        o.kind = (i == SYSTEM_FONT || i == DEFAULT_GUI_FONT) ? GdiKind::Font : GdiKind::Brush;
        o.stock = true;
        if (o.kind == GdiKind::Font) {
            o.font.lfHeight = -11;
            o.font.lfWeight = FW_NORMAL;
            const wchar_t face[] = L"MS Shell Dlg";
            // std::end takes in the literal's terminator, so the face name ends with a null.
            std::copy(std::begin(face), std::end(face), o.font.lfFaceName);
        }
        h = Insert(o);
    }
    return h;
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
    auto* o = Lookup(h);
    if (!o)
        return 0;
    switch (o->kind) {
    case GdiKind::Font:
        // A null buffer asks for the needed size. A smaller c returns 0 and copies nothing.
        if (!pv)
            return sizeof(LOGFONTW);
        if (c < static_cast<int>(sizeof(LOGFONTW)))
            return 0;
        std::memcpy(pv, &o->font, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    case GdiKind::Bitmap: {
        if (!pv)
            return sizeof(BITMAP);
        if (c < static_cast<int>(sizeof(BITMAP)))
            return 0;
        BITMAP bm = {};
        bm.bmWidth = o->width;
        bm.bmHeight = o->height;
        // Rows are rounded up to an even byte count: width 5 at 24 bpp is 120 bits, (120 + 15) /
        // 16 = 8, and times 2 gives 16 bytes.
        bm.bmWidthBytes = ((o->width * o->bpp + 15) / 16) * 2;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = o->bpp;
        std::memcpy(pv, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    case GdiKind::Brush: {
        if (!pv)
            return sizeof(LOGBRUSH);
        if (c < static_cast<int>(sizeof(LOGBRUSH)))
            return 0;
        LOGBRUSH lb = {0, o->color, 0};
        std::memcpy(pv, &lb, sizeof lb);
        return sizeof(LOGBRUSH);
    }
    // Icons, DCs, menus and any other kind describe nothing here and return 0.
    default:
        return 0;
    }
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    auto* o = Lookup(ho);
    // DCs go through DeleteDC and menus are refused. A stock object reports success but stays in
    // the table, so its handle keeps working.
    if (!o || o->kind == GdiKind::Dc || o->kind == GdiKind::Menu)
        return FALSE;
    if (!o->stock)
        G().objects.erase(reinterpret_cast<uintptr_t>(ho));
    return TRUE;
}

namespace {
HDC MakeDc() { return static_cast<HDC>(MakeGdiObject(GdiKind::Dc)); }
} // namespace

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    // Only checks that both handles exist, then returns the stock system font handle; the DC
    // record does not store the selected object.
    if (!Lookup(hdc) || !Lookup(h))
        return NULL;
    return GetStockObject(SYSTEM_FONT);
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    auto* o = Lookup(hdc);
    if (!o)
        return 0xFFFFFFFF; // CLR_INVALID
    const COLORREF previous = o->textColor;
    // The DC record keeps the color, DcTextColor reads it back, and the previous value is
    // returned.
    o->textColor = color;
    return previous;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    auto* o = Lookup(hdc);
    if (!o)
        return 0xFFFFFFFF;
    const COLORREF previous = o->bkColor;
    o->bkColor = color;
    return previous;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
    auto* o = Lookup(hdc);
    if (!o)
        return 0;
    const int previous = o->bkMode;
    o->bkMode = mode;
    return previous;
}

// 96 matches the points-to-pixels scale that DefaultDialogFont uses.
int WINAPI GetDeviceCaps(HDC, int index) { return (index == LOGPIXELSX || index == LOGPIXELSY) ? 96 : 0; }

HDC WINAPI CreateCompatibleDC(HDC) { return MakeDc(); }

BOOL WINAPI DeleteDC(HDC hdc) {
    if (!IsGdiObject(hdc, GdiKind::Dc))
        return FALSE;
    G().objects.erase(reinterpret_cast<uintptr_t>(hdc));
    return TRUE;
}

BOOL WINAPI BitBlt(HDC hdc, int, int, int, int, HDC, int, int, DWORD) { return Lookup(hdc) ? TRUE : FALSE; }

// Each call adds a fresh DC record, and ReleaseDC erases it. A GetDC without a ReleaseDC leaves
// its record in the table.
HDC WINAPI GetDC(HWND) { return MakeDc(); }

int WINAPI ReleaseDC(HWND, HDC hDC) { return DeleteDC(hDC) ? 1 : 0; }

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    if (!lpPaint)
        return NULL;
    *lpPaint = {};
    // The paint area is the whole client rectangle. The DC made here is erased by EndPaint through
    // DeleteDC.
    lpPaint->hdc = MakeDc();
    GetClientRect(hWnd, &lpPaint->rcPaint);
    return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint) { return lpPaint && DeleteDC(lpPaint->hdc); }
