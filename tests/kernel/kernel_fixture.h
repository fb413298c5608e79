// A machine with the stand-in kernel and the test driver on its root device.
#pragma once

#include <windows.h>
#include <wdm.h>

#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"
#include "sim/machine.h"
#include "test_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace kernel_test {

using standin::kernel::DeviceNode;
using standin::kernel::Kernel;

struct ControlResult {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD bytes = 0;
};

class KernelTest : public ::testing::Test {
protected:
    sim::Machine machine;
    std::unique_ptr<Kernel> kernel = std::make_unique<Kernel>(machine);
    DeviceNode* node = nullptr;
    std::vector<std::thread> threads;

    ~KernelTest() override {
        kernel->Shutdown();
        for (auto& t : threads)
            t.join();
    }

    void Install() {
        node = kernel->InstallRootDevice(&test_driver::TestDriverEntry);
        ASSERT_NE(node, nullptr);
    }
    void InstallAndStart() {
        Install();
        ASSERT_EQ(node->Start(), STATUS_SUCCESS);
    }

    static standin::InterfaceClassId Class() {
        standin::InterfaceClassId cls;
        std::memcpy(cls.data(), &test_driver::kInterface, cls.size());
        return cls;
    }
    std::vector<std::wstring> Present() const { return standin::DeviceInterfaceRegistry::Instance().Present(Class()); }

    // A handle for synchronous I/O (one request at a time runs on it), or
    // with FILE_FLAG_OVERLAPPED one whose requests run side by side.
    HANDLE Open(DWORD flags = 0) {
        const auto present = Present();
        if (present.empty())
            return INVALID_HANDLE_VALUE;
        return CreateFileW(present.front().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    }

    static ControlResult Control(HANDLE handle, ULONG code, ULONG argument = 0, DWORD outLength = 0) {
        std::vector<uint8_t> out(outLength ? outLength : 1);
        ControlResult r;
        r.ok = DeviceIoControl(handle, code, &argument, sizeof argument, out.data(), outLength, &r.bytes, nullptr);
        r.error = r.ok ? 0 : GetLastError();
        return r;
    }

    // A request from a thread of its own; its result lands in `result`.
    void ControlAsync(HANDLE handle, ULONG code, ULONG argument, ControlResult& result) {
        threads.emplace_back([handle, code, argument, &result] { result = Control(handle, code, argument); });
    }

    // Waits until `n` requests have reached the driver's queue in all.
    static void WaitHeld(int n) {
        for (;;) {
            {
                std::lock_guard lock(test_driver::Seen().lock);
                if (test_driver::Seen().holds >= n)
                    return;
            }
            std::this_thread::yield();
        }
    }
};

} // namespace kernel_test
