// Plays a scenario script: the control panel runs as a process on the
// simulated notebook, the script acts as the user and as the one who plugs
// monitors in, and each step is followed by what the user sees and what the
// chip runs.
#include "resource.h"

#include "platform/framework/test_driver.h"
#include "platform/user/process_table.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "sim/machine.h"
#include "platform/user/device_registry.h"
#include "sim/model_bus_driver.h"
#include "tools/simulator/installation.h"
#include "tools/simulator/simulator.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace simulator {

// Turns a wait step's argument into milliseconds for RunFor.
long long WaitMilliseconds(const std::string& text);

namespace {

using namespace standin::test;
using standin::framework::AnswerNextFileDialog;

// This is kProgramFolder plus Razevez.exe, where an install step puts the program file. "start"
// runs this image.
const wchar_t ImagePath[] = L"C:\\Program Files\\Dededero\\De6718 Control Center\\Razevez.exe";
const wchar_t PanelTitle[] = L"HDMI / DVI / VGA Control";
const wchar_t QuestionTitle[] = L"DE6718 Display Settings";
// Machine values go to this key under LocalMachine.
const wchar_t SettingsKey[] = L"SOFTWARE\\Dededero\\Razevez";

// Widens byte by byte, which is right only for ASCII text.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Builds a REG_DWORD-typed value whose 4 bytes are in the host's byte order.
sim::RegistryValue Dword(uint32_t value) {
    sim::RegistryValue v;
    v.type = sim::kRegDword;
    v.data.resize(4);
    std::memcpy(v.data.data(), &value, 4);
    return v;
}

// Commented hex ('#' comments, '@' directives ignored) or raw bytes. Throws
// std::runtime_error naming the line of a word that is not a byte.
std::vector<uint8_t> LoadEdid(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file without a .hex ending is returned exactly as read.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".hex") != 0)
        return bytes;
    std::vector<uint8_t> parsed;
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    int number = 0;
    for (std::string line; std::getline(text, line);) {
        ++number;
        // When there is no '#', find gives npos and min keeps the whole line.
        line.resize(std::min(line.find('#'), line.size()));
        // Only an '@' in the first column marks a directive. Text before it, even a space, makes
        // the line parse as bytes.
        if (!line.empty() && line[0] == '@')
            continue;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            // A word is one or two hex digits, so "0 ff" gives 0x00, 0xFF, while "100" throws with
            // its line number.
            const bool isByte =
                word.size() <= 2 && word.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
            if (!isByte)
                throw std::runtime_error("line " + std::to_string(number) + " of \"" + path + "\": \"" +
                                         word + "\" is not a byte in hex");
            parsed.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return parsed;
}

struct NamedControl {
    const char* name;
    int id;
};

// Script names for the panel's buttons. "ok" is IDC_APPLY, the button the transcript shows as OK,
// and "hide" is IDOK.
const NamedControl Buttons[] = {
    {"ok", IDC_APPLY},          {"hide", IDOK},
    {"cancel", IDCANCEL},       {"notebook", IDC_NOTEBOOK_TOGGLE},
    {"hdmi", IDC_HDMI_TOGGLE},  {"vga", IDC_VGA_TOGGLE},
    {"quality", IDC_QUALITY},   {"restore", IDC_RESTORE_DEFAULT},
    {"up", IDC_VGA_UP},         {"down", IDC_VGA_DOWN},
    {"left", IDC_VGA_LEFT},     {"right", IDC_VGA_RIGHT},
    {"center", IDC_VGA_CENTER},
};

const NamedControl Lists[] = {
    {"hdmi", IDC_HDMI_MODE}, {"vga", IDC_VGA_MODE}, {"notebook", IDC_NOTEBOOK_MODE}};

