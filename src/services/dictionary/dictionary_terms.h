#pragma once
// The user's dictionary terms: the new-term record, its insertion, the tombstones that keep
// deleted built-in and learned terms from coming back, the lookup of a set a term names, and
// the operations behind the term commands of the dictionary page.

#include "services/correction/correction_pair.h"
#include "services/database/database_error.h"
#include "services/database/stored_records.h"
#include "services/history/database_access.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {
class Database;
}

namespace mt::services::dictionary {

inline constexpr std::string_view kLearnedTombstoneCategory = "learned";

// A user term: fresh random id, specialty "general", created now, not user-modified, no set.
DictionaryTerm new_dictionary_term(std::string term, std::vector<std::string> alternatives,
                                   std::string category, bool use_in_prompt);
// The same with the fresh id given.
DictionaryTerm new_dictionary_term(std::string term, std::vector<std::string> alternatives,
                                   std::string category, bool use_in_prompt, std::string id);

// Inserts all nine fields; an existing id fails.
std::expected<void, DatabaseError> insert_dictionary_term(Database& database,
                                                          const DictionaryTerm& term);

// The edition of a built-in id, "learned" for a learned id, none for a user term.
std::optional<std::string_view> tombstone_category_for_id(std::string_view id);

// Records a deleted id; the first tombstone of an id stays.
std::expected<void, DatabaseError> write_tombstone(Database& database, std::string_view id,
                                                   std::string_view category,
                                                   std::string_view created_at);

std::expected<std::int64_t, DatabaseError> count_tombstones_in_category(Database& database,
                                                                        std::string_view category);

// The stored spelling of the set named `name` ignoring ASCII case, or none.
std::expected<std::optional<std::string>, DatabaseError> find_vocab_set_name(Database& database,
                                                                             std::string_view name);

// The set name to store for a term: empty for none or a blank name, else the stored spelling;
// a user-facing error for an unknown set or a failed lookup.
std::expected<std::string, std::string> resolve_vocab_set_name(
    Database& database, const std::optional<std::string>& name);

// The commands' operations. Each holds the database lock for its whole statement sequence.
// get_dictionary answers the whole list as its reply's JSON text, written while the rows are
// read (a list of tens of thousands of rows is never held as records).
std::expected<std::string, std::string> get_dictionary(const WithDatabase& with_database);
std::expected<DictionaryTerm, std::string> add_dictionary_term(
    const WithDatabase& with_database, std::string term, std::vector<std::string> alternatives,
    std::string category, bool use_in_prompt, const std::optional<std::string>& vocab_set);
std::expected<void, std::string> update_dictionary_term(
    const WithDatabase& with_database, const std::string& id, const std::string& term,
    const std::vector<std::string>& alternatives, const std::string& category, bool use_in_prompt,
    const std::optional<std::string>& vocab_set);
// True when a row was deleted.
std::expected<bool, std::string> delete_dictionary_term(const WithDatabase& with_database,
                                                        const std::string& id);
// The number of rows deleted.
std::expected<std::int64_t, std::string> delete_dictionary_by_category(
    const WithDatabase& with_database, const std::string& category);
// The correction pairs of the active terms: (heard form, term).
std::expected<std::vector<correction::CorrectionPair>, std::string> get_dictionary_corrections(
    const WithDatabase& with_database);

}  // namespace mt::services::dictionary
