/*
 * Answers the correction stages' reads by running one query function for each inside the slot
 * accessor, and hands back its value or an error text. The methods that read data go through
 * with_database, which settles the locking and the errors for them, so each is a single line.
 * Every call enters the slot by itself: between two calls the database may change or close, and no
 * two results are bound to the same state.
 */
#include "services/correction/database_correction_store.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/terms/listed_row_reader.h"

namespace mt::services::correction {

namespace {

// Runs one query under the slot's lock; database errors become their display text.
template <class Query>
auto with_database(const DatabaseSlotAccess& access, Query&& query) {
    using Value = typename std::invoke_result_t<Query&, Database&>::value_type;
    // Starts as the error, so a null database needs no branch of its own. The result is filled by
    // reference from inside the callback, which therefore has to run before access returns.
    std::expected<Value, std::string> result = std::unexpected(std::string(kDatabaseNotInitialized));
    access([&](Database* database) {
        if (database == nullptr) return;
        auto value = query(*database);
        if (value) result = std::move(*value);
        else result = std::unexpected(value.error().text());
    });
    return result;
}

}  // namespace

// The answer describes the moment of the call only; a read that follows can still meet an empty
// slot and return the error.
bool DatabaseCorrectionStore::is_open() {
    bool open = false;
    access_([&](Database* database) { open = database != nullptr; });
    return open;
}

std::expected<std::vector<DictionaryTerm>, std::string> DatabaseCorrectionStore::list_active_dictionary_terms() {
    return with_database(access_, [](Database& db) { return services::list_active_dictionary_terms(db); });
}

std::expected<std::vector<DictionaryTerm>, std::string> DatabaseCorrectionStore::load_active_dictionary_terms() {
    return with_database(access_, [](Database& db) { return terms::load_active_rows_over_lists(db); });
}

std::expected<terms::ActiveRows, std::string> DatabaseCorrectionStore::load_active_rows() {
    return with_database(access_, [](Database& db) { return terms::load_active_rows_apart(db); });
}

std::expected<std::int64_t, std::string> DatabaseCorrectionStore::count_terms_in_category(std::string_view category) {
    return with_database(access_, [&](Database& db) { return terms::count_terms_in_category(db, category); });
}

std::expected<terms::DictionaryStamp, std::string> DatabaseCorrectionStore::read_dictionary_stamp() {
    return with_database(access_, [](Database& db) { return terms::read_dictionary_stamp(db); });
}

std::expected<terms::LearningStamp, std::string> DatabaseCorrectionStore::read_learning_stamp() {
    return with_database(access_, [](Database& db) { return terms::read_learning_stamp(db); });
}

std::expected<std::vector<LearningTarget>, std::string> DatabaseCorrectionStore::load_learning_state() {
    return with_database(access_, [](Database& db) { return services::load_learning_state(db); });
}

std::expected<bool, std::string> DatabaseCorrectionStore::term_exists_elsewhere(std::string_view term) {
    return with_database(access_, [&](Database& db) { return services::term_exists_elsewhere(db, term); });
}

}  // namespace mt::services::correction
