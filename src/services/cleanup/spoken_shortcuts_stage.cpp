/*
 * Publishes one process-wide, non-owning pointer through an atomic, so a run may read it while
 * another thread installs a stage.
 */
#include "services/cleanup/spoken_shortcuts_stage.h"

#include <atomic>

namespace mt::services::cleanup {
namespace {

std::atomic<SpokenShortcutInserter*> installed{nullptr};

}  // namespace

void install_spoken_shortcut_inserter(SpokenShortcutInserter* inserter) { installed.store(inserter); }

SpokenShortcutInserter* installed_spoken_shortcut_inserter() { return installed.load(); }

}  // namespace mt::services::cleanup
