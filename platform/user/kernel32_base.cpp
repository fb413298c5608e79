// Last error, time, debug output and the process heap.
#include <windows.h>

#include "process.h"
#include "test_hooks.h"
#include "windowing.h"

#include "sim/machine.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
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
std::atomic<uint64_t> g_heapOverruns{0};
int g_processHeap;

// Each block is laid out as a checking heap lays it out: a header with the
// size the caller asked for, the caller's bytes, then a tail of fill bytes
// ended by zeros. A reader that runs past its block meets characters, never
// an early terminator that happens to lie there, and stops at the tail's
// zeros; HeapFree counts a block whose fill was written over.
const size_t HeapHeaderBytes = 16;
const size_t HeapFillBytes = 16;
const size_t HeapTailZeroBytes = 16;
const unsigned char HeapFill = 0xAB;

size_t FillEnd(size_t bytes) {
    return (bytes + 7) / 8 * 8 + HeapFillBytes;
}
} // namespace

DWORD WINAPI GetLastError(void) {
    return t_lastError;
}
void WINAPI SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
}

// Other simulated processes run while the caller sleeps.
void WINAPI Sleep(DWORD dwMilliseconds) {
    standin::user::SleepOnThread(dwMilliseconds == INFINITE ? 0 : dwMilliseconds);
}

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
    const size_t total = HeapHeaderBytes + FillEnd(dwBytes) + HeapTailZeroBytes;
    auto* block = static_cast<unsigned char*>((dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, total)
                                                                           : std::malloc(total));
    if (!block)
        return NULL;
    std::memcpy(block, &dwBytes, sizeof dwBytes);
    unsigned char* user = block + HeapHeaderBytes;
    std::memset(user + dwBytes, HeapFill, FillEnd(dwBytes) - dwBytes);
    std::memset(user + FillEnd(dwBytes), 0, HeapTailZeroBytes);
    ++g_heapOutstanding;
    return user;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
    if (hHeap != &g_processHeap)
        return FALSE;
    if (lpMem) {
        unsigned char* user = static_cast<unsigned char*>(lpMem);
        unsigned char* block = user - HeapHeaderBytes;
        SIZE_T bytes;
        std::memcpy(&bytes, block, sizeof bytes);
        for (size_t i = bytes; i < FillEnd(bytes); ++i)
            if (user[i] != HeapFill) {
                ++g_heapOverruns;
                break;
            }
        --g_heapOutstanding;
        std::free(block);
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

uint64_t HeapBlocksOverrun() {
    return g_heapOverruns;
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
