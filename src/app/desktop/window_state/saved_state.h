#pragma once
// The main window's saved placement and its file "main-window-state.json": the record, the
// strict reader with its sanity checks, and the writer (temporary file, then rename).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mt::app::window_state {

inline constexpr std::string_view kStateFileName = "main-window-state.json";
inline constexpr std::string_view kLogTarget = "marrowtindle_lib::window_state";

// The screen a placement belongs to, in physical desktop pixels.
struct SavedMonitor {
    std::optional<std::string> name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;  // as reported, not corrected

    // Scales compare numerically, so a NaN scale never matches.
    friend bool operator==(const SavedMonitor&, const SavedMonitor&) = default;
};

// One placement in logical pixels. The size fields of a maximized window hold its last
// normal size.
struct SavedState {
    std::uint32_t version = 1;
    double width = 800;
    double height = 600;
    double frame_width = 0;
    double frame_height = 0;
    double offset_x = 0;
    double offset_y = 0;
    bool maximized = false;
    std::optional<SavedMonitor> monitor;

    friend bool operator==(const SavedState&, const SavedState&) = default;
};

// The state used when there is no usable file.
SavedState default_saved_state();

// The reported scale when it lies in (0, 16], else 1.0.
double effective_scale(double reported);

// Reads a file's bytes: an object (keys in any order, unknown keys ignored, none twice) or an
// array of the values in field order, then the sanity checks.
std::expected<SavedState, std::string> parse_saved_state(std::string_view bytes);

// Pretty JSON with two-space indentation, keys in field order.
std::string serialize_saved_state(const SavedState& state);
std::string serialize_saved_state_compact(const SavedState& state);

// Creates the folder and replaces the file whole (through a synced temporary file beside it), so
// that a reader never sees half of it.
std::expected<void, std::string> write_saved_state(const std::filesystem::path& path,
                                                   const SavedState& state);

std::filesystem::path state_file_path(const std::filesystem::path& app_data_dir);

}  // namespace mt::app::window_state
