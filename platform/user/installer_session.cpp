// The installer's side of a custom action: sessions and their properties.
#include <windows.h>
#include <msiquery.h>

#include "installer_session.h"

#include <algorithm>
#include <mutex>

namespace {

// Every open test session, keyed by handle, with its property names and values. The mutex guards
// both the map and the handle counter.
struct Sessions {
    std::mutex mutex;
    std::map<MSIHANDLE, std::map<std::wstring, std::wstring>> open;
    // Handles start at this value and rise by one per open, so a closed handle is never handed out
    // again.
    MSIHANDLE next = 0x1000;
};

Sessions& S() {
    // It is allocated once and never freed, so calls made while other statics are being destroyed
    // still find it.
    static auto* sessions = new Sessions;
    return *sessions;
}

} // namespace

namespace standin::test {

MSIHANDLE OpenInstallerSession(const std::map<std::wstring, std::wstring>& properties) {
    std::lock_guard lock(S().mutex);
    const MSIHANDLE handle = S().next++;
    S().open[handle] = properties;
    return handle;
}

void CloseInstallerSession(MSIHANDLE session) {
    std::lock_guard lock(S().mutex);
    S().open.erase(session);
}

} // namespace standin::test

UINT WINAPI MsiGetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPWSTR szValueBuf, LPDWORD pcchValueBuf) {
    // A value buffer without a size pointer is rejected. A null buffer with a size pointer asks
    // for the length only.
    if (!szName || (szValueBuf && !pcchValueBuf))
        return ERROR_INVALID_PARAMETER;
    std::wstring value;
    {
        std::lock_guard lock(S().mutex);
        auto session = S().open.find(hInstall);
        if (session == S().open.end())
            return ERROR_INVALID_HANDLE;
        auto property = session->second.find(szName);
        // An unknown property yields an empty value and success, not an error.
        if (property != session->second.end())
            value = property->second;
    }
    if (!pcchValueBuf)
        return ERROR_SUCCESS;
    const DWORD size = *pcchValueBuf;
    const DWORD length = static_cast<DWORD>(value.size());
    *pcchValueBuf = length;
    if (!szValueBuf)
        return ERROR_SUCCESS;
    if (size == 0)
        return ERROR_MORE_DATA;
    // One slot is kept for the terminator. With "abc" and a size of 3, two characters and a NUL
    // are written, the size becomes 3, and ERROR_MORE_DATA is returned.
    const DWORD copied = std::min(length, size - 1);
    std::copy_n(value.begin(), copied, szValueBuf);
    szValueBuf[copied] = L'\0';
    return length < size ? ERROR_SUCCESS : ERROR_MORE_DATA;
}