// The controls the transcript shows, in the dialog's order.
const NamedControl Shown[] = {
    {"Notebook toggle", IDC_NOTEBOOK_TOGGLE},
    {"Notebook list", IDC_NOTEBOOK_MODE},
    {"HDMI toggle", IDC_HDMI_TOGGLE},
    {"HDMI list", IDC_HDMI_MODE},
    {"VGA toggle", IDC_VGA_TOGGLE},
    {"VGA list", IDC_VGA_MODE},
    {"Scaling group", IDC_SCALING_GROUP},
    {"H scale", IDC_H_SCALE},
    {"V scale", IDC_V_SCALE},
    {"Quality", IDC_QUALITY},
    {"Position group", IDC_POSITION_GROUP},
    {"OK", IDC_APPLY},
};

// Returns 0 for an unknown name, and the callers pass that 0 on as a control id.
int IdOf(const NamedControl* table, size_t count, const std::string& name) {
    for (size_t i = 0; i < count; ++i)
        if (name == table[i].name)
            return table[i].id;
    return 0;
}

// Owns the simulated machine, its kernel and the script's state. Play acts on one step and then
// describes the screen and the chip. The *Seen counters make each step print only the balloons,
// dialogs and message boxes that are new. Finish must run at the end to shut the kernel down and
// report the verifier.
class Player {
public:
    // There are three setups. A fresh machine has a kernel but no bus device, and its inventory is
    // kept for leftovers. The model bus has no kernel, so install, uninstall and restart fail. The
    // real driver runs on a started root device.
    Player(const std::vector<std::string>& folders, std::ostream& out, Backend backend, bool fresh)
        : folders_(folders), out_(out) {
        standin::framework::RegisterApplicationImage(L"Razevez.exe");
        installation::PrepareMachine();
        if (fresh) {
            // Nothing installed: a booted kernel without the bus device, no
            // driver, no program, no settings.
            kernel_ = std::make_unique<standin::kernel::Kernel>(machine_);
            before_ = installation::TakeInventory(machine_);
            out_ << "machine: nothing installed\n";
            return;
        }
        if (backend == Backend::ModelBusDriver) {
            bus_ = sim::InstallModelBusDriver(machine_);
        } else {
            // Plug and play finds the root-enumerated bus device, loads the
            // control-bus driver for it and starts it.
            kernel_ = std::make_unique<standin::kernel::Kernel>(machine_);
            standin::kernel::DeviceNodeOptions options;
            options.instanceId = L"ROOT\\SYSTEM\\0000";
            int32_t status = 0;
            // The status starts as the install's result and is replaced by Start's. A non-negative
            // status counts as started.
            node_ = kernel_->InstallRootDevice(ControlBusDriverEntry(), options, &status);
            if (node_ != nullptr)
                status = node_->Start();
            out_ << "control-bus driver: " << (node_ != nullptr && status >= 0 ? "started" : "did not start")
                 << "\n";
        }
        // The installer's machine key: the VGA output sensed, a plugged
        // monitor switched on.
        SetMachineValue(L"VGA_Enable", 1);
        SetMachineValue(L"Auto_Detect_Output", 1);
    }
    ~Player() { EndAllProcesses(); }

    // Ends the program, removes the bus device and stops the kernel; what
    // the kernel's verifier found goes into the transcript. False when it
    // found something.
    bool Finish() {
        EndAllProcesses();
        // With the model bus there is no kernel to check, so finishing succeeds.
        if (!kernel_)
            return true;
        out_ << "\ncontrol-bus driver: removed, ";
        // verifierFound_ also keeps findings from the shutdowns of earlier restarts.
        return ShutDownKernel() && !verifierFound_;
    }

    void Play(const Step& step) {
        out_ << "\n== line " << step.line << ": " << step.verb << (step.rest.empty() ? "" : " ") << step.rest
             << "\n";
        Act(step);
        // Queued answers go to message boxes in order, so the oldest ones
        // are the ones taken.
        while (unusedAnswers_.size() > PendingMessageBoxAnswers())
            unusedAnswers_.pop_front();
        while (unusedFileChoices_.size() > standin::framework::PendingFileDialogAnswers())
            unusedFileChoices_.pop_front();
        Describe();
    }

