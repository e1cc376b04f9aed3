#include "services/text_insertion/paste_targets.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "base/text/utf16.h"

#include <array>

namespace mt::services::text_insertion {
namespace {

constexpr std::size_t kImageNameUnits = 512;
constexpr std::size_t kClassNameUnits = 256;
// The desktop and the taskbar.
constexpr std::array<std::string_view, 6> kShellClasses = {
    "Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd", "NotifyIconOverflowWindow",
    "TopLevelWindowForOverflowXamlIsland"};

std::string strip_exe_endings(std::string name) {
    while (name.ends_with(".exe")) name.resize(name.size() - 4);
    while (name.ends_with(".EXE")) name.resize(name.size() - 4);
    return name;
}

// The record of `window` when it is another program's application window.
std::optional<ForegroundApp> app_of_window(Insertion& insertion, platform::WindowHandle window) {
    if (window == 0) return std::nullopt;
    auto& windows = insertion.platform.windows;
    const auto pid = windows.window_process(window);
    if (!pid || *pid == 0 || *pid == windows.current_process_id()) return std::nullopt;
    auto name = process_exe_name(insertion, window);
    if (!name || base::text::to_lower(*name).find("marrowtindle") != std::string::npos) {
        return std::nullopt;
    }
    return ForegroundApp{std::move(*name), *pid, window};
}

std::string app_label(const std::optional<ForegroundApp>& app) {
    return app ? app->name : std::string("none");
}

}  // namespace

std::optional<std::string> process_exe_name(Insertion& insertion, platform::WindowHandle window) {
    auto& windows = insertion.platform.windows;
    const auto pid = windows.window_process(window);
    if (!pid) return std::nullopt;
    auto path = windows.process_image_path(*pid, kImageNameUnits);
    if (!path || path->empty()) return std::nullopt;
    std::string decoded = base::text::utf16::from_utf16(*path);
    if (auto slash = decoded.find_last_of('\\'); slash != std::string::npos) {
        decoded.erase(0, slash + 1);
    }
    // Paths of the simulated and Linux desktops use forward slashes.
    if (auto slash = decoded.find_last_of('/'); slash != std::string::npos) {
        decoded.erase(0, slash + 1);
    }
    std::string name = strip_exe_endings(std::move(decoded));
    if (name.empty()) return std::nullopt;
    return name;
}

bool is_shell_window(Insertion& insertion, platform::WindowHandle window) {
    if (window == 0) return false;
    auto cls = insertion.platform.windows.window_class(window, kClassNameUnits);
    if (!cls) return false;
    const std::string name = base::text::utf16::from_utf16(*cls);
    for (auto shell : kShellClasses) {
        if (base::text::equals_ascii_ci(name, shell)) return true;
    }
    return false;
}

std::optional<ForegroundApp> foreground_app(Insertion& insertion) {
    return app_of_window(insertion, insertion.platform.windows.foreground_window());
}

std::optional<ForegroundApp> foreground_app_outside_shell(Insertion& insertion) {
    const auto window = insertion.platform.windows.foreground_window();
    if (is_shell_window(insertion, window)) return std::nullopt;
    return app_of_window(insertion, window);
}

bool unnamed_app_in_front(Insertion& insertion) {
    auto& windows = insertion.platform.windows;
    const auto window = windows.foreground_window();
    if (window == 0 || is_shell_window(insertion, window) || app_of_window(insertion, window)) {
        return false;
    }
    const auto pid = windows.window_process(window);
    if (pid && (*pid == 0 || *pid == windows.current_process_id())) return false;
    if (pid) {
        if (auto name = process_exe_name(insertion, window);
            name && base::text::to_lower(*name).find("marrowtindle") != std::string::npos) {
            return false;
        }
    }
    // This program's own windows as a compositor names them, their process not found.
    const auto cls = windows.window_class(window, kClassNameUnits);
    return !cls || base::text::to_lower(base::text::utf16::from_utf16(*cls)).find("marrowtindle") ==
                       std::string::npos;
}

std::optional<std::string> current_paste_target(Insertion& insertion) {
    auto app = foreground_app_outside_shell(insertion);
    if (!app && unnamed_app_in_front(insertion)) {
        log::info(kLogTarget,
                  "[Paste target] the application in front cannot be named; no other one is "
                  "used in its place");
        insertion.targets.previous_app.set(std::nullopt);
    } else if (!app) {
        app = insertion.targets.previous_app.get();
    }
    std::optional<std::string> name;
    if (app) name = app->name;
    set_take_paste_target(insertion, std::move(app));
    return name;
}

bool claim_take_for_own_window(Insertion& insertion) {
    auto& windows = insertion.platform.windows;
    const auto window = windows.foreground_window();
    const auto pid = window != 0 ? windows.window_process(window) : std::nullopt;
    const bool own = pid && *pid == windows.current_process_id();
    insertion.flags.own_window_take->store(own);
    if (own) set_take_paste_target(insertion, std::nullopt);
    return own;
}

void set_take_paste_target(Insertion& insertion, std::optional<ForegroundApp> app) {
    insertion.targets.take_paste_app_name.set(app ? std::optional(app->name) : std::nullopt);
    insertion.targets.take_paste_target.set(std::move(app));
}

std::optional<ForegroundApp> get_take_paste_target(Insertion& insertion) {
    return insertion.targets.take_paste_target.get();
}

ChosenTarget choose_paste_target(const std::optional<ForegroundApp>& start, const StopFront& stop,
                                 const std::optional<ForegroundApp>& last, bool live_typed) {
    if (live_typed && start) return {start, "start app, live typed text is there"};
    if (const auto* app = std::get_if<ForegroundApp>(&stop)) return {*app, "app in front at stop"};
    if (std::holds_alternative<StopUnnamed>(stop)) {
        return {std::nullopt, "the app in front at stop cannot be named"};
    }
    if (std::holds_alternative<StopSeenNone>(stop) && start) {
        return {start, "start app, Marrowtindle was in front at stop"};
    }
    if (std::holds_alternative<StopNotSeen>(stop) && start) {
        return {start, "start app, no stop target seen"};
    }
    if (last) return {last, "last app used"};
    return {std::nullopt, "no app known"};
}

std::string stop_front_label(const StopFront& stop) {
    if (const auto* app = std::get_if<ForegroundApp>(&stop)) return app->name;
    if (std::holds_alternative<StopSeenNone>(stop)) return "Marrowtindle or none";
    if (std::holds_alternative<StopUnnamed>(stop)) return "an unnamed application";
    return "not seen";
}

void track_paste_target_cycle(Insertion& insertion) {
    // 1. Remember the last real application in front: the desktop and the taskbar are never a
    //    paste target, so they do not replace it.
    const auto window = insertion.platform.windows.foreground_window();
    //    An application that cannot be named is the last one used all the same: the one
    //    before it is no longer what the user worked in.
    if (!is_shell_window(insertion, window)) {
        if (auto app = app_of_window(insertion, window)) {
            insertion.targets.previous_app.with([&](std::optional<ForegroundApp>& slot) {
                if (slot != app) slot = *app;
            });
        } else if (unnamed_app_in_front(insertion)) {
            insertion.targets.previous_app.set(std::nullopt);
        }
    }

    // 2. Let a hot-key take follow the user.
    auto app = foreground_app_outside_shell(insertion);
    if (!app || !insertion.flags.hotkey_take->load()) return;
    if (!insertion.shell.take_recording() || insertion.flags.take_finishing->load()) {
        insertion.flags.hotkey_take->store(false);
        return;
    }
    const auto overlay_visible = insertion.shell.window_visible("overlay");
    if (!overlay_visible || !*overlay_visible) return;
    if (insertion.flags.live_typed_count->load() != 0) return;
    if (insertion.shell.is_own_app_name(app->name)) return;
    const auto old = get_take_paste_target(insertion);
    if (old == app) return;
    log::info(kLogTarget, "[Paste target] follow: {} -> {}", app_label(old), app->name);
    if (!insertion.flags.hotkey_take->load()) return;
    set_take_paste_target(insertion, *app);
    if (!old || old->name != app->name) insertion.shell.overlay_target_changed(app->name);
}

void track_paste_target(Insertion& insertion, std::stop_token stop) {
    while (!stop.stop_requested()) {
        track_paste_target_cycle(insertion);
        insertion.pacing.sleep_for(kTrackerInterval);
    }
}

}  // namespace mt::services::text_insertion
