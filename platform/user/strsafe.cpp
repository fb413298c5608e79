// Bounded string functions with the platform's format rules, over the
// host's vswprintf.
#include <windows.h>
#include <strsafe.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

bool IsConversion(wchar_t c) {
    return c != 0 && std::wcschr(L"diouxXcCsSpneEfFgGaAZ%", c) != nullptr;
}

// Rewrites one format of the platform's wide printf for the host's:
// %s/%c are wide on the platform and narrow on the host; %S, %C, %hs, %hc
// the other way round; `long` is 32 bits on the platform; I64, I32 and I
// are the platform's explicit sizes; L on a floating conversion is double.
std::wstring TranslateFormat(const wchar_t* format) {
    std::wstring out;
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        out += *p++;
        // flags, width, precision
        while (*p && std::wcschr(L"-+ #0", *p))
            out += *p++;
        while (*p && (*p == L'*' || (*p >= L'0' && *p <= L'9') || *p == L'.'))
            out += *p++;
        // size prefix
        std::wstring size;
        while (*p && !IsConversion(*p)) {
            if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
                size += L"ll";
                p += 3;
            } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
                p += 3;
            } else if (*p == L'I') {
                size += L'z';
                ++p;
            } else {
                size += *p++;
            }
        }
        const wchar_t conversion = *p;
        if (!conversion)
            break;
        ++p;
        switch (conversion) {
        case L's':
        case L'c':
            // no prefix, l or w: wide; h: narrow
            out += (size == L"h") ? L"" : L"l";
            out += conversion;
            break;
        case L'S':
        case L'C':
            // no prefix or h: narrow; l or w: wide
            out += (size == L"l" || size == L"w") ? L"l" : L"";
            out += static_cast<wchar_t>(conversion == L'S' ? L's' : L'c');
            break;
        case L'd':
        case L'i':
        case L'o':
        case L'u':
        case L'x':
        case L'X':
            out += (size == L"l") ? L"" : size;
            out += conversion;
            break;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            out += conversion;
            break;
        default:
            out += size;
            out += conversion;
            break;
        }
    }
    return out;
}

bool ValidDest(STRSAFE_LPWSTR dest, size_t cchDest) {
    return dest && cchDest > 0 && cchDest <= STRSAFE_MAX_CCH;
}

// Copies up to cchDest - 1 characters and terminates.
HRESULT CopyBounded(STRSAFE_LPWSTR dest, size_t cchDest, const wchar_t* src, size_t length) {
    if (length < cchDest) {
        std::wmemcpy(dest, src, length);
        dest[length] = L'\0';
        return S_OK;
    }
    std::wmemcpy(dest, src, cchDest - 1);
    dest[cchDest - 1] = L'\0';
    return STRSAFE_E_INSUFFICIENT_BUFFER;
}

constexpr size_t kLargestFormattedText = size_t{1} << 22;

} // namespace

HRESULT StringCchVPrintfW(STRSAFE_LPWSTR pszDest, size_t cchDest, STRSAFE_LPCWSTR pszFormat,
                          va_list argList) {
    if (!ValidDest(pszDest, cchDest))
        return STRSAFE_E_INVALID_PARAMETER;
    if (!pszFormat) {
        *pszDest = L'\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    const std::wstring format = TranslateFormat(pszFormat);
    // The host reports only that the text did not fit; grow until it does.
    std::vector<wchar_t> text(cchDest < 256 ? 256 : cchDest + 1);
    for (;;) {
        va_list args;
        va_copy(args, argList);
        const int length = std::vswprintf(text.data(), text.size(), format.c_str(), args);
        va_end(args);
        if (length >= 0)
            return CopyBounded(pszDest, cchDest, text.data(), static_cast<size_t>(length));
        if (text.size() >= kLargestFormattedText) {
            // Not a length problem: an argument the host cannot convert.
            *pszDest = L'\0';
            return STRSAFE_E_INVALID_PARAMETER;
        }
        text.resize(text.size() * 2);
    }
}

HRESULT StringCchPrintfW(STRSAFE_LPWSTR pszDest, size_t cchDest, STRSAFE_LPCWSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const HRESULT hr = StringCchVPrintfW(pszDest, cchDest, pszFormat, args);
    va_end(args);
    return hr;
}

HRESULT StringCbPrintfW(STRSAFE_LPWSTR pszDest, size_t cbDest, STRSAFE_LPCWSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const HRESULT hr = StringCchVPrintfW(pszDest, cbDest / sizeof(WCHAR), pszFormat, args);
    va_end(args);
    return hr;
}

HRESULT StringCchCopyW(STRSAFE_LPWSTR pszDest, size_t cchDest, STRSAFE_LPCWSTR pszSrc) {
    if (!ValidDest(pszDest, cchDest))
        return STRSAFE_E_INVALID_PARAMETER;
    if (!pszSrc)
        pszSrc = L"";
    size_t length = 0;
    while (length < cchDest && pszSrc[length])
        ++length;
    return CopyBounded(pszDest, cchDest, pszSrc, length);
}

HRESULT StringCbCopyW(STRSAFE_LPWSTR pszDest, size_t cbDest, STRSAFE_LPCWSTR pszSrc) {
    return StringCchCopyW(pszDest, cbDest / sizeof(WCHAR), pszSrc);
}

HRESULT StringCchCatW(STRSAFE_LPWSTR pszDest, size_t cchDest, STRSAFE_LPCWSTR pszSrc) {
    if (!ValidDest(pszDest, cchDest))
        return STRSAFE_E_INVALID_PARAMETER;
    size_t existing = 0;
    if (FAILED(StringCchLengthW(pszDest, cchDest, &existing)))
        return STRSAFE_E_INVALID_PARAMETER;
    return StringCchCopyW(pszDest + existing, cchDest - existing, pszSrc);
}

HRESULT StringCchLengthW(STRSAFE_LPCWSTR psz, size_t cchMax, size_t* pcchLength) {
    HRESULT hr = STRSAFE_E_INVALID_PARAMETER;
    size_t length = 0;
    if (psz && cchMax <= STRSAFE_MAX_CCH) {
        while (length < cchMax && psz[length])
            ++length;
        if (length < cchMax)
            hr = S_OK;
    }
    if (pcchLength)
        *pcchLength = SUCCEEDED(hr) ? length : 0;
    return hr;
}
