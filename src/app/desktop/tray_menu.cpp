#include "app/desktop/tray_menu.h"

#include "base/text/utf8_text.h"
#include "base/text/unicode.h"

#include <cmath>

#include <fmt/format.h>

namespace mt::app {
namespace {

constexpr std::size_t kPreviewChars = 40;

platform::TrayMenuItem line(const char* id, std::string label) {
    // Read-only lines: shown, never clickable.
    return platform::TrayMenuItem{id, std::move(label), false};
}

platform::TrayMenuItem action(const char* id, std::string label) {
    return platform::TrayMenuItem{id, std::move(label), true};
}

}  // namespace

std::string tray_preview_label(const std::optional<std::string>& last_text) {
    if (!last_text || last_text->empty()) return "No transcriptions yet";
    const std::string_view trimmed = base::text::trim_white_space(*last_text);
    const std::string_view cut = base::truncate_chars(trimmed, kPreviewChars);
    if (cut.size() == trimmed.size()) return fmt::format("\"{}\"", trimmed);
    return fmt::format("\"{}...\"", cut);
}

std::string format_time_saved(double minutes) {
    // std::round rounds halves away from zero; a negative or NaN figure shows as 0.
    const double rounded = std::round(minutes);
    const std::uint64_t whole = (std::isnan(rounded) || rounded <= 0) ? 0
                                : rounded >= 1.8e19                   ? UINT64_MAX
                                                    : static_cast<std::uint64_t>(rounded);
    if (whole < 60) return fmt::format("{} min", whole);
    const std::uint64_t hours = whole / 60, rest = whole % 60;
    return rest == 0 ? fmt::format("{}h", hours) : fmt::format("{}h {}m", hours, rest);
}

std::string format_streak(std::int64_t days) {
    return fmt::format("Streak: {} day{}", days, days == 1 ? "" : "s");
}

platform::TrayMenu build_tray_menu_model(const TrayMenuState& state) {
    platform::TrayMenu menu;
    auto& entries = menu.entries;

    std::string version = state.update_version
                              ? std::string(base::text::trim_white_space(*state.update_version))
                              : std::string();
    if (!version.empty()) {
        entries.push_back(action("update", fmt::format("Update available: {}", version)));
        entries.push_back(platform::TrayMenuSeparator{});
    }

    const char* status = !state.recording ? "Ready" : state.paused ? "Paused" : "Recording...";
    entries.push_back(line("status", status));
    entries.push_back(line("last-transcription", tray_preview_label(state.figures.last_text)));
    entries.push_back(
        line("words-today", fmt::format("Words today: {}", state.figures.words_today)));
    entries.push_back(
        line("time-saved",
             fmt::format("Time saved: {}", format_time_saved(state.figures.time_saved_minutes))));
    entries.push_back(line("streak", format_streak(state.figures.streak_days)));
    entries.push_back(platform::TrayMenuSeparator{});

    entries.push_back(
        action("toggle-auto-paste", state.auto_paste ? "Auto-paste: ON" : "Auto-paste: OFF"));
    entries.push_back(
        action("toggle-wake-word", state.hands_free_on ? "Hands-free: ON" : "Hands-free: OFF"));
    if (!state.vocab_sets.empty()) {
        platform::TrayMenuSubmenu sets{"Vocabulary sets", true, {}};
        for (const auto& set : state.vocab_sets) {
            sets.entries.push_back(platform::TrayMenuCheckItem{kVocabSetItemPrefix + set.name,
                                                               set.name, true, set.active});
        }
        entries.push_back(std::move(sets));
    }
    entries.push_back(platform::TrayMenuSeparator{});

    entries.push_back(action("toggle", state.recording ? "Stop Recording" : "Start Recording"));
    if (state.recording) {
        entries.push_back(
            action("toggle-pause", state.paused ? "Resume Recording" : "Pause Recording"));
    }
    entries.push_back(action("show", "Show Marrowtindle"));
    entries.push_back(action("quit", "Quit"));
    return menu;
}

}  // namespace mt::app