    // An answer that no message box took is a script that did not go as
    // its writer thought.
    void CheckEveryAnswerWasUsed() {
        // Fail throws, so only the first unused answer or choice is reported.
        if (!unusedAnswers_.empty())
            Fail(unusedAnswers_.front(), "the answer \"" + unusedAnswers_.front().args[0] +
                                             "\" was never used: no message box came after it");
        if (!unusedFileChoices_.empty())
            Fail(unusedFileChoices_.front(), "the choice \"" + unusedFileChoices_.front().args[0] +
                                                 "\" was never used: no file dialog came after it");
    }

private:
    // Every node still in the tree is removed, as at shutdown, and the
    // kernel stops; what its verifier found goes into the transcript. False
    // when it found something.
    bool ShutDownKernel() {
        // Removes each node the kernel still has and that has not been removed yet.
        for (const auto& id : standin::devices::PresentDevices())
            if (auto* node = kernel_->Device(id); node != nullptr && !node->Removed())
                node->Remove();
        // node_ belongs to the kernel, which is reset below, so it must not outlive it.
        node_ = nullptr;
        kernel_->Shutdown();
        const auto findings = kernel_->Findings();
        out_ << (findings.empty() ? "the kernel's verifier found nothing wrong"
                                  : "the kernel's verifier found:")
             << "\n";
        for (const auto& f : findings)
            out_ << "   " << f.rule << ": " << f.detail << "\n";
        kernel_.reset();
        verifierFound_ = verifierFound_ || !findings.empty();
        return findings.empty();
    }

    // Returns only when a kernel exists. Otherwise Fail throws.
    standin::kernel::Kernel& KernelOrFail(const Step& step) {
        if (!kernel_)
            Fail(step, "the model bus driver has no kernel to install a driver into");
        return *kernel_;
    }

    // What a package step changed: the device installer's log, the nodes,
    // the processes.
    void DescribeMachine() {
        // logLines_ moves forward, so each call prints only the new log lines.
        logLines_ = installation::DescribeInstallationLog(logLines_, out_);
        // Callers reach this only after KernelOrFail has passed or Restart has rebuilt the kernel.
        installation::DescribeDeviceNodes(*kernel_, out_);
        installation::DescribeProcesses(out_);
    }

    void Restart() {
        // The shutdown ends the programs; the control panel closes its
        // device and its icon on its exit command. In the stand-in every
        // process shares the host's memory, so a panel cut off in the middle
        // would leave its open device behind for the next one.
        for (int i = 0; i < 8; ++i) {
            HWND panel = FindTopLevel(L"#32770", PanelTitle);
            if (panel == NULL)
                break;
            PostMessageW(panel, WM_COMMAND, ID_EXIT_PANEL, 0);
            RunUntilIdle();
        }
        EndAllProcesses();
        out_ << "   shutdown: ";
        // The result is not used here. verifierFound_ records any findings for Finish.
        ShutDownKernel();
        // The machine goes off and on: the chip starts from its power-on
        // image, the shell with no icons.
        machine_.EnterSleepState(6);
        machine_.Resume();
        StopShell();
        RestartShell();
        // Removals that waited for the restart finish before the new kernel exists, and root
        // devices start only after it does.
        installation::CompleteRemovalsAtRestart();
        kernel_ = std::make_unique<standin::kernel::Kernel>(machine_);
        installation::StartDevicesAtBoot(*kernel_);
        out_ << "   booted\n";
        DescribeMachine();
    }

