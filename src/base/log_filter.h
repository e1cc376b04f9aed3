#pragma once
// The level filter of the log, in the usual "level,target=level" list form read from
// MARROWTINDLE_LOG: the longest listed target that begins the record's target decides.

#include "app/logging.h"

#include <string>
#include <string_view>
#include <vector>

namespace mt::app {

inline constexpr std::string_view kLogLevelVariable = "MARROWTINDLE_LOG";
inline constexpr std::string_view kLogStyleVariable = "MARROWTINDLE_LOG_STYLE";
inline constexpr std::string_view kDefaultLogFilter = "info";

class LogFilter {
  public:
    // Directives are separated by commas: "level" sets the default, "target" lets everything of
    // that target through, "target=level" sets its level; a level may be "off". A directive with
    // an unknown level is ignored; with no usable directive only errors pass.
    static LogFilter parse(std::string_view filter_text);
    // From MARROWTINDLE_LOG; "info" when it is absent or empty.
    static LogFilter from_environment();

    bool enabled(log::Level level, std::string_view target) const noexcept;

  private:
    struct Directive {
        std::string target;  // empty: every target
        int max_level = 0;   // 0 = off, else the least severe level let through
    };
    std::vector<Directive> directives_;  // shortest target first
};

// True when MARROWTINDLE_LOG_STYLE asks for colour codes ("always").
bool log_style_forces_colour();

}  // namespace mt::app
