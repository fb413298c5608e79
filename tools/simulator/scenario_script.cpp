// The scenario script: one step a line.
#include "tools/simulator/simulator.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace simulator {

namespace {

// Per-verb argument limits that ParseScript checks; a step with fewer than minArgs or more than
// maxArgs words is rejected, and a non-empty `first` is checked against the first word only.
struct VerbRule {
    size_t minArgs;
    size_t maxArgs;                 // SIZE_MAX: free text after the first arguments
    std::vector<std::string> first; // allowed first arguments, empty: any
};

// Built once on the first call and shared afterwards; a verb missing from this map makes its step
// an unknown-step error.
const std::map<std::string, VerbRule>& Rules() {
    static const std::map<std::string, VerbRule> rules = {
        {"machine", {2, 2, {}}},
        {"start", {0, 0, {}}},
        {"attach", {2, 2, {"hdmi", "vga"}}},
        {"detach", {1, 1, {"hdmi", "vga"}}},
        {"show", {0, 0, {}}},
        {"press",
         {1,
          1,
          {"ok", "hide", "cancel", "notebook", "hdmi", "vga", "quality", "restore", "up", "down", "left",
           "right", "center", "yes", "no"}}},
        {"pick", {2, SIZE_MAX, {"hdmi", "vga", "notebook"}}},
        {"slide", {2, 2, {"h", "v"}}},
        {"hotkey", {1, 1, {"alt+f1", "alt+f10"}}},
        {"answer", {1, 1, {"yes", "no", "ok", "cancel"}}},
        {"wait", {1, 1, {}}},
        {"suspend", {0, 0, {}}},
        {"resume", {0, 0, {}}},
        {"command", {1, 1, {}}},
        {"put", {2, 2, {}}},
        {"choose", {1, 1, {}}},
        {"peek", {2, 2, {}}},
        {"fresh", {0, 0, {}}},
        {"install", {1, 1, {}}},
        {"upgrade", {1, 1, {}}},
        {"uninstall", {0, 0, {}}},
        {"restart", {0, 0, {}}},
    };
    return rules;
}

// Marked noreturn so the checks in ParseScript need no code after a failure; ReadScriptFile later
// prefixes the path, giving "PATH: line N: ...".
[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

bool IsDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// At most nine digits keeps the value below 1,000,000,000, so it fits a 32-bit int.
bool IsNumber(const std::string& text) {
    return IsDigits(text) && text.size() <= 9;
}

} // namespace

// A page or register number of a peek, decimal or 0x-hex; 0x100 when malformed.
long ParsePeekNumber(const std::string& text) {
    // "0x" alone is too short to count as hex, so it is read as decimal and its 'x' makes it
    // malformed.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Returning 0x100 on bad input exceeds both peek limits (page 7, register 0x7F), so
    // ParseScript rejects it with the usual range message; "0x7F" gives 127, "0x100" gives 256.
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return 0x100;
    return std::stol(digits, nullptr, hex ? 16 : 10);
}

// A wait is "N", "Nms" or "Ns"; -1 when malformed, -2 when longer than the
// longest wait the clock can be run for in one step.
long long WaitMilliseconds(const std::string& text) {
    std::string digits = text;
    long long scale = 1;
    // "ms" is tested before a bare "s", so "5ms" is never read as "5m" in seconds; "90s" becomes
    // "90" times 1000, which is 90000.
    if (digits.size() > 2 && digits.compare(digits.size() - 2, 2, "ms") == 0)
        digits.resize(digits.size() - 2);
    else if (digits.size() > 1 && digits.back() == 's') {
        digits.pop_back();
        scale = 1000;
    }
    if (!IsDigits(digits))
        return -1;
    // Strips leading zeros but keeps the last digit, so "0000" becomes "0" and "00012" becomes
    // "12" before the length check.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Ten digits times 1000 still fits in long long, so atoll cannot overflow here; the 32-bit
    // limit is applied just after.
    if (digits.size() > 10)
        return -2;
    const long long milliseconds = std::atoll(digits.c_str()) * scale;
    return milliseconds > kLongestWaitMilliseconds ? -2 : milliseconds;
}

std::vector<Step> ParseScript(std::istream& in) {
    std::vector<Step> steps;
    std::string text;
    int line = 0;
    // Blank and comment-only lines still advance the line count, so error messages match the
    // file's own line numbers.
    while (std::getline(in, text)) {
        ++line;
        const size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        Step step;
        step.line = line;
        if (!(words >> step.verb))
            continue;
        const auto rule = Rules().find(step.verb);
        if (rule == Rules().end())
            Fail(line, "unknown step \"" + step.verb + "\"");
        std::getline(words, step.rest);
        // Trims both ends; stripping '\r' lets files with CRLF endings parse the same.
        step.rest.erase(0, step.rest.find_first_not_of(" \t"));
        step.rest.erase(step.rest.find_last_not_of(" \t\r") + 1);
        std::istringstream args(step.rest);
        for (std::string word; args >> word;)
            step.args.push_back(word);
        const VerbRule& r = rule->second;
        // Every verb with a `first` list has minArgs of at least 1, so args[0] is present once
        // this count check passes.
        if (step.args.size() < r.minArgs || (r.maxArgs != SIZE_MAX && step.args.size() > r.maxArgs))
            Fail(line, "\"" + step.verb + "\" takes " + std::to_string(r.minArgs) +
                           (r.maxArgs == r.minArgs ? "" : " or more") + " argument(s)");
        if (!r.first.empty()) {
            bool known = false;
            for (const auto& f : r.first)
                known = known || f == step.args[0];
            if (!known)
                Fail(line, "\"" + step.verb + "\" does not know \"" + step.args[0] + "\"");
        }
        if (step.verb == "wait") {
            const long long wait = WaitMilliseconds(step.args[0]);
            if (wait == -1)
                Fail(line, "a wait is a number of milliseconds, or seconds with \"s\"");
            if (wait == -2)
                Fail(line, "a wait is at most " + std::to_string(kLongestWaitMilliseconds) +
                               "ms (about 49 days); split a longer one into several steps");
        }
        // Uses the last word, which for slide is the second argument and for command the only one.
        if ((step.verb == "slide" || step.verb == "command") && !IsNumber(step.args.back()))
            Fail(line, "\"" + step.verb + "\" takes a number");
        if (step.verb == "peek" &&
            (ParsePeekNumber(step.args[0]) > 7 || ParsePeekNumber(step.args[1]) > 0x7F))
            Fail(line, "\"peek\" takes a page 0-7 and a register 0x00-0x7F");
        // Only earlier accepted steps count, so blank or comment lines before "fresh" are allowed.
        if (step.verb == "fresh" && !steps.empty())
            Fail(line, "\"fresh\" must be the first step: it sets up the machine");
        if ((step.verb == "install" || step.verb == "upgrade") && step.args[0].back() != '\\')
            Fail(line, "a package folder ends with a backslash");
        if (step.verb == "machine" && !IsNumber(step.args[1]))
            Fail(line, "a machine value is a number");
        // Keeps the entry name with its inner spaces intact, e.g. "pick hdmi Full HD 60" leaves
        // rest as "Full HD 60".
        if (step.verb == "pick") {
            // The entry's text as written after the list's name.
            step.rest.erase(0, step.args[0].size());
            step.rest.erase(0, step.rest.find_first_not_of(" \t"));
        }
        steps.push_back(step);
    }
    return steps;
}

std::vector<Step> ReadScriptFile(const std::string& path) {
    // The error_code overload keeps a missing path from throwing here; it then fails at the open
    // below instead.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw std::runtime_error(path + ": is a folder, not a scenario script");
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error(path + ": cannot be read");
    // Only parse errors are caught and rethrown with the path prepended; the original "line N:"
    // text is kept.
    try {
        return ParseScript(file);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

} // namespace simulator
