// Display devices and display settings over the machine's display adapters.
#include <windows.h>

#include "sim/machine.h"
#include "windowing.h"

#include <cwchar>
#include <mutex>
#include <string>

namespace {

// Adapter index 0 is named \\.\DISPLAY1, index 1 \\.\DISPLAY2, and so on.
std::wstring AdapterName(size_t i) {
    return L"\\\\.\\DISPLAY" + std::to_wstring(i + 1);
}
std::wstring MonitorName(size_t adapter, size_t monitor) {
    // A zero-based monitor index follows the adapter's name, as in \\.\DISPLAY1\Monitor0.
    return AdapterName(adapter) + L"\\Monitor" + std::to_wstring(monitor);
}

void CopyBounded(WCHAR* dest, size_t cch, const std::wstring& src) {
    // Copies at most cch - 1 characters and always terminates, so a 40-character name in a
    // 32-character field keeps 31; cch must be at least 1.
    const size_t n = src.size() < cch - 1 ? src.size() : cch - 1;
    std::wmemcpy(dest, src.c_str(), n);
    dest[n] = L'\0';
}

sim::DisplayAdapters& Displays() {
    return sim::Machine::Current().Displays();
}

// The adapter a device name names; NULL names the primary adapter (the first).
sim::DisplayAdapter* FindAdapter(LPCWSTR name, std::wstring* resolved) {
    auto& adapters = Displays().Adapters();
    for (size_t i = 0; i < adapters.size(); ++i) {
        // NULL picks the first adapter flagged primary, so nothing is found when none carries the
        // flag; a given name must match exactly, case included.
        if (name == NULL ? (adapters[i].stateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0
                         : AdapterName(i) == name) {
            if (resolved)
                *resolved = AdapterName(i);
            return &adapters[i];
        }
    }
    return nullptr;
}

void FillDevMode(DEVMODEW* dm, const std::wstring& device, const sim::DisplayMode& mode, bool withPosition) {
    CopyBounded(dm->dmDeviceName, CCHDEVICENAME, device);
    // Only the device name and these mode fields are written; other DEVMODEW members keep whatever
    // the caller put there.
    dm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_DISPLAYFLAGS;
    // Only the current and registry modes carry a position; entries of the mode list don't.
    if (withPosition) {
        dm->dmFields |= DM_POSITION;
        dm->dmPosition.x = mode.x;
        dm->dmPosition.y = mode.y;
    }
    dm->dmBitsPerPel = mode.bitsPerPel;
    dm->dmPelsWidth = mode.width;
    dm->dmPelsHeight = mode.height;
    dm->dmDisplayFlags = 0;
    dm->dmDisplayFrequency = mode.frequency;
}

void FillDevice(DISPLAY_DEVICEW* dd, const std::wstring& name, const std::wstring& description, DWORD flags,
                const std::wstring& id) {
    // The bounds match the sizes of the DISPLAY_DEVICEW character arrays.
    CopyBounded(dd->DeviceName, 32, name);
    CopyBounded(dd->DeviceString, 128, description);
    dd->StateFlags = flags;
    CopyBounded(dd->DeviceID, 128, id);
    CopyBounded(dd->DeviceKey, 128,
                L"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\" + name);
}

} // namespace

BOOL WINAPI EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice,
                                DWORD dwFlags) {
    (void)dwFlags;
    // A structure smaller than DISPLAY_DEVICEW is refused; dwFlags changes nothing.
    if (lpDisplayDevice == NULL || lpDisplayDevice->cb < sizeof(DISPLAY_DEVICEW))
        return FALSE;
    auto& displays = Displays();
    std::lock_guard lock(displays.Mutex());
    auto& adapters = displays.Adapters();
    // With no device name iDevNum counts adapters; with an adapter's name it counts that adapter's
    // monitors.
    if (lpDevice == NULL) {
        if (iDevNum >= adapters.size())
            return FALSE;
        const auto& a = adapters[iDevNum];
        FillDevice(lpDisplayDevice, AdapterName(iDevNum), a.description, a.stateFlags,
                   L"PCI\\VEN_8086&DEV_2A02");
        return TRUE;
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        if (AdapterName(i) != lpDevice)
            continue;
        // A monitor marked unreadable ends enumeration as if it were past the end.
        if (iDevNum >= adapters[i].monitors.size() || !adapters[i].monitors[iDevNum].readable)
            return FALSE;
        const auto& m = adapters[i].monitors[iDevNum];
        FillDevice(lpDisplayDevice, MonitorName(i, iDevNum), m.description, m.stateFlags,
                   L"MONITOR\\Default_Monitor\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\000" +
                       std::to_wstring(iDevNum));
        return TRUE;
    }
    // A name that is no adapter's name finds nothing.
    return FALSE;
}

BOOL WINAPI EnumDisplaySettingsW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode) {
    if (lpDevMode == NULL)
        return FALSE;
    auto& displays = Displays();
    std::lock_guard lock(displays.Mutex());
    std::wstring name;
    sim::DisplayAdapter* a = FindAdapter(lpszDeviceName, &name);
    if (a == nullptr)
        return FALSE;
    // The two special indexes are checked first, so they never index the mode list.
    if (iModeNum == ENUM_CURRENT_SETTINGS) {
        FillDevMode(lpDevMode, name, a->current, true);
        return TRUE;
    }
    if (iModeNum == ENUM_REGISTRY_SETTINGS) {
        // The stored mode can be withheld, and then its query fails.
        if (!a->storedReadable)
            return FALSE;
        FillDevMode(lpDevMode, name, a->stored, true);
        return TRUE;
    }
    if (iModeNum >= a->modes.size())
        return FALSE;
    FillDevMode(lpDevMode, name, a->modes[iModeNum], false);
    return TRUE;
}

