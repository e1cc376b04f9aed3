#include "app/desktop/overlay.h"

#include "app/desktop/desktop.h"
#include "app/runtime/event_loop_calls.h"
#include "app/desktop/window_state/placement.h"
#include "app/desktop/window_state/saved_state.h"
#include "base/logging.h"
#include "base/text/unicode.h"

#include <future>

#include <openssl/evp.h>

namespace mt::app {
namespace {

constexpr const char* kOverlay = "overlay";
constexpr std::string_view kOverlayLogTarget = "marrowtindle_lib";
constexpr double kDefaultOverlayWidth = 480;
constexpr double kOverlayTopMargin = 80;

using platform::WindowResult;

// Runs on the event-loop thread.
void call_page(Desktop& desktop, const PageCall& call) {
    (void)desktop.app.platform.windows->call_page_function(kOverlay, call.function, call.args);
}

// Centred horizontally, 80 logical pixels below the top of the screen under the pointer.
void place_overlay(Desktop& desktop) {
    auto& platform = desktop.app.platform;
    std::optional<platform::MonitorInfo> screen;
    if (auto pointer = platform.monitors->cursor_position())
        screen = platform.monitors->at(*pointer);
    if (!screen) {
        if (auto on = platform.windows->current_monitor(kOverlay); on && *on) screen = **on;
    }
    if (!screen) screen = platform.monitors->primary();
    if (!screen) return;
    // A broken reported scale would divide by zero; the effective scale keeps the pill on it.
    const double s = window_state::effective_scale(screen->scale);
    double width = kDefaultOverlayWidth;
    if (auto outer = platform.windows->outer_size(kOverlay)) {
        auto own = platform.windows->scale_factor(kOverlay);
        width = outer->width / ((own && *own > 0) ? *own : s);
    }
    const double x = screen->full.x + s * std::max(0.0, (screen->full.width / s - width) * 0.5);
    const double y = screen->full.y + kOverlayTopMargin * s;
    (void)platform.windows->set_outer_position(
        kOverlay,
        {window_state::saturate_i32(std::round(x)), window_state::saturate_i32(std::round(y))});
}

// Where a shown window takes the keyboard whatever it asks (GNOME), the overlay stays hidden, so
// that what the user types during a take reaches their application: a notification, which the
// desktop shows without taking the keyboard, says that the take records.
bool overlay_kept_hidden(Desktop& desktop) {
    return !desktop.app.platform.windows->floats_without_focus();
}

void announce_take_without_overlay(Desktop& desktop) {
    auto* notifications = desktop.app.platform.notifications.get();
    if (notifications == nullptr) return;
    auto sent = notifications->notify({"Recording", std::string(kRecordingWithoutOverlayNotice)});
    if (!sent) log::info(kOverlayLogTarget, "The take records; no notice: {}", sent.error());
}

// Showing the overlay may take the focus from the application the text is for.
void restore_focus_after_overlay(Desktop& desktop, ForegroundApp held) {
    desktop.tasks.spawn_after(kFocusRestoreDelay, [&desktop, held = std::move(held)]() mutable {
        desktop.tasks.spawn_blocking([&desktop, held = std::move(held)] {
            auto front = desktop.paste_targets->foreground_app();
            if (!front || front->name != held.name || front->pid != held.pid ||
                front->window != held.window) {
                desktop.paste_targets->activate_app_window(held);
            }
        });
    });
}

void set_overlay_target_icon(Desktop& desktop, std::string name, std::uint64_t generation) {
    desktop.tasks.spawn_blocking([&desktop, name = std::move(name), generation] {
        auto url = app_icon_data_url(desktop, name);
        if (!url || !*url || desktop.overlay.generation.load() != generation) return;
        (void)on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<void> {
            if (!desktop.app.platform.windows->exists(kOverlay)) return {};
            call_page(desktop, set_target_icon_call(name, **url));
            return {};
        });
    });
}

void hide_overlay_later(Desktop& desktop, std::uint64_t generation) {
    desktop.tasks.spawn_after(kOverlayHideDelay, [&desktop, generation] {
        if (desktop.overlay.generation.load() != generation) return;
        if (desktop.app.state->is_recording->get()) return;
        (void)on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<void> {
            if (!desktop.app.platform.windows->exists(kOverlay)) return {};
            call_page(desktop, set_hidden_call());
            return desktop.app.platform.windows->hide(kOverlay);
        });
    });
}

}  // namespace

