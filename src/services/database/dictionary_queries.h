#pragma once
// Reading the personal dictionary and the history rows into records, the vocabulary-set list
// with its counts, the test whether a term exists outside its learned row, and the id of a
// learned term.

#include "services/database/database_error.h"
#include "services/database/statement.h"
#include "services/database/stored_records.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;

// The active-row condition: a row in no set or in a switched-on set.
inline constexpr std::string_view kActiveRowCondition =
    "(COALESCE(vocab_set, '') = '' OR vocab_set IN (SELECT name FROM vocab_sets WHERE active = "
    "1))";

// The nine columns both term queries select, in the order map_dictionary_row reads them.
inline constexpr std::string_view kDictionaryTermColumns =
    "SELECT id, term, alternatives, category, use_in_prompt, COALESCE(specialty, 'general'), "
    "created_at,\n"
    "    COALESCE(user_modified, 0), COALESCE(vocab_set, '')\n";

// The ten columns the history readers select, in the order map_transcription_row reads them.
inline constexpr std::string_view kTranscriptionColumns =
    "SELECT id, text, source, duration_ms, audio_length_secs,\n"
    "    created_at, updated_at, is_favorite, tags, COALESCE(target_app, '')\n";

std::expected<DictionaryTerm, DatabaseError> map_dictionary_row(const Statement& row);

// The rows a statement of kDictionaryTermColumns gives, with room made at once for every row of
// the dictionary: an edition brings tens of thousands, which would otherwise be moved to a
// larger vector again and again.
std::expected<std::vector<DictionaryTerm>, DatabaseError> collect_dictionary_rows(Database& database,
                                                                                 Statement& statement);
std::expected<TranscriptionRecord, DatabaseError> map_transcription_row(const Statement& row);

// The running statement of list_dictionary_terms (kDictionaryTermColumns of every row, by
// term), for a caller that takes its rows one at a time.
std::expected<Statement, DatabaseError> query_dictionary_terms(Database& database);

// Every set with the number of terms in it, ordered by name ignoring ASCII case.
std::expected<std::vector<VocabSet>, DatabaseError> list_vocab_sets_with_counts(Database& database);

// Every dictionary row, ordered by term (byte order).
std::expected<std::vector<DictionaryTerm>, DatabaseError> list_dictionary_terms(Database& database);

// The rows of list_dictionary_terms without the built-in edition terms the user never changed:
// what belongs to the user (backups and team packs carry these).
std::expected<std::vector<DictionaryTerm>, DatabaseError> list_user_dictionary_terms(
    Database& database);

// The terms that steer recognition and correction: user terms and user-modified built-in
// terms, in no set or a switched-on set.
std::expected<std::vector<DictionaryTerm>, DatabaseError> list_active_dictionary_terms(
    Database& database);

// Whether list_active_dictionary_terms lists the row, given that it is active: the same test
// on a row already read, for a caller that holds every active row.
bool is_user_or_edited_row(const DictionaryTerm& row);

// The rows of list_active_dictionary_terms whose prompt flag is set, with only what the
// recognition prompt reads: id, term, the prompt flag, user_modified and alternatives. A large
// dictionary of terms outside the prompt lists nothing of them.
std::expected<std::vector<DictionaryTerm>, DatabaseError> list_active_prompt_candidates(
    Database& database);

// The number of list_active_dictionary_terms rows whose prompt flag is set, without reading
// the rows themselves.
std::expected<std::uint64_t, DatabaseError> count_active_prompt_terms(Database& database);

// True when a user row or a user-modified built-in row other than the term's own learned row
// holds the term, ignoring ASCII case.
std::expected<bool, DatabaseError> term_exists_elsewhere(Database& database, std::string_view term);

// The text split at runs of Unicode white space, pieces joined with one blank.
std::string normalize_spaces(std::string_view text);
// The same into `out`, reusing its storage.
void assign_normalized_spaces(std::string& out, std::string_view text);

// "learned-" followed by the space-normalised phrase.
std::string learned_term_id(std::string_view phrase);

}  // namespace mt::services
