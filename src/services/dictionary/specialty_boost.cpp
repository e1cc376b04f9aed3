/*
 * Moves the prompt flag from the other specialties' dictionary rows to those of the chosen one.
 * One transaction clears the flag on the non-general rows, sets it for the chosen specialty and
 * records the choice in the metadata, so flags and stored choice change together. A shared
 * condition leaves rows the user edited out of both updates.
 */
#include "services/dictionary/specialty_boost.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/meta.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/dictionary/vocab_sets.h"

namespace mt::services::dictionary {
namespace {

// A null user_modified counts as 0, so such a row is still open to the boost.
constexpr std::string_view kNotEdited = "COALESCE(user_modified, 0) = 0";

std::expected<std::int64_t, DatabaseError> switch_on(Database& database,
                                                     const std::string& specialty) {
    // The caller has already cleared the other specialties, so choosing "general" just leaves them
    // off and counts 0 rows.
    if (specialty == "general") return 0;
    if (specialty == "podiatry") {
        auto statement = database.prepare(
            "UPDATE dictionary SET use_in_prompt = 1 WHERE specialty = 'podiatry'\n"
            "    AND term = ?1 COLLATE NOCASE AND " + std::string(kNotEdited));
        if (!statement) return std::unexpected(statement.error());
        std::int64_t count = 0;
        // One prepared statement serves the whole list, reset before each new binding. The changed
        // rows are summed, so a term held in two unedited rows adds 2.
        for (auto term : kPodiatryPromptTerms) {
            statement->reset();
            if (auto bound = statement->bind(1, term); !bound) return std::unexpected(bound.error());
            auto changed = statement->run();
            if (!changed) return std::unexpected(changed.error());
            count += *changed;
        }
        return count;
    }
    return database.execute("UPDATE dictionary SET use_in_prompt = 1 WHERE specialty = ?1 AND " +
                                std::string(kNotEdited),
                            specialty);
}

std::expected<std::int64_t, DatabaseError> boost(Database& database, const std::string& specialty) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    // Must run before switch_on, or it would clear the flags just set. In SQL a null specialty
    // does not satisfy !=, so such rows keep their flag.
    auto reset = database.execute(
        "UPDATE dictionary SET use_in_prompt = 0 WHERE use_in_prompt = 1 AND specialty != 'general' "
        "AND " + std::string(kNotEdited));
    if (!reset) return std::unexpected(reset.error());
    auto count = switch_on(database, specialty);
    if (!count) return count;
    // Reached with a count of 0 too, so a specialty that matches no rows is still stored, with the
    // other specialties now off.
    if (auto stored = set_meta(database, kHealthcareSpecialtyKey, specialty); !stored) {
        return std::unexpected(stored.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return count;
}

}  // namespace

std::expected<std::int64_t, std::string> boost_specialty_terms(const WithDatabase& with_database,
                                                               const std::string& specialty) {
    auto count = with_open_database(
        with_database, [&](Database& database) -> std::expected<std::int64_t, std::string> {
            auto boosted = boost(database, specialty);
            if (!boosted) return failure("Failed to boost specialty terms: ", boosted.error());
            return *boosted;
        });
    if (count) {
        log::info(kDictionaryCommandsLogTarget, "Boosted {} terms for specialty '{}'", *count,
                  specialty);
    }
    return count;
}

}  // namespace mt::services::dictionary
