/*
 * Keeps the placement record in memory and decides what each save writes. Changes are numbered and
 * their normal captures held as pending until a save merges them with a fresh look at the window.
 * Window queries and file writing happen outside `mutex_`, so noting a change never waits for the
 * disk, while `write_mutex_` puts the writes in sequence.
 */
#include "app/desktop/window_state/tracker.h"

#include "base/logging.h"

#include <algorithm>

namespace mt::app::window_state {

void PlacementTracker::begin_tracking(std::optional<std::filesystem::path> state_path,
                                      std::optional<SavedState> current) {
    std::lock_guard lock(mutex_);
    tracking_ = state_path.has_value();
    state_path_ = std::move(state_path);
    current_ = std::move(current);
    // Placing the window at start is not a change to save, so tracking begins clean.
    pending_normal_.reset();
    dirty_ = false;
}

bool PlacementTracker::tracking() const {
    std::lock_guard lock(mutex_);
    return tracking_;
}

bool PlacementTracker::dirty() const {
    std::lock_guard lock(mutex_);
    return dirty_;
}

std::optional<SavedState> PlacementTracker::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::optional<std::uint64_t> PlacementTracker::note_change(const CaptureResult& capture) {
    std::lock_guard lock(mutex_);
    if (!tracking_) return std::nullopt;
    // Other kinds keep the earlier pending capture, so the last normal size survives a later
    // maximize.
    if (capture.kind == CaptureKind::Normal) pending_normal_ = capture.state;
    dirty_ = true;
    return ++change_count_;
}

bool PlacementTracker::is_latest_change(std::uint64_t change) const {
    std::lock_guard lock(mutex_);
    return change_count_ == change;
}

void PlacementTracker::save(PlacementWindow& window) {
    std::uint64_t n = 0, c = 0;
    {
        // Both counts are taken before the capture: one ranks this save among overlapping ones,
        // the other shows whether a change arrived meanwhile.
        std::lock_guard lock(mutex_);
        n = ++save_count_;
        c = change_count_;
    }
    const CaptureResult capture = capture_window_state(window);

    std::lock_guard write_lock(write_mutex_);
    std::optional<std::filesystem::path> path;
    std::optional<SavedState> state;
    {
        std::lock_guard lock(mutex_);
        if (n < last_saved_count_) return;  // a later save already got through
        switch (capture.kind) {
            case CaptureKind::Skip: {
                // No usable look now, so the last normal capture is stored, if there is one.
                if (!pending_normal_) return;
                current_ = std::exchange(pending_normal_, std::nullopt);
                break;
            }
            case CaptureKind::Normal:
                current_ = capture.state;
                pending_normal_.reset();
                break;
            case CaptureKind::MaximizedOn: {
                // The size must come from a normal state, pending first, then the current record.
                // With neither, nothing is saved.
                if (pending_normal_) {
                    current_ = std::exchange(pending_normal_, std::nullopt);
                } else if (!current_) {
                    return;
                }
                current_->maximized = true;
                if (capture.monitor && capture.monitor != current_->monitor) {
                    // Maximized on another screen: the normal size reopens centred on it.
                    const double s = effective_scale(capture.monitor->scale);
                    // For a 2560-pixel screen at scale 2 and a frameless 800-wide window, (1280 -
                    // 800) * 0.5 gives 240. A window wider than the screen gets 0.
                    current_->offset_x = std::max(0.0, (capture.monitor->width / s -
                                                        current_->width - current_->frame_width) *
                                                           0.5);
                    current_->offset_y = std::max(0.0, (capture.monitor->height / s -
                                                        current_->height - current_->frame_height) *
                                                           0.5);
                    current_->monitor = capture.monitor;
                }
                break;
            }
        }
        last_saved_count_ = n;
        path = state_path_;
        state = current_;
    }
    if (!path || !state) return;
    // A failed write leaves the dirty flag set, so the save at exit tries again.
    if (auto written = writer_(*path, *state); !written) {
        log::warn(kLogTarget, "[WINDOW-STATE] could not save {}: {}", path->string(),
                  written.error());
        return;
    }
    std::lock_guard lock(mutex_);
    // A change that came during the save may not be in the file, so the flag then stays set.
    if (change_count_ == c) dirty_ = false;
}

bool PlacementTracker::accept_resize(PhysicalSize size) {
    std::lock_guard lock(events_mutex_);
    // The first event is accepted, as an empty optional equals no size.
    if (last_size_ == size) return false;
    last_size_ = size;
    return true;
}

bool PlacementTracker::accept_move(PhysicalPosition position) {
    std::lock_guard lock(events_mutex_);
    if (last_position_ == position) return false;
    last_position_ = position;
    return true;
}

}  // namespace mt::app::window_state