std::string base64_encode(const std::uint8_t* bytes, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes,
                                        static_cast<int>(size));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void call_overlay(Desktop& desktop, const PageCall& call) {
    (void)on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<void> {
        if (desktop.app.platform.windows->exists(kOverlay)) call_page(desktop, call);
        return {};
    });
}

void overlay_target_changed(Desktop& desktop, const std::string& name) {
    call_overlay(desktop, set_target_app_call(name));
    if (auto shown = overlay_app_name(name)) {
        set_overlay_target_icon(desktop, *shown, desktop.overlay.generation.load());
    }
}

OverlayOutcome show_overlay_for_take(Desktop& desktop) {
    const std::optional<std::string> target = desktop.paste_targets->take_paste_app_name();
    const std::optional<ForegroundApp> front = desktop.paste_targets->foreground_app();
    const std::uint64_t generation = ++desktop.overlay.generation;
    if (overlay_kept_hidden(desktop)) {
        announce_take_without_overlay(desktop);
        return {};
    }

    bool shown = false;
    auto outcome = on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<void> {
        auto& windows = *desktop.app.platform.windows;
        if (!windows.exists(kOverlay)) return {};
        place_overlay(desktop);
        if (auto done = windows.show(kOverlay); !done) return done;
        shown = true;
        call_page(desktop, set_recording_call(target));
        return {};
    });
    if (!outcome || !shown) return outcome;

    if (auto name = overlay_app_name(target)) set_overlay_target_icon(desktop, *name, generation);
    if (front) restore_focus_after_overlay(desktop, *front);
    return {};
}

OverlayOutcome overlay_result(Desktop& desktop, const OverlayResult& result) {
    const std::uint64_t generation = ++desktop.overlay.generation;
    if (overlay_kept_hidden(desktop)) return {};
    bool shown = false;
    std::optional<ForegroundApp> front;
    auto outcome = on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<void> {
        auto& windows = *desktop.app.platform.windows;
        if (!windows.exists(kOverlay)) return {};
        call_page(desktop, set_result_call(result));
        front = desktop.paste_targets->foreground_app();
        // A result never moves the pill: it shows where the take placed it.
        if (auto done = windows.show(kOverlay); !done) return done;
        shown = true;
        return {};
    });
    if (!outcome || !shown) return outcome;
    if (front) restore_focus_after_overlay(desktop, *front);
    hide_overlay_later(desktop, generation);
    return {};
}

OverlayOutcome hide_overlay(Desktop& desktop) {
    return on_loop(*desktop.app.platform.event_loop, [&]() -> WindowResult<void> {
        auto& windows = *desktop.app.platform.windows;
        if (!windows.exists(kOverlay)) return {};
        call_page(desktop, set_hidden_call());
        return windows.hide(kOverlay);
    });
}

void overlay_processing(Desktop& desktop) {
    const bool typed_live = !desktop.paste_targets->live_typing_record_empty();
    call_overlay(desktop, set_processing_call(typed_live));
}

std::expected<std::optional<std::string>, std::string> app_icon_data_url(Desktop& desktop,
                                                                         std::string_view name) {
    const std::string key(base::text::trim_white_space(name));
    if (key.empty() || key.size() > kMaxIconNameBytes) return std::nullopt;
    {
        std::lock_guard lock(desktop.overlay.icon_mutex);
        if (auto it = desktop.overlay.icon_cache.find(key);
            it != desktop.overlay.icon_cache.end()) {
            return it->second;
        }
    }

    using Answer = std::expected<std::optional<std::vector<std::uint8_t>>, std::string>;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    const bool posted = desktop.app.platform.event_loop->post(
        [&icons = desktop.app.platform.app_icons, key, promise] {
            promise->set_value(icons ? icons->icon_png(key) : Answer(std::nullopt));
        });
    if (!posted) return std::unexpected(std::string(platform::kEventLoopEnded));

    std::optional<std::string> url;
    // A slow or lost answer counts as no image.
    if (future.wait_for(kIconAnswerTimeout) == std::future_status::ready) {
        Answer answer;
        try {
            answer = future.get();
        } catch (const std::future_error&) {
            answer = std::nullopt;
        }
        if (!answer) return std::unexpected(answer.error());
        if (*answer) {
            url = "data:image/png;base64," + base64_encode((*answer)->data(), (*answer)->size());
        }
    }
    std::lock_guard lock(desktop.overlay.icon_mutex);
    desktop.overlay.icon_cache.emplace(key, url);
    return url;
}

}  // namespace mt::app
