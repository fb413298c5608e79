// The panel started on the simulated notebook, with the helpers the apply
// and countdown tables share: check states and list selections set as the
// program itself would set them, an apply armed and OK pressed.
#pragma once

#include "program_state.h"
#include "resource.h"

#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

// A mode as the user settings store it.
struct StoredMode {
    int64_t width, height, type, frequency;
    bool operator==(const StoredMode&) const = default;
};

inline void PrintTo(const StoredMode& m, std::ostream* os) {
    *os << m.width << " x " << m.height << " type " << m.type << " @ " << m.frequency;
}

// What a command does to a control group: enables it, disables it, or leaves
// it as it was.
enum class Group { Same, Enabled, Disabled };

// A toggle's expected check state and caption.
struct Toggle {
    int check;           // -1: as before
    const wchar_t* text; // null: as before
};

class ApplyRulesTest : public ScenarioTest {
protected:
    // Attaches the sinks, starts the program and shows its panel.
    void StartWith(bool hdmi, bool vga) {
        if (hdmi)
            AttachHdmi(LoadEdidFixture("hdmi_tv_cea3").bytes);
        if (vga)
            AttachVga(LoadEdidFixture("analog_1280x1024").bytes);
        Start();
        ASSERT_NE(panel_, nullptr);
        PostCommand(panel_, ID_SHOW_PANEL);
        ASSERT_TRUE(standin::test::IsShown(panel_));
    }

    void SeedStoredMode(const std::wstring& prefix, const StoredMode& m) {
        SeedUserValue(prefix + L"WIDTH", static_cast<uint32_t>(m.width));
        SeedUserValue(prefix + L"HEIGHT", static_cast<uint32_t>(m.height));
        SeedUserValue(prefix + L"TYPE", static_cast<uint32_t>(m.type));
        SeedUserValue(prefix + L"Frequency", static_cast<uint32_t>(m.frequency));
    }
    StoredMode Stored(const std::wstring& prefix) const {
        return {StoredUserValue(prefix + L"WIDTH"), StoredUserValue(prefix + L"HEIGHT"),
                StoredUserValue(prefix + L"TYPE"), StoredUserValue(prefix + L"Frequency")};
    }

    void SetCheck(int id, int state) { SendMessageW(Item(id), BM_SETCHECK, static_cast<WPARAM>(state), 0); }

    // Selects `text` in a list without telling the dialog, adding it when
    // the list lacks it; null selects nothing.
    void Select(int listId, const wchar_t* text) {
        const HWND list = Item(listId);
        if (text == nullptr) {
            SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            return;
        }
        const auto items = standin::test::ComboItems(list);
        LRESULT index = -1;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text)
                index = static_cast<LRESULT>(i);
        if (index < 0)
            index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }

    // What the other handlers leave for the apply.
    void Arm(int applyPending, int loadMode) {
        ApplyPending = applyPending;
        LoadMode = loadMode;
    }

    void PressOk() {
        ASSERT_TRUE(standin::test::Click(panel_, IDC_APPLY));
        standin::test::RunUntilIdle();
    }

    HWND Question() const { return standin::test::FindTopLevel(L"#32770", L"DE6718 Display Settings"); }

    // Beside the HDMI TV (running "1920 x 1080P @ 60 Hz"), OK pressed on
    // "1280 x 720P @ 60 Hz": the keep-settings question is up.
    void OpenQuestion() {
        StartWith(true, false);
        Select(IDC_HDMI_MODE, L"1280 x 720P @ 60 Hz");
        Arm(1, 0);
        PressOk();
        question_ = Question();
        ASSERT_NE(question_, nullptr);
    }

    bool PollRuns() const {
        const auto timers = standin::test::Timers(panel_);
        return timers.size() == 1 && timers[0].id == static_cast<UINT_PTR>(IDT_POLL) &&
               timers[0].elapse == 2000u;
    }

    size_t ChipWrites() const { return machine_->Chip().Log().Writes().size(); }

    HWND question_ = NULL;

    template <size_t N> std::vector<bool> Enabled(const int (&ids)[N]) const {
        std::vector<bool> out;
        for (int id : ids)
            out.push_back(standin::test::IsEnabled(Item(id)));
        return out;
    }
    template <size_t N>
    void ExpectGroup(const char* what, const int (&ids)[N], Group expected, const std::vector<bool>& before) {
        for (size_t i = 0; i < N; ++i) {
            const bool enabled = standin::test::IsEnabled(Item(ids[i]));
            if (expected == Group::Same)
                EXPECT_EQ(enabled, before[i]) << what << " " << ids[i];
            else
                EXPECT_EQ(enabled, expected == Group::Enabled) << what << " " << ids[i];
        }
    }
};

} // namespace test_support
