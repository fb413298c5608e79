// CString, with the platform's printf meaning: in a wide format %s and %c
// take wide arguments, %S, %hs, %C and %hc narrow ones.
#include <afxwin.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

// Rewrites a format with the platform's meaning into the C library's.
std::wstring CFormat(LPCWSTR format) {
    // Every character is copied. After a '%', the flags, width, precision and length prefix are
    // read, and then the s, S, c and C conversions are rewritten so that vswprintf, where a bare
    // %s in a wide format means narrow, gives the platform meaning. For example, "%s" becomes
    // "%ls", "%S" becomes "%s", "%hs" becomes "%s", and "%lS" stays "%ls".
    std::wstring out;
    for (const WCHAR* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        // Both characters of "%%" are copied, so vswprintf prints one percent sign.
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        // Flags, width, precision.
        while (*p && std::wcschr(L"-+ #0123456789.*", *p))
            out += *p++;
        // A single h or l is only recorded here and written back later if the conversion needs it.
        // A doubled hh or ll is written at once and clears the flag, so the conversion letter then
        // follows unchanged.
        bool narrow = false, wide = false;
        if (*p == L'h') {
            narrow = true;
            ++p;
            if (*p == L'h') {
                out += L"hh";
                ++p;
                narrow = false;
            }
        } else if (*p == L'l') {
            wide = true;
            ++p;
            if (*p == L'l') {
                out += L"ll";
                ++p;
                wide = false;
            }
        } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            out += L"ll";
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else if (*p == L'I' || *p == L'z') {
            out += L'z';
            ++p;
        }
        // A format that ends right after '%' or a prefix stops here; what was already copied stays
        // in the output.
        if (!*p)
            break;
        switch (*p) {
        case L's':
            out += narrow ? L"s" : L"ls";
            break;
        case L'S':
            out += wide ? L"ls" : L"s";
            break;
        case L'c':
            out += narrow ? L"c" : L"lc";
            break;
        case L'C':
            out += wide ? L"lc" : L"c";
            break;
        // A consumed single h or l is written back only before an integer conversion, so "%hu"
        // stays "%hu" but "%lf" becomes "%f".
        default:
            if (narrow && std::wcschr(L"diouxX", *p))
                out += L'h';
            else if (wide && std::wcschr(L"diouxX", *p))
                out += L'l';
            out += *p;
            break;
        }
    }
    return out;
}

// A null format yields an empty string. Otherwise the call starts with a 256-character buffer and
// doubles it until the result fits.
std::wstring FormatText(LPCWSTR format, va_list args) {
    if (!format)
        return L"";
    const std::wstring cformat = CFormat(format);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        // Each attempt uses a fresh copy, because vswprintf consumes the va_list and reusing it on
        // a retry would be undefined.
        va_copy(copy, args);
        const int n = std::vswprintf(buffer.data(), buffer.size(), cformat.c_str(), copy);
        va_end(copy);
        // vswprintf returns a negative value, not the needed length, when the output does not fit.
        // A negative result or one that fills the whole buffer therefore triggers a retry.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size())
            return std::wstring(buffer.data(), static_cast<size_t>(n));
        // The buffer grows 256, 512, ... up to 2^25 characters. A format that still fails at that
        // size returns an empty string instead of growing further.
        if (buffer.size() > (1u << 24))
            return L"";
        buffer.resize(buffer.size() * 2);
    }
}

// Each byte becomes the code point with the same value. The unsigned char cast maps bytes 0x80 to
// 0xFF to U+0080 to U+00FF instead of negative values; no code page is applied.
std::wstring Widen(LPCSTR text) {
    std::wstring out;
    if (text)
        for (; *text; ++text)
            out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return out;
}

} // namespace

CString::CString(LPCWSTR text) : m_text(text ? text : L"") {}
CString::CString(LPCSTR text) : m_text(Widen(text)) {}
// A negative length counts as zero. A non-null text must hold at least length characters.
CString::CString(LPCWSTR text, int length) : m_text(text ? std::wstring(text, static_cast<size_t>(std::max(length, 0))) : L"") {}
CString::CString(WCHAR ch, int repeat) : m_text(static_cast<size_t>(std::max(repeat, 0)), ch) {}

CString& CString::operator=(LPCWSTR text) {
    m_text = text ? text : L"";
    return *this;
}

CString& CString::operator=(LPCSTR text) {
    m_text = Widen(text);
    return *this;
}

CString& CString::operator=(WCHAR ch) {
    m_text.assign(1, ch);
    return *this;
}

// The pointer goes into m_text and is valid only until the string is next changed.
LPWSTR CString::GetBuffer() { return m_text.data(); }

// The buffer only grows, and it grows by padding the string itself to minBufferLength, so
// ReleaseBuffer is needed to restore the real length.
LPWSTR CString::GetBuffer(int minBufferLength) {
    if (static_cast<int>(m_text.size()) < minBufferLength)
        m_text.resize(static_cast<size_t>(minBufferLength));
    return m_text.data();
}

LPWSTR CString::GetBufferSetLength(int length) {
    m_text.resize(static_cast<size_t>(std::max(length, 0)));
    return m_text.data();
}

