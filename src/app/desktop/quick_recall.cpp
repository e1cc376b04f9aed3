#include "app/desktop/quick_recall.h"

#include "app/desktop/desktop.h"
#include "app/runtime/event_loop_calls.h"
#include "app/desktop/main_window.h"
#include "base/logging.h"

namespace mt::app {
namespace {

constexpr const char* kRecall = "recall";
constexpr std::string_view kQuickRecallLogTarget = "marrowtindle_lib";

using platform::WindowResult;

// Hides the window when it is still visible and unfocused; a failed query keeps it.
void hide_if_unfocused(Desktop& desktop) {
    (void)on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<void> {
        auto& windows = *desktop.app.platform.windows;
        auto visible = windows.is_visible(kRecall);
        auto focused = windows.is_focused(kRecall);
        if (visible && *visible && focused && !*focused) (void)windows.hide(kRecall);
        return {};
    });
}

void failed_paste_check(Desktop& desktop, std::uint64_t generation, int check) {
    desktop.tasks.spawn_after(kFailedPasteCheckInterval, [&desktop, generation, check] {
        if (desktop.recall.generation.load() != generation) return;
        auto keep_watching = on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<bool> {
            auto& windows = *desktop.app.platform.windows;
            auto visible = windows.is_visible(kRecall);
            if (!visible || !*visible) return false;
            auto focused = windows.is_focused(kRecall);
            return !(focused && *focused);
        });
        if (!keep_watching || !*keep_watching) return;
        if (check < kFailedPasteChecks) {
            failed_paste_check(desktop, generation, check + 1);
            return;
        }
        if (desktop.recall.generation.load() != generation) return;
        log::info(kQuickRecallLogTarget,
                  "Quick Recall never got focus after a failed paste; hiding it");
        (void)on_loop(*desktop.app.platform.event_loop,
                      [&] { return desktop.app.platform.windows->hide(kRecall); });
    });
}

}  // namespace

std::uint64_t note_recall_activity(Desktop& desktop) {
    {
        std::lock_guard lock(desktop.recall.mutex);
        desktop.recall.last_activity = desktop.tasks.now();
    }
    return ++desktop.recall.generation;
}

void show_quick_recall(Desktop& desktop, platform::ShortcutState state) {
    if (state != platform::ShortcutState::Pressed) return;
    if (auto app = desktop.paste_targets->current_paste_target()) {
        log::info(kQuickRecallLogTarget, "Quick Recall: stored previous app: {}", *app);
    } else {
        log::info(kQuickRecallLogTarget, "Quick Recall: no app to paste into is known");
    }
    auto& windows = *desktop.app.platform.windows;
    if (!windows.exists(kRecall)) return;
    note_recall_activity(desktop);
    (void)windows.center(kRecall);
    (void)windows.show(kRecall);
    (void)windows.focus(kRecall);
    desktop.emit_to(kRecall, "recall-shown", nullptr);
}

void on_recall_focus_lost(Desktop& desktop) {
    std::optional<std::chrono::steady_clock::time_point> last;
    {
        std::lock_guard lock(desktop.recall.mutex);
        last = desktop.recall.last_activity;
    }
    const auto now = desktop.tasks.now();
    // A clock that reads earlier than the activity counts as "just now".
    if (last && (now < *last || now - *last < kRecallGrace)) {
        const std::uint64_t generation = desktop.recall.generation.load();
        desktop.tasks.spawn_after(kRecallRecheckDelay, [&desktop, generation] {
            if (desktop.recall.generation.load() == generation) hide_if_unfocused(desktop);
        });
        return;
    }
    (void)desktop.app.platform.windows->hide(kRecall);
}

void hide_recall_after_failed_paste(Desktop& desktop, std::uint64_t generation) {
    failed_paste_check(desktop, generation, 1);
}

std::expected<void, std::string> hide_window(Desktop& desktop) {
    return on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<void> {
        auto& windows = *desktop.app.platform.windows;
        if (!windows.exists("main")) return {};
        return windows.hide("main");
    });
}

std::expected<void, std::string> toggle_window(Desktop& desktop) {
    auto visible =
        on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<std::optional<bool>> {
            auto& windows = *desktop.app.platform.windows;
            if (!windows.exists("main")) return std::nullopt;
            auto shown = windows.is_visible("main");
            return std::optional<bool>(shown && *shown);
        });
    if (!visible) return std::unexpected(visible.error());
    if (!*visible) return {};  // no main window
    if (!**visible) {
        show_main_window(desktop);
        return {};
    }
    return on_loop(*desktop.app.platform.event_loop,
                   [&] { return desktop.app.platform.windows->hide("main"); });
}

}  // namespace mt::app
