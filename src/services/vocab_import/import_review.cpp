/*
 * Turns a chosen word-list file into the one pending review and answers the page's questions about
 * it. The preview collects the dictionary's state, has the file read through the worker link,
 * builds the reply, and then swaps the finished review into the slot. The view looks that review
 * up by token under the slot's mutex and classifies its rows again on each call, because the
 * chosen set can change a row's status. The index is a snapshot from preview time, so later
 * dictionary edits do not show in the view. Cancel empties the slot.
 */
#include "services/vocab_import/import_review.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/dictionary/vocab_sets.h"
#include "base/text/unicode.h"
#include "services/vocab_import/import_format.h"
#include "services/vocab_import/lowered_text.h"
#include "services/vocab_import/vocab_file.h"

#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>

namespace mt::services::vocab_import {
namespace {

// The array length has to match the list. A spare element would be an empty id, and an empty
// category would then pass the filter below.
constexpr std::array<std::string_view, 7> kCategoryIds{"general", "names",   "technical", "healthcare",
                                                       "legal",   "finance", "insurance"};
constexpr std::size_t kShownExamples = 3;

// Unknown ids are dropped without an error. The comparison is exact, so "Legal" does not pass for
// "legal"; order and repeats are kept.
std::vector<std::string> allowed_categories(const std::vector<std::string>& categories) {
    std::vector<std::string> kept;
    for (const auto& category : categories) {
        if (std::find(kCategoryIds.begin(), kCategoryIds.end(), category) != kCategoryIds.end()) {
            kept.push_back(category);
        }
    }
    return kept;
}

struct DictionaryFacts {
    std::uint64_t prompt_terms_now = 0;
    ImportIndex index;
};

// Both facts come from one database access. Failure has two layers: an empty outer result means
// the database could not be reached, while a failed query travels inside as its own message.
std::expected<DictionaryFacts, std::string> read_dictionary_facts(const WithDatabase& with_database) {
    auto facts = query_database(with_database, [](Database& database) -> std::expected<DictionaryFacts, std::string> {
        auto prompt_terms = count_active_prompt_terms(database);
        if (!prompt_terms) {
            return std::unexpected(fmt::format("Failed to read the dictionary: {}", prompt_terms.error().text()));
        }
        DictionaryFacts read;
        read.prompt_terms_now = *prompt_terms;
        auto index = load_import_index(database);
        if (!index) return std::unexpected(std::move(index.error()));
        read.index = std::move(*index);
        return read;
    });
    if (!facts) return std::unexpected(std::string(kDatabaseNotInitialized));
    return std::move(*facts);
}

// The job captures local variables by reference, which holds only because run_blocking returns
// after the job has ended. Exceptions are caught inside the job, so none crosses from the worker
// into the caller.
std::expected<ImportRead, std::string> read_on_worker(const RunBlocking& run_blocking,
                                                      const std::string& path,
                                                      const std::vector<std::string>& categories) {
    std::optional<std::expected<ImportRead, std::string>> result;
    // This text remains when the job is never started; a caught exception overwrites it.
    std::string failure = "the worker did not run";
    const bool ran = run_blocking([&] {
        try {
            result = read_vocab_file(path, categories);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown error";
        }
    });
    // An empty result means the reader threw or never ran. An error the reader returned itself
    // sits inside the result and is passed on unchanged below.
    if (!ran || !result) return std::unexpected(fmt::format("Reading the file stopped: {}", failure));
    return std::move(*result);
}

// The count covers the whole file while the examples stop at three: with 5 removed and examples a,
// b, c, d the note says "5 misrecognitions" and "(like a, b, c)".
std::string everyday_note(std::size_t removed, const std::vector<std::string>& examples) {
    std::string shown;
    for (std::size_t i = 0; i < examples.size() && i < kShownExamples; ++i) {
        if (i > 0) shown += ", ";
        shown += examples[i];
    }
    if (removed == 1) {
        return fmt::format(
            "1 misrecognition is an everyday word, so it was left out ({}): it would have changed "
            "that word every time you say it. You can add it by hand in the dictionary if you "
            "really want it.",
            shown);
    }
    return fmt::format(
        "{} misrecognitions are everyday words, so they were left out (like {}): they would have "
        "changed those words every time you say them. You can add one by hand in the dictionary "
        "if you really want it.",
        removed, shown);
}

JsonValue skipped_json(const std::vector<SkippedLine>& skipped) {
    // Starting from an explicit array makes an empty list serialise as [] and not as null.
    JsonValue list = JsonValue::array();
    for (const auto& line : skipped) {
        list.push_back({{"line", line.line}, {"text", line.text}, {"reason", line.reason}});
    }
    return list;
}

JsonValue optional_text_json(const std::optional<std::string>& value) {
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

// A status text that matches no enumerator gives the same result as no status, so the view then
// shows rows of every status.
std::optional<ImportRowStatus> status_filter(const std::optional<std::string>& status) {
    if (!status) return std::nullopt;
    for (const auto candidate : {ImportRowStatus::New, ImportRowStatus::Existing,
                                 ImportRowStatus::Duplicate, ImportRowStatus::Deleted}) {
        if (*status == status_text(candidate)) return candidate;
    }
    return std::nullopt;
}

// The chosen set as the view compares it: the rule's name, or the name as given when refused.
std::string view_target_set(const std::optional<std::string>& set) {
    if (!set || base::text::trim_white_space(*set).empty()) return {};
    auto checked = dictionary::validate_set_name(*set);
    return checked ? std::move(*checked) : *set;
}

// Both `term_key` and `search` must arrive lower-cased. The alternatives are stored in their
// original case, hence the lowering comparison for them.
bool matches_search(const ImportRow& row, std::string_view term_key, std::string_view search) {
    if (search.empty()) return true;
    if (term_key.find(search) != std::string_view::npos) return true;
    return std::any_of(row.alternatives.begin(), row.alternatives.end(),
                       [&](const std::string& alt) { return lowered_contains(alt, search); });
}

}  // namespace

// The counter is atomic, so a token can be taken without holding the slot's mutex. The first one
// is "import-1".
std::string ImportReviewSlot::take_token() { return fmt::format("import-{}", counter_.fetch_add(1)); }

RunBlocking run_in_place() {
    return [](const std::function<void()>& job) {
        job();
        return true;
    };
}

ImportReviewSlot& import_review_slot() {
    static ImportReviewSlot slot;
    return slot;
}

// One examples list is shared by the contexts of all rows, so the note can draw on the whole file.
// A row that loses its last alternative stays in the list.
void drop_everyday_alternatives(ImportRead& read, const EnglishWordTest& is_english_word) {
    std::vector<std::string> examples;
    std::size_t removed = 0;
    for (auto& row : read.rows) {
        if (row.alternatives.empty()) continue;
        EverydayWordContext context(row.term, examples);
        const auto kept_end = std::remove_if(row.alternatives.begin(), row.alternatives.end(),
                                             [&](const std::string& alternative) {
                                                 return is_everyday_word(context, alternative, is_english_word);
                                             });
        // The count has to be taken before the erase, which invalidates `kept_end`.
        removed += static_cast<std::size_t>(row.alternatives.end() - kept_end);
        row.alternatives.erase(kept_end, row.alternatives.end());
    }
    if (removed > 0) read.notes.push_back(everyday_note(removed, examples));
}

// The slot is touched only in the last step, so a preview that fails leaves the earlier review
// pending. The dictionary is read first, so an unavailable database is reported before time goes
// into parsing the file.
std::expected<JsonValue, std::string> vocab_import_preview(ImportReviewSlot& slot,
                                                           const PreviewLinks& links,
                                                           const std::string& path,
                                                           const std::vector<std::string>& categories) {
    const std::vector<std::string> kept_categories = allowed_categories(categories);
    auto facts = read_dictionary_facts(links.with_database);
    if (!facts) return std::unexpected(std::move(facts.error()));
    const std::string file_name(final_component(path));
    auto read = read_on_worker(links.run_blocking, path, kept_categories);
    if (!read) return std::unexpected(std::move(read.error()));
    const bool keeps_settings = keeps_file_settings(read->format);
    // An export that keeps its own settings also keeps its alternatives as they are.
    if (!keeps_settings) drop_everyday_alternatives(*read, links.is_english_word);

    std::string token = slot.take_token();
    std::uint64_t own_categories = 0;
    std::uint64_t own_sets = 0;
    // Counts the rows that bring a category or set of their own. For a format that keeps its
    // settings both numbers stay 0.
    if (!keeps_settings) {
        for (const auto& row : read->rows) {
            own_categories += row.category.has_value();
            own_sets += row.set.has_value();
        }
    }
    log::info(kVocabImportLogTarget, "Vocabulary import preview: {}, {} rows, {} skipped",
              format_enumerator(read->format), read->rows.size(), read->skipped_total);

    // The reply is filled before the token and the read are moved into the review; afterwards they
    // would be empty.
    JsonValue reply;
    reply["token"] = token;
    reply["file_name"] = file_name;
    reply["format"] = format_id(read->format);
    reply["format_label"] = format_label(read->format);
    reply["encoding"] = read->encoding;
    reply["rows"] = read->rows.size();
    reply["skipped"] = skipped_json(read->skipped);
    reply["skipped_total"] = read->skipped_total;
    reply["alternatives_capped"] = read->alternatives_capped;
    reply["notes"] = read->notes;
    reply["keeps_file_settings"] = keeps_settings;
    reply["own_categories"] = own_categories;
    reply["own_sets"] = own_sets;
    reply["prompt_terms_now"] = facts->prompt_terms_now;
    reply["context_limit"] = kContextLimit;
    reply["alternatives_limit"] = kMaxImportAlternatives;

    // The keys are built while the rows are still in `read`. Key i belongs to row i, which the
    // view relies on, so the rows must not be reordered or removed afterwards.
    ImportRowKeys keys = import_row_keys(read->rows, keeps_settings);
    std::optional<ImportReview> review(ImportReview{.token = std::move(token),
                                                    .read = std::move(*read),
                                                    .index = std::move(facts->index),
                                                    .keys = std::move(keys)});
    // The review it replaces is freed after the slot is released.
    slot.with([&](std::optional<ImportReview>& pending) { pending.swap(review); });
    return reply;
}

std::expected<JsonValue, std::string> vocab_import_view(ImportReviewSlot& slot,
                                                        const ImportViewRequest& request) {
    return slot.with([&](std::optional<ImportReview>& pending) -> std::expected<JsonValue, std::string> {
        // A newer preview or a cancel makes an older token stop matching, so a stale page gets
        // this message and not another file's rows.
        if (!pending || pending->token != request.token) return std::unexpected(std::string(kReviewEnded));
        const ImportReview& review = *pending;
        const bool keeps_settings = keeps_file_settings(review.read.format);
        // With an empty target set, rows of the own export that name no set are not compared as if
        // they belonged to the set chosen on the page.
        const std::string target_set = keeps_settings ? std::string() : view_target_set(request.set);
        const auto wanted = status_filter(request.status);
        const std::string search =
            request.search ? base::text::to_lower(base::text::trim_white_space(*request.search))
                           : std::string();
        // A limit of 0 gives an empty page, but the counts and the number of matches are still
        // worked out.
        const std::uint64_t page_size = std::min<std::uint64_t>(request.limit, kMaxViewPage);
        const auto classes = classify_import_rows(review.keys, target_set, review.index);
        // Indexed by the enumerator's value, so the size and the order used in the reply below
        // must follow ImportRowStatus.
        std::array<std::uint64_t, 4> counts{};
        std::uint64_t matching = 0;
        JsonValue page = JsonValue::array();
        for (std::size_t i = 0; i < classes.size(); ++i) {
            const ImportRowStatus status = classes[i].status;
            // Counted ahead of the filters, so the four counts cover the whole review whatever is
            // being searched.
            ++counts[std::size_t(status)];
            if (wanted && status != *wanted) continue;
            const ImportRow& row = review.read.rows[i];
            if (!matches_search(row, review.keys.rows[i].term, search)) continue;
            const std::uint64_t number = matching++;
            // With offset 100 and page size 50, matches 100 to 149 are written; 150 - 100 is 50
            // and is left out. Testing the offset first keeps the unsigned subtraction from
            // wrapping.
            if (number < request.offset || number - request.offset >= page_size) continue;
            // The id is the row's index in the review, so it stays the same under any filter or
            // page.
            page.push_back({{"id", i},
                            {"line", row.line},
                            {"term", row.term},
                            {"alternatives", row.alternatives},
                            {"category", optional_text_json(row.category)},
                            {"set", optional_text_json(row.set)},
                            {"status", status_text(status)}});
        }
        JsonValue reply;
        reply["counts"] = {{"new", counts[0]}, {"existing", counts[1]}, {"duplicate", counts[2]},
                           {"deleted", counts[3]}};
        reply["matching"] = matching;
        reply["rows"] = std::move(page);
        return reply;
    });
}

// Takes no token: it ends whatever review is pending, and does nothing to an empty slot. Swapping
// the review out lets its memory be freed after the mutex is released.
void vocab_import_cancel(ImportReviewSlot& slot) {
    std::optional<ImportReview> ended;
    slot.with([&](std::optional<ImportReview>& pending) { pending.swap(ended); });
}

}  // namespace mt::services::vocab_import
