// Code page conversion.
#include <windows.h>

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    if (CodePage != CP_ACP || dwFlags != 0 || lpMultiByteStr == NULL || cbMultiByte == 0 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1: the string and its terminator.
    int length = cbMultiByte;
    if (length < 0) {
        length = 0;
        while (lpMultiByteStr[length] != '\0')
            ++length;
        ++length;
    }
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
