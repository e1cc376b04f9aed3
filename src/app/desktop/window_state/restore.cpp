/*
 * Brings the main window up at its remembered place and hands the outcome to the placement
 * tracker. The saved state is read first, then turned into a physical placement for the screens
 * reported now. One path applies it to a window that already exists; the other creates the window,
 * at that place if possible and plainly otherwise. Both finish by starting tracking, which comes
 * last because the tracker drops changes noted before it is on. A missing or unusable state file
 * leads to the default state, not to a failure.
 */
#include "app/desktop/window_state/restore.h"

#include "app/desktop/desktop.h"
#include "app/desktop/window_state/loop_window.h"
#include "app/desktop/window_state/placement.h"
#include "base/logging.h"
#include "platform/posix/whole_file.h"
#include "services/app_config/app_config.h"

namespace mt::app::window_state {
namespace {

constexpr const char* kMainLabel = "main";

// Logical sizes used when the configuration has no entry for the main window. An entry without a
// minimum size replaces only the default size and keeps the 320 x 300 minimum.
struct MainWindowSizes {
    LogicalSize default_size{800, 600};
    LogicalSize minimum_size{320, 300};
};

MainWindowSizes main_window_sizes(const services::app_config::AppConfig& config) {
    MainWindowSizes sizes;
    if (const auto* main = services::app_config::find_window(config, kMainLabel)) {
        sizes.default_size = {main->inner_size.width, main->inner_size.height};
        if (main->min_inner_size) {
            sizes.minimum_size = {main->min_inner_size->width, main->min_inner_size->height};
        }
    }
    return sizes;
}

// The saved state, or the default with the reason logged.
SavedState read_state_file(const std::filesystem::path& path) {
    const auto bytes = platform::read_whole_file(path);
    // A missing file is normal on a first start, so it is logged as information; an unreadable or
    // rejected one is a warning. Both give the default state, so the caller needs no failure path.
    if (!bytes && bytes.error() == platform::FileReadFault::Missing) {
        log::info(kLogTarget, "[WINDOW-STATE] no saved window yet, using the default");
        return default_saved_state();
    }
    std::string problem;
    if (!bytes) {
        problem = fmt::format("could not read {}", path.string());
    } else if (auto state = parse_saved_state(*bytes)) {
        return *state;
    } else {
        problem = state.error();
    }
    log::warn(kLogTarget, "[WINDOW-STATE] ignoring the saved window, using the default: {}",
              problem);
    return default_saved_state();
}

// Finds the primary screen's position in the list by value, since the two come from separate
// queries. Nothing is returned when no primary is reported or no entry matches it.
std::optional<std::size_t> primary_index(const std::vector<ScreenInfo>& screens,
                                         const std::optional<ScreenInfo>& primary) {
    if (!primary) return std::nullopt;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& s = screens[i];
        if (s.name == primary->name && s.full.x == primary->full.x && s.full.y == primary->full.y &&
            s.full.width == primary->full.width) {
            return i;
        }
    }
    return std::nullopt;
}

// Tolerates small differences between the place asked for and the one reported: a width of 1282
// matches 1280, 1283 does not. Widening to signed 64 bits keeps the subtraction of unsigned sizes
// from wrapping.
bool within_two_pixels(const Placement& p, PhysicalPosition at, PhysicalSize size) {
    auto near = [](std::int64_t a, std::int64_t b) { return a - b <= 2 && b - a <= 2; };
    return near(at.x, p.x) && near(at.y, p.y) && near(size.width, p.width) &&
           near(size.height, p.height);
}

void move_and_size(PlacementWindow& window, const Placement& p) {
    // Position first so the size is taken on the right screen, then again in case the
    // resize moved the window across a scale boundary.
    window.set_outer_position({p.x, p.y});
    window.set_inner_size({p.width, p.height});
    window.set_outer_position({p.x, p.y});
}

// The state of steps 1 to 4, the state file path when known, and the screens.
struct StartState {
    std::optional<std::filesystem::path> path;
    SavedState state;
    // Set together with the path. While false, `state` holds only default values and must not be
    // passed to the tracker as a remembered placement.
    bool have_state = false;
};

StartState read_start_state(Desktop& desktop, const std::vector<ScreenInfo>& screens,
                            const MainWindowSizes& sizes) {
    StartState start;
    auto dir = desktop.app.app_data_dir();
    if (!dir) {
        log::warn(kLogTarget, "[WINDOW-STATE] no app data folder, size is not remembered: {}",
                  dir.error());
        return start;
    }
    start.path = state_file_path(*dir);
    start.state = read_state_file(*start.path);
    start.have_state = true;
    // Only a maximized state is examined here, because its size fields describe the window after
    // un-maximizing, not what is on screen now. The comparison with the old state serves the log
    // line alone.
    if (start.state.maximized) {
        SavedState reset = reset_filling_normal_size(start.state, screens, sizes.default_size);
        if (!(reset == start.state)) {
            log::info(kLogTarget,
                      "[WINDOW-STATE] the saved normal size filled the screen; un-maximizing "
                      "will use the default size");
        }
        start.state = reset;
    }
    return start;
}

// Chooses the record the tracker starts from: a normal capture of the live window wins, otherwise
// the saved state stays. Keeping it matters for a window that opens maximized, since a later save
// needs a known normal size to store beside the maximized flag.
void begin_tracking(Desktop& desktop, PlacementWindow& window, const StartState& start) {
    std::optional<SavedState> current;
    if (start.have_state) current = start.state;
    const CaptureResult capture = capture_window_state(window);
    if (capture.kind == CaptureKind::Normal) current = capture.state;
    desktop.placement.begin_tracking(start.path, std::move(current));
}

}  // namespace

