// The machine's display adapters as the operating system's display settings
// see them: each adapter with its monitors, its list of modes, the mode it
// runs now and the mode stored for it; and scripted results for the next
// mode changes.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPel = 32;
    uint32_t frequency = 60;
    int32_t x = 0; // desktop position
    int32_t y = 0;
    bool SameMode(const DisplayMode& o) const {
        return width == o.width && height == o.height && bitsPerPel == o.bitsPerPel &&
               frequency == o.frequency;
    }
};

struct DisplayMonitor {
    std::wstring description; // e.g. "Digital Flat Panel (1366x768)"
    uint32_t stateFlags = 3;  // 1 active, 2 attached
    bool readable = true;     // false: the enumeration of this monitor fails
};

struct DisplayAdapter {
    std::wstring description;
    uint32_t stateFlags = 0x5; // attached to the desktop, primary
    std::vector<DisplayMonitor> monitors;
    std::vector<DisplayMode> modes;
    DisplayMode current;
    DisplayMode stored;
    bool storedReadable = true;
};

// One ChangeDisplaySettingsExW call as the system saw it.
struct DisplayChange {
    std::wstring device;
    DisplayMode requested;
    uint32_t fields;
    uint32_t flags;
    int32_t result;
};

class DisplayAdapters {
public:
    DisplayAdapters() { Reset(); }

    // A notebook's graphics: one adapter, an analog output (monitor 0) and
    // the 1366 x 768 panel (monitor 1), both active, at 1366 x 768 x 32 @ 60.
    void Reset();

    std::vector<DisplayAdapter>& Adapters() { return adapters_; }
    DisplayAdapter& Adapter(size_t i) { return adapters_.at(i); }

    // Results for the next ChangeDisplaySettingsExW calls, in call order;
    // nullopt lets the call decide for itself. A scripted result other than
    // success changes nothing.
    void ScriptChangeResults(std::vector<std::optional<int32_t>> results);
    std::optional<int32_t> TakeScriptedResult();

    void RecordChange(DisplayChange change);
    std::vector<DisplayChange> Changes() const;

    std::recursive_mutex& Mutex() { return mutex_; }

private:
    mutable std::recursive_mutex mutex_;
    std::vector<DisplayAdapter> adapters_;
    std::deque<std::optional<int32_t>> scripted_;
    std::vector<DisplayChange> changes_;
};

} // namespace sim
