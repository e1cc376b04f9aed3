/*
 * Passes a change of packs on to the running program; a failed context refresh does not hold back
 * the later steps.
 */
#include "services/packs/pack_links.h"

#include "base/logging.h"
#include "services/dictionary/recognition_context.h"
#include "services/packs/pack_file.h"

namespace mt::services::packs {

void notify_packs_changed(const PackLinks& links) {
    if (auto refreshed = dictionary::update_recognition_context(links.dictionary); !refreshed) {
        log::warn(kPackLogTarget, "Packs: recognition context refresh failed: {}",
                  refreshed.error());
    }
    links.dictionary.vocab_sets_changed();
    if (links.expander_running()) {
        links.dictionary.with_database([&](Database* database) {
            // With no database the triggers are not reloaded, and the event below is still sent.
            if (database != nullptr) links.reload_expander(*database);
        });
    }
    links.packs_changed();
}

}  // namespace mt::services::packs
