#pragma once
// The level filter of the log: the longest listed target that begins the record's target
// decides. The shell reads it from the user's "level,target=level" text (app/log_settings.h).

#include "base/logging.h"

#include <string>
#include <string_view>
#include <vector>

namespace mt::base {

class LogFilter {
  public:
    struct Directive {
        std::string target;  // empty: every target
        int max_level = 0;   // 0 = off, else the least severe level let through
    };

    // Info and above from every target.
    LogFilter();
    // With no directive only errors pass.
    explicit LogFilter(std::vector<Directive> directives);

    bool enabled(log::Level level, std::string_view target) const noexcept;

  private:
    std::vector<Directive> directives_;  // shortest target first
};

}  // namespace mt::base
