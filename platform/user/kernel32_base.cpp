// Last error, time, debug output and the process heap.
#include <windows.h>

#include "process.h"
#include "test_hooks.h"
#include "windowing.h"

#include "sim/machine.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
thread_local DWORD t_lastError = 0;

std::mutex g_debugMutex;
std::vector<std::wstring> g_debugOutput;

std::mutex g_heapMutex;
int g_heapFailIn = 0;    // fail when this count reaches 1
int g_heapFailCount = 0; // how many in a row
std::atomic<uint64_t> g_heapOutstanding{0};
int g_processHeap;
} // namespace

DWORD WINAPI GetLastError(void) {
    return t_lastError;
}
void WINAPI SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
}

// Other simulated processes run while the caller sleeps.
void WINAPI Sleep(DWORD dwMilliseconds) { standin::user::SleepOnThread(dwMilliseconds == INFINITE ? 0 : dwMilliseconds); }

DWORD WINAPI GetTickCount(void) {
    return sim::Machine::Current().Clock().TickCount();
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
    std::lock_guard lock(g_debugMutex);
    g_debugOutput.emplace_back(lpOutputString ? lpOutputString : L"");
}

HANDLE WINAPI GetProcessHeap(void) {
    return &g_processHeap;
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    if (hHeap != &g_processHeap)
        return NULL;
    {
        std::lock_guard lock(g_heapMutex);
        if (g_heapFailIn > 0 && --g_heapFailIn == 0) {
            if (--g_heapFailCount > 0)
                g_heapFailIn = 1;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return NULL;
        }
    }
    void* p = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, dwBytes ? dwBytes : 1)
                                           : std::malloc(dwBytes ? dwBytes : 1);
    if (p)
        ++g_heapOutstanding;
    return p;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
    if (hHeap != &g_processHeap)
        return FALSE;
    if (lpMem) {
        --g_heapOutstanding;
        std::free(lpMem);
    }
    return TRUE;
}

namespace standin::test {

void FailHeapAllocation(int nth, int count) {
    std::lock_guard lock(g_heapMutex);
    g_heapFailIn = nth;
    g_heapFailCount = count;
}

uint64_t HeapAllocationsOutstanding() {
    return g_heapOutstanding;
}

std::vector<std::wstring> DebugOutput() {
    std::lock_guard lock(g_debugMutex);
    return g_debugOutput;
}

void ClearDebugOutput() {
    std::lock_guard lock(g_debugMutex);
    g_debugOutput.clear();
}

} // namespace standin::test
