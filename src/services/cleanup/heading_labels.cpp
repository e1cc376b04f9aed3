/*
 * Rewrites a lower-case label at the start of a line, once for each line, by looking up the
 * letters before a colon in a fixed table.
 */
#include "services/cleanup/heading_labels.h"

#include <unordered_map>

namespace mt::services::cleanup {
namespace {

// Each value has the same length as its key; the caller relies on this when it replaces text in
// place.
const std::unordered_map<std::string_view, std::string_view>& heading_labels() {
    static const std::unordered_map<std::string_view, std::string_view> labels{
        {"re", "Re"},     {"cc", "CC"},     {"ps", "PS"},     {"to", "To"},      {"dx", "Dx"},
        {"rx", "Rx"},     {"hx", "Hx"},     {"tx", "Tx"},     {"sx", "Sx"},      {"bcc", "BCC"},
        {"fyi", "FYI"},   {"attn", "Attn"}, {"from", "From"}, {"date", "Date"},  {"note", "Note"},
        {"plan", "Plan"}, {"notes", "Notes"}, {"subject", "Subject"},
    };
    return labels;
}

}  // namespace

std::string capitalise_heading_labels(std::string_view text) {
    std::string out(text);
    std::size_t line_start = 0;
    while (line_start <= out.size()) {
        std::size_t line_end = out.find('\n', line_start);
        if (line_end == std::string::npos) line_end = out.size();
        std::size_t i = line_start;
        while (i < line_end && (out[i] == ' ' || out[i] == '\t')) ++i;
        // Only a to z count, and the colon must follow directly. In "re: budget" the run is "re"
        // and becomes "Re"; "Re:" gives an empty run and "note :" has no colon at its end, so both
        // stay.
        std::size_t run_end = i;
        while (run_end < line_end && out[run_end] >= 'a' && out[run_end] <= 'z') ++run_end;
        if (run_end > i && run_end < line_end && out[run_end] == ':') {
            const auto& labels = heading_labels();
            const auto found = labels.find(std::string_view(out).substr(i, run_end - i));
            if (found != labels.end()) out.replace(i, run_end - i, found->second);
        }
        // line_end is still correct after a replacement because the label's length did not change.
        line_start = line_end + 1;
    }
    return out;
}

}  // namespace mt::services::cleanup
