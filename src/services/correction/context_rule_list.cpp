/*
 * Turns the embedded JSON array of from/to string pairs into a vector that later calls share by
 * reference. One malformed element rejects the whole list and ends the process, so callers never
 * see a partial list.
 */
#include "services/correction/context_rule_list.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "embedded/podiatry_context_rules.h"

namespace mt::services::correction {
namespace {

std::vector<Rule> parse_rules() {
    const auto text = embedded::podiatry_context_rules();
    // With exceptions switched off, bad JSON yields a discarded value, which is not an array and
    // so fails the check below.
    auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    std::vector<Rule> rules;
    bool valid = json.is_array();
    if (valid) {
        for (const auto& element : json) {
            // The presence tests must come first, because looking up a missing key in a const
            // object is undefined.
            if (!element.is_object() || !element.contains("from") || !element.contains("to") ||
                !element["from"].is_string() || !element["to"].is_string()) {
                valid = false;
                break;
            }
            rules.push_back({element["from"].get<std::string>(), element["to"].get<std::string>()});
        }
    }
    if (!valid) {
        // The list is compiled in; a list that does not parse is a defect of the build.
        std::fputs("valid Podiatry context corrections\n", stderr);
        std::abort();
    }
    return rules;
}

}  // namespace

const std::vector<Rule>& load_context_rule_list() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const std::vector<Rule> rules = parse_rules();
    return rules;
}

}  // namespace mt::services::correction