std::expected<void, std::string> open_main_window_at_saved_place(Desktop& desktop) {
    auto& platform = desktop.app.platform;
    auto& windows = *platform.windows;
    const MainWindowSizes sizes = main_window_sizes(desktop.app.config);
    // Built before the window may exist; on the creation path it is first queried after a
    // successful create.
    LoopWindow window(windows, *platform.event_loop, kMainLabel);

    if (windows.exists(kMainLabel)) {
        // Made by the framework from its configuration: restore the place onto it.
        const std::vector<ScreenInfo> screens = platform.monitors->list();
        StartState start = read_start_state(desktop, screens, sizes);
        LogicalSize frame{};
        auto inner = window.inner_size();
        auto outer = window.outer_size();
        auto scale = window.scale_factor();
        // The frame is outer minus inner size in logical pixels: 1016 outer and 1000 inner at
        // scale 2 give 8. Converting to double first stops an inner size larger than the outer one
        // from wrapping, and the result is then clamped to 0. If a reading fails, the frame stays
        // zero.
        if (inner && outer && scale && *scale > 0) {
            frame = {std::max(0.0, double(outer->width) - inner->width) / *scale,
                     std::max(0.0, double(outer->height) - inner->height) / *scale};
        }
        auto placement = restore_window_placement(
            start.state, screens, primary_index(screens, platform.monitors->primary()),
            sizes.minimum_size, sizes.default_size, frame);
        if (!placement) {
            log::info(kLogTarget, "[WINDOW-STATE] no screens reported, using the default");
        } else {
            log::info(kLogTarget, "[WINDOW-STATE] restoring {}x{} at {},{} (maximized: {})",
                      placement->width, placement->height, placement->x, placement->y,
                      placement->maximized);
            // The normal place is set before maximizing, so the window is already on the intended
            // screen when it fills it.
            move_and_size(window, *placement);
            if (placement->maximized) window.maximize();
        }
        begin_tracking(desktop, window, start);
        return {};
    }

    const auto* main_config = services::app_config::find_window(desktop.app.config, kMainLabel);
    // Stands in when the configuration has no main window, so one can still be created, with the
    // same default size the placement uses.
    services::app_config::WindowConfig fallback;
    fallback.label = kMainLabel;
    fallback.inner_size = {sizes.default_size.width, sizes.default_size.height};
    const std::string url =
        desktop.app.pages ? desktop.app.pages->window_url(kMainLabel).value_or("") : "";
    const platform::WindowSpec plain_spec =
        services::app_config::window_description(main_config ? *main_config : fallback, url);

    const std::vector<ScreenInfo> screens = platform.monitors->list();
    StartState start = read_start_state(desktop, screens, sizes);
    std::optional<Placement> placement;
    // Without an app data folder nothing was remembered, so no placement is computed and the plain
    // window is created. The frame comes from the saved state because there is no window to
    // measure yet.
    if (start.have_state) {
        placement = restore_window_placement(start.state, screens,
                                             primary_index(screens, platform.monitors->primary()),
                                             sizes.minimum_size, sizes.default_size,
                                             {start.state.frame_width, start.state.frame_height});
    }

    CreationPoint point;
    if (placement) {
        point = choose_creation_point(*placement, screens);
        if (point.kind == CreationKind::AfterCreation) {
            log::info(kLogTarget,
                      "[WINDOW-STATE] no logical point reaches the screen at {},{}; placing after "
                      "creation",
                      placement->x, placement->y);
        }
    }
    // True only when the creation point reaches the saved place exactly. Other kinds need the
    // correction after creation further down.
    const bool exact = placement && point.kind == CreationKind::Exact;
    bool at_place = false;
    if (placement && point.kind != CreationKind::AfterCreation) {
        platform::WindowSpec definition = plain_spec;
        definition.position = platform::LogicalPosition{point.logical_x, point.logical_y};
        // Creation takes logical units, so the physical size is divided by the scale chosen with
        // the point: 1600 pixels at scale 2 become 800.
        definition.inner_size = {placement->width / point.scale, placement->height / point.scale};
        // An inexact point leaves maximizing until the window has been moved, so that it does not
        // fill the screen before reaching its place.
        definition.maximized = placement->maximized && exact;
        if (auto created = windows.create(definition)) {
            at_place = true;
        } else {
            log::error(kLogTarget,
                       "[WINDOW-STATE] could not create the main window at its place: {}",
                       created.error());
        }
    }
    // Reached when there is no placement, when the point calls for placing afterwards, or when the
    // first creation failed. Only a failure here is returned to the caller.
    if (!at_place) {
        if (auto created = windows.create(plain_spec); !created) {
            return std::unexpected("could not create the main window: " + created.error());
        }
    }
    log::info(kLogTarget, "[WINDOW-STATE] main window created (at its place: {})",
              at_place && exact);

    // A window created maximized at its exact point is left alone: its reported size is the filled
    // one, so comparing it with the normal placement would move it needlessly. In the other cases
    // the reported place is checked, and a failed reading counts as a mismatch.
    if (placement && !(at_place && exact && placement->maximized)) {
        auto at = window.outer_position();
        auto size = window.inner_size();
        if (!(at && size && within_two_pixels(*placement, *at, *size))) {
            log::info(kLogTarget, "[WINDOW-STATE] placing the new window at {}x{} at {},{}",
                      placement->width, placement->height, placement->x, placement->y);
            move_and_size(window, *placement);
        }
        if (placement->maximized && !(at_place && exact)) window.maximize();
    }
    begin_tracking(desktop, window, start);
    return {};
}

}  // namespace mt::app::window_state