    // A file, or a folder with everything below it, of the script's folders
    // onto the simulated disk.
    void Put(const Step& step) {
        // Args: the target path on the simulated disk, and a file or folder name among the
        // script's folders.
        const std::string& target = step.args[0];
        const std::string& name = step.args[1];
        for (const auto& folder : folders_) {
            const std::filesystem::path local = std::filesystem::path(folder) / name;
            std::error_code error;
            // The first folder where name is a directory wins. If none has it, the name is read as
            // a single file.
            if (!std::filesystem::is_directory(local, error))
                continue;
            // Relative paths are appended to target directly, so it must end in a backslash.
            if (target.back() != '\\')
                Fail(step, "a folder goes to a folder: end \"" + target + "\" with a backslash");
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(local))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            // Sorting makes the copy order, and so the transcript, the same on every run.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                // "Driver/Vizizov.inf" below local becomes "Driver\Vizizov.inf" after target.
                std::string relative = std::filesystem::relative(file, local).generic_string();
                std::replace(relative.begin(), relative.end(), '/', '\\');
                std::ifstream in(file, std::ios::binary);
                machine_.Files().Write(Wide(target + relative),
                                       std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                                            std::istreambuf_iterator<char>()));
                out_ << "   (\"" << name << "/" << file.lexically_relative(local).generic_string()
                     << "\" put at " << target << relative << ")\n";
            }
            return;
        }
        machine_.Files().Write(Wide(target), ReadLocalFile(step, name));
        out_ << "   (\"" << name << "\" put at " << target << ")\n";
    }

    void SetMachineValue(const std::wstring& name, uint32_t value) {
        machine_.Registry().PutValue(sim::Hive::LocalMachine, SettingsKey, name, Dword(value));
    }

    // PlayScenario catches this, prints it as "error:" and finishes the player.
    [[noreturn]] void Fail(const Step& step, const std::string& what) {
        throw std::runtime_error("line " + std::to_string(step.line) + ": " + what);
    }

    HWND PanelOrFail(const Step& step) {
        HWND panel = FindTopLevel(L"#32770", PanelTitle);
        if (panel == NULL)
            Fail(step, "the control panel is not running");
        return panel;
    }

    HWND QuestionOrFail(const Step& step) {
        HWND question = FindTopLevel(L"#32770", QuestionTitle);
        if (question == NULL)
            Fail(step, "no keep-settings question is up");
        return question;
    }

    std::vector<uint8_t> ReadLocalFile(const Step& step, const std::string& name) {
        for (const auto& folder : folders_) {
            // The first folder where the file opens wins.
            std::ifstream file(folder + "/" + name, std::ios::binary);
            if (file)
                return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
        }
        Fail(step, "no file named \"" + name + "\" beside the script");
    }

    std::vector<uint8_t> FindEdid(const Step& step, const std::string& name) {
        for (const auto& folder : folders_)
            for (const char* ext : {"", ".hex", ".bin"}) {
                const std::string path = folder + "/" + name + ext;
                std::ifstream probe(path);
                if (!probe)
                    continue;
                std::vector<uint8_t> bytes;
                try {
                    bytes = LoadEdid(path);
                } catch (const std::runtime_error& e) {
                    Fail(step, e.what());
                }
                // Any multiple of 128 passes, and anything past 256 bytes is cut, so 384 bytes
                // keep their first 256.
                if (bytes.empty() || bytes.size() % 128 != 0)
                    Fail(step, "\"" + path + "\" is not 128 or 256 bytes of EDID");
                if (bytes.size() > 256)
                    bytes.resize(256);
                return bytes;
            }
        Fail(step, "no EDID named \"" + name + "\"");
    }

    void Act(const Step& step) {
        const std::string& verb = step.verb;
        // A verb that matches no branch does nothing.
        if (verb == "machine") {
            SetMachineValue(Wide(step.args[0]), static_cast<uint32_t>(std::stoul(step.args[1])));
        } else if (verb == "start") {
            process_ = standin::StartProcess(ImagePath, L"", L"", 1);
            // Running until idle lets the program build its window before Describe looks for it.
            RunUntilIdle();
        } else if (verb == "attach") {
            // Any connector name other than "hdmi" means VGA.
            const auto connector = step.args[0] == "hdmi" ? sim::Connector::Hdmi : sim::Connector::Vga;
            machine_.Ddc().Attach(connector, sim::Monitor::WithEdid(FindEdid(step, step.args[1])));
            out_ << "   (" << step.args[0] << " monitor \"" << step.args[1] << "\" attached)\n";
        } else if (verb == "detach") {
            machine_.Ddc().Detach(step.args[0] == "hdmi" ? sim::Connector::Hdmi : sim::Connector::Vga);
        } else if (verb == "show") {
            if (!DoubleClickTrayIcon(PanelOrFail(step), TRAY_ICON_UID))
                Fail(step, "the panel has no notification-area icon");
            RunUntilIdle();
        } else if (verb == "press") {
            const std::string& name = step.args[0];
            bool clicked;
            // "yes" and "no" click IDOK and IDCANCEL of the keep-settings question. Every other
            // name is a panel button.
            if (name == "yes" || name == "no")
                clicked = Click(QuestionOrFail(step), name == "yes" ? IDOK : IDCANCEL);
            else
                clicked = Click(PanelOrFail(step), IdOf(Buttons, std::size(Buttons), name));
            if (!clicked)
                Fail(step, "the button \"" + name + "\" cannot be clicked now");
            RunUntilIdle();
        } else if (verb == "pick") {
            HWND list = Control(PanelOrFail(step), IdOf(Lists, std::size(Lists), step.args[0]));
            // The entry is matched against the whole rest of the line, so entries with spaces can
            // be picked.
            if (!PickComboText(list, Wide(step.rest)))
                Fail(step,
                     "the " + step.args[0] + " list has no entry \"" + step.rest + "\" that can be picked");
            RunUntilIdle();
        } else if (verb == "slide") {
            // Any axis other than "h" is the vertical slider.
            HWND slider = Control(PanelOrFail(step), step.args[0] == "h" ? IDC_H_SCALE : IDC_V_SCALE);
            const int position = std::stoi(step.args[1]);
            // Checked here so that the script gets the slider's range in the message.
            if (position < SliderMin(slider) || position > SliderMax(slider))
                Fail(step, "the slider goes from " + std::to_string(SliderMin(slider)) + " to " +
                               std::to_string(SliderMax(slider)));
            if (!MoveSlider(slider, position))
                Fail(step, "the slider cannot be moved now");
            RunUntilIdle();
        } else if (verb == "hotkey") {
            // Anything other than "alt+f1" presses Alt+F10.
            if (!PressHotKey(MOD_ALT, step.args[0] == "alt+f1" ? VK_F1 : VK_F10))
                Fail(step, "nobody registered " + step.args[0]);
            RunUntilIdle();
        } else if (verb == "answer") {
            static const std::map<std::string, int> answers = {
                {"yes", IDYES}, {"no", IDNO}, {"ok", IDOK}, {"cancel", IDCANCEL}};
            // The answer is queued before its box appears, and the step is kept for
            // CheckEveryAnswerWasUsed.
            AnswerNextMessageBox(answers.at(step.args[0]));
            unusedAnswers_.push_back(step);
        } else if (verb == "wait") {
            RunFor(static_cast<uint32_t>(WaitMilliseconds(step.args[0])));
            RunUntilIdle(); // a tick that came due at the end finishes
        } else if (verb == "suspend" || verb == "resume") {
            // Suspend sends one event. Resume sends the automatic resume and then the resume from
            // suspend, in that order.
            BroadcastPower(verb == "suspend" ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC);
            if (verb == "resume")
                BroadcastPower(PBT_APMRESUMESUSPEND);
            RunUntilIdle();
        } else if (verb == "put") {
            Put(step);
        } else if (verb == "install" || verb == "upgrade") {
            // The kernel check comes before the package checks, so a model-bus scenario fails here
            // first.
            standin::kernel::Kernel& kernel = KernelOrFail(step);
            const std::wstring folder = Wide(step.args[0]);
            const std::string refusal = installation::RefusePackage(machine_, folder, verb == "upgrade");
            if (!refusal.empty())
                Fail(step, refusal);
            // Remembered so that DescribeLeftovers leaves this folder's files out.
            packages_.insert(folder);
            installation::InstallPackage(kernel, machine_, folder, out_);
            DescribeMachine();
        } else if (verb == "uninstall") {
            installation::UninstallPackage(KernelOrFail(step), machine_, out_);
            DescribeMachine();
            // Leftovers are listed only when the scenario began with "fresh", since only then is
            // before_ set.
            if (before_)
                installation::DescribeLeftovers(*before_, machine_, packages_, out_);
        } else if (verb == "restart") {
            // Called only for its check. Restart uses kernel_ itself.
            KernelOrFail(step);
            Restart();
        } else if (verb == "fresh") {
            // The machine was set up without anything installed.
        } else if (verb == "choose") {
            // "nothing" cancels the next file dialog. Any other word is the path chosen with OK.
            if (step.args[0] == "nothing")
                AnswerNextFileDialog(IDCANCEL);
            else
                AnswerNextFileDialog(IDOK, Wide(step.args[0]));
            unusedFileChoices_.push_back(step);
        } else if (verb == "peek") {
            // The casts keep only the low 8 bits of each number.
            const auto page = static_cast<uint8_t>(ParsePeekNumber(step.args[0]));
            const auto reg = static_cast<uint8_t>(ParsePeekNumber(step.args[1]));
            char text[64];
            std::snprintf(text, sizeof text, "   chip page %u register 0x%02X: 0x%02X\n", page, reg,
                          machine_.Chip().Peek(page, reg));
            out_ << text;
        } else if (verb == "command") {
            // Posts a WM_COMMAND with the given id straight to the panel, as a menu or button
            // would.
            PostMessageW(PanelOrFail(step), WM_COMMAND, std::stoul(step.args[0]), 0);
            RunUntilIdle();
        }
    }

    // Prints nothing for a missing control and "hidden" for a hidden one. A list prints as "3
    // entries: a, [b], c" with the selection bracketed, a slider as "position of min..max", a
    // group as its text, and anything else as a check box with its text.
    void DescribeControl(HWND panel, const NamedControl& c) {
        HWND control = Control(panel, c.id);
        if (control == NULL)
            return;
        out_ << "   " << c.name << ": ";
        if (!IsShown(control)) {
            out_ << "hidden\n";
            return;
        }
        out_ << (IsEnabled(control) ? "" : "(disabled) ");
        if (c.id == IDC_NOTEBOOK_MODE || c.id == IDC_HDMI_MODE || c.id == IDC_VGA_MODE) {
            const auto items = ComboItems(control);
            const int selected = ComboSelection(control);
            out_ << items.size() << " entries";
            for (size_t i = 0; i < items.size(); ++i)
                out_ << (i == 0 ? ": " : ", ") << (static_cast<int>(i) == selected ? "[" : "")
                     << Narrow(items[i]) << (static_cast<int>(i) == selected ? "]" : "");
            out_ << "\n";
        } else if (c.id == IDC_H_SCALE || c.id == IDC_V_SCALE) {
            out_ << SliderPosition(control) << " of " << SliderMin(control) << ".." << SliderMax(control)
                 << "\n";
        } else if (c.id == IDC_SCALING_GROUP || c.id == IDC_POSITION_GROUP) {
            out_ << "\"" << Narrow(Text(control)) << "\"\n";
        } else {
            const int check = CheckState(control);
            out_ << (check == BST_CHECKED ? "[x] " : "[ ] ") << "\"" << Narrow(Text(control)) << "\""
                 << (IsPushed(control) ? " (pressed)" : "") << "\n";
        }
    }

    void Describe() {
        HWND panel = FindTopLevel(L"#32770", PanelTitle);
        // Once the program has ended, its exit code is printed after every step.
        if (process_ != nullptr && process_->ended)
            out_ << "   program ended, exit code " << process_->exitCode << "\n";
        if (panel != NULL) {
            bool polling = false;
            // "Polling" means the panel has a timer with id IDT_POLL.
            for (const auto& timer : Timers(panel))
                polling = polling || timer.id == IDT_POLL;
            out_ << "   panel: " << (IsShown(panel) ? "shown" : "hidden")
                 << (polling ? ", polling" : ", not polling") << "\n";
            for (const auto& c : Shown)
                DescribeControl(panel, c);
        }
        HWND question = FindTopLevel(L"#32770", QuestionTitle);
        if (question != NULL)
            out_ << "   question \"" << Narrow(Text(question))
                 << "\": " << Narrow(Text(Control(question, IDC_COUNTDOWN))) << " second(s) remain\n";
        const auto icons = TrayIcons();
        out_ << "   notification area: "
             << (icons.empty() ? "no icon" : "icon \"" + Narrow(icons[0].tip) + "\"") << "\n";
        const auto balloons = TrayBalloons();
        for (size_t i = balloonsSeen_; i < balloons.size(); ++i)
            out_ << "   balloon: \"" << Narrow(balloons[i].title) << "\": \"" << Narrow(balloons[i].text)
                 << "\"\n";
        balloonsSeen_ = balloons.size();
        const auto dialogs = standin::framework::FileDialogsShown();
        for (size_t i = fileDialogsSeen_; i < dialogs.size(); ++i)
            out_ << "   file dialog \"" << Narrow(dialogs[i].title) << "\": "
                 << (dialogs[i].result == IDOK ? "chose " + Narrow(dialogs[i].path)
                                               : std::string("cancelled"))
                 << "\n";
        fileDialogsSeen_ = dialogs.size();
        const auto boxes = MessageBoxesShown();
        for (size_t i = boxesSeen_; i < boxes.size(); ++i)
            out_ << "   message box \"" << Narrow(boxes[i].caption) << "\": \"" << Narrow(boxes[i].text)
                 << "\" answered " << boxes[i].result << "\n";
        boxesSeen_ = boxes.size();
        // The output timing's active width (page 0 registers 0x1F bits 2:0
        // and 0x20) and lines (0x25 bits 2:0 and 0x26).
        const sim::De6718& chip = machine_.Chip();
        // For example, 0x1F low bits 0x05 and 0x20 = 0x00 give (5 << 8) | 0 = 1280.
        out_ << "   chip: output " << (((chip.Peek(0, 0x1F) & 0x07) << 8) | chip.Peek(0, 0x20)) << " x "
             << (((chip.Peek(0, 0x25) & 0x07) << 8) | chip.Peek(0, 0x26)) << "\n";
    }

    // Declared first, so the machine is built before the parts that use it and destroyed after
    // kernel_ and bus_.
    sim::Machine machine_;
    std::shared_ptr<sim::ModelBusDriver> bus_;
    std::unique_ptr<standin::kernel::Kernel> kernel_;
    // Belongs to kernel_ and is cleared whenever the kernel shuts down.
    standin::kernel::DeviceNode* node_ = nullptr;
    std::vector<std::string> folders_;
    std::ostream& out_;
    standin::Process* process_ = nullptr;
    size_t balloonsSeen_ = 0;
    size_t boxesSeen_ = 0;
    size_t fileDialogsSeen_ = 0;
    std::deque<Step> unusedAnswers_;
    std::deque<Step> unusedFileChoices_;
    // Set only on a fresh machine, and read by the uninstall step.
    std::optional<installation::Inventory> before_; // the fresh machine
    std::set<std::wstring> packages_;               // package folders installed from
    // How many installation-log lines the transcript has shown.
    size_t logLines_ = 0;
    bool verifierFound_ = false;
};

} // namespace

int PlayScenario(const std::vector<Step>& steps, const std::vector<std::string>& edidFolders,
                 std::ostream& out, const std::function<void(const Step&)>& afterStep, Backend backend) {
    // A machine is fresh only when the script's first step is "fresh". That step itself does
    // nothing.
    const bool fresh = !steps.empty() && steps.front().verb == "fresh";
    Player player(edidFolders, out, backend, fresh);
    try {
        for (const auto& step : steps) {
            player.Play(step);
            if (afterStep)
                afterStep(step);
        }
        player.CheckEveryAnswerWasUsed();
    } catch (const std::runtime_error& e) {
        out << "error: " << e.what() << "\n";
        player.Finish();
        // After an error the result is 1, whatever Finish reports.
        return 1;
    }
    // 0 only when every step ran, every answer was used and no verifier found anything.
    return player.Finish() ? 0 : 1;
}

} // namespace simulator
