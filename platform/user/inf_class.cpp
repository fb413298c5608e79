// SetupDiGetINFClassW: the device setup class an INF file's [Version] names.
#include <setupapi.h>

#include "device_registry.h"
#include "inf_file.h"

using namespace standin::devices;

namespace {

// Sets the calling thread's last error and returns FALSE, so each refusal below takes a single
// return statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL WINAPI SetupDiGetINFClassW(PCWSTR InfName, LPGUID ClassGuid, PWSTR ClassName, DWORD ClassNameSize,
                                PDWORD RequiredSize) {
    uint32_t injected;
    // When InjectedFailure reports a code, the call fails with that code before any argument is
    // looked at.
    if (InjectedFailure("SetupDiGetINFClassW", injected))
        return Fail(injected);
    // ClassName may be null only together with a ClassNameSize of zero, which is the size-only
    // query.
    if (!InfName || !*InfName || !ClassGuid || (!ClassName && ClassNameSize))
        return Fail(ERROR_INVALID_PARAMETER);
    auto loaded = standin::inf::LoadForInstall(InfName);
    if (auto* error = std::get_if<standin::inf::Error>(&loaded))
        return Fail(error->code);
    const auto& inf = std::get<standin::inf::InfFile>(loaded);
    const auto signature = inf.Value(L"Version", L"Signature");
    if (!signature || !(SameText(*signature, L"$Windows NT$") || SameText(*signature, L"$Chicago$") ||
                        SameText(*signature, L"$Windows 95$")))
        return Fail(ERROR_WRONG_INF_STYLE);

    GUID guid{};
    std::wstring name = inf.Value(L"Version", L"Class").value_or(L"");
    // A ClassGuid entry takes precedence over Class for the GUID, and a ClassGuid that does not
    // parse fails even when Class is present.
    if (const auto text = inf.Value(L"Version", L"ClassGuid")) {
        const auto parsed = ParseGuid(*text);
        if (!parsed)
            return Fail(ERROR_INVALID_CLASS);
        guid = *parsed;
        if (name.empty())
            name = standin::devices::ClassName(*text).value_or(L"");
    } else if (name.empty()) {
        return Fail(ERROR_NO_ASSOCIATED_CLASS);
    } else {
        // A class named without its GUID: the GUID of the installed class
        // of that name, or none when no such class is installed.
        guid = ClassGuidOfName(name).value_or(GUID{});
    }
    *ClassGuid = guid;
    // Counts the terminator: a class name "Net" needs 4 characters. ClassGuid and RequiredSize are
    // already written when the buffer then proves too small.
    const DWORD required = static_cast<DWORD>(name.size() + 1);
    if (RequiredSize)
        *RequiredSize = required;
    if (ClassNameSize < required)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(name.begin(), name.end(), ClassName);
    ClassName[name.size()] = L'\0';
    return TRUE;
}
