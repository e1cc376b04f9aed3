#pragma once
// The dictionary's links into the running program: the database and engine cells of the state,
// and the change signal of the vocabulary sets (the event to every window, then the tray).

#include "commands/command.h"
#include "services/dictionary/dictionary_links.h"

namespace mt::app {
struct AppHandle;
}

namespace mt::commands {

services::dictionary::DictionaryLinks dictionary_links(app::AppHandle& app);

// The links of the calling program; empty cells and no signal without one.
services::dictionary::DictionaryLinks dictionary_links(const CommandContext& context);

// "vocab-sets-changed" with null to every window, then the tray menu rebuilt. Must be called
// without the database lock: the rebuild reads the sets.
void emit_vocab_sets_changed(app::AppHandle& app);

}  // namespace mt::commands
