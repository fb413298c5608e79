// Code page conversion.
#include <windows.h>

// Handles only CP_ACP with no flags, mapping each byte to the UTF-16 code unit of the same value
// (0x00 to 0xFF). Any other code page or flag fails with ERROR_INVALID_PARAMETER.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    if (CodePage != CP_ACP || dwFlags != 0 || lpMultiByteStr == NULL || cbMultiByte == 0 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1: the string and its terminator.
    int length = cbMultiByte;
    // For example, "ab" with -1 gives length 3, and the terminator is copied too. An explicit
    // count copies exactly that many bytes and adds no terminator.
    if (length < 0) {
        length = 0;
        while (lpMultiByteStr[length] != '\0')
            ++length;
        ++length;
    }
    // A zero-sized output asks only for the length needed; nothing is written.
    if (cchWideChar == 0)
        return length;
    if (length > cchWideChar) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < length; ++i)
        lpWideCharStr[i] = (WCHAR)(unsigned char)lpMultiByteStr[i];
    return length;
}

// Accepts CP_ACP and CP_THREAD_ACP with no flags. Code units up to 0xFF become the byte of the
// same value, and any higher one becomes the default character, '?' unless `lpDefaultChar` gives
// one.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    if ((CodePage != CP_ACP && CodePage != CP_THREAD_ACP) || dwFlags != 0 || lpWideCharStr == NULL ||
        cchWideChar == 0 || cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int length = cchWideChar;
    if (length < 0) {
        length = 0;
        while (lpWideCharStr[length] != L'\0')
            ++length;
        ++length;
    }
    // Cleared before the size query returns, so a query also reports FALSE.
    if (lpUsedDefaultChar != NULL)
        *lpUsedDefaultChar = FALSE;
    if (cbMultiByte == 0)
        return length;
    // Output is all-or-nothing: a buffer one unit short writes nothing and fails.
    if (length > cbMultiByte) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const char defaultChar = lpDefaultChar != NULL ? *lpDefaultChar : '?';
    for (int i = 0; i < length; ++i) {
        const WCHAR c = lpWideCharStr[i];
        if ((unsigned long)c > 0xFF) {
            lpMultiByteStr[i] = defaultChar;
            if (lpUsedDefaultChar != NULL)
                *lpUsedDefaultChar = TRUE;
        } else {
            lpMultiByteStr[i] = (char)c;
        }
    }
    return length;
}
