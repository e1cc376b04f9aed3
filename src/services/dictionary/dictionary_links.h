#pragma once
// What the dictionary reaches outside the database: the database cell and the engine cell, each
// through its own lock, and the change signal of the vocabulary sets. Built by the shell from
// the running program and by tests from their own cells and recorders.

#include "services/history/database_access.h"

#include <functional>

namespace mt::services {

class SpeechEngine;

namespace dictionary {

// The caller of a WithEngine runs `work` under the engine lock, with the loaded engine or null.
using EngineWork = std::function<void(SpeechEngine*)>;
using WithEngine = std::function<void(const EngineWork&)>;

struct DictionaryLinks {
    WithDatabase with_database;
    WithEngine with_engine;
    // "vocab-sets-changed" to every window, then the tray rebuild; takes the database lock
    // itself, so it is called only after the caller released it.
    std::function<void()> vocab_sets_changed;
};

}  // namespace dictionary
}  // namespace mt::services
