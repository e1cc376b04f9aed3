#include "services/takes/window_take_watch.h"

#include "base/logging.h"
#include "services/takes/take_stop.h"
#include "services/takes/untranscribed_recordings.h"

#include <memory>
#include <optional>

namespace mt::services::takes {
namespace {

constexpr std::string_view kWindowTakeWatchLogTarget = "marrowtindle_lib::commands::transcription";

struct PageWatch {
    const TakeLinks& links;
    std::function<bool()> page_connected;
    std::uint64_t take = 0;
    std::optional<std::chrono::steady_clock::time_point> gone_since;
};

void end_take_without_page(const TakeLinks& links) {
    auto& state = *links.state;
    bool expected = false;
    if (!state.take_finishing->compare_exchange_strong(expected, true)) return;  // a stop runs
    log::warn(kWindowTakeWatchLogTarget,
              "The main window's page has been gone for {}s during the take; ending it and "
              "keeping the recording",
              kPageGoneLimit.count());
    state.stop_requested->store(true);
    stop_capture(links);
    links.desktop.refresh_tray_menu();
    const std::string note =
        keep_untranscribed_recording(links, kPageGoneNote, "the main window's page went away");
    links.desktop.emit("recording-force-stopped", note);
    state.take_finishing->store(false);
}

// One check; false once the watch is over.
bool check(PageWatch& watch) {
    auto& state = *watch.links.state;
    if (!state.is_recording->get() || state.take_counter->load() != watch.take) return false;
    if (state.take_finishing->load() || watch.page_connected()) {
        watch.gone_since.reset();
        return true;
    }
    const auto now = watch.links.tasks->now();
    if (!watch.gone_since) watch.gone_since = now;
    if (now - *watch.gone_since < kPageGoneLimit) return true;
    end_take_without_page(watch.links);
    return false;
}

void schedule(std::shared_ptr<PageWatch> watch) {
    auto& tasks = *watch->links.tasks;
    tasks.spawn_after(kPageCheckInterval, [watch = std::move(watch)]() mutable {
        if (check(*watch)) schedule(std::move(watch));
    });
}

}  // namespace

void watch_window_take_page(const TakeLinks& links, std::function<bool()> page_connected) {
    schedule(std::make_shared<PageWatch>(
        PageWatch{links, std::move(page_connected), links.state->take_counter->load(), std::nullopt}));
}

}  // namespace mt::services::takes
