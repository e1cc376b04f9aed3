/*
 * Builds the text that primes a speech decoder, within a character budget and, when one is given,
 * a token limit. load_prompt_terms reads the dictionary, stores the flagged terms outside the
 * active listing in a mutex-guarded process-wide string, and returns the text built from the
 * listed ones. build_engine_prompt merges the two texts for a small model, so it passes its input
 * through until that string has been set. prompt_with_context cuts a term list by characters, adds
 * the end of the context and, given a token limit, leaves the joining to fit_prompt_to_tokens.
 * Both cuts drop items from the end of the list, so what stands first survives longest.
 */
#include "services/engines/whisper_prompt.h"

#include "base/text/unicode.h"
#include "services/database/database.h"

#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

namespace mt::services {
namespace {


// Held only for one copy or one move of g_edition_terms; readers get their own copy, so a later
// load cannot change a string in use.
std::mutex g_edition_mutex;
std::optional<std::string> g_edition_terms;

// A term with a null or empty vocab_set belongs to no set and counts on its flag alone; one in a
// named set also needs that set to be active. The column order matters: load_prompt_terms reads
// each row as an (id, term) pair.
constexpr const char* kPromptTermsQuery =
    "SELECT id, term\n"
    // A scan in stored order, the few prompt rows then sorted: walking the term index would fetch
    // every row of a long dictionary out of order to test its flag.
    "FROM dictionary NOT INDEXED\n"
    "WHERE use_in_prompt = 1\n"
    "  AND (COALESCE(vocab_set, '') = ''\n"
    "       OR vocab_set IN (SELECT name FROM vocab_sets WHERE active = 1))\n"
    "ORDER BY term ASC";

}  // namespace

// A text within the budget comes back trimmed but otherwise as written; only a cut list is rebuilt
// with ", " between items. With "a, bb, ccc" and a budget of 6, "a" takes 1, "bb" brings it to 5,
// "ccc" would make 10, so the result is "a, bb".
std::string fit_term_list(std::string_view input, std::size_t budget) {
    if (budget == 0) return {};
    const std::string_view trimmed = base::text::trim_white_space(input);
    if (base::text::char_count(trimmed) <= budget) return std::string(trimmed);
    std::string kept;
    std::size_t kept_chars = 0;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        std::size_t comma = trimmed.find(',', start);
        if (comma == std::string_view::npos) comma = trimmed.size();
        const std::string_view item =
            base::text::trim_white_space(trimmed.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        const std::size_t chars = base::text::char_count(item);
        if (kept.empty()) {
            // Stopping, not skipping, keeps the result a run from the front: a first item over the
            // budget gives an empty result even if a later one would fit.
            if (chars > budget) break;
            kept = item;
            kept_chars = chars;
        } else {
            if (kept_chars + chars + 2 > budget) break;
            kept += ", ";
            kept += item;
            kept_chars += chars + 2;
        }
    }
    return kept;
}

std::optional<std::string> fit_prompt_to_tokens(std::string_view terms, std::string_view tail,
                                                const PromptTokenLimit& tokens) {
    terms = base::text::trim_white_space(terms);
    // The end of each whole item, so that a shorter prompt is a prefix of the list as written.
    std::vector<std::size_t> item_ends;
    for (std::size_t start = 0; start < terms.size();) {
        std::size_t comma = terms.find(',', start);
        if (comma == std::string_view::npos) comma = terms.size();
        const std::string_view item =
            base::text::trim_white_space(terms.substr(start, comma - start));
        // The item is a view into terms, so the pointer difference is the offset just past its
        // last character, without the spaces or comma that follow: "ab, cd" gives 2 and 6.
        if (!item.empty()) item_ends.push_back(static_cast<std::size_t>(item.data() + item.size() - terms.data()));
        start = comma + 1;
    }
    const auto prompt_of = [&](std::size_t items) {
        std::string prompt(items == 0 ? std::string_view() : terms.substr(0, item_ends[items - 1]));
        if (!tail.empty()) {
            if (!prompt.empty()) prompt += ' ';
            prompt.append(tail);
        }
        return prompt;
    };
    const auto fits = [&](const std::string& prompt) { return tokens.count(prompt) <= tokens.limit; };
    std::string whole = terms.empty() ? std::string(tail) : std::string(terms);
    if (!terms.empty() && !tail.empty()) whole += " " + std::string(tail);
    // Trying the uncut text first means a prompt that fits costs a single count.
    if (!whole.empty() && fits(whole)) return whole;
    // The most items that fit, found by halving: a longer prefix never has fewer tokens.
    std::size_t low = 0;
    // The whole text has just failed, so the search runs from no items to one fewer than all.
    std::size_t high = item_ends.empty() ? 0 : item_ends.size() - 1;
    while (low < high) {
        // Rounding up lets the search end: with low 2 and high 3, rounding down would pick 2 again
        // and never move. With five items, high is 4 and the first try is 2; if 2 fits and 3 does
        // not, low and high meet at 2.
        const std::size_t middle = (low + high + 1) / 2;
        if (fits(prompt_of(middle))) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // If no item fits, low stays 0 and the prompt is the tail alone; with no tail either, the
    // answer is nullopt.
    std::string prompt = prompt_of(low);
    if (prompt.empty()) return std::nullopt;
    return prompt;
}

std::optional<std::string> prompt_with_context(std::optional<std::string_view> base,
                                               std::optional<std::string_view> context,
                                               std::size_t budget, std::size_t tail_length,
                                               const PromptTokenLimit* tokens) {
    std::string fitted = base ? fit_term_list(*base, budget) : std::string();
    // Trimming comes after the cut, so the tail may be shorter than tail_length, and a context
    // ending in that much white space counts as none.
    const std::string_view tail =
        context ? base::text::trim_white_space(base::text::last_chars(*context, tail_length))
                : std::string_view();
    if (tokens != nullptr) return fit_prompt_to_tokens(fitted, tail, *tokens);
    if (tail.empty()) return fitted.empty() ? std::nullopt : std::optional<std::string>(std::move(fitted));
    return fitted.empty() ? std::string(tail) : fitted + " " + std::string(tail);
}

std::optional<std::string> build_engine_prompt(bool small_model,
                                               const std::optional<std::string>& prompt_terms,
                                               std::size_t budget) {
    if (!small_model || !prompt_terms) return prompt_terms;
    const std::optional<std::string> edition = edition_prompt_terms();
    if (!edition) return prompt_terms;
    const std::string& terms = *prompt_terms;
    // Only a text that opens with the built-in names can be split into names and user terms; any
    // other is passed on as it is.
    if (!terms.starts_with(BUILTIN_PROMPT_NAMES)) return prompt_terms;
    std::size_t user_start = BUILTIN_PROMPT_NAMES.size();
    while (user_start < terms.size() && terms[user_start] == ',') ++user_start;
    // The edition text written by load_prompt_terms opens with the same names, so dropping them
    // here keeps them from appearing twice.
    const std::string_view user_part =
        base::text::trim_white_space(std::string_view(terms).substr(user_start));
    if (user_part.empty()) return edition;
    const std::size_t n = base::text::char_count(user_part);
    // The 2 is the ", " between the parts: a budget of 300 and a user part of 40 leave 258. The
    // comparison keeps the unsigned subtraction from wrapping; a room of 0 makes the fitted
    // edition empty, and the user part goes alone.
    const std::size_t room = budget >= n + 2 ? budget - n - 2 : 0;
    const std::string fitted = fit_term_list(*edition, room);
    if (fitted.empty()) return std::string(user_part);
    return fitted + ", " + std::string(user_part);
}

std::optional<std::string> edition_prompt_terms() {
    std::lock_guard lock(g_edition_mutex);
    return g_edition_terms;
}

void replace_edition_prompt_terms(std::optional<std::string> terms) {
    std::lock_guard lock(g_edition_mutex);
    g_edition_terms = std::move(terms);
}

// Both reads must succeed before the stored edition text is replaced, so a failed load leaves the
// previous one in place.
std::expected<std::string, std::string> load_prompt_terms(Database& database, const PromptTermSources& sources) {
    auto active = sources.list_active_terms(database);
    if (!active) return std::unexpected(fmt::format("Failed to get user terms: {}", active.error()));
    std::unordered_set<std::string> active_ids;
    for (const auto& term : *active) active_ids.insert(term.id);

    auto rows = database.query_text_pairs(kPromptTermsQuery);
    if (!rows) return std::unexpected(fmt::format("Failed to get prompt terms: {}", rows.error().message));
    std::string edition(BUILTIN_PROMPT_NAMES);
    for (const auto& [id, term] : *rows) {
        // A flagged row whose id is not in the active listing goes to the edition text; the listed
        // ones reach the prompt through for_prompt below, so no term lands in both.
        if (!active_ids.contains(id)) edition += ", " + term;
    }
    replace_edition_prompt_terms(std::move(edition));

    // The caller holds the database for the whole load, so the first listing still holds.
    std::vector<PromptDictionaryTerm> for_prompt;
    for (auto& term : *active) {
        // The terms can be moved out because active is not read again and active_ids holds its own
        // copies of the ids.
        if (term.use_in_prompt) for_prompt.push_back(std::move(term));
    }
    return sources.build_recognition_prompt(for_prompt);
}

}  // namespace mt::services
