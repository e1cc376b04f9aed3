/*
 * Fills the dictionary with an edition's embedded terms and restores them when they are missing.
 * ensure_preloaded_dictionary compares a mark of the database with the one remembered from the
 * last preload, and only on a difference loads the list, reconciles it, counts the result and
 * remembers the new mark. recover_edition_dictionary first picks an edition, then writes only if
 * that edition has neither terms nor tombstones. Both share templates that take a way of locking
 * the database, and each step takes its own hold, so other work may run between steps.
 */
#include "services/dictionary/edition_preload.h"

#include "base/logging.h"
#include "services/app_config/app_config.h"
#include "services/database/database.h"
#include "services/database/term_reconciliation.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/recognition_context.h"
#include "services/dictionary/vocab_sets.h"
#include "services/terms/dictionary_stamp.h"
#include "services/terms/edition_term_lists.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>

namespace mt::services::dictionary {
namespace {

using Count = std::expected<std::int64_t, std::string>;

// The braces are filled with the edition by count_terms, which receives the text as a parameter
// and therefore formats it with fmt::runtime.
constexpr std::string_view kCountFailure = "Failed to count {} dictionary terms: ";
constexpr std::string_view kVerifyFailure = "Failed to verify {} dictionary count: ";

// The two ways to the database: each runs one step under its own hold of the database lock.
// The dictionary's links go through their WithDatabase; the program's cell is locked directly,
// so a take's check builds nothing per step.
struct LinkedDatabase {
    // Held by reference, so the object must not outlive the caller's WithDatabase; it is used only
    // within one call.
    const WithDatabase& with_database;
    template <class Step>
    auto operator()(Step&& step) const -> decltype(step(std::declval<Database&>())) {
        return with_open_database(with_database, std::forward<Step>(step));
    }
};

struct CellDatabase {
    const DatabaseCell& cell;
    template <class Step>
    auto operator()(Step&& step) const -> decltype(step(std::declval<Database&>())) {
        // The guard lives until the step has returned, so the whole step runs under the lock. An
        // empty cell yields the not-initialized error without running the step.
        auto held = cell->lock();
        if (!*held) return database_not_initialized();
        return step(**held);
    }
};

// Terms are counted before and after a write, so the caller passes the failure text that tells the
// two apart.
template <class Locked>
Count count_terms(const Locked& locked, const std::string& category, std::string_view failure_prefix) {
    return locked([&](Database& database) -> Count {
        auto count = terms::count_terms_in_category(database, category);
        if (!count) return failure(fmt::format(fmt::runtime(failure_prefix), category), count.error());
        return *count;
    });
}

// Deleted terms are counted too, because a list the user has emptied must not be taken for one
// that was never loaded.
template <class Locked>
Count count_tombstones(const Locked& locked, const std::string& category) {
    return locked([&](Database& database) -> Count {
        auto count = count_tombstones_in_category(database, category);
        if (!count) {
            return failure(fmt::format("Failed to count deleted {} terms: ", category), count.error());
        }
        return *count;
    });
}

// The database as a preload left it. The same connection with no row changed through it, no
// commit by another connection and no change of schema since still holds what that preload
// wrote, so its counts stand and the list need not be read and compared again (the pages ask
// for the preload at every start of a window).
struct DatabaseMark {
    std::uint64_t connection = 0;
    // SQLite's data_version moves only for commits by other connections, so this connection's own
    // changes need a counter of their own.
    std::int64_t changes = 0;
    std::int64_t data_version = 0;
    std::int64_t schema_version = 0;
    friend bool operator==(const DatabaseMark&, const DatabaseMark&) = default;
};

// Must run within a single hold of the lock, so that the four values describe the same moment.
std::expected<DatabaseMark, std::string> read_mark(Database& database) {
    constexpr std::string_view kStateFailure = "Failed to read the dictionary's state: ";
    auto data_version = database.query_int64("PRAGMA data_version");
    if (!data_version) return failure(kStateFailure, data_version.error());
    auto schema_version = database.query_int64("PRAGMA schema_version");
    if (!schema_version) return failure(kStateFailure, schema_version.error());
    return DatabaseMark{database.serial(), database.changes_made(), *data_version, *schema_version};
}

// The last successful preload of each edition: the mark right after its write and the count
// it answered.
class EnsuredLists {
  public:
    std::optional<std::int64_t> final_count_if_unchanged(const std::string& category, const DatabaseMark& mark) {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(category);
        // One differing field is enough to discard the remembered count; the entry itself stays
        // until the next remember replaces it.
        if (it == lists_.end() || it->second.mark != mark) return std::nullopt;
        return it->second.final_count;
    }
    void remember(const std::string& category, const DatabaseMark& mark, std::int64_t final_count) {
        std::lock_guard lock(mutex_);
        lists_.insert_or_assign(category, Ensured{mark, final_count});
    }

