#pragma once
// The main window's placement tracking: the record the next write stores, the debounce of move
// and resize bursts, and the serialised saves of "main-window-state.json".

#include "app/desktop/window_state/capture.h"
#include "app/desktop/window_state/placement_window.h"
#include "app/desktop/window_state/saved_state.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace mt::app::window_state {

inline constexpr std::chrono::milliseconds kSaveDelay{600};

class PlacementTracker {
  public:
    using Writer = std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                                  const SavedState&)>;

    explicit PlacementTracker(Writer writer = write_saved_state) : writer_(std::move(writer)) {}

    // Switched on once the main window exists; on exactly when the state file path is known.
    void begin_tracking(std::optional<std::filesystem::path> state_path,
                        std::optional<SavedState> current);
    bool tracking() const;
    bool dirty() const;
    std::optional<SavedState> current() const;

    // An accepted move or resize with the look taken at that moment. None when tracking is
    // off; otherwise the change number the delayed save carries.
    std::optional<std::uint64_t> note_change(const CaptureResult& capture);
    // True while no newer change came after `change`.
    bool is_latest_change(std::uint64_t change) const;

    // Captures the window and, when there is something to store, writes the file. Saves may
    // overlap; a save that captured earlier but reaches the write later gives up.
    void save(PlacementWindow& window);

    // Event de-duplication: false when the last event of its kind carried the same value.
    bool accept_resize(PhysicalSize size);
    bool accept_move(PhysicalPosition position);

  private:
    Writer writer_;
    std::mutex write_mutex_;  // taken before mutex_
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> state_path_;
    std::optional<SavedState> current_;
    std::optional<SavedState> pending_normal_;
    std::uint64_t change_count_ = 0;
    std::uint64_t save_count_ = 0;
    std::uint64_t last_saved_count_ = 0;
    bool dirty_ = false;
    bool tracking_ = false;

    std::mutex events_mutex_;
    std::optional<PhysicalSize> last_size_;
    std::optional<PhysicalPosition> last_position_;
};

}  // namespace mt::app::window_state
