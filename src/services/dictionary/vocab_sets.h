#pragma once
// Vocabulary sets: named groups of terms switched on and off as a whole. The rule every new set
// name passes, the insertion that never makes a second set differing only in ASCII case, the
// switch (from the page and the tray), and the operations of the set commands.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"
#include "services/dictionary/dictionary_links.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {
class Database;
}

namespace mt::services::dictionary {

inline constexpr std::size_t kMaxSetNameChars = 60;
inline constexpr std::string_view kDictionaryCommandsLogTarget =
    "marrowtindle_lib::commands::dictionary";

// The name with its white space collapsed to single blanks, or the refusal the page shows.
std::expected<std::string, std::string> validate_set_name(std::string_view name);

// The stored spelling of an existing set of that name (ignoring ASCII case), or the new set,
// switched on, with the dictionary version raised in the same transaction. `name` is already
// validated.
std::expected<std::string, DatabaseError> insert_vocab_set(Database& database,
                                                           std::string_view name);

// Stores the switch and raises the version in one transaction, then hands the new prompt terms
// to the engine and signals the change. The name is matched exactly. The caller must not hold
// the database lock.
std::expected<void, std::string> switch_vocab_set(const DictionaryLinks& links,
                                                  const std::string& name, bool active);

// The commands' operations.
std::expected<std::vector<VocabSet>, std::string> list_vocab_sets(const WithDatabase& with_database);
std::expected<std::string, std::string> create_vocab_set(const DictionaryLinks& links,
                                                         std::string_view name);
// The number of terms deleted with the set.
std::expected<std::int64_t, std::string> delete_vocab_set(const DictionaryLinks& links,
                                                          const std::string& name);

}  // namespace mt::services::dictionary