// A negative newLength cuts the string at its first null character.
void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0)
        m_text.resize(std::wcslen(m_text.c_str()));
    else
        m_text.resize(static_cast<size_t>(newLength));
}

void CString::Format(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    m_text = FormatText(format, args);
    va_end(args);
}

void CString::FormatV(LPCWSTR format, va_list args) { m_text = FormatText(format, args); }

void CString::AppendFormat(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    m_text += FormatText(format, args);
    va_end(args);
}

// LoadStringW returns 0 for a missing resource, so missing and empty strings both give FALSE and
// leave the text unchanged. A string longer than the 4096-character buffer comes back truncated.
BOOL CString::LoadString(UINT id) {
    WCHAR buffer[4096];
    const int n = ::LoadStringW(AfxGetResourceHandle(), id, buffer, 4096);
    if (n <= 0)
        return FALSE;
    m_text.assign(buffer, static_cast<size_t>(n));
    return TRUE;
}

CString CString::Left(int count) const {
    // Clamping makes an out-of-range count return the whole string or an empty one instead of
    // throwing.
    count = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(0, static_cast<size_t>(count)).c_str());
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(m_text.size() - static_cast<size_t>(count)).c_str());
}

// GetLength() as the count always covers the rest, because Mid clamps it to what remains after
// first.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    // first is clamped first so the upper bound for count is never negative. "abc".Mid(2, 5) gives
    // first 2 and count clamp(5, 0, 1) = 1, so the result is "c".
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_text.substr(static_cast<size_t>(first), static_cast<size_t>(count)).c_str());
}

int CString::Find(WCHAR ch, int start) const {
    // A start equal to the length is allowed and simply finds nothing; any start outside 0 to the
    // length returns -1.
    if (start < 0 || start > GetLength())
        return -1;
    const size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCWSTR sub, int start) const {
    // An empty sub matches at start itself, so Find(L"", GetLength()) returns the length.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const size_t at = m_text.find(sub, static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(WCHAR ch) const {
    const size_t at = m_text.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Compare(LPCWSTR other) const { return std::wcscmp(m_text.c_str(), other ? other : L""); }

int CString::CompareNoCase(LPCWSTR other) const {
    // Both copies are uppercased and compared with wcscmp, so the order follows uppercase code
    // points: "a" sorts before "_" because 'A' (0x41) is below '_' (0x5F).
    CString a(*this), b(other);
    a.MakeUpper();
    b.MakeUpper();
    return a.Compare(b);
}

CString& CString::MakeUpper() {
    for (auto& c : m_text)
        c = static_cast<wchar_t>(std::towupper(c));
    return *this;
}

CString& CString::MakeLower() {
    for (auto& c : m_text)
        c = static_cast<wchar_t>(std::towlower(c));
    return *this;
}

CString& CString::Trim() { return TrimLeft().TrimRight(); }

CString& CString::TrimLeft() {
    // The leading whitespace is counted first and erased in one step.
    size_t n = 0;
    while (n < m_text.size() && std::iswspace(m_text[n]))
        ++n;
    m_text.erase(0, n);
    return *this;
}

CString& CString::TrimRight() {
    while (!m_text.empty() && std::iswspace(m_text.back()))
        m_text.pop_back();
    return *this;
}

int CString::Replace(LPCWSTR oldText, LPCWSTR newText) {
    // An empty or null oldText returns 0, since an empty pattern would match at every position.
    if (!oldText || !*oldText)
        return 0;
    const std::wstring from = oldText, to = newText ? newText : L"";
    int count = 0;
    // The search resumes after the inserted text, so a replacement containing oldText is never
    // rescanned. "aa" with "a" replaced by "aa" becomes "aaaa" with a count of 2.
    for (size_t at = m_text.find(from); at != std::wstring::npos; at = m_text.find(from, at + to.size())) {
        m_text.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

int CString::Replace(WCHAR oldCh, WCHAR newCh) {
    int count = 0;
    for (auto& c : m_text)
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    return count;
}

int CString::Delete(int index, int count) {
    // An invalid index or a non-positive count leaves the text unchanged. A count past the end is
    // cut at the end by erase. The new length is returned either way.
    if (index >= 0 && index < GetLength() && count > 0)
        m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

int CString::Insert(int index, LPCWSTR text) {
    // An out-of-range index is clamped, so inserting past the end appends.
    index = std::clamp(index, 0, GetLength());
    m_text.insert(static_cast<size_t>(index), text ? text : L"");
    return GetLength();
}

int CString::Insert(int index, WCHAR ch) {
    // A one-character terminated string is built, so ch == 0 inserts nothing.
    const WCHAR text[2] = {ch, 0};
    return Insert(index, text);
}

CString& CString::operator+=(const CString& other) {
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(LPCWSTR text) {
    m_text += text ? text : L"";
    return *this;
}

CString& CString::operator+=(WCHAR ch) {
    m_text += ch;
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, LPCWSTR b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(LPCWSTR a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, WCHAR b) {
    CString r(a);
    r += b;
    return r;
}