  private:
    struct Ensured {
        DatabaseMark mark;
        std::int64_t final_count = 0;
    };
    // A lock of its own is needed because the map is read and written outside the database steps.
    std::mutex mutex_;
    terms::TextMap<Ensured> lists_;
};

EnsuredLists& ensured_lists() {
    // One instance serves the whole process, so a preload asked for by one window spares the next
    // the work.
    static EnsuredLists lists;
    return lists;
}

// `after_write`, when given, receives the database's mark taken under the same hold of the
// lock as the write, so that no other write can fall between them.
template <class Locked>
Count reconcile(const Locked& locked, const std::string& category, const std::vector<DictionaryTerm>& terms,
                std::optional<DatabaseMark>* after_write = nullptr) {
    return locked([&](Database& database) -> Count {
        // The result is the number of rows the reconciliation reports as written, which need not
        // equal the size of the list.
        auto upserted = reconcile_edition_terms(database, category, terms);
        if (!upserted) {
            return failure(fmt::format("Failed to load embedded {} dictionary: ", category),
                           upserted.error());
        }
        if (after_write != nullptr) {
            auto mark = read_mark(database);
            // A mark that cannot be read leaves the optional empty and does not fail the write;
            // the preload then remembers nothing and the next one does the full work.
            if (mark) *after_write = *mark;
        }
        return static_cast<std::int64_t>(*upserted);
    });
}

bool is_edition(std::string_view name) { return terms::is_edition_category(name); }

// Every answered preload hands the engine the prompt the dictionary now gives.
std::expected<std::int64_t, std::string> with_prompt_refreshed(const DictionaryLinks& links, std::int64_t count) {
    if (auto context = update_recognition_context(links); !context) return std::unexpected(context.error());
    return count;
}

}  // namespace

std::expected<std::int64_t, std::string> ensure_preloaded_dictionary(const DictionaryLinks& links,
                                                                      const std::string& category) {
    // An unknown name is refused before the database or the embedded lists are touched.
    if (!is_edition(category)) {
        return std::unexpected(fmt::format(fmt::runtime(terms::kUnknownCategoryError), category));
    }
    const LinkedDatabase locked{links.with_database};
    auto before = locked([](Database& database) { return read_mark(database); });
    if (!before) return std::unexpected(before.error());
    // Even on this short path the recognition context is refreshed, so a failed refresh fails the
    // call although no term was written.
    if (auto final_count = ensured_lists().final_count_if_unchanged(category, *before)) {
        log::info(kDictionaryCommandsLogTarget,
                  "Embedded {} dictionary ensured: unchanged since the last preload, final={}", category,
                  *final_count);
        return with_prompt_refreshed(links, *final_count);
    }
    auto loaded = terms::load_embedded_terms(category);
    if (!loaded) return std::unexpected(loaded.error());
    const auto expected = static_cast<std::int64_t>(loaded->size());
    // This count serves only the log line, yet a failure to read it ends the preload before
    // anything is written.
    auto existing = count_terms(locked, category, kCountFailure);
    if (!existing) return existing;
    std::optional<DatabaseMark> after_write;
    auto upserted = reconcile(locked, category, *loaded, &after_write);
    if (!upserted) return upserted;
    // The count comes from a later hold than the mark. If another write slips in between, the
    // database no longer matches the remembered mark, so this count is not reused.
    auto final_count = count_terms(locked, category, kVerifyFailure);
    if (!final_count) return final_count;
    auto deleted = count_tombstones(locked, category);
    if (!deleted) return deleted;
    log::info(kDictionaryCommandsLogTarget,
              "Embedded {} dictionary ensured: existing={}, upserted={}, final={}, expected={}",
              category, *existing, *upserted, *final_count, expected);
    // Tombstones count as present: if the user deleted all 500 terms of a list, 0 + 500 passes and
    // the answer is 0. Only a list with neither terms nor tombstones is an error.
    if (*final_count + *deleted == 0) {
        return std::unexpected(
            fmt::format("Embedded {} dictionary preload completed with zero terms", category));
    }
    // With 500 embedded terms, 499 rows and 1 tombstone make 500 and stay silent; 498 and 1 make
    // 499 and draw the warning, while the call still succeeds.
    if (*final_count + *deleted < expected) {
        log::warn(kDictionaryCommandsLogTarget,
                  "Embedded {} dictionary is still incomplete after preload: final={} expected={}",
                  category, *final_count, expected);
    }
    if (after_write) ensured_lists().remember(category, *after_write, *final_count);
    return with_prompt_refreshed(links, *final_count);
}

std::optional<std::string> edition_for_recovery(std::string_view identifier,
                                                const std::optional<std::string>& explicit_edition,
                                                std::string_view running_edition) {
    // A valid explicit edition wins over the identifier; an invalid one is ignored, and the
    // identifier is tried instead.
    if (explicit_edition && is_edition(*explicit_edition)) return *explicit_edition;
    const std::string_view base = app_config::kBaseIdentifier;
    // The size test demands at least one character after the dot. With base B and an edition E,
    // "B.E" gives E, while "B" and "B." give none; checking the size first also keeps the index in
    // range.
    if (identifier.size() > base.size() + 1 && identifier.starts_with(base) &&
        identifier[base.size()] == '.') {
        const std::string_view suffix = identifier.substr(base.size() + 1);
        if (is_edition(suffix)) return std::string(suffix);
        // A test identifier does not name its edition directly, so the running edition stands in,
        // provided it is a known one.
        if (suffix.starts_with("test.") && is_edition(running_edition)) {
            return std::string(running_edition);
        }
    }
    return std::nullopt;
}

namespace {

// Checks that an edition's terms are there and writes them only if not. The answer is the edition
// in use, and unlike a preload it does not refresh the recognition context.
template <class Locked>
std::expected<std::optional<std::string>, std::string> recover(const Locked& locked,
                                                               std::string_view identifier,
                                                               const std::optional<std::string>& explicit_edition,
                                                               std::string_view caller,
                                                               std::string_view running_edition) {
    const auto edition = edition_for_recovery(identifier, explicit_edition, running_edition);
    // No edition is a normal outcome, returned as an empty success without touching the database.
    if (!edition) return std::nullopt;
    auto existing = count_terms(locked, *edition, kCountFailure);
    if (!existing) return std::unexpected(existing.error());
    auto deleted = count_tombstones(locked, *edition);
    if (!deleted) return std::unexpected(deleted.error());
    // A single row or tombstone is enough to leave the dictionary alone: a partly filled list is
    // not completed here, and one the user emptied is not brought back.
    if (*existing != 0 || *deleted != 0) {
        log::info(kTranscriptionLogTarget, "{}: verified {} dictionary with {} terms", caller,
                  *edition, *existing);
        return edition;
    }
    auto loaded = terms::load_embedded_terms(*edition);
    if (!loaded) return std::unexpected(loaded.error());
    const auto expected = loaded->size();
    // No mark is requested, so a later preload cannot be answered from this run.
    auto upserted = reconcile(locked, *edition, *loaded);
    if (!upserted) return std::unexpected(upserted.error());
    auto final_count = count_terms(locked, *edition, kVerifyFailure);
    if (!final_count) return std::unexpected(final_count.error());
    log::warn(kDictionaryCommandsLogTarget,
              "Runtime dictionary recovery for {}: existing=0, loaded_embedded={}, final={}, "
              "expected={}",
              *edition, *upserted, *final_count, expected);
    // Tombstones need no part in this test, because they were counted as zero before the write.
    if (*final_count == 0) {
        return std::unexpected(
            fmt::format("Embedded {} dictionary recovery completed with zero terms", *edition));
    }
    // A successful recovery is still logged as an error, with the caller's name, since the terms
    // should have been there before the take.
    log::error(kTranscriptionLogTarget,
               "{}: {} dictionary was missing at runtime and recovered from embedded terms "
               "(existing={}, final={}, expected=Some({}))",
               caller, *edition, 0, *final_count, expected);
    return edition;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(
    std::string_view identifier, const WithDatabase& with_database,
    const std::optional<std::string>& explicit_edition, std::string_view caller,
    std::string_view running_edition) {
    // The temporary wrapper lasts until recover returns, which covers every step that uses it.
    return recover(LinkedDatabase{with_database}, identifier, explicit_edition, caller, running_edition);
}

std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(
    std::string_view identifier, const DatabaseCell& database,
    const std::optional<std::string>& explicit_edition, std::string_view caller,
    std::string_view running_edition) {
    return recover(CellDatabase{database}, identifier, explicit_edition, caller, running_edition);
}

}  // namespace mt::services::dictionary
