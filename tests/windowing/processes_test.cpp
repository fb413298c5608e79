// Processes: images started by name, named mutexes across processes and
// sessions, windows found across processes, a second instance handing over
// to the first.
#include "windowing_fixture.h"

#include "platform/user/process_table.h"

using namespace standin::test;

namespace {

const wchar_t kMutex[] = L"Global\\DE6718MediaControl";
const UINT kShow = 32771;

// A single-instance program: the first instance waits in its message loop,
// a second posts the show command to the first and ends.
int SingleInstanceMain() {
    // On an existing name CreateMutexW still returns a handle and sets ERROR_ALREADY_EXISTS, so
    // the check must come straight after the call, before anything else sets the last error.
    HANDLE mutex = CreateMutexW(NULL, FALSE, kMutex);
    if (!mutex)
        return 2;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        HWND first = FindWindowW(L"Logger", L"Single");
        if (first)
            PostMessageW(first, WM_COMMAND, kShow, 0);
        // Exit code 0 only when a first instance was found and told; 1 when its window is missing;
        // 2 when no mutex could be made.
        return first ? 0 : 1;
    }
    // The window is created without WS_VISIBLE, so it stays hidden until a command arrives
    // (checked at 455).
    HWND hwnd = CreateWindowExW(0, L"Logger", L"Single", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0)) {
        DispatchMessageW(&msg);
        // Any WM_COMMAND addressed to the window shows it, not only kShow.
        if (msg.message == WM_COMMAND && msg.hwnd == hwnd)
            ShowWindow(hwnd, SW_SHOW);
    }
    // GetMessageW returns zero on WM_QUIT, and its wParam becomes the exit code, so a WM_QUIT
    // carrying 5 ends the process with 5.
    return static_cast<int>(msg.wParam);
}

class ProcessTest : public WindowingTest {
protected:
    // Each ProcessTest registers the image, so starting a path whose image name is Single.exe runs
    // SingleInstanceMain.
    ProcessTest() { standin::RegisterImage(L"Single.exe", SingleInstanceMain); }
};

} // namespace

TEST_F(ProcessTest, ASecondStartPostsTheShowCommandToTheFirstAndEnds) {
    auto* first = standin::StartProcess(L"C:\\App\\Single.exe");
    RunUntilIdle();
    HWND window = FindTopLevel(L"Logger", L"Single", first->Id());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsShown(window));
    auto* second = standin::StartProcess(L"C:\\App\\Single.exe");
    RunUntilIdle();
    // The second instance found the first instance's window, so it ends with 0 while the first one
    // keeps running.
    EXPECT_TRUE(second->ended);
    EXPECT_EQ(second->exitCode, 0u);
    EXPECT_FALSE(first->ended);
    EXPECT_TRUE(IsShown(window));
    // Exactly one message reached the logged window: the show command that the second instance
    // posted.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wParam, kShow);
}

TEST_F(ProcessTest, AMutexIsReleasedWhenItsProcessEnds) {
    auto* first = standin::StartProcess(L"C:\\App\\Single.exe");
    RunUntilIdle();
    EXPECT_TRUE(NamedMutexExists(kMutex));
    PostMessageW(FindTopLevel(L"Logger", L"Single"), WM_QUIT, 5, 0);
    // WM_QUIT goes both to the window and to the thread; the loop ends at the first one it takes,
    // with wParam 5 either way.
    PostThreadMessageW(first->mainThreadId, WM_QUIT, 5, 0);
    RunUntilIdle();
    ASSERT_TRUE(first->ended);
    EXPECT_EQ(first->exitCode, 5u);
    // The mutex goes with its only holder, so the fresh CreateMutexW below reports ERROR_SUCCESS
    // and not ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(NamedMutexExists(kMutex));
    EXPECT_EQ(FindWindowW(L"Logger", L"Single"), nullptr);
    HANDLE mine = CreateMutexW(NULL, FALSE, kMutex);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(mine);
}

// The mutex name, the session the probe runs in, and whether the probe should find the test's own
// mutex.
struct MutexCase {
    const wchar_t* name;
    uint32_t otherSession;
    bool shared;
};

class MutexNamespaces : public ProcessTest, public ::testing::WithParamInterface<MutexCase> {};

TEST_P(MutexNamespaces, GlobalNamesSpanSessionsOtherNamesStayInTheirs) {
    const MutexCase& c = GetParam();
    // The image is a lambda that captures nothing, so the name goes in and the error comes out
    // through statics.
    static const wchar_t* name;
    static DWORD error;
    name = c.name;
    standin::RegisterImage(L"Probe.exe", [] {
        HANDLE h = CreateMutexW(NULL, FALSE, name);
        error = GetLastError();
        CloseHandle(h);
        return 0;
    });
    HANDLE mine = CreateMutexW(NULL, FALSE, c.name);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // The probe runs in session c.otherSession; the cases expect Local\A and A to be shared with
    // session 1, so the test's own process sits in session 1.
    standin::StartProcess(L"C:\\Probe.exe", L"", L"", c.otherSession);
    RunUntilIdle();
    EXPECT_EQ(error, static_cast<DWORD>(c.shared ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS));
    CloseHandle(mine);
}

