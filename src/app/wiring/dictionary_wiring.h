#pragma once
// The dictionary's links into the running program: the database and engine cells of the state,
// and the change signal of the vocabulary sets (the event to every window, then the tray).

#include "services/dictionary/dictionary_links.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mt::app {

struct AppHandle;

services::dictionary::DictionaryLinks dictionary_links(AppHandle& app);

// The links of the calling program; empty cells and no signal without one (null).
services::dictionary::DictionaryLinks dictionary_links(AppHandle* app);

// The running edition's dictionary checked before engine or take work: the explicit edition,
// else the identifier's; its built-in terms restored when they and their tombstones are all
// missing. Answers the edition (none when it cannot tell), or "Database not initialized".
std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(
    AppHandle& app, const std::optional<std::string>& explicit_edition, std::string_view caller);

// "vocab-sets-changed" with null to every window, then the tray menu rebuilt. Must be called
// without the database lock: the rebuild reads the sets.
void emit_vocab_sets_changed(AppHandle& app);

}  // namespace mt::app
