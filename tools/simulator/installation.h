// The installer package played on the simulated machine: the files it
// installs, its two custom actions called with the custom-action data it
// composes, and what the transcript shows of the machine after each of them:
// the device nodes and their drivers, the processes, and, after the
// uninstall, what is left.
#pragma once

#include "platform/kernel/kernel.h"
#include "sim/machine.h"

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace simulator::installation {

// Where the package installs the control panel.
inline constexpr const wchar_t* kProgramFolder = L"C:\\Program Files\\Dededero\\De6718 Control Center\\";

// Makes the package's images runnable: the driver's image file and the
// registry editor the setup action starts.
void PrepareMachine();

// The files on the disk and the registry keys of every hive, as they are now.
// Both are keyed by the folded name and hold the name as written.
struct Inventory {
    std::map<std::wstring, std::wstring> files;
    std::map<std::pair<int, std::wstring>, std::wstring> keys; // (hive, path)
};
Inventory TakeInventory(sim::Machine& machine);

// Why a package step cannot run (empty when it can): `folder` must hold
// the package, and the program must be installed for an upgrade and not yet
// for an install.
std::string RefusePackage(sim::Machine& machine, const std::wstring& folder, bool upgrade);

// The installer's work of an install or upgrade from `folder`: the program
// file copied, then the driver-install action with the INF's path, then the
// program setup action with the setup and program folders. Each step's
// outcome goes to `out`.
void InstallPackage(standin::kernel::Kernel& kernel, sim::Machine& machine, const std::wstring& folder,
                    std::ostream& out);
// The uninstall: both actions' uninstall entries, then the installer removes
// the program file it installed.
void UninstallPackage(standin::kernel::Kernel& kernel, sim::Machine& machine, std::ostream& out);

// The device nodes present, each with its driver and state; the running
// processes; the device installer's log lines from `fromLine` on (returns
// the count of lines now).
void DescribeDeviceNodes(standin::kernel::Kernel& kernel, std::ostream& out);
void DescribeProcesses(std::ostream& out);
size_t DescribeInstallationLog(size_t fromLine, std::ostream& out);
// What the machine holds now that it did not hold in `before`, the package
// folders left out: files, and the new registry keys that hold values.
void DescribeLeftovers(const Inventory& before, sim::Machine& machine, const std::set<std::wstring>& packages,
                       std::ostream& out);

// A restart: every present node removed as at shutdown is the kernel's work;
// these are the setup side's: the removals that waited for the restart are
// completed (the device installer logs them) before the new kernel boots,
// and the root-enumerated nodes start after it has.
void CompleteRemovalsAtRestart();
void StartDevicesAtBoot(standin::kernel::Kernel& kernel);

} // namespace simulator::installation
