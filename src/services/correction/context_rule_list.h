#pragma once
// The embedded list of multi-word podiatry mis-hearings ("heal rise test" for "heel rise
// test"), applied as whole-phrase replacements in list order by the live-phrase chain when
// its phrase-fix switch is on.

#include <string>
#include <vector>

namespace mt::services::correction {

struct Rule {
    std::string from;  // lower case
    std::string to;
};

// Parsed once on first use; the same list for the life of the process.
const std::vector<Rule>& load_context_rule_list();

}  // namespace mt::services::correction
