#pragma once
// The tray menu as plain data, built whole from the state it shows. Never edited in place: a
// change of state builds a new menu.

#include "platform/tray.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mt::app {

// Today's figures and the newest dictation.
struct TrayFigures {
    std::optional<std::string> last_text;
    std::int64_t words_today = 0;
    double time_saved_minutes = 0;
    std::int64_t streak_days = 0;
};

struct TrayVocabSet {
    std::string name;
    bool active = false;
};

struct TrayMenuState {
    bool recording = false;
    bool paused = false;
    bool hands_free_on = false;
    bool auto_paste = true;
    TrayFigures figures;
    std::vector<TrayVocabSet> vocab_sets;  // in the database's order
    std::optional<std::string> update_version;
};

inline constexpr const char* kVocabSetItemPrefix = "vocab-set:";

// The newest dictation between quotes, cut to 40 characters, or "No transcriptions yet".
std::string tray_preview_label(const std::optional<std::string>& last_text);
// "59 min", "1h", "1h 1m".
std::string format_time_saved(double minutes);
std::string format_streak(std::int64_t days);

platform::TrayMenu build_tray_menu_model(const TrayMenuState& state);

}  // namespace mt::app
