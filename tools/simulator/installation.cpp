/*
 * Plays the installer package on the simulated machine. PrepareMachine must run first, so that the
 * driver image and the registry editor the actions start can be found. InstallPackage copies the
 * program file, then calls the Vezidaz and Rederodi install actions through RunAction with their
 * CustomActionData, and settles the machine after each one. UninstallPackage calls the two
 * uninstall entries and then removes the file. TakeInventory captures the disk and registry by
 * folded name, so that DescribeLeftovers can list only what is new after an uninstall.
 */
#include "tools/simulator/installation.h"

#include "rederodi.h"
#include "vezidaz.h"

#include "platform/user/device_registry.h"
#include "platform/user/installer_session.h"
#include "platform/user/process_table.h"
#include "platform/user/registry_editor.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tools/simulator/simulator.h"

#include <cstdio>
#include <map>
#include <ostream>
#include <vector>

namespace simulator::installation {

namespace {

const wchar_t InfInPackage[] = L"Driver\\Vizizov.inf";
const wchar_t ProgramFile[] = L"Razevez.exe";

// Any character outside ASCII becomes '?', so L"é" narrows to "?". This keeps the transcript
// single-byte.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The three known results get words, and any other code is printed in decimal. 48 chars hold any
// UINT with room to spare.
std::string ResultText(UINT result) {
    char text[48];
    switch (result) {
    case 0:
        return "0 (success)";
    case VEZIDAZ_FAILED:
        return "0x80004005 (failed)";
    case ERROR_INSTALL_FAILURE:
        return "1603 (the installation fails)";
    default:
        std::snprintf(text, sizeof text, "%u", result);
        return text;
    }
}

// One custom action called as the installer calls it: a session whose
// "CustomActionData" the package composed (none when empty).
UINT RunAction(UINT(WINAPI* action)(MSIHANDLE), const std::wstring& data) {
    std::map<std::wstring, std::wstring> properties;
    // With empty data the session has no CustomActionData property at all, not an empty one.
    if (!data.empty())
        properties[L"CustomActionData"] = data;
    const MSIHANDLE session = standin::test::OpenInstallerSession(properties);
    const UINT result = action(session);
    standin::test::CloseInstallerSession(session);
    return result;
}

// Lets what the actions set off run to its end: the programs, the kernel's
// work items and timers.
void Settle(standin::kernel::Kernel& kernel) {
    // The user side runs again after the kernel, so anything the kernel's work handed back to the
    // programs also runs to its end.
    standin::test::RunUntilIdle();
    kernel.RunUntilIdle();
    standin::test::RunUntilIdle();
}

// Upper-casing lets paths and keys that differ only in case compare equal.
std::wstring Folded(std::wstring text) {
    return standin::devices::UpperText(std::move(text));
}

// This is a plain prefix test on the normalized, folded texts: C:\PKG\A.TXT is below C:\PKG\.
bool Below(const std::wstring& path, const std::wstring& folder) {
    const std::wstring p = Folded(sim::FileSystem::Normalize(path));
    const std::wstring f = Folded(sim::FileSystem::Normalize(folder));
    return p.compare(0, f.size(), f) == 0;
}

// Walks depth first and adds every key at every depth. The key is (hive as int, folded path) and
// the value is the path as written. An empty path marks the hive's root, so the children get no
// leading backslash.
void AddKeys(const sim::RegistryHives& hives, sim::Hive hive, const std::wstring& path,
             std::map<std::pair<int, std::wstring>, std::wstring>& keys) {
    for (const auto& name : hives.SubKeyNames(hive, path)) {
        const std::wstring child = path.empty() ? name : path + L"\\" + name;
        keys[{static_cast<int>(hive), Folded(child)}] = child;
        AddKeys(hives, hive, child, keys);
    }
}

} // namespace

void PrepareMachine() {
    // Registers the driver entry under the image name Vizizov.sys that the driver install is
    // expected to load.
    standin::kernel::RegisterDriverImage(L"Vizizov.sys", ControlBusDriverEntry());
    standin::InstallRegistryEditor();
}

Inventory TakeInventory(sim::Machine& machine) {
    Inventory inventory;
    for (const auto& file : machine.Files().List())
        inventory.files[Folded(sim::FileSystem::Normalize(file))] = file;
    for (sim::Hive hive : {sim::Hive::LocalMachine, sim::Hive::CurrentUser, sim::Hive::ClassesRoot})
        AddKeys(machine.Registry(), hive, L"", inventory.keys);
    return inventory;
}

std::string RefusePackage(sim::Machine& machine, const std::wstring& folder, bool upgrade) {
    // folder is joined to the name without a separator, so it must end in a backslash, for example
    // "C:\Pkg\" + "Razevez.exe".
    for (const wchar_t* name : {ProgramFile, InfInPackage})
        if (!machine.Files().Exists(folder + name))
            return "the package folder " + Narrow(folder) + " holds no " + Narrow(std::wstring(name));
    // "Installed" means only that the program file is in kProgramFolder. An upgrade needs it
    // there, and an install needs it absent.
    const bool installed = machine.Files().Exists(std::wstring(kProgramFolder) + ProgramFile);
    if (upgrade && !installed)
        return "nothing is installed to upgrade";
    if (!upgrade && installed)
        return "the program is installed already: upgrade it";
    // An empty text means the step may run.
    return "";
}

void InstallPackage(standin::kernel::Kernel& kernel, sim::Machine& machine, const std::wstring& folder,
                    std::ostream& out) {
    // The package's files go in before its custom actions run.
    machine.Files().Write(std::wstring(kProgramFolder) + ProgramFile,
                          *machine.Files().Read(folder + ProgramFile));
    out << "   installer: " << Narrow(ProgramFile) << " copied to " << Narrow(kProgramFolder) << "\n";

    const std::wstring inf = folder + InfInPackage;
    // The driver action gets the INF's path in the package as its CustomActionData.
    const UINT driver = RunAction(VezidazInstall, inf);
    Settle(kernel);
    out << "   Vezidaz _Install@4 \"" << Narrow(inf) << "\": " << ResultText(driver) << "\n";

    // One CustomActionData string carries both folders joined by ":|:", for example
    // "C:\Pkg\:|:C:\Program Files\...\".
    const std::wstring data = folder + L":|:" + kProgramFolder;
    const UINT program = RunAction(RederodiInstall, data);
    Settle(kernel);
    out << "   Rederodi _Install@4 \"" << Narrow(data) << "\": " << ResultText(program) << "\n";
}

void UninstallPackage(standin::kernel::Kernel& kernel, sim::Machine& machine, std::ostream& out) {
    // Empty data: the uninstall actions get a session without CustomActionData.
    const UINT driver = RunAction(VezidazUninstall, L"");
    Settle(kernel);
    out << "   Vezidaz _Uninstall@4: " << ResultText(driver) << "\n";
    const UINT program = RunAction(RederodiUninstall, L"");
    Settle(kernel);
    out << "   Rederodi _Uninstall@4: " << ResultText(program) << "\n";
    // The installer removes its file only after both actions have run and settled.
    machine.Files().Remove(std::wstring(kProgramFolder) + ProgramFile);
    out << "   installer: " << Narrow(ProgramFile) << " removed from " << Narrow(kProgramFolder) << "\n";
}

void DescribeDeviceNodes(standin::kernel::Kernel& kernel, std::ostream& out) {
    // Prints "none" once when the list is empty, and otherwise one line per present device.
    const auto present = standin::devices::PresentDevices();
    if (present.empty())
        out << "   device nodes: none\n";
    for (const auto& id : present) {
        const auto service = standin::devices::Registry().GetString(
            sim::Hive::LocalMachine, standin::devices::EnumKey(id), L"Service");
        const standin::kernel::DeviceNode* node = kernel.Device(id);
        out << "   device node " << Narrow(id) << ": ";
        out << (service && !service->empty() ? "driver " + Narrow(*service) : std::string("no driver"));
        // The state is shown only when the kernel has a node for the id with its driver loaded.
        if (node != nullptr && node->DriverLoaded())
            out << (node->Started() ? ", running" : ", loaded, not started");
        // A device with no kernel node counts zero handles, and nothing is printed for zero.
        const int handles = node != nullptr ? node->OpenFiles() : 0;
        if (handles > 0)
            out << ", " << handles << (handles == 1 ? " handle" : " handles") << " open";
        if (standin::devices::RemovalAtRestart(id))
            out << ", its removal waits for a restart";
        out << "\n";
    }
}

void DescribeProcesses(std::ostream& out) {
    std::string running;
    // Ended processes are left out, and the image names are joined with ", ".
    for (const standin::Process* process : standin::Processes())
        if (!process->ended)
            running += (running.empty() ? "" : ", ") + Narrow(process->ImageName());
    out << "   processes: " << (running.empty() ? "none" : running) << "\n";
}

size_t DescribeInstallationLog(size_t fromLine, std::ostream& out) {
    const auto log = standin::test::InstallationLog();
    for (size_t i = fromLine; i < log.size(); ++i)
        out << "   device installer: " << Narrow(log[i]) << "\n";
    // The caller passes this count back next time, so each call prints only the lines added since.
    return log.size();
}

void DescribeLeftovers(const Inventory& before, sim::Machine& machine, const std::set<std::wstring>& packages,
                       std::ostream& out) {
    const Inventory now = TakeInventory(machine);
    out << "   left on the machine:\n";
    for (const auto& [folded, file] : now.files) {
        // Files that were there before, and files under any package folder, are not leftovers.
        if (before.files.count(folded) != 0)
            continue;
        bool inPackage = false;
        for (const auto& folder : packages)
            inPackage = inPackage || Below(folded, folder);
        if (!inPackage)
            out << "      file " << Narrow(file) << "\n";
    }
    // The new keys that hold values, or hold nothing at all: their new
    // parents are only the way to them.
    for (const auto& [key, path] : now.keys) {
        if (before.keys.count(key) != 0)
            continue;
        const auto hive = static_cast<sim::Hive>(key.first);
        // A new key with no values but with subkeys is only a step on the way and is skipped. If
        // only A\B\C holds a value, the new keys A and A\B are not listed. A new key with neither
        // values nor subkeys is listed.
        if (machine.Registry().ValueNames(hive, path).empty() &&
            !machine.Registry().SubKeyNames(hive, path).empty())
            continue;
        out << "      key " << Narrow(sim::RegistryHives::HiveName(hive)) << "\\" << Narrow(path) << "\n";
    }
}

void CompleteRemovalsAtRestart() {
    standin::test::CompleteDeviceRemovalsAtRestart();
}

void StartDevicesAtBoot(standin::kernel::Kernel& kernel) {
    // The root-enumerated nodes are started, then everything their start set off is settled.
    standin::test::StartRootDevicesAtBoot();
    Settle(kernel);
}

} // namespace simulator::installation
