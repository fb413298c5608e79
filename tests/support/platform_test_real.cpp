// The real platform: the process as it is. The debug output is caught on its
// way to a debugger, as the exception by which the platform hands it over.
#include "platform_test.h"

#include <mutex>

namespace test_support {

namespace {

// The exception codes of the debug output: text as WCHARs, or as chars
// (which follow the WCHARs' exception when no debugger took it).
constexpr DWORD kDebugPrintWide = 0x4001000A;
constexpr DWORD kDebugPrint = 0x40010006;

std::mutex g_mutex;
std::vector<std::wstring> g_lines;
bool g_lastWasWide = false;

LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if ((record->ExceptionCode != kDebugPrintWide && record->ExceptionCode != kDebugPrint) ||
        record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
    std::lock_guard lock(g_mutex);
    if (record->ExceptionCode == kDebugPrintWide) {
        const auto* text = reinterpret_cast<const WCHAR*>(record->ExceptionInformation[1]);
        g_lines.emplace_back(text, length ? length - 1 : 0);
        g_lastWasWide = true;
    } else if (!g_lastWasWide) {
        const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        std::wstring line;
        for (size_t i = 0; i + 1 < length; ++i)
            line += static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
        g_lines.push_back(line);
    } else {
        g_lastWasWide = false;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

struct PlatformTest::Machine {};

PlatformTest::PlatformTest() {
    static PVOID handler = AddVectoredExceptionHandler(1, CatchDebugOutput);
    (void)handler;
}

PlatformTest::~PlatformTest() = default;

TestFile::~TestFile() {
    DeleteFileW(path_.c_str());
}

std::vector<std::wstring> DebugOutput() {
    std::lock_guard lock(g_mutex);
    return g_lines;
}

std::optional<std::vector<std::wstring>> OpenRegistryKeys() {
    return std::nullopt;
}

} // namespace test_support
