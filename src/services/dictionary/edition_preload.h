#pragma once
// The edition's built-in terms in the user's dictionary: the full pass the pages ask for at
// every start, and the check the back end runs before work that needs the dictionary, which
// reloads the list only when the edition has neither terms nor tombstones.

#include "base/guarded.h"
#include "services/dictionary/dictionary_links.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::dictionary {

using DatabaseCell = base::Cell<base::Guarded<std::shared_ptr<Database>>>;

inline constexpr std::string_view kTranscriptionLogTarget =
    "marrowtindle_lib::commands::transcription";

// Reconciles the category's whole list with the dictionary (tombstones and edits kept), then
// refreshes the recognition context. The number of the category's terms after the pass.
std::expected<std::int64_t, std::string> ensure_preloaded_dictionary(const DictionaryLinks& links,
                                                                      const std::string& category);

// The edition the identifier (or a valid explicit edition) selects; none for no edition.
// `running_edition` decides for test builds.
std::optional<std::string> edition_for_recovery(std::string_view identifier,
                                                const std::optional<std::string>& explicit_edition,
                                                std::string_view running_edition);

// Counts the edition's terms and tombstones and loads its list when both are zero. Answers the
// edition checked (none without an edition, when nothing is touched). `caller` names the
// calling command in the log.
std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(
    std::string_view identifier, const WithDatabase& with_database,
    const std::optional<std::string>& explicit_edition, std::string_view caller,
    std::string_view running_edition);
// The same over the program's database cell, each step under the cell's own lock: what the
// running program checks before every take, with nothing built for the check.
std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(
    std::string_view identifier, const DatabaseCell& database,
    const std::optional<std::string>& explicit_edition, std::string_view caller,
    std::string_view running_edition);

}  // namespace mt::services::dictionary
