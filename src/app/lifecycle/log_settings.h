#pragma once
// The log's settings as the user gives them in the environment: the level filter in the usual
// "level,target=level" list form read from MARROWTINDLE_LOG, the colour style, and the start of
// logging into the log folder.

#include "base/log_filter.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace mt::app {

inline constexpr std::string_view kLogLevelVariable = "MARROWTINDLE_LOG";
inline constexpr std::string_view kLogStyleVariable = "MARROWTINDLE_LOG_STYLE";
inline constexpr std::string_view kDefaultLogFilter = "info";

// Directives are separated by commas: "level" sets the default, "target" lets everything of
// that target through, "target=level" sets its level; a level may be "off". A directive with
// an unknown level is ignored; with no usable directive only errors pass.
base::LogFilter parse_log_filter(std::string_view filter_text);
// From MARROWTINDLE_LOG; "info" when it is absent or empty.
base::LogFilter log_filter_from_environment();

// True when MARROWTINDLE_LOG_STYLE asks for colour codes ("always").
bool log_style_forces_colour();

// Start of logging: opens "marrowtindle.log" in the log folder (standard error only when there
// is no folder or the file cannot be opened) and installs the logger configured from the
// environment.
void start_logging(const std::optional<std::filesystem::path>& log_folder);

}  // namespace mt::app
