#pragma once
// The overlay pill ("overlay"): shown where the user is looking when a hot-key take starts,
// driven through the page's own functions, and hidden 1.5 s after a result unless a newer take
// or result owns it by then.

#include "app/desktop/overlay_calls.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mt::app {

class Desktop;

inline constexpr std::chrono::milliseconds kOverlayHideDelay{1500};
inline constexpr std::chrono::milliseconds kFocusRestoreDelay{50};
inline constexpr std::chrono::milliseconds kIconAnswerTimeout{3000};
inline constexpr std::size_t kMaxIconNameBytes = 200;
// The take's notice where the overlay is kept hidden, and Settings' word for it.
inline constexpr std::string_view kRecordingWithoutOverlayNotice =
    "Speak now. Press the recording shortcut again to stop.";
inline constexpr std::string_view kOverlayKeptHiddenNote =
    "This desktop gives the keyboard to every window it shows, so the recording overlay is not "
    "shown here: what you type during a dictation stays in your app. A notification says when "
    "recording starts, and where the desktop shows tray icons, the tray icon shows it while it records.";

struct OverlayRecords {
    // Raised by every show for a take and every result; the newest one owns the overlay.
    std::atomic<std::uint64_t> generation{0};
    std::mutex icon_mutex;
    std::map<std::string, std::optional<std::string>, std::less<>> icon_cache;
};

using OverlayOutcome = std::expected<void, std::string>;

// Places the overlay on the screen under the pointer, shows it with the take's target and
// starts the icon lookup and the focus restore.
OverlayOutcome show_overlay_for_take(Desktop& desktop);
// Shows the result and hides the overlay 1.5 s later.
OverlayOutcome overlay_result(Desktop& desktop, const OverlayResult& result);
OverlayOutcome hide_overlay(Desktop& desktop);
void overlay_processing(Desktop& desktop);
// The take's target changed name while it records: the page's target and its icon.
void overlay_target_changed(Desktop& desktop, const std::string& name);
// Calls one of the overlay page's functions; a missing window or a failed call is ignored.
void call_overlay(Desktop& desktop, const PageCall& call);

// The application's icon as "data:image/png;base64,…", cached per trimmed name.
std::expected<std::optional<std::string>, std::string> app_icon_data_url(Desktop& desktop,
                                                                         std::string_view name);

std::string base64_encode(const std::uint8_t* bytes, std::size_t size);

}  // namespace mt::app
