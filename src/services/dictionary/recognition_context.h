#pragma once
// How the things derived from the dictionary learn of a change: the explicit version rise for
// changes that touch only the sets, and the hand-over of the current prompt terms to the loaded
// speech engine.

#include "services/database/database_error.h"
#include "services/dictionary/dictionary_links.h"

#include <expected>
#include <string>

namespace mt::services {
class Database;
}

namespace mt::services::dictionary {

// Raises the dictionary version by one (the triggers do so for row changes only).
std::expected<void, DatabaseError> bump_dictionary_version(Database& database);

// The prompt text for the speech engine from the active prompt terms; also renews the edition
// prompt terms the small models use. The caller holds the database lock.
std::expected<std::string, std::string> read_prompt_terms(Database& database);

// Reads the prompt text under the database lock, releases it, then hands the text to the
// loaded engine under the engine lock (no prompt for an empty text; nothing without an
// engine). The caller must not hold the database lock.
std::expected<std::string, std::string> update_recognition_context(const DictionaryLinks& links);

}  // namespace mt::services::dictionary
