#pragma once
// A take the main window started is the window's to show and to stop. When the window's page
// goes away during it (closed, or reloaded and not back), nobody sees the microphone on and no
// page will answer the stop: once no page of the main window has been connected for
// kPageGoneLimit, the take ends and its audio is kept as an untranscribed recording. Nothing is
// pasted. A page back within the limit (a reload) finds the take still running.

#include "services/takes/take_links.h"

#include <chrono>
#include <functional>

namespace mt::services::takes {

inline constexpr std::chrono::seconds kPageGoneLimit{10};
inline constexpr std::chrono::milliseconds kPageCheckInterval{500};

inline constexpr std::string_view kPageGoneNote =
    "The recording was stopped because the Marrowtindle window closed during it.";

// Watches the take that records now, on the scheduler, until it ends.
void watch_window_take_page(const TakeLinks& links, std::function<bool()> page_connected);

}  // namespace mt::services::takes
