#pragma once
// What the pack commands reach outside the database: the dictionary's links (the database cell,
// the engine cell and the sets' change signal), the "packs-changed" event, and the system-wide
// expander, whose triggers are read again after a change while its hook runs. Built by the
// shell from the running program and by tests from their own cells and recorders.

#include "services/dictionary/dictionary_links.h"

#include <functional>

namespace mt::services {
class Database;
}

namespace mt::services::packs {

struct PackLinks {
    dictionary::DictionaryLinks dictionary;
    // "packs-changed" with null to every window.
    std::function<void()> packs_changed;
    // The expander's running flag, and the reload of its triggers (called under the database
    // lock, which it takes before its own trigger-table lock).
    std::function<bool()> expander_running;
    std::function<void(Database&)> reload_expander;
};

// After a change, with the database lock released: the recognition context (a failure only
// warns), "vocab-sets-changed", the expander's triggers while its hook runs, "packs-changed".
void notify_packs_changed(const PackLinks& links);

}  // namespace mt::services::packs