LONG WINAPI ChangeDisplaySettingsExW(LPCWSTR lpszDeviceName, DEVMODEW* lpDevMode, HWND hwnd, DWORD dwflags,
                                     LPVOID lParam) {
    auto& displays = Displays();
    LONG result = DISP_CHANGE_SUCCESSFUL;
    sim::DisplayMode wanted;
    std::wstring name;
    bool changed = false;
    {
        std::lock_guard lock(displays.Mutex());
        sim::DisplayAdapter* a = FindAdapter(lpszDeviceName, &name);
        // A window handle or lParam is refused, and the name must resolve to an adapter.
        if (a == nullptr || hwnd != NULL || lParam != NULL) {
            result = DISP_CHANGE_BADPARAM;
        } else {
            // No mode: back to the stored one.
            wanted = lpDevMode == NULL ? a->stored : a->current;
            // Only fields the caller flagged replace the starting mode, so a DEVMODE with only
            // DM_PELSWIDTH and DM_PELSHEIGHT keeps the current depth, frequency and position.
            if (lpDevMode != NULL) {
                const DWORD f = lpDevMode->dmFields;
                if (f & DM_PELSWIDTH)
                    wanted.width = lpDevMode->dmPelsWidth;
                if (f & DM_PELSHEIGHT)
                    wanted.height = lpDevMode->dmPelsHeight;
                if (f & DM_BITSPERPEL)
                    wanted.bitsPerPel = lpDevMode->dmBitsPerPel;
                if (f & DM_DISPLAYFREQUENCY)
                    wanted.frequency = lpDevMode->dmDisplayFrequency;
                if (f & DM_POSITION) {
                    wanted.x = lpDevMode->dmPosition.x;
                    wanted.y = lpDevMode->dmPosition.y;
                }
            }
            bool known = false;
            // The merged mode must equal one of the adapter's listed modes, as SameMode judges.
            for (const auto& m : a->modes)
                known = known || m.SameMode(wanted);
            // An unlisted mode fails as BADMODE; CDS_TEST together with CDS_UPDATEREGISTRY fails
            // as BADFLAGS.
            if (!known)
                result = DISP_CHANGE_BADMODE;
            else if ((dwflags & CDS_TEST) && (dwflags & CDS_UPDATEREGISTRY))
                result = DISP_CHANGE_BADFLAGS;
        }
        // A scripted result is taken on every call, even one already failed; it replaces success,
        // and a scripted failure replaces an earlier failure, but a scripted success never hides a
        // real one. BADMODE with a scripted SUCCESSFUL stays BADMODE; SUCCESSFUL with a scripted
        // RESTART becomes RESTART.
        if (auto scripted = displays.TakeScriptedResult())
            if (result == DISP_CHANGE_SUCCESSFUL || *scripted != DISP_CHANGE_SUCCESSFUL)
                result = *scripted;
        // CDS_TEST changes nothing; DISP_CHANGE_RESTART with CDS_UPDATEREGISTRY stores the mode
        // but leaves the current one.
        if (a != nullptr && !(dwflags & CDS_TEST)) {
            if (result == DISP_CHANGE_SUCCESSFUL || result == DISP_CHANGE_RESTART) {
                if (dwflags & CDS_UPDATEREGISTRY)
                    a->stored = wanted;
            }
            // Only a successful change becomes current and, once the lock is released, is
            // broadcast as WM_DISPLAYCHANGE with the width in the low word and the height in the
            // high word: 1920 x 1080 gives 0x04380780.
            if (result == DISP_CHANGE_SUCCESSFUL) {
                a->current = wanted;
                changed = true;
            }
        }
        // Every call is recorded, failed ones too, with the merged mode and the fields and flags
        // the caller passed.
        displays.RecordChange({lpszDeviceName ? lpszDeviceName : L"", wanted,
                               lpDevMode ? lpDevMode->dmFields : 0u, dwflags, result});
    }
    // Every top-level window learns of the new mode before the call returns.
    if (changed)
        standin::user::BroadcastMessage(WM_DISPLAYCHANGE, wanted.bitsPerPel,
                                        MAKELPARAM(wanted.width & 0xFFFF, wanted.height & 0xFFFF), true);
    return result;
}
