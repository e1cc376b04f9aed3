/*
 * Loads the enabled shortcuts and swaps their triggers in a dictated text for numbered
 * placeholders, while the finished expansions go into the held list. The pairs run in order over
 * the same text, and an expansion is completed before it is held. Dates and the clipboard are
 * taken once, so one run shows the same values throughout.
 */
#include "services/cleanup/text_expansions.h"

#include <optional>

#include "services/text/word_tests.h"

namespace mt::services::cleanup {

std::expected<std::vector<ExpansionPair>, std::string> load_expansion_snippets(CleanupStore& store) {
    auto rows = store.list_enabled_expander_snippets();
    if (!rows) return std::unexpected(rows.error());
    std::vector<ExpansionPair> pairs;
    pairs.reserve(rows->size());
    for (auto& row : *rows) {
        pairs.push_back({std::move(row.trigger), std::move(row.expansion), row.case_sensitive});
    }
    return pairs;
}

std::string apply_text_expansions(std::string_view input, const std::vector<ExpansionPair>& pairs,
                                  HeldTexts& held, const ClipboardTextReader& read_clipboard,
                                  const WallClock& clock) {
    std::string text(input);
    const std::tm now = local_time_now(clock);
    // Date, time and field placeholders of each pair, prepared once per run.
    std::vector<std::optional<std::string>> prepared(pairs.size());
    auto prepared_of = [&](std::size_t k) -> const std::string& {
        if (!prepared[k]) prepared[k] = expand_date_and_field_placeholders(pairs[k].expansion, now);
        return *prepared[k];
    };
    std::optional<std::string> clipboard;
    // Calls the reader at most once per run, however many expansions ask; without a reader the
    // clipboard counts as empty text.
    const ClipboardTextReader read_once = [&] {
        if (!clipboard) clipboard = read_clipboard ? read_clipboard() : std::string();
        return *clipboard;
    };

    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto& pair = pairs[k];
        if (pair.trigger.empty()) continue;
        // The placeholder of the entry this pair would add; the entry is only added when the
        // trigger fired.
        const auto placeholder = make_shortcut_placeholder(held.size());
        auto replaced = text::replace_whole_words(text, pair.trigger, placeholder, pair.case_sensitive);
        if (replaced == text) continue;
        std::string expansion = prepared_of(k);
        // Only later pairs are tried, so a shortcut never expands itself and the nesting ends. If
        // pair 0 gives "see sig" and pair 1 is "sig", the held text carries pair 1's expansion.
        for (std::size_t j = k + 1; j < pairs.size(); ++j) {
            if (pairs[j].trigger.empty()) continue;
            expansion = text::replace_whole_words(expansion, pairs[j].trigger, prepared_of(j),
                                                  pairs[j].case_sensitive);
        }
        // The clipboard goes in after the trigger replacement, so its text is not searched for
        // triggers. Nothing else may be held since the placeholder was numbered from held.size(),
        // or the two would no longer match.
        hold_text(held, fill_clipboard_placeholder(expansion, read_once));
        text = std::move(replaced);
    }
    return text;
}

}  // namespace mt::services::cleanup