INSTANTIATE_TEST_SUITE_P(Table, MutexNamespaces,
                         ::testing::Values(MutexCase{L"Global\\A", 1, true}, MutexCase{L"Global\\A", 2, true},
                                           MutexCase{L"global\\a", 2, true}, MutexCase{L"Local\\A", 1, true},
                                           MutexCase{L"Local\\A", 2, false}, MutexCase{L"A", 2, false},
                                           MutexCase{L"A", 1, true}));

TEST_F(ProcessTest, FindWindowSeesTheWindowsOfItsOwnSessionOnly) {
    standin::StartProcess(L"C:\\App\\Single.exe");
    RunUntilIdle();
    // These are statics for the same reason: the lambda below captures nothing.
    static HWND fromSession1, fromSession2;
    standin::RegisterImage(L"Finder.exe", [] {
        (standin::CurrentProcess().sessionId == 1 ? fromSession1 : fromSession2) = FindWindowW(L"logger", L"SINGLE");
        return 0;
    });
    standin::StartProcess(L"C:\\Finder.exe", L"", L"", 1);
    standin::StartProcess(L"C:\\Finder.exe", L"", L"", 2);
    RunUntilIdle();
    EXPECT_NE(fromSession1, nullptr);
    EXPECT_EQ(fromSession2, nullptr);
    // The class must match as well: a dialog class with the same title finds nothing.
    EXPECT_EQ(FindWindowW(L"#32770", L"Single"), nullptr);
}

TEST_F(ProcessTest, CreateProcessStartsARegisteredImageAndAWaitSeesItEnd) {
    standin::RegisterImage(L"Quick.exe", [] {
        Sleep(1500);
        return 9;
    });
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command-line buffer, so the line must be a writable array
    // and not a literal.
    WCHAR line[] = L"\"C:\\Tools\\Quick.exe\" -v -s";
    // Besides the registered image, the file must exist on the simulated disk; Missing.exe is
    // neither written nor registered, and CreateProcessW fails with ERROR_FILE_NOT_FOUND.
    machine.Files().Write(L"C:\\Tools\\Quick.exe", {});
    ASSERT_TRUE(CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, L"C:\\Work", &si, &pi));
    auto* process = standin::FindProcess(pi.dwProcessId);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->CurrentDirectory(), L"C:\\Work");
    EXPECT_EQ(process->commandLine, L"\"C:\\Tools\\Quick.exe\" -v -s");
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // The image has not ended yet, so the exit code reads STILL_ACTIVE.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    const uint64_t start = Now();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    // In simulated time the first wait gives up at 1000 ms, and the second returns when the 1500
    // ms sleep ends; Now is in microseconds, so dividing by 1000 gives 1500.
    EXPECT_EQ((Now() - start) / 1000, 1500u);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    WCHAR unknown[] = L"C:\\Tools\\Missing.exe";
    EXPECT_FALSE(CreateProcessW(NULL, unknown, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProcessTest, ASleepingProcessLetsTheOthersRun) {
    // The waiter polls for the mutex to go, as an installer does before it
    // replaces the program; the program ends when told to.
    static bool released = false;
    standin::RegisterImage(L"Waiter.exe", [] {
        HWND first = FindWindowW(L"Logger", L"Single");
        // The waiter tells the first instance to quit, then checks for the mutex every 100 ms, up
        // to 100 times (10 s of simulated time), and returns 0 once OpenMutexW finds it gone.
        PostMessageW(first, WM_QUIT, 0, 0);
        for (int i = 0; i < 100; ++i) {
            HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, kMutex);
            if (!h) {
                released = true;
                return 0;
            }
            CloseHandle(h);
            Sleep(100);
        }
        return 1;
    });
    auto* first = standin::StartProcess(L"C:\\App\\Single.exe");
    RunUntilIdle();
    // The thread gets a WM_QUIT as well, so the first instance ends even if the waiter's post to
    // the window is not taken.
    PostThreadMessageW(first->mainThreadId, WM_QUIT, 0, 0);
    standin::StartProcess(L"C:\\Waiter.exe");
    RunUntilIdle();
    EXPECT_TRUE(first->ended);
    // This is set only if the waiter's Sleep let the first instance run to its end before the
    // polling gave up.
    EXPECT_TRUE(released);
}
