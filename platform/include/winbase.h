// Stand-in platform: kernel32 services (handles, files, device I/O, time, heap, debug output).
#pragma once

#include <windef.h>

// Callers set nLength to sizeof(SECURITY_ATTRIBUTES) before passing the struct to CreateFileW,
// CreateMutexW or CreateProcessW. bInheritHandle is a BOOL, so any nonzero value counts as set.
typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Describes one overlapped I/O request on a handle opened with FILE_FLAG_OVERLAPPED. The same
// OVERLAPPED has to stay alive until GetOverlappedResult or CancelIoEx has finished with it.
typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    // The 64-bit file position is split across two DWORDs: byte 0x100000200 is Offset 0x200 with
    // OffsetHigh 1.
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// Casting -1 through LONG_PTR gives the all-ones pointer, 0xFFFFFFFFFFFFFFFF on a 64-bit host.
// That value is distinct from NULL, so a handle test has to name which of the two it checks.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
// GetFileSize returns only the low 32 bits and writes the rest through lpFileSizeHigh. A file of
// 0x1FFFFFFFF bytes therefore also yields 0xFFFFFFFF, so that value alone does not prove failure.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
// INFINITE has the same bits as WAIT_FAILED, but INFINITE is passed in as a timeout while
// WAIT_FAILED comes back as a result.
#define INFINITE 0xFFFFFFFF

// Creation dispositions are distinct numbers from 1 to 5 for dwCreationDisposition, not bit flags,
// so exactly one is passed.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Goes in dwFlagsAndAttributes. Its value matches GENERIC_WRITE, which belongs in dwDesiredAccess
// instead.
#define FILE_FLAG_OVERLAPPED 0x40000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// These are the results of WaitForSingleObject. WAIT_OBJECT_0 is 0, so a signalled wait compares
// equal to zero, and WAIT_FAILED, not WAIT_TIMEOUT, marks an error.
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped);
BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                BOOL bWait);
BOOL WINAPI CancelIo(HANDLE hFile);
BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);
BOOL WINAPI CancelSynchronousIo(HANDLE hThread);

void WINAPI Sleep(DWORD dwMilliseconds);
DWORD WINAPI GetTickCount(void);

// Only the W forms are declared here, so without UNICODE the plain names below stay undefined.
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
#ifdef UNICODE
#define OutputDebugString OutputDebugStringW
#define CreateFile CreateFileW
#define CopyFile CopyFileW
#endif

HANDLE WINAPI GetProcessHeap(void);
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);

#ifndef ZeroMemory
// The block is skipped when ZeroMemory already exists. FillMemory takes its length before its fill
// byte, the reverse of memset, and the macro reorders them: FillMemory(buf, 4, 0xAB) becomes
// memset(buf, 0xAB, 4).
#define RtlZeroMemory(Destination, Length) memset((Destination), 0, (Length))
#define RtlCopyMemory(Destination, Source, Length) memcpy((Destination), (Source), (Length))
#define RtlFillMemory(Destination, Length, Fill) memset((Destination), (Fill), (Length))
#define ZeroMemory RtlZeroMemory
// CopyMemory expands to memcpy, so the source and destination ranges must not overlap.
#define CopyMemory RtlCopyMemory
#define FillMemory RtlFillMemory
#include <string.h>
#endif

// Synchronisation and processes.
#define STILL_ACTIVE 259L
// MUTEX_ALL_ACCESS is STANDARD_RIGHTS_ALL (0x001F0000, which already includes SYNCHRONIZE) plus
// bit 0x1. PROCESS_TERMINATE and THREAD_TERMINATE share 0x0001 but apply to different object
// kinds.
#define MUTEX_ALL_ACCESS 0x001F0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_TERMINATE 0x0001
#define THREAD_TERMINATE 0x0001

// These flags go in CreateProcessW's dwCreationFlags and combine by OR: CREATE_NO_WINDOW |
// NORMAL_PRIORITY_CLASS is 0x08000020.
#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NO_WINDOW 0x08000000
#define NORMAL_PRIORITY_CLASS 0x00000020
#define STARTF_USESHOWWINDOW 0x00000001

// cb must hold sizeof(STARTUPINFOW). wShowWindow is read only when dwFlags includes
// STARTF_USESHOWWINDOW, and it takes the SW_ commands from winuser.h.
typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

// CreateProcessW fills this with two new handles, hProcess and hThread, which the caller closes
// with CloseHandle when done.
typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
// While a process runs, GetExitCodeProcess reports STILL_ACTIVE, 259. A process that exits with
// code 259 therefore looks as if it were still running.
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
#ifndef DECLSPEC_NORETURN
// Defined only if absent, using a GCC and Clang attribute. It marks ExitProcess as never
// returning, so code after a call to it counts as unreachable.
#define DECLSPEC_NORETURN __attribute__((noreturn))
#endif
DECLSPEC_NORETURN VOID WINAPI ExitProcess(UINT uExitCode);
DWORD WINAPI GetCurrentProcessId(void);
DWORD WINAPI GetCurrentThreadId(void);
HANDLE WINAPI OpenThread(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwThreadId);
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

#ifdef UNICODE
#define CreateMutex CreateMutexW
#define OpenMutex OpenMutexW
#define CreateProcess CreateProcessW
#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW
#define FindResource FindResourceW
#define GetCurrentDirectory GetCurrentDirectoryW
#define SetCurrentDirectory SetCurrentDirectoryW
#define GetWindowsDirectory GetWindowsDirectoryW
#define GetSystemDirectory GetSystemDirectoryW
typedef STARTUPINFOW STARTUPINFO;
typedef LPSTARTUPINFOW LPSTARTUPINFO;
#endif

// Libraries.
typedef INT_PTR(WINAPI* FARPROC)();

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// FARPROC's empty parameter list means no arguments in C++, so a result of GetProcAddress is cast
// to the function's real pointer type before it is called.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);

// File names and attributes.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
// GetFileAttributesW reports failure as INVALID_FILE_ATTRIBUTES, 0xFFFFFFFF, in which every bit is
// set. Test for it with == first, because 0xFFFFFFFF & FILE_ATTRIBUTE_DIRECTORY is nonzero and
// would look like a directory.
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);

#ifdef UNICODE
#define LoadLibrary LoadLibraryW
#define GetFullPathName GetFullPathNameW
#define GetFileAttributes GetFileAttributesW
#endif
